#pragma once

// The built-in 8 x 8 character set: one cell per byte, the printable ASCII range 32..126 plus a box for
// every other byte (bytes 0 and 32 draw nothing).

#include "lice/Bitmap.h"

#include <cstdint>

namespace lice {

inline constexpr int builtinCharSize = 8;

// The eight rows of the byte's glyph, top first; bit 7 is the leftmost pixel.
const std::uint8_t* builtinGlyph(unsigned char c);

// Draws the glyph with its top left corner at (x, y): its set pixels are blended with colour, alpha and
// mode (lice/Pixel.h), the others are left alone. Clipped to the bitmap.
void drawChar(Bitmap& bitmap, int x, int y, unsigned char c, Pixel color, float alpha, int mode);

} // namespace lice
