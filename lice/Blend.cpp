#include "lice/Blend.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__GNUC__) || defined(__clang__)
#define LICE_VECTOR_TYPES 1
#endif
#if defined(__x86_64__) && LICE_VECTOR_TYPES
#define LICE_RUNTIME_AVX2 1
#endif

namespace lice::detail {

Pixel hsvAdjust(Pixel dest, Pixel source)
{
    // Hue in 0..1535 (six sectors of 256), saturation and value 0..255.
    const int r = redOf(dest);
    const int g = greenOf(dest);
    const int b = blueOf(dest);
    const int maxC = std::max({r, g, b});
    const int minC = std::min({r, g, b});
    const int delta = maxC - minC;
    int hue = 0;
    if (delta > 0) {
        if (maxC == r)
            hue = ((g - b) * 256 / delta + 1536) % 1536;
        else if (maxC == g)
            hue = (b - r) * 256 / delta + 512;
        else
            hue = (r - g) * 256 / delta + 1024;
    }
    int saturation = maxC > 0 ? delta * 255 / maxC : 0;
    int value = maxC;

    hue = (hue + redOf(source) * 6) % 1536;
    saturation = std::min(255, saturation * greenOf(source) / 128);
    value = std::min(255, value * blueOf(source) / 128);

    const int sector = hue >> 8;
    const int f = hue & 255;
    const int p = value * (255 - saturation) / 255;
    const int q = value * (255 * 256 - saturation * f) / (255 * 256);
    const int t = value * (255 * 256 - saturation * (256 - f)) / (255 * 256);
    int outR = value, outG = t, outB = p;
    switch (sector) {
    case 0: outR = value; outG = t; outB = p; break;
    case 1: outR = q; outG = value; outB = p; break;
    case 2: outR = p; outG = value; outB = t; break;
    case 3: outR = p; outG = q; outB = value; break;
    case 4: outR = t; outG = p; outB = value; break;
    default: outR = value; outG = p; outB = q; break;
    }
    return makePixel(outR, outG, outB, alphaOf(dest));
}

namespace {

template <int Mode>
void colorLoop(Pixel* dest, int count, Pixel color, int weight)
{
    if constexpr (Mode == blendAdd) {
        if (weight < 0) {
            for (int i = 0; i < count; ++i)
                dest[i] = addWeighted(dest[i], color, weight);
            return;
        }
        // The colour is scaled once; each pixel then takes a saturating add.
        const Pixel scaled = weight >= 256 ? color : mix(0, color, weight);
        for (int i = 0; i < count; ++i)
            dest[i] = combineWith<blendAdd>(dest[i], scaled);
        return;
    }
    if (weight >= 256) {
        for (int i = 0; i < count; ++i)
            dest[i] = combineWith<Mode>(dest[i], color);
        return;
    }
    for (int i = 0; i < count; ++i)
        dest[i] = mix(dest[i], combineWith<Mode>(dest[i], color), weight);
}

template <int Mode, bool SourceAlpha>
void sourceLoop(Pixel* dest, const Pixel* source, int count, int weight)
{
    for (int i = 0; i < count; ++i) {
        const Pixel s = source[i];
        const int w = SourceAlpha ? withSourceAlpha(weight, s) : weight;
        if constexpr (Mode == blendAdd) {
            if (w != 0)
                dest[i] = addWeighted(dest[i], s, w);
            continue;
        }
        if (w <= 0)
            continue;
        const Pixel c = combineWith<Mode>(dest[i], s);
        dest[i] = w >= 256 ? c : mix(dest[i], c, w);
    }
}

template <int Mode>
void sourceLoopFor(Pixel* dest, const Pixel* source, int count, int weight, bool sourceAlpha)
{
    if (sourceAlpha)
        sourceLoop<Mode, true>(dest, source, count, weight);
    else
        sourceLoop<Mode, false>(dest, source, count, weight);
}

#if LICE_VECTOR_TYPES
// The weight of each pixel of a group (0..256) in both 16-bit halves of its 32-bit lane: the given one, or
// the source's own alpha, scaled by the given one unless that is full.
// (Vectors pass by reference: a wider vector by value would change the calling convention.)
template <typename U32, bool SourceAlpha, bool Scaled>
__attribute__((always_inline)) inline void weightsOf(U32& w, const U32& s, int weight)
{
    typedef std::uint16_t U16 __attribute__((vector_size(sizeof(U32))));
    w = U32{} + Pixel(weight);
    if (SourceAlpha) {
        w = s >> 24;
        w += w >> 7;
        if (Scaled)
            w = U32(U16(w) * U16(U32{} + Pixel(weight))) >> 8;
    }
    w |= w << 16;
}

// Copy and add blends of whole groups of Bytes / 4 pixels in vectors of the compiler's own (SSE2 or AVX2
// registers on x86-64, NEON on ARM), giving exactly what the loops above give. Each weight w (0..256) goes
// into both 16-bit halves of its pixel's 32-bit lane; the even bytes (blue, red) and the odd bytes (green,
// alpha) are mixed in 16-bit lanes as (c * w + d * (256 - w)) >> 8, which never exceeds 255 * 256, as mix()
// does, or for adding scaled as (s * w) >> 8. By the source's own alpha, groups of fully transparent source
// pixels are skipped and groups of opaque ones need no weighing at full weight. With OneColour, source holds
// one colour repeated over a group. Returns how many pixels it did (a multiple of the group).
template <int Bytes, int Mode, bool SourceAlpha, bool Scaled, bool OneColour>
__attribute__((always_inline)) inline int blendGroups(Pixel* dest, const Pixel* source, int count, int weight)
{
    typedef std::uint32_t U32 __attribute__((vector_size(Bytes)));
    typedef std::uint16_t U16 __attribute__((vector_size(Bytes)));
    typedef std::uint8_t U8 __attribute__((vector_size(Bytes)));
    constexpr int group = Bytes / 4;
    constexpr std::uint64_t alphaBits = 0xFF000000FF000000u;
    int i = 0;
    for (; i + group <= count; i += group) {
        const Pixel* from = OneColour ? source : source + i;
        bool opaque = !SourceAlpha;
        if (SourceAlpha) {
            std::uint64_t anyBits = 0, allBits = ~std::uint64_t(0);
            for (int k = 0; k < group; k += 2) {
                std::uint64_t two;
                std::memcpy(&two, from + k, sizeof two);
                anyBits |= two;
                allBits &= two;
            }
            if ((anyBits & alphaBits) == 0)
                continue;
            opaque = (allBits & alphaBits) == alphaBits;
        }
        U32 s;
        std::memcpy(&s, from, sizeof s);
        if (Mode == blendCopy && !Scaled && opaque) {
            std::memcpy(dest + i, &s, sizeof s);
            continue;
        }
        U32 d;
        std::memcpy(&d, dest + i, sizeof d);
        if constexpr (Mode == blendAdd) {
            // per byte min(255, d + s * w / 256): a sum that wrapped is below d
            U32 added = s;
            if (Scaled || !opaque) {
                U32 weights;
                weightsOf<U32, SourceAlpha, Scaled>(weights, s, weight);
                const U16 w = U16(weights);
                added = U32((U16(s & 0x00FF00FFu) * w) >> 8) | (U32((U16(s) >> 8) * w) & 0xFF00FF00u);
            }
            const U8 sum = U8(d) + U8(added);
            const U32 out = U32(sum | U8(sum < U8(d)));
            std::memcpy(dest + i, &out, sizeof out);
            continue;
        }
        const U32 c = s;
        if (!Scaled && opaque) {
            std::memcpy(dest + i, &c, sizeof c);
            continue;
        }
        U32 w;
        weightsOf<U32, SourceAlpha, Scaled>(w, s, weight);
        const U16 inverse = 256 - U16(w);
        const U16 even = U16(c & 0x00FF00FFu) * U16(w) + U16(d & 0x00FF00FFu) * inverse;
        const U16 odd = (U16(c) >> 8) * U16(w) + (U16(d) >> 8) * inverse;
        const U32 out = U32(even >> 8) | (U32(odd) & 0xFF00FF00u);
        std::memcpy(dest + i, &out, sizeof out);
    }
    return i;
}

template <int Bytes, int Mode, bool OneColour>
__attribute__((always_inline)) inline int blendGroupsFor(Pixel* dest, const Pixel* source, int count, int weight,
                                                         bool sourceAlpha)
{
    const bool scaled = weight < 256;
    if (!OneColour && sourceAlpha)
        return scaled ? blendGroups<Bytes, Mode, true, true, OneColour>(dest, source, count, weight)
                      : blendGroups<Bytes, Mode, true, false, OneColour>(dest, source, count, weight);
    return scaled ? blendGroups<Bytes, Mode, false, true, OneColour>(dest, source, count, weight)
                  : blendGroups<Bytes, Mode, false, false, OneColour>(dest, source, count, weight);
}

template <int Mode, bool OneColour>
int blendGroups16(Pixel* dest, const Pixel* source, int count, int weight, bool sourceAlpha)
{
    return blendGroupsFor<16, Mode, OneColour>(dest, source, count, weight, sourceAlpha);
}
#endif

#if LICE_RUNTIME_AVX2
template <int Mode, bool OneColour>
__attribute__((target("avx2"))) int blendGroups32(Pixel* dest, const Pixel* source, int count, int weight,
                                                  bool sourceAlpha)
{
    return blendGroupsFor<32, Mode, OneColour>(dest, source, count, weight, sourceAlpha);
}
#endif

// The copy or add blend of as many whole groups as the vectors allowed by simd take; returns how many pixels
// it did.
template <int Mode, bool OneColour>
int blendInVectors(Pixel* dest, const Pixel* source, int count, int weight, bool sourceAlpha, Simd simd)
{
    simd = std::min(simd, bestSimd());
    int done = 0;
#if LICE_RUNTIME_AVX2
    if (simd >= Simd::vector32)
        done = blendGroups32<Mode, OneColour>(dest, source, count, weight, sourceAlpha);
#endif
#if LICE_VECTOR_TYPES
    if (simd >= Simd::vector16)
        done += blendGroups16<Mode, OneColour>(dest + done, OneColour ? source : source + done, count - done, weight,
                                               sourceAlpha);
#endif
    return done;
}

// The blend mode of a mode argument, unknown ones as copy.
int blendOf(int mode)
{
    const int blend = mode & blendModeMask;
    return blend <= blendHsvAdjust ? blend : blendCopy;
}

} // namespace

Simd detectSimd()
{
#if LICE_RUNTIME_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? Simd::vector32 : Simd::vector16;
#elif LICE_VECTOR_TYPES
    return Simd::vector16;
#else
    return Simd::none;
#endif
}

void blendColorSpanWith(Pixel* dest, int count, Pixel color, int weight, int mode, Simd simd)
{
    if (count <= shortSpan) {
        blendColorPixels(dest, count, color, weight, mode);
        return;
    }
    const int blend = blendOf(mode);
    if (weight == 0 || count <= 0 || (weight < 0 && blend != blendAdd))
        return;
    if (blend == blendCopy && weight >= 256) {
        std::fill(dest, dest + count, color);
        return;
    }
    int i = 0;
    if ((blend == blendCopy || blend == blendAdd) && weight > 0) {
        Pixel colors[8];
        std::fill(std::begin(colors), std::end(colors), color);
        i = blend == blendAdd ? blendInVectors<blendAdd, true>(dest, colors, count, weight, false, simd)
                              : blendInVectors<blendCopy, true>(dest, colors, count, weight, false, simd);
    }
    switch (blend) {
    case blendAdd: colorLoop<blendAdd>(dest + i, count - i, color, weight); return;
    case blendDodge: colorLoop<blendDodge>(dest + i, count - i, color, weight); return;
    case blendMultiply: colorLoop<blendMultiply>(dest + i, count - i, color, weight); return;
    case blendOverlay: colorLoop<blendOverlay>(dest + i, count - i, color, weight); return;
    case blendHsvAdjust: colorLoop<blendHsvAdjust>(dest + i, count - i, color, weight); return;
    default: colorLoop<blendCopy>(dest + i, count - i, color, weight); return;
    }
}

void blendSourceSpan(Pixel* dest, const Pixel* source, int count, int weight, int mode)
{
    blendSourceSpanWith(dest, source, count, weight, mode, bestSimd());
}

void blendSourceSpanWith(Pixel* dest, const Pixel* source, int count, int weight, int mode, Simd simd)
{
    const int blend = blendOf(mode);
    if (weight == 0 || count <= 0 || (weight < 0 && blend != blendAdd))
        return;
    const bool sourceAlpha = (mode & blitUseSourceAlpha) != 0;
    if (blend == blendCopy && !sourceAlpha && weight >= 256) {
        std::memcpy(dest, source, std::size_t(count) * sizeof(Pixel));
        return;
    }
    int i = 0;
    if (blend == blendCopy)
        i = blendInVectors<blendCopy, false>(dest, source, count, weight, sourceAlpha, simd);
    else if (blend == blendAdd && weight > 0)
        i = blendInVectors<blendAdd, false>(dest, source, count, weight, sourceAlpha, simd);
    dest += i;
    source += i;
    count -= i;
    switch (blend) {
    case blendAdd: sourceLoopFor<blendAdd>(dest, source, count, weight, sourceAlpha); return;
    case blendDodge: sourceLoopFor<blendDodge>(dest, source, count, weight, sourceAlpha); return;
    case blendMultiply: sourceLoopFor<blendMultiply>(dest, source, count, weight, sourceAlpha); return;
    case blendOverlay: sourceLoopFor<blendOverlay>(dest, source, count, weight, sourceAlpha); return;
    case blendHsvAdjust: sourceLoopFor<blendHsvAdjust>(dest, source, count, weight, sourceAlpha); return;
    default: sourceLoopFor<blendCopy>(dest, source, count, weight, sourceAlpha); return;
    }
}

} // namespace lice::detail
