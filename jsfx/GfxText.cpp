/*
 * Manages font slots and lays out text for the gfx binding. defineFontSlot fills a slot from a
 * face, a size and flag letters, and reuses fonts the slot recently left, which keptFonts holds.
 * drawText sends text either to a slot's cached font line by line, or to the built-in 8 x 8 cells,
 * aligned and drawn through a window of the destination. Font selection, a UTF-8 encoder for code
 * points and the display text of slider values complete the file. Pen positions are 64-bit and are
 * clamped to int only where they are drawn or returned.
 */
#include "jsfx/GfxText.h"

#include "jsfx/GfxState.h"
#include "jsfx/Instance.h"
#include "lice/BuiltinFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace jsfx {

// ---- font slots ----------------------------------------------------------------------------------------

namespace {

// The font bits the cached font takes: the letters that shape the native font removed, and the flag that
// hands it the native font to own.
constexpr int kNativeShapeFlags = kFontBold | kFontItalic | kFontUnderline;

std::string_view cutFace(std::string_view face)
{
    // Both stored faces and requests are cut to the same byte count, so a request longer than the
    // limit still matches its slot.
    return face.substr(0, std::min(face.size(), kMaxFontFaceBytes));
}

int letterBits(unsigned char letter)
{
    // OR-ing 0x20 folds ASCII capitals onto lower case: 'B' (0x42) becomes 'b' (0x62).
    switch (letter | 0x20) {
    case 'b': return kFontBold;
    case 'i': return kFontItalic;
    case 'u': return kFontUnderline;
    case 'r': return lice::fontBlur;
    case 'v': return lice::fontInvert;
    case 'm': return lice::fontMonochrome;
    case 's': return lice::fontShadow;
    case 'o': return lice::fontOutline;
    case 'y': return lice::fontVertical | lice::fontBottomUp;
    case 'z': return lice::fontVertical;
    default: return 0;
    }
}

} // namespace

std::int32_t fontFlagsFromLetters(double value)
{
    if (!std::isfinite(value))
        return 0;
    // the low 32 bits of the integer part
    double low = std::fmod(std::trunc(value), 4294967296.0);
    // fmod keeps the sign, so adding 2^32 wraps negatives as two's complement: -1 becomes
    // 0xFFFFFFFF, four bytes that name no letter.
    if (low < 0.0)
        low += 4294967296.0;
    std::uint32_t letters = static_cast<std::uint32_t>(low);
    std::int32_t flags = 0;
    // A zero byte below a letter adds nothing; the loop ends only once no higher bytes remain.
    for (; letters != 0; letters >>= 8)
        flags |= letterBits(static_cast<unsigned char>(letters & 0xFF));
    return flags;
}

bool isFontRequest(const GfxFontSlot& slot, std::string_view face, std::int32_t size, std::int32_t flags)
{
    return flags == slot.flags && size == slot.size && cutFace(face) == slot.face;
}

