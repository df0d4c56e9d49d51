#include "lice/Draw.h"

#include "lice/Blend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// The 3 x 3 kernel is the 1 2 1 kernel down the columns and then along the row: each output row comes from
// the column sums of three source rows. The sums are exact integers, so the result is the 9-tap sum rounded
// once, (sum + 8) / 16.

namespace lice {

namespace {

// Column sums are kept as two words per pixel: the even bytes (blue, red) and the odd bytes (green, alpha), each
// widened to a 16-bit half. Groups of Bytes / 4 pixels go through vectors of the compiler's own (Bytes = 4 is one
// pixel in plain integers).
template <int Bytes>
struct BlurLanes {
    typedef std::uint32_t U32 __attribute__((vector_size(Bytes)));
    typedef std::uint16_t U16 __attribute__((vector_size(Bytes)));
};

// The vertical pass from pixel `from` on: per column and channel above + 2 * middle + below (at most 1020).
// Returns where it stopped (the start of a group that does not fit).
template <int Bytes>
__attribute__((always_inline)) inline int sumColumnGroups(const Pixel* above, const Pixel* middle, const Pixel* below,
                                                          int from, int width, std::uint32_t* even, std::uint32_t* odd)
{
    using U32 = typename BlurLanes<Bytes>::U32;
    using U16 = typename BlurLanes<Bytes>::U16;
    constexpr int group = Bytes / 4;
    int i = from;
    for (; i + group <= width; i += group) {
        U32 a, m, b;
        std::memcpy(&a, above + i, Bytes);
        std::memcpy(&m, middle + i, Bytes);
        std::memcpy(&b, below + i, Bytes);
        const U16 evenSum = U16(a & 0x00FF00FFu) + U16(b & 0x00FF00FFu) + (U16(m & 0x00FF00FFu) << 1);
        const U16 oddSum = (U16(a) >> 8) + (U16(b) >> 8) + ((U16(m) >> 8) << 1);
        std::memcpy(even + i, &evenSum, Bytes);
        std::memcpy(odd + i, &oddSum, Bytes);
    }
    return i;
}

// The horizontal pass from pixel `from` on: per channel (left + 2 * centre + right + 8) / 16 of the column
// sums, which start one column to the left of the row. Returns where it stopped.
template <int Bytes>
__attribute__((always_inline)) inline int blurRowGroups(const std::uint32_t* even, const std::uint32_t* odd, int from,
                                                        int width, Pixel* out)
{
    using U32 = typename BlurLanes<Bytes>::U32;
    using U16 = typename BlurLanes<Bytes>::U16;
    constexpr int group = Bytes / 4;
    int i = from;
    for (; i + group <= width; i += group) {
        U32 halves[2];
        const std::uint32_t* sums[2] = {even + i, odd + i};
        for (int k = 0; k < 2; ++k) {
            U16 left, centre, right;
            std::memcpy(&left, sums[k], Bytes);
            std::memcpy(&centre, sums[k] + 1, Bytes);
            std::memcpy(&right, sums[k] + 2, Bytes);
            halves[k] = U32((left + right + (centre << 1) + 8) >> 4);
        }
        const U32 p = halves[0] | (halves[1] << 8);
        std::memcpy(out + i, &p, Bytes);
    }
    return i;
}

template <int Bytes>
__attribute__((always_inline)) inline void blurRowWith(const Pixel* above, const Pixel* middle, const Pixel* below,
                                                       int width, std::uint32_t* even, std::uint32_t* odd, Pixel* out)
{
    // Column -1 and column width repeat the end columns.
    int done = sumColumnGroups<Bytes>(above, middle, below, 0, width, even + 1, odd + 1);
    sumColumnGroups<4>(above, middle, below, done, width, even + 1, odd + 1);
    even[0] = even[1];
    odd[0] = odd[1];
    even[width + 1] = even[width];
    odd[width + 1] = odd[width];
    done = blurRowGroups<Bytes>(even, odd, 0, width, out);
    blurRowGroups<4>(even, odd, done, width, out);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void blurRowAvx2(const Pixel* above, const Pixel* middle, const Pixel* below,
                                                 int width, std::uint32_t* even, std::uint32_t* odd, Pixel* out)
{
    blurRowWith<32>(above, middle, below, width, even, odd, out);
}
#endif

// One output row from three source rows (even and odd hold width + 2 words each), in vectors no wider than
// simd allows.
void blurRow(const Pixel* above, const Pixel* middle, const Pixel* below, int width, std::uint32_t* even,
             std::uint32_t* odd, Pixel* out, detail::Simd simd)
{
    simd = std::min(simd, detail::bestSimd());
#if defined(__x86_64__)
    if (simd >= detail::Simd::vector32) {
        blurRowAvx2(above, middle, below, width, even, odd, out);
        return;
    }
#endif
    if (simd >= detail::Simd::vector16)
        blurRowWith<16>(above, middle, below, width, even, odd, out);
    else
        blurRowWith<4>(above, middle, below, width, even, odd, out);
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
    detail::blurWith(dest, source, destX, destY, srcX, srcY, width, height, detail::bestSimd());
}

void detail::blurWith(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int width,
                      int height, Simd simd)
{
    const detail::Area area = detail::clipCopy(dest, source, destX, destY, srcX, srcY, width, height);
    if (area.empty())
        return;
    const int w = int(area.x1 - area.x0);
    const int h = int(area.y1 - area.y0);
    const Pixel* sourceTop = source.row(int(area.y0)) + area.x0;
    Pixel* destTop = dest.row(int(area.y0 + long(destY) - srcY)) + (area.x0 + long(destX) - srcX);
    // Rows are read straight from the source when the blur writes each row onto itself or elsewhere: the
    // originals of the row being written and the one above it are kept in `middle` and `above`. Any other
    // overlap reads from a copy of the source.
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
    std::vector<Pixel> middle(std::size_t(w), 0);
    std::vector<std::uint32_t> even(std::size_t(w) + 2), odd(std::size_t(w) + 2);
    for (int j = 0; j < h; ++j) {
        std::copy(sourceRow(j), sourceRow(j) + w, middle.begin());
        blurRow(above.data(), middle.data(), sourceRow(j + 1), w, even.data(), odd.data(),
                destTop + j * dest.rowStride(), simd);
        std::swap(above, middle);
    }
}

} // namespace lice
