#pragma once

// What the gfx view hands to each @gfx frame, and the callbacks it lends an instance for menus and
// cursors.

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Copies the rows of a finished frame (as runGfxFrame hands them back) into rows that rowOf(y) gives,
// with every pixel made opaque: a script's framebuffer alpha means nothing on screen.
template <typename RowOf>
void copyFrameOpaque(const std::uint32_t* topRow, std::ptrdiff_t rowSpan, int width, int height, RowOf rowOf)
{
    for (int y = 0; y < height; ++y) {
        std::uint32_t* to = rowOf(y);
        std::memcpy(to, topRow + static_cast<std::ptrdiff_t>(y) * rowSpan, static_cast<std::size_t>(width) * 4);
        for (int x = 0; x < width; ++x)
            to[x] |= 0xFF000000u;
    }
}

} // namespace jsfx
