#pragma once

// The drawing state of one instance whose script has @gfx code: the framebuffer a frame draws into,
// the image and font slots, and the script variables of the gfx binding. Created with the instance,
// before any section is compiled, so the variables exist for every section.
//
// Threads: frames run on the message thread while the audio thread may run @block and @sample of
// the same instance. The thread running a frame holds the state for the whole frame (FrameScope);
// gfx calls made from any other thread get it only when no frame runs and otherwise do nothing
// (Access), so they never wait for a frame and never see the framebuffer, the key queue or the
// dropped-file list change under them. Once frames run, only their thread draws into the framebuffer.

#include "jsfx/GfxFontSlot.h"
#include "jsfx/GfxImageSlot.h"
#include "lice/Bitmap.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace eel {
class Vm;
}

namespace jsfx {

class Instance;
struct TextSize;

inline constexpr int kGfxImageSlotCount = 1024;
inline constexpr int kGfxFontSlotCount = 128;

struct GfxRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class GfxState {
public:
    GfxState(eel::Vm& vm, Instance& instance, int imageSlotCount, int fontSlotCount);
    ~GfxState();
    GfxState(const GfxState&) = delete;
    GfxState& operator=(const GfxState&) = delete;

    // ---- frames ----------------------------------------------------------------------------------

    // Prepares the framebuffer and the variables for a frame drawn into rect with the mouse at (x, y);
    // scale256 is the frame's scale times 256, or 0. 1 when the framebuffer was created or resized, 0
    // when not, -1 when no framebuffer could be made.
    std::int32_t setupFrame(const GfxRect& rect, std::int32_t mouseX, std::int32_t mouseY, std::int32_t scale256);
    // Ends a frame; there is no window of its own to update.
    void finishFrame() {}

    // Called by every drawing operation with its destination just before it draws: the first drawing
    // into the framebuffer in a frame clears it to gfx_clear (unless gfx_clear is -1 or less).
    void markDirty(const lice::Bitmap& bitmap);

    // Fills the framebuffer with the colour gfx_clear names (red + green x 256 + blue x 65536, alpha 0).
    void clearFramebuffer();

    // ---- images ----------------------------------------------------------------------------------

    // The image gfx_dest names, for drawing into: the framebuffer, or a slot made private first. Null
    // when it names no image, and for the framebuffer on a thread other than the one that runs the
    // frames (the view copies the last frame's pixels while @block may run).
    lice::Bitmap* destinationImage();
    // The image gfx_dest names, for measuring text against: as destinationImage, but the framebuffer on
    // any thread, since measuring neither reads nor writes its pixels.
    lice::Bitmap* measuringImage();
    // The image number names, for reading: a shared picture is read in place. Null for no image.
    lice::Bitmap* sourceImage(double number);
    // Loads the picture of file number x into image slot slot; the slot, or -1 (slot unchanged).
    std::int32_t loadImage(std::int32_t slot, double x);

    // The slot number names (0..1023), or -1 for the framebuffer, or -2 for no image.
    static std::int32_t imageSlotOf(double number);

    // ---- text ------------------------------------------------------------------------------------

    // Draws text (or, when measured is given, only measures it) into rect of dest with font, or with the
    // built-in 8 x 8 character set when font is null. Returns the x after the text in dest's
    // coordinates; lastLineTop receives the top of the last line drawn.
    static int drawText(lice::Bitmap& dest, const GfxRect& rect, lice::CachedFont* font, const char* text,
                        int length, lice::Pixel color, int mode, float alpha, int flags, int* lastLineTop,
                        TextSize* measured);
    // True when text drawn into rect with flags is clipped to an empty box: nothing can be drawn.
    static bool textClippedAway(const GfxRect& rect, int flags);
    // The font object text is drawn with: the active slot's when it has a usable font, else null (the
    // built-in font).
    lice::CachedFont* activeFontObject() const;
    // Makes the built-in font active (gfx_texth 8).
    void selectBuiltinFont();
    // Makes font slot slot active when its font is usable (1); keeps the active font when the slot's font
    // failed (0); a slot never given a face selects the built-in font (1).
    double selectFont(std::int32_t slot);
    // Makes a small framebuffer when none exists yet, to measure fonts on before the first frame.
    void ensureFramebuffer();
    static constexpr int kFontSurfaceSize = 64;

