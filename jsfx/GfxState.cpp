/*
 * Implements the gfx state: it binds the script's gfx variables at construction, prepares the
 * framebuffer for each frame, maps image numbers to bitmaps, turns gfx_r, gfx_g, gfx_b, gfx_a2 and
 * gfx_mode into a pixel colour and a blend mode, and coordinates threads. A frame calls setupFrame
 * while holding a FrameScope. Drawing then takes its destination from destinationImage and calls
 * markDirty, so the framebuffer is cleared on the first draw of a frame rather than up front.
 * Access gives other threads the state only while no frame holds the lock.
 */
#include "jsfx/GfxState.h"

#include "eel/Eel.h"
#include "jsfx/ScriptIntegers.h"
#include "lice/Draw.h"

#include <cmath>

namespace jsfx {

// Pointers to members let the constructor register every variable in one loop; the array's
// declared size must equal the number of entries listed.
const std::array<std::pair<std::string_view, double* GfxState::*>, 19> GfxState::kVariables = {{
    {"gfx_r", &GfxState::gfx_r},
    {"gfx_g", &GfxState::gfx_g},
    {"gfx_b", &GfxState::gfx_b},
    {"gfx_a", &GfxState::gfx_a},
    {"gfx_a2", &GfxState::gfx_a2},
    {"gfx_w", &GfxState::gfx_w},
    {"gfx_h", &GfxState::gfx_h},
    {"gfx_x", &GfxState::gfx_x},
    {"gfx_y", &GfxState::gfx_y},
    {"gfx_mode", &GfxState::gfx_mode},
    {"gfx_clear", &GfxState::gfx_clear},
    {"gfx_texth", &GfxState::gfx_texth},
    {"gfx_dest", &GfxState::gfx_dest},
    {"gfx_ext_retina", &GfxState::gfx_ext_retina},
    {"mouse_x", &GfxState::mouse_x},
    {"mouse_y", &GfxState::mouse_y},
    {"mouse_cap", &GfxState::mouse_cap},
    {"mouse_wheel", &GfxState::mouse_wheel},
    {"mouse_hwheel", &GfxState::mouse_hwheel},
}};

int GfxState::colorByte(double value)
{
    // Worked values: 0.5 gives 127.5, truncated to 127; 1.2 gives 306, clamped to 255; negatives
    // give 0, and NaN fails the greater-than test and also gives 0.
    const double scaled = std::trunc(value * 255.0);
    if (!(scaled > 0.0))
        return 0;
    return scaled >= 255.0 ? 255 : static_cast<int>(scaled);
}

GfxState::GfxState(eel::Vm& vmToUse, Instance& owner, int imageSlotCount, int fontSlotCount)
    : images(static_cast<std::size_t>(imageSlotCount > 0 ? imageSlotCount : 0)),
      fonts(static_cast<std::size_t>(fontSlotCount > 0 ? fontSlotCount : 0)),
      vm(vmToUse),
      instance(owner)
{
    // Each field receives the pointer registerVariable returns for its name, and the state reads
    // and writes the script variable through it.
    for (const auto& [name, member] : kVariables)
        this->*member = vm.registerVariable(name);
    *gfx_texth = 8.0;
}

GfxState::~GfxState() = default;

// ---- frames --------------------------------------------------------------------------------------------

std::int32_t GfxState::setupFrame(const GfxRect& rect, std::int32_t mouseX, std::int32_t mouseY, std::int32_t scale256)
{
    *mouse_x = static_cast<double>(mouseX) - rect.left;
    *mouse_y = static_cast<double>(mouseY) - rect.top;

    // The scale is written back only for a script that set gfx_ext_retina above 0: scale256 512
    // gives 2.0, and 0 gives 1.0.
    if (*gfx_ext_retina > 0.0)
        *gfx_ext_retina = scale256 > 0 ? scale256 / 256.0 : 1.0;

    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
    // A rectangle that is inverted or larger than the bitmap limit fails before any allocation.
    if (width < 0 || height < 0 || width > lice::maxBitmapSize || height > lice::maxBitmapSize)
        return -1;
    bool changed = false;
    if (!framebuffer) {
        framebuffer = std::make_unique<lice::SysBitmap>(width, height);
        // A bitmap that did not get the requested size is dropped, so the next frame tries to
        // create it again.
        if (framebuffer->width() != width || framebuffer->height() != height) {
            framebuffer.reset();
            return -1;
        }
        changed = true;
    } else if (framebuffer->width() != width || framebuffer->height() != height) {
        // A failed resize returns before gfx_w and gfx_h change, so they keep the old size.
        if (!framebuffer->resize(width, height))
            return -1;
        changed = true;
    }

    *gfx_w = width;
    *gfx_h = height;
    // A new or resized buffer is cleared at once, and framebufferDirty 1 then stops markDirty from
    // clearing it again this frame. An unchanged buffer gets 0, so its first draw clears it.
    if (changed && *gfx_clear > -1.0)
        clearFramebuffer();
    framebufferDirty = changed ? 1 : 0;
    *mouse_cap = 0.0;
    *gfx_dest = -1.0;
    *gfx_a = 1.0;
    *gfx_a2 = 1.0;

    // Both the slot index and the height are checked, so a stale or failed active font reports the
    // built-in 8.
    const bool fontInUse = activeFont >= 0 && static_cast<std::size_t>(activeFont) < fonts.size() &&
                           fonts[static_cast<std::size_t>(activeFont)].height >= 1;
    *gfx_texth = fontInUse ? fonts[static_cast<std::size_t>(activeFont)].height : 8.0;
    return changed ? 1 : 0;
}

void GfxState::clearFramebuffer()
{
    if (!framebuffer)
        return;
    // Worked value: gfx_clear 65280 gives red 0, green 255, blue 0.
    const std::int32_t c = truncateToInt32(*gfx_clear);
    lice::clear(*framebuffer, lice::makePixel(c & 255, (c >> 8) & 255, (c >> 16) & 255, 0));
}

void GfxState::markDirty(const lice::Bitmap& bitmap)
{
    // Only the first draw into the framebuffer in a frame does anything; draws into slot images
    // never clear.
    if (&bitmap != framebuffer.get() || framebufferDirty)
        return;
    if (*gfx_clear > -1.0)
        clearFramebuffer();
    framebufferDirty = 1;
}

// ---- images --------------------------------------------------------------------------------------------

std::int32_t GfxState::imageSlotOf(double number)
{
    // Worked values: NaN and -2 give -2; -1.5 gives -1, the framebuffer; 3.7 gives slot 3; 1024
    // gives -2.
    if (std::isnan(number) || number <= -2.0)
        return -2;
    if (number < 0.0)
        return -1;
    if (number >= kGfxImageSlotCount)
        return -2;
    return static_cast<std::int32_t>(number);
}

lice::Bitmap* GfxState::destinationImage()
{
    return namedDestination(mayDrawIntoFramebuffer());
}

lice::Bitmap* GfxState::measuringImage()
{
    return namedDestination(true);
}

lice::Bitmap* GfxState::namedDestination(bool framebufferAllowed)
{
    const std::int32_t slot = imageSlotOf(*gfx_dest);
    if (slot == -1)
        return framebufferAllowed ? framebuffer.get() : nullptr;
    // Also refuses slots the kGfxImageSlotCount bound allows but the vector lacks, when fewer
    // slots were constructed.
    if (slot < 0 || static_cast<std::size_t>(slot) >= images.size())
        return nullptr;
    GfxImageSlot& image = images[static_cast<std::size_t>(slot)];
    // A slot whose private copy cannot be made names no image to draw into.
    return image.makePrivate() ? image.bitmap() : nullptr;
}

lice::Bitmap* GfxState::sourceImage(double number)
{
    const std::int32_t slot = imageSlotOf(number);
    if (slot == -1)
        return framebuffer.get();
    if (slot < 0 || static_cast<std::size_t>(slot) >= images.size())
        return nullptr;
    // Not made private: reading leaves a shared picture shared.
    return images[static_cast<std::size_t>(slot)].bitmap();
}

// ---- colour and mode -----------------------------------------------------------------------------------

lice::Pixel GfxState::currentColor() const
{
    // Alpha comes from gfx_a2, while gfx_a reaches drawing separately through alpha().
    return lice::makePixel(colorByte(*gfx_r), colorByte(*gfx_g), colorByte(*gfx_b), colorByte(*gfx_a2));
}

int GfxState::currentMode() const
{
    const std::int32_t m = truncateToInt32(*gfx_mode);
    const std::int32_t group = m & 0xF0;
    // Worked values: 0x23 falls in group 0x20 and gives 2; 0x61 falls in group 0x60 and gives 0x61
    // & 1, which is 1; 1 gives 1.
    if (group >= 0x10 && group <= 0x50)
        return (m >> 4) & 15;
    return m & 1;
}

int GfxState::blitMode(bool sourceIsFramebuffer) const
{
    const std::int32_t m = truncateToInt32(*gfx_mode);
    int mode = currentMode();
    // Bit 4 clear asks for bilinear filtering, and bit 2 clear asks for source alpha unless the
    // source is the framebuffer; gfx_mode 0 gets both.
    if (!(m & 4))
        mode |= lice::blitFilterBilinear;
    if (!(m & 2) && !sourceIsFramebuffer)
        mode |= lice::blitUseSourceAlpha;
    return mode;
}

// ---- threads -------------------------------------------------------------------------------------------

bool GfxState::mayDrawIntoFramebuffer() const
{
    const std::thread::id framesThread = lastFrameThread_.load(std::memory_order_relaxed);
    // A default thread id means no frame has run yet, so any thread may draw.
    return framesThread == std::thread::id() || framesThread == std::this_thread::get_id();
}

GfxState::FrameScope::FrameScope(GfxState& state) : state_(state)
{
    // lock_ is not recursive, so locking it again on the frame's own thread would deadlock; the
    // nested scope is refused instead, and its destructor then does nothing.
    if (state_.inFrameOnThisThread())
        return;
    state_.lock_.lock();
    state_.frameThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // lastFrameThread_ is never cleared, so after the first frame only that thread may draw into
    // the framebuffer, even between frames.
    state_.lastFrameThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    held_ = true;
}

GfxState::FrameScope::~FrameScope()
{
    if (!held_)
        return;
    // Cleared before the unlock, so the id never names a thread that no longer holds the lock.
    state_.frameThread_.store(std::thread::id(), std::memory_order_relaxed);
    state_.lock_.unlock();
}

GfxState::Access::Access(GfxState& state, Mode mode) : state_(state)
{
    // The frame on this thread already holds lock_, so access is granted without locking, and
    // locked_ stays false so the destructor does not unlock it.
    if (state_.inFrameOnThisThread()) {
        granted_ = true;
        return;
    }
    // Wait blocks until a running frame ends; TryOnce gives up at once and leaves the access
    // refused.
    if (mode == Mode::Wait)
        state_.lock_.lock();
    else if (!state_.lock_.try_lock())
        return;
    granted_ = locked_ = true;
}

GfxState::Access::~Access()
{
    if (locked_)
        state_.lock_.unlock();
}

} // namespace jsfx