void defineFontSlot(GfxFontSlot& slot, std::string_view requestedFace, std::int32_t requestedSize,
                    std::int32_t requestedFlags, std::vector<GfxFontSlot>& keptFonts)
{
    // Scripts often switch one slot between a few fonts every frame: each font they leave is kept with the
    // glyphs it has rendered, and one asked for again comes back from there.
    if (slot.font && slot.height != 0) {
        // Only a working font (nonzero height) is kept; a failed one is overwritten below.
        keptFonts.push_back(std::move(slot));
        // Over kKeptFonts, the oldest kept font is dropped.
        if (keptFonts.size() > kKeptFonts)
            keptFonts.erase(keptFonts.begin());
        // Resets the moved-from slot to a defined empty state before it is reused.
        slot = GfxFontSlot{};
    }
    // Searched newest first, so asking again for the font the slot just left returns it at once;
    // std::next(kept).base() is the forward iterator of the element kept points at.
    for (auto kept = keptFonts.rbegin(); kept != keptFonts.rend(); ++kept) {
        if (isFontRequest(*kept, requestedFace, requestedSize, requestedFlags)) {
            slot = std::move(*kept);
            keptFonts.erase(std::next(kept).base());
            return;
        }
    }
    // Metrics are cleared first, so a failed native font leaves no stale values behind.
    slot.face = std::string(cutFace(requestedFace));
    slot.size = requestedSize;
    slot.flags = requestedFlags;
    slot.actualFace.clear();
    slot.ascent = slot.descent = slot.internalLeading = 0;
    // Only a slot whose last font failed still has a CachedFont here, and that one is reused.
    if (!slot.font)
        slot.font = std::make_unique<lice::CachedFont>();

    lice::FontRequest request;
    request.face = slot.face;
    request.height = requestedSize;
    request.weight = (requestedFlags & kFontBold) != 0 ? 700 : 400;
    request.italic = (requestedFlags & kFontItalic) != 0;
    request.underline = (requestedFlags & kFontUnderline) != 0;
    std::unique_ptr<lice::NativeFont> native = lice::createNativeFont(request);
    if (!native) {
        // Height 0 marks the failure: selectFont then keeps the active font, and the next
        // definition does not keep this slot.
        slot.height = 0;
        return;
    }
    const lice::FontMetrics& metrics = native->metrics();
    slot.actualFace = std::string(cutFace(metrics.actualFace));
    slot.ascent = metrics.ascent;
    slot.descent = metrics.descent;
    slot.internalLeading = metrics.internalLeading;
    // At least 1, so a working font is never taken for the failure mark 0.
    slot.height = std::max(1, metrics.height);
    // Bold, italic and underline are already built into the native font, so only the remaining
    // letter effects go to the cached font, together with ownership of the native font.
    slot.font->setFont(std::move(native), (requestedFlags & ~kNativeShapeFlags) | lice::fontOwnsNative);
}

// ---- layout --------------------------------------------------------------------------------------------