    // ---- colour and mode -------------------------------------------------------------------------

    // A colour component 0..1 as a byte: trunc(v x 255) clamped to 0..255, so 0.999 gives 254.
    static int colorByte(double value);
    // gfx_r, gfx_g, gfx_b and gfx_a2 as a pixel.
    lice::Pixel currentColor() const;
    // The blend mode gfx_mode selects.
    int currentMode() const;
    // The mode and flags of a blit from source (the framebuffer or not).
    int blitMode(bool sourceIsFramebuffer) const;
    float alpha() const { return static_cast<float>(*gfx_a); }

    // ---- threads ---------------------------------------------------------------------------------

    // Held by the frame for its whole run. A nested frame on the same thread is refused (false).
    class FrameScope {
    public:
        explicit FrameScope(GfxState& state);
        ~FrameScope();
        FrameScope(const FrameScope&) = delete;
        FrameScope& operator=(const FrameScope&) = delete;
        explicit operator bool() const { return held_; }

    private:
        GfxState& state_;
        bool held_ = false;
    };

    // Use of the state by a gfx call or by the view. Inside a frame (on its thread) always granted;
    // elsewhere granted when the lock is free, or, with wait, once it is.
    class Access {
    public:
        enum class Mode { TryOnce, Wait };
        explicit Access(GfxState& state, Mode mode = Mode::TryOnce);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        explicit operator bool() const { return granted_; }

    private:
        GfxState& state_;
        bool granted_ = false;
        bool locked_ = false;
    };

    // True on the thread that runs frames, and on any thread before the first frame.
    bool mayDrawIntoFramebuffer() const;
    // True on the thread that runs a frame of this state, while it does.
    bool inFrameOnThisThread() const { return frameThread_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // ---- fields ----------------------------------------------------------------------------------

    std::unique_ptr<lice::SysBitmap> framebuffer;
    std::unique_ptr<lice::MemBitmap> blitScratch;  // copy of a blit source that is also its destination
    std::int32_t framebufferDirty = 0;
    std::vector<GfxImageSlot> images;
    std::vector<GfxFontSlot> fonts;
    std::int32_t activeFont = -1;  // -1: the built-in 8 x 8 font
    std::vector<GfxFontSlot> keptFonts;  // fonts the slots had before (see defineFontSlot)

    double* gfx_r = nullptr;
    double* gfx_g = nullptr;
    double* gfx_b = nullptr;
    double* gfx_a = nullptr;
    double* gfx_a2 = nullptr;
    double* gfx_w = nullptr;
    double* gfx_h = nullptr;
    double* gfx_x = nullptr;
    double* gfx_y = nullptr;
    double* gfx_mode = nullptr;
    double* gfx_clear = nullptr;
    double* gfx_texth = nullptr;
    double* gfx_dest = nullptr;
    double* gfx_ext_retina = nullptr;
    double* mouse_x = nullptr;
    double* mouse_y = nullptr;
    double* mouse_cap = nullptr;
    double* mouse_wheel = nullptr;
    double* mouse_hwheel = nullptr;

    eel::Vm& vm;
    Instance& instance;
    std::vector<std::string> droppedFiles;  // UTF-8, as dropped
    std::atomic<bool> wantsKeys{false};     // the script has called gfx_getchar

    // The variables in their registration order.
    static const std::array<std::pair<std::string_view, double* GfxState::*>, 19> kVariables;

private:
    lice::Bitmap* namedDestination(bool framebufferAllowed);

    std::mutex lock_;
    std::atomic<std::thread::id> frameThread_{};
    std::atomic<std::thread::id> lastFrameThread_{};
};

} // namespace jsfx
