#pragma once

// Pixels and the blend flags every drawing operation takes.

#include <cstdint>

namespace lice {

// One 32-bit pixel: alpha << 24 | red << 16 | green << 8 | blue (blue in the low byte), not premultiplied.
using Pixel = std::uint32_t;

constexpr Pixel makePixel(int red, int green, int blue, int alpha = 255)
{
    return (Pixel(alpha & 255) << 24) | (Pixel(red & 255) << 16) | (Pixel(green & 255) << 8) | Pixel(blue & 255);
}
constexpr int alphaOf(Pixel p) { return int(p >> 24); }
constexpr int redOf(Pixel p) { return int((p >> 16) & 255); }
constexpr int greenOf(Pixel p) { return int((p >> 8) & 255); }
constexpr int blueOf(Pixel p) { return int(p & 255); }

// The mode argument of every drawing operation: a blend mode in the low byte plus flags.
// Each blend combines the source value s with the destination value d per channel (0..255), and the result
// is then mixed with d by the operation's alpha (0..1): d + (blend(d, s) - d) * alpha.
inline constexpr int blendCopy = 0;      // s
inline constexpr int blendAdd = 1;       // min(255, d + s)
inline constexpr int blendDodge = 2;     // d / (1 - s), colour dodge
inline constexpr int blendMultiply = 3;  // d * s / 255
inline constexpr int blendOverlay = 4;   // multiply below half, screen above, by d
inline constexpr int blendHsvAdjust = 5; // s adjusts d in HSV: red turns the hue (256 = a full turn),
                                         // green and blue scale saturation and value (128 = unchanged)
inline constexpr int blendModeMask = 0xFF;

inline constexpr int blitFilterBilinear = 0x100;   // scaled, rotated and transform blits filter bilinearly
inline constexpr int blitUseSourceAlpha = 0x10000; // alpha is also multiplied by each source pixel's alpha

} // namespace lice