namespace {

constexpr int kCell = lice::builtinCharSize;
// A tab moves the pen a fixed 40 pixels; there are no tab stops.
constexpr int kTabAdvance = 40;
constexpr int kAlignFlags = kTextCenter | kTextRight | kTextVCenter | kTextBottom;

// Pen positions are kept in 64 bits: scripts may put the pen anywhere an int reaches and text moves it further.
using Coord = long long;

int clampToInt(Coord v)
{
    // Worked value: a pen at 2^31 + 5 is handed on as INT_MAX.
    return static_cast<int>(std::clamp<Coord>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Walks the bytes of text in 8 x 8 cells from (x, y); draws each visible byte into target when given.
// Returns the pen x at the end; y is moved to the last line's top; measured gets the extent of the drawn
// cells (from the origin of the coordinates).
Coord walkBuiltinText(lice::Bitmap* target, Coord x, Coord& y, const char* text, int length, lice::Pixel color,
                      int mode, float alpha, TextSize& measured)
{
    const Coord lineStart = x;
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        // Tabs, line breaks and spaces move the pen without growing measured, so trailing blanks
        // add no width.
        case '\t': x += kTabAdvance; break;
        case '\n': x = lineStart; y += kCell; break;
        case '\r': x = lineStart; break;
        case ' ': x += kCell; break;
        default:
            if (target != nullptr)
                lice::drawChar(*target, clampToInt(x), clampToInt(y), byte, color, alpha, mode);
            x += kCell;
            // The extent is taken from the coordinate origin: one character drawn at x 10 makes
            // the width 18.
            measured.width = std::max(measured.width, clampToInt(x));
            measured.height = clampToInt(y + kCell);
            break;
        }
    }
    return x;
}

TextSize measureBuiltinText(const char* text, int length)
{
    TextSize size;
    Coord y = 0;
    // Starting at (0, 0) makes the extent the size of the text itself.
    walkBuiltinText(nullptr, 0, y, text, length, 0, 0, 0.0f, size);
    return size;
}

int layoutBuiltinText(lice::Bitmap& dest, const lice::TextRect& rect, const char* text, int length,
                      lice::Pixel color, int mode, float alpha, int flags, int* lastLineTop, TextSize* measured)
{
    const bool clip = (flags & kTextNoClip) == 0;
    if (measured != nullptr) {
        // Measuring starts the pen where drawing would: the clip window's corner, or the rectangle's.
        Coord y = clip ? 0 : rect.top;
        *measured = TextSize{};
        return clampToInt(walkBuiltinText(nullptr, clip ? 0 : rect.left, y, text, length, color, mode, alpha, *measured));
    }
    const Coord boxWidth = Coord(rect.right) - rect.left;
    const Coord boxHeight = Coord(rect.bottom) - rect.top;
    // Inside the window, coordinates are relative to this corner; it is added back to the returned
    // x and line top so callers get dest's coordinates.
    const int cornerX = clip ? std::max(0, rect.left) : 0;
    const int cornerY = clip ? std::max(0, rect.top) : 0;
    std::unique_ptr<lice::SubBitmap> window;
    lice::Bitmap* target = &dest;
    Coord x = rect.left;
    Coord y = rect.top;
    if (clip) {
        window = std::make_unique<lice::SubBitmap>(dest, cornerX, cornerY, clampToInt(boxWidth), clampToInt(boxHeight));
        target = window.get();
        x = 0;
        y = 0;
    }
    if ((flags & kAlignFlags) != 0) {
        // Worked value: a 100-wide box and the 24-wide text "abc" give +76 for right alignment and
        // +38 for centring.
        const TextSize size = measureBuiltinText(text, length);
        if ((flags & kTextRight) != 0)
            x += boxWidth - size.width;
        else if ((flags & kTextCenter) != 0)
            x += boxWidth / 2 - size.width / 2;
        if ((flags & kTextBottom) != 0)
            y += boxHeight - size.height;
        else if ((flags & kTextVCenter) != 0)
            y += boxHeight / 2 - size.height / 2;
    }
    TextSize ignored;
    x = walkBuiltinText(target, x, y, text, length, color, mode, alpha, ignored);
    if (lastLineTop != nullptr)
        *lastLineTop = clampToInt(y + cornerY);
    return clampToInt(x + cornerX);
}

int layoutFontText(lice::Bitmap& dest, const lice::TextRect& rect, lice::CachedFont& font, const char* text,
                   int length, lice::Pixel color, int mode, float alpha, int flags, int* lastLineTop,
                   TextSize* measured)
{
    font.setTextColor(color);
    font.setCombineMode(mode, alpha);
    // An empty line is handed over as one line-feed byte, so the font still gets text to size and
    // the returned height moves top down.
    static const char kLineFeed = '\n';
    Coord top = rect.top;
    int widest = 0;
    Coord endX = rect.left;
    int start = 0;
    // Empty text runs no line: the result is rect.left, and a measurement gives width 0 and height
    // rect.top. A final newline adds no empty line.
    while (start < length) {
        const char* lineEnd = static_cast<const char*>(std::memchr(text + start, '\n', std::size_t(length - start)));
        const int end = lineEnd != nullptr ? int(lineEnd - text) : length;
        const char* line = end > start ? text + start : &kLineFeed;
        const int lineLength = end > start ? end - start : 1;

        lice::TextRect box{0, 0, 0, 0};
        // The first pass only computes the line's box: box.right is its width, since the box
        // starts at 0.
        int lineHeight = font.drawText(dest, line, lineLength,
                                       box, lice::textCalcRect | lice::textNoPrefix | lice::textSingleLine);
        // The returned x is rect.left plus the last line's width, whatever alignment flags are
        // set.
        endX = Coord(rect.left) + box.right;
        if (measured != nullptr) {
            widest = std::max(widest, box.right);
        } else {
            // Each line is drawn into the whole rectangle with its top moved down, and the
            // caller's flags reach the font for each line.
            lice::TextRect place = rect;
            place.top = clampToInt(top);
            lineHeight = font.drawText(dest, line, lineLength, place,
                                       flags | lice::textSingleLine | lice::textNoPrefix);
            if (lastLineTop != nullptr)
                *lastLineTop = clampToInt(top);
        }
        top += lineHeight;
        start = end + 1;
    }
    if (measured != nullptr)
        *measured = TextSize{widest, clampToInt(top)};
    return clampToInt(endX);
}

} // namespace

int GfxState::drawText(lice::Bitmap& dest, const GfxRect& rect, lice::CachedFont* font, const char* text,
                       int length, lice::Pixel color, int mode, float alpha, int flags, int* lastLineTop,
                       TextSize* measured)
{
    // Null text or a negative length is drawn as empty text.
    if (text == nullptr || length < 0)
        length = 0;
    const lice::TextRect box{rect.left, rect.top, rect.right, rect.bottom};
    if (font != nullptr)
        return layoutFontText(dest, box, *font, text, length, color, mode, alpha, flags, lastLineTop, measured);
    // Only built-in drawing is skipped; measuring and font text always run.
    if (measured == nullptr && textClippedAway(rect, flags))
        return rect.left;  // nothing to draw into: the pen stays
    return layoutBuiltinText(dest, box, text, length, color, mode, alpha, flags, lastLineTop, measured);
}

