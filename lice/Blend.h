#pragma once

// Per-pixel blending shared by every drawing operation (internal to lice).

#include "lice/Bitmap.h"
#include "lice/Pixel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lice::detail {

// Alpha 0..1 as a weight 0..256 (NaN and negatives 0, 1 and above 256). The additive mode also takes
// alphas down to -1 (weights down to -256), which subtract the colour: scripts draw subtractively that way.
inline int alphaWeight(float alpha, int mode)
{
    if ((mode & blendModeMask) == blendAdd && alpha < 0.0f)
        return alpha <= -1.0f ? -256 : -int(-alpha * 256.0f + 0.5f);
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 256;
    return int(alpha * 256.0f + 0.5f);
}

// The weight scaled by a source pixel's own alpha (255 keeps it).
inline int withSourceAlpha(int weight, Pixel source)
{
    const int a = alphaOf(source);
    if (weight < 0)
        return -((-weight * (a + (a >> 7))) >> 8);
    return (weight * (a + (a >> 7))) >> 8;
}

// Rounded d * s / 255 for 0..255 values.
inline int mul255(int d, int s)
{
    const int t = d * s + 128;
    return (t + (t >> 8)) >> 8;
}

inline int dodgeChannel(int d, int s)
{
    if (s >= 255)
        return d == 0 ? 0 : 255;
    return std::min(255, d * 255 / (255 - s));
}

inline int overlayChannel(int d, int s)
{
    return d < 128 ? mul255(2 * d, s) : 255 - mul255(2 * (255 - d), 255 - s);
}

Pixel hsvAdjust(Pixel dest, Pixel source);

