/*
 * Implements the script-callable text functions of the gfx set and strcpy_fromslider. Each gfx
 * entry point wraps its context in a GfxCall and, once it has a destination or measuring bitmap,
 * passes text to drawAtPen or measureInto. Script strings are read through the StringContext under
 * its recursive lock, because the views that drawableText returns point into the string table.
 * setfont and getfont work on the GfxState font slots: setfont keeps a slot whose request is
 * unchanged and otherwise rebuilds it with defineFontSlot, while getfont reports the active slot's
 * face and metrics. strcpyFromSlider needs no gfx state; it writes sliderValueText into a script
 * string.
 */
#include "jsfx/GfxTextFunctions.h"

#include "jsfx/Format.h"
#include "jsfx/GfxCall.h"
#include "jsfx/GfxText.h"
#include "jsfx/ScriptIntegers.h"
#include "jsfx/StringContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace jsfx::gfx {

namespace {

using StringLock = std::lock_guard<std::recursive_mutex>;

constexpr std::string_view kBadString = "<bad string>";
constexpr std::string_view kDefaultFace = "Arial";
constexpr int kDefaultFontSize = 10;
// Only these bits of gfx_drawstr's flags argument reach drawText; all other bits are masked off.
constexpr int kDrawStrFlagMask = 0x10F;
// Upper bound for gfx_drawnumber's decimals argument, which is clamped to 0..16.
constexpr int kMaxNumberDecimals = 16;
// Size handed to formatScriptString for the printf output.
constexpr std::size_t kPrintfBufferSize = 4096;
constexpr std::size_t kNumberBufferSize = 512;
// More than the 5 bytes encodeCodePoint may write for one code point.
constexpr std::size_t kCharBufferSize = 32;

// Draws text at the pen (without clipping), or into the rectangle from the pen to (right, bottom) with
// flags, moving gfx_x to its end and, when moveY, gfx_y to the top of its last line.
void drawAtPen(GfxState& gfx, lice::Bitmap& dest, std::string_view text, const GfxRect* box, int flags, bool moveY)
{
    // The pen position is floored to ints. Without a box, right and bottom stay 0, so callers pass
    // kTextNoClip to keep the text from being clipped to that empty rectangle.
    GfxRect rect{floorToInt32(*gfx.gfx_x), floorToInt32(*gfx.gfx_y), 0, 0};
    if (box != nullptr) {
        rect.right = box->right;
        rect.bottom = box->bottom;
    }
    // Preset to the pen row. drawText reports the top of the last line through this pointer, and
    // gfx_y takes it when moveY is set.
    int lastLineTop = rect.top;
    // The bitmap is marked dirty only when the text can land inside the rectangle under these
    // flags.
    if (!GfxState::textClippedAway(rect, flags))
        gfx.markDirty(dest);
    // The returned x is the end of the drawn text and becomes the new gfx_x. The null last
    // argument means no size is asked for.
    const int endX = gfx.drawText(dest, rect, gfx.activeFontObject(), text.data(), static_cast<int>(text.size()),
                                  gfx.currentColor(), gfx.currentMode(), gfx.alpha(), flags, &lastLineTop, nullptr);
    *gfx.gfx_x = endX;
    if (moveY)
        *gfx.gfx_y = lastLineTop;
}

// The text a string number names for drawing or measuring: "<bad string>" when it names none. The
// caller holds the string table's lock while it uses the view.
std::string_view drawableText(StringContext& strings, double number)
{
    // A number that resolves to no string falls back to the fixed "<bad string>", so callers
    // always get something to draw or measure.
    const ResolvedString resolved = strings.resolve(number, false, false);
    // The view points into the string table's storage and is only valid while the caller still
    // holds the lock.
    return resolved.text != nullptr ? std::string_view(*resolved.text) : kBadString;
}

// Stores the size of text in the active font into w and h; an empty text stores nothing.
void measureInto(GfxState& gfx, lice::Bitmap& dest, std::string_view text, double* w, double* h)
{
    // An empty text leaves w and h as they were.
    if (text.empty())
        return;
    // Flags 0 and no last-line pointer; the extent comes back through size, and the returned x is
    // ignored.
    TextSize size;
    gfx.drawText(dest, GfxRect{}, gfx.activeFontObject(), text.data(), static_cast<int>(text.size()),
                 gfx.currentColor(), gfx.currentMode(), gfx.alpha(), 0, nullptr, &size);
    *w = size.width;
    *h = size.height;
}

} // namespace

double strcpyFromSlider(void* context, int, double* const* args)
{
    Instance& instance = *static_cast<Instance*>(context);
    StringContext* strings = instance.stringContext();
    // Without a string context nothing is written; the first argument is still returned.
    if (strings == nullptr)
        return *args[0];
    StringLock lock(strings->lock());
    // Only a string that resolves to an object can take the text; otherwise nothing is written.
    if (ScriptString* target = strings->resolve(*args[0], true, true).object)
        *target = sliderValueText(instance, args[1]);
    return *args[0];
}

