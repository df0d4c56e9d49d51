#include "lice/Blend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

#if defined(__SSE2__)
// mix() of four pixels at once by one weight w in every 16-bit lane (0..256).
inline __m128i mix4(__m128i d, __m128i c, __m128i w)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(256), w);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), w),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inverse)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), w),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inverse)),
                                      8);
    return _mm_packus_epi16(lo, hi);
}
#endif

#if LICE_VECTOR_TYPES
// Blending by the source's own alpha, Bytes / 4 pixels at a time in vectors of the compiler's own (SSE2 or
// AVX2 registers on x86-64, NEON on ARM). Each weight w = withSourceAlpha(weight, s) (0..256) goes into both
// 16-bit halves of its pixel's 32-bit lane; the even bytes (blue, red) and the odd bytes (green, alpha) are
// mixed in 16-bit lanes as (s * w + d * (256 - w)) >> 8, which never exceeds 255 * 256, exactly as mix()
// does. Groups of fully transparent source pixels are skipped and, at full weight, groups of opaque ones
// copied. Returns how many pixels it did (a multiple of the group).
template <int Bytes, bool Scaled>
__attribute__((always_inline)) inline int mixGroupsBySourceAlpha(Pixel* dest, const Pixel* source, int count,
                                                                  int weight)
{
    typedef std::uint32_t U32 __attribute__((vector_size(Bytes)));
    typedef std::uint16_t U16 __attribute__((vector_size(Bytes)));
    constexpr int group = Bytes / 4;
    constexpr std::uint64_t alphaBits = 0xFF000000FF000000u;
    int i = 0;
    for (; i + group <= count; i += group) {
        std::uint64_t anyBits = 0, allBits = ~std::uint64_t(0);
        for (int k = 0; k < group; k += 2) {
            std::uint64_t two;
            std::memcpy(&two, source + i + k, sizeof two);
            anyBits |= two;
            allBits &= two;
        }
        if ((anyBits & alphaBits) == 0)
            continue;
        U32 s;
        std::memcpy(&s, source + i, sizeof s);
        if (!Scaled && (allBits & alphaBits) == alphaBits) {
            std::memcpy(dest + i, &s, sizeof s);
            continue;
        }
        U32 w = s >> 24;
        w += w >> 7;
        if (Scaled)
            w = U32(U16(w) * U16(U32{} + Pixel(weight))) >> 8;
        w |= w << 16;
        const U16 inverse = 256 - U16(w);
        U32 d;
        std::memcpy(&d, dest + i, sizeof d);
        const U16 even = U16(s & 0x00FF00FFu) * U16(w) + U16(d & 0x00FF00FFu) * inverse;
        const U16 odd = (U16(s) >> 8) * U16(w) + (U16(d) >> 8) * inverse;
        const U32 out = U32(even >> 8) | (U32(odd) & 0xFF00FF00u);
        std::memcpy(dest + i, &out, sizeof out);
    }
    return i;
}

template <bool Scaled>
int mixBySourceAlphaPlain(Pixel* dest, const Pixel* source, int count, int weight)
{
    return mixGroupsBySourceAlpha<16, Scaled>(dest, source, count, weight);
}
#endif

#if LICE_RUNTIME_AVX2
template <bool Scaled>
__attribute__((target("avx2"))) int mixBySourceAlphaAvx2(Pixel* dest, const Pixel* source, int count, int weight)
{
    return mixGroupsBySourceAlpha<32, Scaled>(dest, source, count, weight);
}
#endif

template <int Mode>
void colorLoop(Pixel* dest, int count, Pixel color, int weight)
{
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

} // namespace

void blendColorSpan(Pixel* dest, int count, Pixel color, int weight, int mode)
{
    if (weight <= 0 || count <= 0)
        return;
    switch (mode & blendModeMask) {
    case blendAdd: colorLoop<blendAdd>(dest, count, color, weight); return;
    case blendDodge: colorLoop<blendDodge>(dest, count, color, weight); return;
    case blendMultiply: colorLoop<blendMultiply>(dest, count, color, weight); return;
    case blendOverlay: colorLoop<blendOverlay>(dest, count, color, weight); return;
    case blendHsvAdjust: colorLoop<blendHsvAdjust>(dest, count, color, weight); return;
    default: break;
    }
    if (weight >= 256) {
        std::fill(dest, dest + count, color);
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32(int(color));
    const __m128i w = _mm_set1_epi16(short(weight));
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(dest + i);
        _mm_storeu_si128(p, mix4(_mm_loadu_si128(p), c, w));
    }
#endif
    for (; i < count; ++i)
        dest[i] = mix(dest[i], color, weight);
}

void blendSourceSpan(Pixel* dest, const Pixel* source, int count, int weight, int mode)
{
    if (weight <= 0 || count <= 0)
        return;
    const bool sourceAlpha = (mode & blitUseSourceAlpha) != 0;
    switch (mode & blendModeMask) {
    case blendAdd: sourceLoopFor<blendAdd>(dest, source, count, weight, sourceAlpha); return;
    case blendDodge: sourceLoopFor<blendDodge>(dest, source, count, weight, sourceAlpha); return;
    case blendMultiply: sourceLoopFor<blendMultiply>(dest, source, count, weight, sourceAlpha); return;
    case blendOverlay: sourceLoopFor<blendOverlay>(dest, source, count, weight, sourceAlpha); return;
    case blendHsvAdjust: sourceLoopFor<blendHsvAdjust>(dest, source, count, weight, sourceAlpha); return;
    default: break;
    }
    if (sourceAlpha) {
        mixSpanBySourceAlpha(dest, source, count, weight, bestSimd());
        return;
    }
    if (weight >= 256) {
        std::memcpy(dest, source, std::size_t(count) * sizeof(Pixel));
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi16(short(weight));
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(dest + i);
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(p, mix4(_mm_loadu_si128(p), c, w));
    }
#endif
    for (; i < count; ++i)
        dest[i] = mix(dest[i], source[i], weight);
}

Simd bestSimd()
{
#if LICE_RUNTIME_AVX2
    static const Simd best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? Simd::vector32 : Simd::vector16;
    }();
    return best;
#elif LICE_VECTOR_TYPES
    return Simd::vector16;
#else
    return Simd::none;
#endif
}

void mixSpanBySourceAlpha(Pixel* dest, const Pixel* source, int count, int weight, Simd simd)
{
    simd = std::min(simd, bestSimd());
    const bool scaled = weight < 256;
    int i = 0;
#if LICE_RUNTIME_AVX2
    if (simd >= Simd::vector32)
        i = scaled ? mixBySourceAlphaAvx2<true>(dest, source, count, weight)
                   : mixBySourceAlphaAvx2<false>(dest, source, count, weight);
#endif
#if LICE_VECTOR_TYPES
    if (simd >= Simd::vector16)
        i += scaled ? mixBySourceAlphaPlain<true>(dest + i, source + i, count - i, weight)
                    : mixBySourceAlphaPlain<false>(dest + i, source + i, count - i, weight);
#endif
    for (; i < count; ++i) {
        const Pixel s = source[i];
        dest[i] = mix(dest[i], s, withSourceAlpha(weight, s));
    }
}

} // namespace lice::detail