// blend(d, s) of one mode, before mixing by alpha.
template <int Mode>
inline Pixel combineWith(Pixel d, Pixel s)
{
    if constexpr (Mode == blendAdd) {
        // per-byte saturating add
        const Pixel rb = (d & 0x00FF00FFu) + (s & 0x00FF00FFu);
        const Pixel ag = ((d >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
        const Pixel rbSat = rb | ((rb & 0x01000100u) - ((rb & 0x01000100u) >> 8));
        const Pixel agSat = ag | ((ag & 0x01000100u) - ((ag & 0x01000100u) >> 8));
        return (rbSat & 0x00FF00FFu) | ((agSat & 0x00FF00FFu) << 8);
    } else if constexpr (Mode == blendDodge) {
        return makePixel(dodgeChannel(redOf(d), redOf(s)), dodgeChannel(greenOf(d), greenOf(s)),
                         dodgeChannel(blueOf(d), blueOf(s)), dodgeChannel(alphaOf(d), alphaOf(s)));
    } else if constexpr (Mode == blendMultiply) {
        return makePixel(mul255(redOf(d), redOf(s)), mul255(greenOf(d), greenOf(s)), mul255(blueOf(d), blueOf(s)),
                         mul255(alphaOf(d), alphaOf(s)));
    } else if constexpr (Mode == blendOverlay) {
        return makePixel(overlayChannel(redOf(d), redOf(s)), overlayChannel(greenOf(d), greenOf(s)),
                         overlayChannel(blueOf(d), blueOf(s)), overlayChannel(alphaOf(d), alphaOf(s)));
    } else if constexpr (Mode == blendHsvAdjust) {
        return hsvAdjust(d, s);
    } else {
        return s;
    }
}

// blend(d, s) of the mode in the low byte (unknown modes copy).
inline Pixel combine(Pixel d, Pixel s, int mode)
{
    switch (mode & blendModeMask) {
    case blendAdd: return combineWith<blendAdd>(d, s);
    case blendDodge: return combineWith<blendDodge>(d, s);
    case blendMultiply: return combineWith<blendMultiply>(d, s);
    case blendOverlay: return combineWith<blendOverlay>(d, s);
    case blendHsvAdjust: return combineWith<blendHsvAdjust>(d, s);
    default: return s;
    }
}

// d + (c - d) * weight / 256 per channel, weight 0..256.
inline Pixel mix(Pixel d, Pixel c, int weight)
{
    const Pixel inverse = Pixel(256 - weight);
    const Pixel rb = (((c & 0x00FF00FFu) * Pixel(weight) + (d & 0x00FF00FFu) * inverse) >> 8) & 0x00FF00FFu;
    const Pixel ag = (((c >> 8) & 0x00FF00FFu) * Pixel(weight) + ((d >> 8) & 0x00FF00FFu) * inverse) & 0xFF00FF00u;
    return rb | ag;
}

// d + s * weight / 256 per channel, clamped to 0..255; a negative weight (-256..-1) subtracts.
inline Pixel addWeighted(Pixel d, Pixel s, int weight)
{
    if (weight >= 256)
        return combineWith<blendAdd>(d, s);
    if (weight > 0)
        return combineWith<blendAdd>(d, mix(0, s, weight));
    const Pixel t = mix(0, s, std::min(-weight, 256));
    return makePixel(std::max(0, redOf(d) - redOf(t)), std::max(0, greenOf(d) - greenOf(t)),
                     std::max(0, blueOf(d) - blueOf(t)), std::max(0, alphaOf(d) - alphaOf(t)));
}

inline Pixel blendPixel(Pixel d, Pixel s, int weight, int mode)
{
    if ((mode & blendModeMask) == blendAdd)
        return weight == 0 ? d : addWeighted(d, s, weight);
    if (weight <= 0)
        return d;
    const Pixel c = combine(d, s, mode);
    return weight >= 256 ? c : mix(d, c, weight);
}

// One colour blended at one weight into pixel after pixel, with what the blend needs worked out once: the
// per-pixel paths (polygon rows, lines, outlines) take one of these instead of dispatching on the mode for
// every pixel. Each gives exactly blendPixel(d, color, weight, mode).
struct FillBlend {
    Pixel color;
    Pixel operator()(Pixel) const { return color; }
};

struct MixBlend {
    Pixel weightedRedBlue;     // the colour's even and odd bytes times the weight, as mix() sums them
    Pixel weightedAlphaGreen;
    Pixel inverse;
    MixBlend(Pixel color, int weight)
        : weightedRedBlue((color & 0x00FF00FFu) * Pixel(weight)),
          weightedAlphaGreen(((color >> 8) & 0x00FF00FFu) * Pixel(weight)), inverse(Pixel(256 - weight))
    {
    }
    Pixel operator()(Pixel d) const
    {
        const Pixel rb = ((weightedRedBlue + (d & 0x00FF00FFu) * inverse) >> 8) & 0x00FF00FFu;
        const Pixel ag = (weightedAlphaGreen + ((d >> 8) & 0x00FF00FFu) * inverse) & 0xFF00FF00u;
        return rb | ag;
    }
};

struct AddBlend {
    Pixel scaled; // the colour times a positive weight
    Pixel operator()(Pixel d) const { return combineWith<blendAdd>(d, scaled); }
};

struct AnyBlend {
    Pixel color;
    int weight;
    int mode;
    Pixel operator()(Pixel d) const { return blendPixel(d, color, weight, mode); }
};

// Calls draw with the blend of colour at weight in mode; not at all when that leaves every pixel as it is.
template <typename Draw>
inline void withColorBlend(Pixel color, int weight, int mode, Draw&& draw)
{
    const int blend = mode & blendModeMask;
    if (weight == 0 || (weight < 0 && blend != blendAdd))
        return;
    if (blend == blendAdd) {
        if (weight > 0)
            draw(AddBlend{weight >= 256 ? color : mix(0, color, weight)});
        else
            draw(AnyBlend{color, weight, mode});
        return;
    }
    if (blend == blendCopy || blend > blendHsvAdjust) {
        if (weight >= 256)
            draw(FillBlend{color});
        else
            draw(MixBlend(color, weight));
        return;
    }
    draw(AnyBlend{color, weight, mode});
}

// How wide the vectors of the span blends are: none, 16 bytes (SSE2, NEON) or 32 bytes (AVX2, used where the
// processor has it); bestSimd() is the widest this build and processor run.
enum class Simd { none, vector16, vector32 };
Simd detectSimd();
inline Simd bestSimd()
{
    // Asked for every span: worked out once, then a load.
    static const Simd best = detectSimd();
    return best;
}

// Blends count source pixels into count destination pixels (the ranges must not overlap), with the source's
// own alpha when mode has blitUseSourceAlpha.
void blendSourceSpan(Pixel* dest, const Pixel* source, int count, int weight, int mode);
// The same with vectors no wider than simd allows (the plain forms use bestSimd()).
void blendColorSpanWith(Pixel* dest, int count, Pixel color, int weight, int mode, Simd simd);

// Spans up to this long are blended pixel by pixel in line: the edges of polygons and the rows of thin
// shapes are mostly that short, and the set-up of the vector path pays off only for longer ones.
inline constexpr int shortSpan = 8;

inline void blendColorPixels(Pixel* dest, int count, Pixel color, int weight, int mode)
{
    for (int i = 0; i < count; ++i)
        dest[i] = blendPixel(dest[i], color, weight, mode);
}

// Blends one colour into count pixels.
inline void blendColorSpan(Pixel* dest, int count, Pixel color, int weight, int mode)
{
    if (count <= shortSpan)
        blendColorPixels(dest, count, color, weight, mode);
    else
        blendColorSpanWith(dest, count, color, weight, mode, bestSimd());
}
void blendSourceSpanWith(Pixel* dest, const Pixel* source, int count, int weight, int mode, Simd simd);
// lice::blur with vectors no wider than simd allows.
void blurWith(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int width, int height,
              Simd simd);

// Samples the destination pixels [x0, x1) of a row with sample(x, pixel), false where there is no sample,
// and blends the runs of sampled pixels into out as spans; samples holds at least x1 - x0 pixels.
template <typename Sample>
inline void blendSampledRow(Pixel* out, long x0, long x1, std::vector<Pixel>& samples, int weight, int mode,
                            Sample&& sample)
{
    long runStart = -1;
    for (long x = x0; x <= x1; ++x) {
        if (x < x1 && sample(x, samples[std::size_t(x - x0)])) {
            if (runStart < 0)
                runStart = x;
            continue;
        }
        if (runStart >= 0)
            blendSourceSpan(out + runStart, samples.data() + (runStart - x0), int(x - runStart), weight, mode);
        runStart = -1;
    }
}

// Float to int for coordinates and sizes from scripts: NaN gives 0, values beyond +-2^30 are held there, so
// sums of two such values never overflow.
inline int clampToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v > 1073741824.0)
        return 1073741824;
    if (v < -1073741824.0)
        return -1073741824;
    return int(v);
}
inline int floorToInt(double v) { return clampToInt(std::floor(v)); }
inline int clampCoord(int v) { return std::clamp(v, -1073741824, 1073741824); }

// Pixels [x0, x1) x [y0, y1) of a bitmap (or, for copies, of the source), in 64-bit arithmetic.
struct Area {
    long x0 = 0;
    long y0 = 0;
    long x1 = 0;
    long y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The part of the rectangle inside the bitmap (empty for sizes of 0 or less).
inline Area clipRect(const Bitmap& bitmap, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    return {std::max(long(x), 0L), std::max(long(y), 0L), std::min(long(x) + width, long(bitmap.width())),
            std::min(long(y) + height, long(bitmap.height()))};
}

// For a copy of the source rectangle to (destX, destY): the source pixels that exist and land inside dest.
inline Area clipCopy(const Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int width,
                     int height)
{
    if (width <= 0 || height <= 0)
        return {};
    const long offsetX = long(destX) - srcX;
    const long offsetY = long(destY) - srcY;
    return {std::max({long(srcX), 0L, -offsetX}), std::max({long(srcY), 0L, -offsetY}),
            std::min({long(srcX) + width, long(source.width()), long(dest.width()) - offsetX}),
            std::min({long(srcY) + height, long(source.height()), long(dest.height()) - offsetY})};
}

} // namespace lice::detail