double* drawchar(void* context, int, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (dest == nullptr)
        return args[0];
    GfxState& gfx = call.state();
    // Rounds by adding 0.5 and truncating. For example, 65.6 gives 66 and 65.4 gives 65, while
    // -0.7 gives 0, which encodes to a single zero byte.
    std::int64_t cp = truncateToInt64(*args[0] + 0.5);
    // A line break inside a single drawn character would move the pen to a new line, so a space is
    // drawn in its place.
    if (cp == '\n' || cp == '\r')
        cp = ' ';
    std::array<char, kCharBufferSize> bytes;
    const int length = encodeCodePoint(cp, bytes.data());
    // moveY is false, so gfx_drawchar advances only gfx_x.
    drawAtPen(gfx, *dest, std::string_view(bytes.data(), static_cast<std::size_t>(length)), nullptr, kTextNoClip,
              false);
    return args[0];
}

double* drawnumber(void* context, int, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (dest == nullptr)
        return args[0];
    GfxState& gfx = call.state();
    // The decimals argument is rounded the same way and clamped. For example, 2.6 becomes 3, and
    // -4 becomes 0.
    const int decimals = static_cast<int>(std::clamp<std::int64_t>(truncateToInt64(*args[1] + 0.5), 0,
                                                                    kMaxNumberDecimals));
    std::array<char, kNumberBufferSize> text;
    // snprintf returns the length the full text would have had, which can exceed the buffer, or a
    // negative value on an encoding error.
    const int written = std::snprintf(text.data(), text.size(), "%.*f", decimals, *args[0]);
    // The length is capped at the 511 bytes that fit before the terminator, and a negative result
    // becomes 0.
    const std::size_t length = std::min<std::size_t>(written > 0 ? std::size_t(written) : 0, text.size() - 1);
    drawAtPen(gfx, *dest, std::string_view(text.data(), length), nullptr, kTextNoClip, false);
    return args[0];
}

double drawstr(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    if (dest == nullptr)
        return *args[0];
    GfxState& gfx = call.state();
    StringContext& strings = *call.instance().stringContext();
    StringLock lock(strings.lock());
    const std::string_view text = drawableText(strings, *args[0]);
    // A string that resolves but is empty draws nothing and leaves the pen where it is.
    if (text.empty())
        return *args[0];
    // With four or more arguments, the text is laid out in the rectangle from the pen to (args[2],
    // args[3]) using the masked flags. drawAtPen reads only the right and bottom of the box.
    if (count >= 4) {
        const GfxRect box{0, 0, truncateToInt32(*args[2]), truncateToInt32(*args[3])};
        drawAtPen(gfx, *dest, text, &box, truncateToInt32(*args[1]) & kDrawStrFlagMask, true);
    } else {
        drawAtPen(gfx, *dest, text, nullptr, kTextNoClip, true);
    }
    return *args[0];
}

double printf(void* context, int count, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.destination();
    // Without a bitmap nothing is drawn, and the return value depends on whether the call has a
    // gfx state.
    if (dest == nullptr)
        return call ? *args[0] : 0.0;  // 0 only without a gfx state
    GfxState& gfx = call.state();
    StringContext& strings = *call.instance().stringContext();
    StringLock lock(strings.lock());
    const ResolvedString format = strings.resolve(*args[0], true, false);
    // An unresolved format draws "<bad string>" and moves the pen as any printed text would.
    if (format.text == nullptr) {
        drawAtPen(gfx, *dest, kBadString, nullptr, kTextNoClip, true);
        return *args[0];
    }
    // An end pointer from the object's size is passed only when the format resolved to a string
    // object; otherwise it is null.
    const char* formatEnd = format.object != nullptr ? format.text->data() + format.object->size() : nullptr;
    std::array<char, kPrintfBufferSize> text;
    // The arguments after the format are passed as the values for its conversions, so their count
    // is count - 1.
    const int length = formatScriptString(&strings, format.text->data(), formatEnd, text.data(), text.size(),
                                          count - 1, args + 1);
    // An empty or failed format result draws nothing.
    if (length > 0)
        drawAtPen(gfx, *dest, std::string_view(text.data(), static_cast<std::size_t>(length)), nullptr, kTextNoClip,
                  true);
    return *args[0];
}

double* measurestr(void* context, int, double* const* args)
{
    GfxCall call(context);
    // Measuring asks for measuringTarget, not destination, so it can return a size where drawing
    // gets no destination.
    lice::Bitmap* dest = call.measuringTarget();
    if (dest == nullptr)
        return args[0];
    GfxState& gfx = call.state();
    StringContext& strings = *call.instance().stringContext();
    StringLock lock(strings.lock());
    // An unresolved string is measured as the text "<bad string>".
    measureInto(gfx, *dest, drawableText(strings, *args[0]), args[1], args[2]);
    return args[0];
}