bool GfxState::textClippedAway(const GfxRect& rect, int flags)
{
    return (flags & kTextNoClip) == 0 && (rect.left >= rect.right || rect.top >= rect.bottom);
}

// ---- the active font -----------------------------------------------------------------------------------

lice::CachedFont* GfxState::activeFontObject() const
{
    // An out-of-range active slot falls back to the built-in font.
    if (activeFont < 0 || static_cast<std::size_t>(activeFont) >= fonts.size())
        return nullptr;
    return usableFont(fonts[static_cast<std::size_t>(activeFont)]);
}

void GfxState::selectBuiltinFont()
{
    activeFont = -1;
    *gfx_texth = lice::builtinCharSize;
}

double GfxState::selectFont(std::int32_t slot)
{
    // slot must already be a valid index into fonts, since it is not checked here.
    const GfxFontSlot& font = fonts[static_cast<std::size_t>(slot)];
    // Three cases: a working font becomes active; a failed font returns 0 and changes nothing; a
    // slot with no CachedFont selects the built-in font.
    if (font.font && font.height != 0) {
        activeFont = slot;
        *gfx_texth = font.height;
        return 1.0;
    }
    if (font.font)
        return 0.0;  // its native font failed: the active font stays
    selectBuiltinFont();
    return 1.0;
}

void GfxState::ensureFramebuffer()
{
    // setupFrame later resizes this surface to the frame's size.
    if (!framebuffer)
        framebuffer = std::make_unique<lice::SysBitmap>(kFontSurfaceSize, kFontSurfaceSize);
}

// ---- texts -------------------------------------------------------------------------------------------

int encodeCodePoint(std::int64_t cp, char* out)
{
    auto byte = [](std::int64_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
    // Zero and negative code points give a single zero byte.
    if (cp <= 0) {
        out[0] = 0;
        return 1;
    }
    if (cp < 0x80) {
        out[0] = byte(cp);
        return 1;
    }
    // Worked values: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
    if (cp < 0x800) {
        out[0] = byte(0xC0 | (cp >> 6));
        out[1] = byte(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = byte(0xE0 | (cp >> 12));
        out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
        out[2] = byte(0x80 | (cp & 0x3F));
        return 3;
    }
    // Values up to 0x1FFFFF get four bytes and larger ones become '_', so out needs room for 4
    // bytes.
    if (cp < 0x200000) {
        out[0] = byte(0xF0 | (cp >> 18));
        out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
        out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
        out[3] = byte(0x80 | (cp & 0x3F));
        return 4;
    }
    out[0] = '_';
    return 1;
}

std::string sliderValueText(const Instance& instance, const double* variable)
{
    const std::int32_t n = instance.sliderNumberOf(variable);
    // Slider numbers start at 1, so anything below 1 is not a slider and gives empty text.
    if (n < 1)
        return {};
    const Slider& slider = instance.script().sliders[static_cast<std::size_t>(n - 1)];
    const double value = *variable;
    if (!slider.choices.empty()) {
        // Choices count from the slider's minimum: with minimum 1, value 3 picks choices[2].
        const double i = std::round(value - slider.minimum);
        if (i >= 0.0 && i < static_cast<double>(slider.choices.size()))
            return slider.choices[static_cast<std::size_t>(i)];
    }
    if (!slider.folder.empty()) {
        const std::vector<std::string>& names = instance.sliderFileNames(n);
        // File names are indexed by the value itself, not offset by the minimum.
        const double i = std::round(value);
        if (i >= 0.0 && i < static_cast<double>(names.size()))
            return names[static_cast<std::size_t>(i)];
    }
    char number[64];
    // Reached when no choice or file name applies; %g prints 0.5 as "0.5" and 1000000 as "1e+06".
    std::snprintf(number, sizeof number, "%g", value);
    return number;
}

} // namespace jsfx
