#include "lice/Draw.h"

#include "lice/Blend.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The 3 x 3 kernel is the 1 2 1 kernel down the columns and then along the row: each output row comes from
// the column sums of three source rows. The sums are exact integers, so the result is the 9-tap sum rounded
// once, (sum + 8) / 16.

namespace lice {

namespace {

// The vertical pass: per column and channel above + 2 * middle + below (at most 1020), four sums per pixel in
// byte order (blue, green, red, alpha), with the end columns repeated once on each side, so sums holds
// (width + 2) * 4 values.
void sumColumns(const Pixel* above, const Pixel* middle, const Pixel* below, int width, std::uint16_t* sums)
{
    std::uint16_t* inner = sums + 4;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= width; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(middle + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                         _mm_slli_epi16(_mm_unpacklo_epi8(m, zero), 1));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                         _mm_slli_epi16(_mm_unpackhi_epi8(m, zero), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inner + i * 4), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inner + i * 4 + 8), hi);
    }
#endif
    for (; i < width; ++i)
        for (int c = 0; c < 4; ++c) {
            const int shift = 8 * c;
            inner[i * 4 + c] = std::uint16_t(((above[i] >> shift) & 255) + 2 * ((middle[i] >> shift) & 255)
                                             + ((below[i] >> shift) & 255));
        }
    std::copy(inner, inner + 4, sums);
    std::copy(inner + (width - 1) * 4, inner + width * 4, inner + width * 4);
}

// The horizontal pass: per channel (left + 2 * centre + right + 8) / 16 of the column sums.
void blurRow(const std::uint16_t* sums, int width, Pixel* out)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(8);
    // Pixels at and at + 1, as 16-bit channels.
    auto twoPixels = [&](int at) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + at * 4));
        const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + at * 4 + 4));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + at * 4 + 8));
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(_mm_slli_epi16(centre, 1), eight)), 4);
    };
    for (; i + 4 <= width; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(twoPixels(i), twoPixels(i + 2)));
#endif
    for (; i < width; ++i) {
        const std::uint16_t* at = sums + i * 4;
        Pixel p = 0;
        for (int c = 0; c < 4; ++c)
            p |= Pixel((at[c] + 2 * at[c + 4] + at[c + 8] + 8) >> 4) << (8 * c);
        out[i] = p;
    }
}

// Whether the memory of two blocks of rows (first row, row stride, rows, width) overlaps.
bool overlaps(const Pixel* a, long aStride, const Pixel* b, long bStride, int rows, int width)
{
    auto range = [&](const Pixel* first, long stride) {
        const Pixel* last = first + (rows - 1) * stride;
        return std::pair(std::min(first, last, std::less<>()), std::max(first, last, std::less<>()) + width);
    };
    const auto [aBegin, aEnd] = range(a, aStride);
    const auto [bBegin, bEnd] = range(b, bStride);
    return std::less<>()(aBegin, bEnd) && std::less<>()(bBegin, aEnd);
}

} // namespace

void blur(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int width, int height)
{
    const detail::Area area = detail::clipCopy(dest, source, destX, destY, srcX, srcY, width, height);
    if (area.empty())
        return;
    const int w = int(area.x1 - area.x0);
    const int h = int(area.y1 - area.y0);
    const Pixel* sourceTop = source.row(int(area.y0)) + area.x0;
    Pixel* destTop = dest.row(int(area.y0 + long(destY) - srcY)) + (area.x0 + long(destX) - srcX);
    // Rows are read straight from the source when the blur writes each row onto itself or elsewhere; the
    // original of the row above, which has been written by then, is kept in `above`. Any other overlap
    // reads from a copy of the source.
    const bool inPlace = destTop == sourceTop && dest.rowStride() == source.rowStride();
    std::vector<Pixel> copy;
    if (!inPlace && overlaps(sourceTop, source.rowStride(), destTop, dest.rowStride(), h, w)) {
        copy.resize(std::size_t(w) * std::size_t(h));
        for (int j = 0; j < h; ++j)
            std::copy(sourceTop + j * source.rowStride(), sourceTop + j * source.rowStride() + w,
                      copy.begin() + long(j) * w);
    }
    auto sourceRow = [&](int j) {
        j = std::clamp(j, 0, h - 1);
        return copy.empty() ? sourceTop + j * source.rowStride() : copy.data() + long(j) * w;
    };
    std::vector<Pixel> above(sourceRow(0), sourceRow(0) + w);
    std::vector<std::uint16_t> sums((std::size_t(w) + 2) * 4);
    for (int j = 0; j < h; ++j) {
        sumColumns(above.data(), sourceRow(j), sourceRow(j + 1), w, sums.data());
        std::copy(sourceRow(j), sourceRow(j) + w, above.begin());
        blurRow(sums.data(), w, destTop + j * dest.rowStride());
    }
}

} // namespace lice