double* measurechar(void* context, int, double* const* args)
{
    GfxCall call(context);
    lice::Bitmap* dest = call.measuringTarget();
    if (dest == nullptr)
        return args[0];
    GfxState& gfx = call.state();
    std::array<char, kCharBufferSize> bytes;
    // Unlike drawchar, the argument is truncated without adding 0.5 (65.9 gives 65), and line
    // breaks are not replaced.
    const int length = encodeCodePoint(truncateToInt64(*args[0]), bytes.data());
    StringContext& strings = *call.instance().stringContext();
    StringLock lock(strings.lock());
    measureInto(gfx, *dest, std::string_view(bytes.data(), static_cast<std::size_t>(length)), args[1], args[2]);
    return args[0];
}

double setfont(void* context, int count, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return 0.0;
    GfxState& gfx = call.state();
    // The script numbers font slots from 1, so k is the 0-based slot. For example, gfx_setfont(1)
    // uses fonts[0]. The 64-bit type keeps the subtraction from overflowing at the int32 minimum.
    const std::int64_t k = static_cast<std::int64_t>(floorToInt32(*args[0])) - 1;
    // Font 0, negative values and numbers past the last slot all select the built-in 8 x 8 font.
    if (k < 0 || k >= static_cast<std::int64_t>(gfx.fonts.size())) {
        gfx.selectBuiltinFont();
        return 1.0;
    }
    GfxFontSlot& slot = gfx.fonts[static_cast<std::size_t>(k)];
    // With only the font number given, the slot is selected as it is, without being redefined.
    if (count >= 2) {
        const std::int32_t size = count > 2 ? truncateToInt32(*args[2]) : kDefaultFontSize;
        // A slot without a font object gets an empty face and zero metrics, so getfont reports
        // nothing stale if creating the font fails.
        if (!slot.font) {
            slot.actualFace.clear();
            slot.ascent = slot.descent = slot.internalLeading = 0;
        }
        const std::int32_t flags = count > 3 ? fontFlagsFromLetters(*args[3]) : 0;
        std::string face;
        {
            StringContext& strings = *call.instance().stringContext();
            StringLock lock(strings.lock());
            const ResolvedString named = strings.resolve(*args[1], false, false);
            // An unresolved or empty face name requests "Arial".
            const std::string_view requested =
                named.text != nullptr && !named.text->empty() ? std::string_view(*named.text) : kDefaultFace;
            // The same request every frame costs this comparison only.
            if (isFontRequest(slot, requested, size, flags))
                return gfx.selectFont(static_cast<std::int32_t>(k));
            // The face is copied before the lock is released, because the view points into the
            // string table.
            face = requested;
        }
        // Redefining the slot can replace its font with one from keptFonts, or create a new native
        // font.
        defineFontSlot(slot, face, size, flags, gfx.keptFonts);
        // A font made is measured on the framebuffer's surface; before the first frame it is made small.
        if (slot.height != 0)
            gfx.ensureFramebuffer();
    }
    // The slot is selected even when defineFontSlot left it without a usable font.
    return gfx.selectFont(static_cast<std::int32_t>(k));
}

double getfont(void* context, int count, double* const* args)
{
    GfxCall call(context);
    // Without a gfx state, the result is whatever failureValue gives for -1.
    if (!call)
        return call.failureValue(-1.0);
    GfxState& gfx = call.state();
    // When no slot is active, or the active slot is out of range, -1 is returned and nothing is
    // written to the arguments.
    if (gfx.activeFont < 0 || static_cast<std::size_t>(gfx.activeFont) >= gfx.fonts.size())
        return -1.0;
    const GfxFontSlot& slot = gfx.fonts[static_cast<std::size_t>(gfx.activeFont)];
    // Published scripts call gfx_getfont() without arguments to ask only which font is active.
    if (count > 0) {
        StringContext& strings = *call.instance().stringContext();
        StringLock lock(strings.lock());
        // The face that was actually created, not the one requested, goes into a writable string;
        // other values are left alone.
        if (ScriptString* target = strings.resolve(*args[0], true, true).object)
            *target = slot.actualFace;
    }
    // Each metric is written only when the script passed a variable for it.
    if (count > 1)
        *args[1] = slot.ascent;
    if (count > 2)
        *args[2] = slot.descent;
    if (count > 3)
        *args[3] = slot.internalLeading;
    // The result is the 0-based slot index that setfont selected, not the 1-based number the
    // script passed to it.
    return gfx.activeFont;
}

} // namespace jsfx::gfx
