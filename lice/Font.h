#pragma once

// Native fonts and the cached font object that draws text with them.
//
// lice itself renders no outline fonts: a FontSystem installed by the application (lice/juce/ has one
// rendering through JUCE) makes NativeFont objects. Without one, createNativeFont falls back to the
// built-in 8 x 8 character set scaled to the requested height, so text still draws everywhere.

#include "lice/Bitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lice {

struct FontRequest {
    std::string face;       // UTF-8 face name; an unknown face gets a substitute (see FontMetrics::actualFace)
    int height = 10;        // cell height in pixels: ascent + descent
    int weight = 400;       // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
};

struct FontMetrics {
    int height = 0;           // ascent + descent, the line height
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;  // room for accents inside the ascent
    bool underline = false;   // the cached font draws the underline itself
    std::string actualFace;   // the face that renders, UTF-8
};

// One rendered glyph: an 8-bit coverage mask placed relative to the pen at the top of the line.
struct Glyph {
    int advance = 0;  // pen movement to the right
    int left = 0;     // mask's left edge relative to the pen
    int top = 0;      // mask's top edge relative to the line top
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width x height, row by row, 0..255
};

class NativeFont {
public:
    virtual ~NativeFont() = default;
    virtual const FontMetrics& metrics() const = 0;
    // Renders one code point; false when the font has no way to show it (the caller then draws a box).
    virtual bool renderGlyph(char32_t codePoint, Glyph& glyph) = 0;
};

class FontSystem {
public:
    virtual ~FontSystem() = default;
    // A font for the request, or null when none can be made.
    virtual std::unique_ptr<NativeFont> createFont(const FontRequest& request) = 0;
};

// Makes the system the one createNativeFont uses from now on; the system must live as long as the process.
void installFontSystem(FontSystem& system);
// A font from the installed system, or from the built-in fallback; null for an unusable request
// (a height below 1 or above 1,024 included).
std::unique_ptr<NativeFont> createNativeFont(const FontRequest& request);

// Font flags of CachedFont::setFont.
inline constexpr int fontVertical = 0x1;     // lines run top to bottom, glyphs turned clockwise
inline constexpr int fontBottomUp = 0x2;     // with fontVertical: bottom to top, glyphs turned anticlockwise
inline constexpr int fontBlur = 0x10;        // glyphs softened by a 3 x 3 blur
inline constexpr int fontInvert = 0x20;      // each character cell filled, the glyph left as a hole
inline constexpr int fontMonochrome = 0x40;  // no antialiasing: coverage below half is dropped, the rest is full
inline constexpr int fontShadow = 0x80;      // the effect colour one pixel right and down behind the glyph
inline constexpr int fontOutline = 0x100;    // the effect colour on the eight neighbours behind the glyph
inline constexpr int fontOwnsNative = 0x200; // accepted for compatibility: the cached font always owns its font

// Text flags of CachedFont::drawText (the values of the Windows text-drawing flags).
inline constexpr int textCenter = 0x1;
inline constexpr int textRight = 0x2;
inline constexpr int textVCenter = 0x4;
inline constexpr int textBottom = 0x8;
inline constexpr int textSingleLine = 0x20;
inline constexpr int textNoClip = 0x100;
inline constexpr int textCalcRect = 0x400;
inline constexpr int textNoPrefix = 0x800;

struct TextRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Draws UTF-8 text with a native font, keeping the glyphs it has rendered. Invalid UTF-8 bytes are drawn as
// the Latin-1 characters of their values.
class CachedFont {
public:
    CachedFont();
    ~CachedFont();

    // Takes the native font (may be null: then nothing draws and metrics are zero) and the font flags.
    void setFont(std::unique_ptr<NativeFont> font, int flags);
    bool hasFont() const { return font_ != nullptr; }
    int flags() const { return flags_; }
    const FontMetrics& metrics() const;

    void setTextColor(Pixel color) { textColor_ = color; }
    void setEffectColor(Pixel color) { effectColor_ = color; }   // shadow and outline; black by default
    void setCombineMode(int mode, float alpha) { mode_ = mode; alpha_ = alpha; }
    Pixel textColor() const { return textColor_; }

    // Draws one line of text (line feeds are drawn as blanks unless textSingleLine is absent, when they start
    // new lines) into rect. textCalcRect measures only: rect.right and rect.bottom become left + width and
    // top + height. Otherwise the text is placed by the alignment flags inside the rectangle and clipped to it
    // unless textNoClip. Returns the height of the text.
    int drawText(Bitmap& bitmap, const char* text, int length, TextRect& rect, int textFlags);

private:
    // A glyph ready to draw: its coverage and, for shadow and outline, the effect's coverage, both in one
    // box placed relative to the pen at the line top, with the font flags applied.
    struct Cell {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int advance = 0;
        std::vector<std::uint8_t> text;
        std::vector<std::uint8_t> effect;
    };

    const Cell& cell(char32_t codePoint);
    Cell makeCell(char32_t codePoint);
    void drawCell(Bitmap& bitmap, const Cell& c, long penX, long penY, const TextRect& clip, int weight);
    // Width along the line and number of lines of the text.
    void measure(const char* text, int length, bool singleLine, long& width, int& lines);

    std::unique_ptr<NativeFont> font_;
    int flags_ = 0;
    Pixel textColor_ = makePixel(255, 255, 255);
    Pixel effectColor_ = makePixel(0, 0, 0);
    int mode_ = blendCopy;
    float alpha_ = 1.0f;
    std::unordered_map<char32_t, Cell> cells_;
};

// Reads one code point of UTF-8 at text[i] and moves i past it; a byte that starts no valid sequence is taken
// as the Latin-1 character of its value.
char32_t nextCodePoint(const char* text, int length, int& i);

} // namespace lice
