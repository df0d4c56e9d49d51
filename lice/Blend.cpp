#include "lice/Blend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
// mix() of four pixels at once, each channel weighted by the 16-bit lanes of w (0..256).
inline __m128i mix4(__m128i d, __m128i c, __m128i wLow, __m128i wHigh)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), wLow),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, wLow))),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), wHigh),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, wHigh))),
                                      8);
    return _mm_packus_epi16(lo, hi);
}

// Four source pixels mixed into four destination pixels, each by the weight scaled by its own alpha (as
// withSourceAlpha).
inline __m128i mixBySourceAlpha4(__m128i d, __m128i s, int weight)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    __m128i sLow = _mm_unpacklo_epi8(s, zero);
    __m128i sHigh = _mm_unpackhi_epi8(s, zero);
    // Each pixel's alpha in all four of its lanes, as 0..256.
    auto alphaLanes = [](__m128i v) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
        return _mm_add_epi16(a, _mm_srli_epi16(a, 7));
    };
    __m128i wLow = alphaLanes(sLow);
    __m128i wHigh = alphaLanes(sHigh);
    if (weight < 256) {
        const __m128i scale = _mm_set1_epi16(short(weight << 8));
        wLow = _mm_mulhi_epu16(wLow, scale);
        wHigh = _mm_mulhi_epu16(wHigh, scale);
    }
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sLow, wLow),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, wLow))),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sHigh, wHigh),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, wHigh))),
                                      8);
    return _mm_packus_epi16(lo, hi);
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
        _mm_storeu_si128(p, mix4(_mm_loadu_si128(p), c, w, w));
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
    if (!sourceAlpha && weight >= 256) {
        std::memcpy(dest, source, std::size_t(count) * sizeof(Pixel));
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi16(short(weight));
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(dest + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        if (sourceAlpha) {
            _mm_storeu_si128(p, mixBySourceAlpha4(_mm_loadu_si128(p), s, weight));
        } else {
            _mm_storeu_si128(p, mix4(_mm_loadu_si128(p), s, w, w));
        }
    }
#endif
    for (; i < count; ++i) {
        const Pixel s = source[i];
        dest[i] = mix(dest[i], s, sourceAlpha ? withSourceAlpha(weight, s) : weight);
    }
}

} // namespace lice::detail
