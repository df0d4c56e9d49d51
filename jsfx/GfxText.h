#pragma once

// Text of the gfx binding: the font slots, the layout of text drawn or measured with a slot's font or
// with the built-in 8 x 8 character set, the flag letters of gfx_setfont, and the texts of
// gfx_drawchar and strcpy_fromslider.

#include "jsfx/GfxFontSlot.h"
#include "lice/Bitmap.h"
#include "lice/Font.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jsfx {

class Instance;

inline constexpr std::size_t kMaxFontFaceBytes = 127;

// Font flag letters, one per byte of gfx_setfont's fourth argument (case ignored).
inline constexpr int kFontBold = 0x1000000;
inline constexpr int kFontItalic = 0x2000000;
inline constexpr int kFontUnderline = 0x4000000;

// True when face (cut to 127 bytes), size and flags are what the slot was last asked for.
bool isFontRequest(const GfxFontSlot& slot, std::string_view face, std::int32_t size, std::int32_t flags);
// Asks the slot for a new face, size and flags: makes its font object when it has none, creates the
// native font and takes its metrics. A native font that cannot be created leaves height 0.
// The usable font the slot had goes to keptFonts (the most recent last, at most kKeptFonts), and a font found
// there for the request comes back into the slot as it was, glyphs rendered and all.
inline constexpr std::size_t kKeptFonts = 8;
void defineFontSlot(GfxFontSlot& slot, std::string_view face, std::int32_t size, std::int32_t flags,
                    std::vector<GfxFontSlot>& keptFonts);
// The font object to draw with: null unless the slot has a usable font.
inline lice::CachedFont* usableFont(const GfxFontSlot& slot)
{
    return slot.height != 0 ? slot.font.get() : nullptr;
}

// The flag bits of gfx_setfont's fourth argument: its low 32 bits, one letter per byte.
std::int32_t fontFlagsFromLetters(double value);

// Text layout flags (the Windows text-drawing flag values).
inline constexpr int kTextCenter = lice::textCenter;
inline constexpr int kTextRight = lice::textRight;
inline constexpr int kTextVCenter = lice::textVCenter;
inline constexpr int kTextBottom = lice::textBottom;
inline constexpr int kTextNoClip = lice::textNoClip;

// The extent of measured text.
struct TextSize {
    int width = 0;
    int height = 0;
};

// The UTF-8 bytes of code point cp into out (at least 5 bytes): one zero byte for 0 or less, "_" from
// 0x200000 on. Returns the byte count.
int encodeCodePoint(std::int64_t cp, char* out);

// The text strcpy_fromslider gives for the slider whose variable is variable: its choice, its file name
// or its value as "%g"; empty for a variable that is no slider's.
std::string sliderValueText(const Instance& instance, const double* variable);

} // namespace jsfx
