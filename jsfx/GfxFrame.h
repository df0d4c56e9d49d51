#pragma once

// What the gfx view hands to each @gfx frame, and the callbacks it lends an instance for menus and
// cursors.

#include <cstdint>
#include <functional>
#include <string>

namespace jsfx {

// mouse_cap bits as the view reports them.
inline constexpr std::int32_t kMouseLeft = 1;
inline constexpr std::int32_t kMouseRight = 2;
inline constexpr std::int32_t kMouseCtrl = 4;
inline constexpr std::int32_t kMouseShift = 8;
inline constexpr std::int32_t kMouseAlt = 16;
inline constexpr std::int32_t kMouseMiddle = 64;

struct GfxFrameInput {
    std::int32_t width = 0;    // view size in logical pixels
    std::int32_t height = 0;
    double scale = 1.0;        // device pixels per logical pixel
    std::int32_t mouseX = 0;   // logical pixels relative to the view
    std::int32_t mouseY = 0;
    std::int32_t mouseCap = 0; // the kMouse* bits
    double wheel = 0.0;        // wheel steps since the last frame, 120 per notch
    double hwheel = 0.0;
};

struct HostCallbacks {
    // Shows the menu the text describes at (x, y) in framebuffer pixels; the chosen item's number, 0
    // for none.
    std::function<std::int32_t(const std::string& menu, std::int32_t x, std::int32_t y)> showMenu;
    // Sets the view's mouse cursor from a Windows cursor id.
    std::function<void(std::int32_t cursorId)> setCursor;
};

} // namespace jsfx
