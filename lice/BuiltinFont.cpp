/*
 * Draws characters of the built-in 8 x 8 font. Bytes 0 and space draw nothing and every other byte
 * draws the same box glyph, with its set bits blended pixel by pixel.
 */
#include "lice/BuiltinFont.h"

#include "lice/Blend.h"

namespace lice {

namespace {

constexpr std::uint8_t box[8] = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};
constexpr std::uint8_t blank[8] = {};

} // namespace

const std::uint8_t* builtinGlyph(unsigned char c)
{
    return c == 0 || c == ' ' ? blank : box;
}

void drawChar(Bitmap& bitmap, int x, int y, unsigned char c, Pixel color, float alpha, int mode)
{
    // A weight of zero or less would change nothing, so drawing stops here.
    const int weight = detail::alphaWeight(alpha);
    if (weight <= 0)
        return;
    const std::uint8_t* rows = builtinGlyph(c);
    for (int j = 0; j < builtinCharSize; ++j) {
        const long py = long(y) + j;
        // Positions are taken in long so that y + j cannot overflow. Rows outside the bitmap and
        // empty glyph rows are skipped.
        if (py < 0 || py >= bitmap.height() || rows[j] == 0)
            continue;
        Pixel* row = bitmap.row(int(py));
        for (int i = 0; i < builtinCharSize; ++i) {
            const long px = long(x) + i;
            // Bit 7 is column 0, so the mask moves right as i grows.
            if ((rows[j] & (0x80 >> i)) != 0 && px >= 0 && px < bitmap.width())
                row[px] = detail::blendPixel(row[px], color, weight, mode);
        }
    }
}

} // namespace lice
