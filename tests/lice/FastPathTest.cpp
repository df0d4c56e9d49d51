// The vectorised blends and the row-by-row blur against straightforward per-pixel references over random
// pictures: they must give the same pixels, bit for bit, for every mode, weight, width and layout.

#include "lice/Angle.h"
#include "lice/Blend.h"
#include "lice/Blit.h"
#include "lice/Draw.h"

#include "tests/lice/GuardedBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace lice;
using velk::testing::GuardedBitmap;

// Random pixels whose alphas are mostly fully transparent or opaque, in runs (as in pictures drawn for
// interfaces), so that whole groups of pixels take the shortcuts, with single other alphas mixed in.
class PixelSource {
public:
    explicit PixelSource(unsigned seed)
        : random_(seed)
    {
    }

    Pixel next()
    {
        if (runLeft_ == 0) {
            runLeft_ = pick(12) + 1;
            const int kind = pick(3);
            runAlpha_ = kind == 0 ? 0 : kind == 1 ? 255 : -1;
        }
        --runLeft_;
        const int alpha = runAlpha_ >= 0 && pick(10) != 0 ? runAlpha_ : pick(256);
        return makePixel(pick(256), pick(256), pick(256), alpha);
    }

    void fill(Bitmap& bitmap)
    {
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                bitmap.row(y)[x] = next();
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

private:
    std::mt19937 random_;
    int runLeft_ = 0;
    int runAlpha_ = -1;
};

// One pixel blended the plain way: the weight scaled by the source's alpha, then each channel mixed as
// (c * w + d * (256 - w)) / 256, rounded down.
Pixel referenceBlend(Pixel d, Pixel s, int weight, int mode)
{
    // With the source-alpha flag the weight is scaled by alpha + alpha / 128, which turns 255 into
    // 256. At weight 128 and alpha 255 the weight stays 128; at alpha 128 it becomes 128 * 129 /
    // 256 = 64 (rounded down from 64.5); at alpha 0 it becomes 0.
    if ((mode & blitUseSourceAlpha) != 0)
        weight = weight * (alphaOf(s) + alphaOf(s) / 128) / 256;
    // Only the bits under blendModeMask choose the blend, so the source-alpha flag and any other
    // flag bits never change which branch runs.
    if ((mode & blendModeMask) == blendAdd) {
        // d + s * weight / 256 per channel, held to 0..255; negative weights subtract
        Pixel out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            // The weight's magnitude scales each source channel and its sign picks adding or
            // subtracting. With s = 200, d = 50 and weight -100, scaled = 200 * 100 / 256 = 78,
            // and 50 - 78 is held to 0.
            const int scaled = int(((s >> shift) & 255) * Pixel(weight < 0 ? -weight : weight) / 256);
            const int channel = int((d >> shift) & 255) + (weight < 0 ? -scaled : scaled);
            out |= Pixel(std::clamp(channel, 0, 255)) << shift;
        }
        return out;
    }
    // Outside the add branch a zero or negative weight leaves the destination as it is, so
    // negative alphas must draw nothing in these modes.
    if (weight <= 0)
        return d;
    // The mode's colour from detail::combine is mixed with d, not with s, so modes such as
    // multiply still fade toward the old pixel as the weight drops.
    const Pixel c = detail::combine(d, s, mode);
    Pixel out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Worked case: c = 200, d = 100, weight 64 gives (12800 + 19200) / 256 = 125. Weight 256
        // gives c exactly, because the d term is multiplied by 0.
        const Pixel channel = (((c >> shift) & 255) * Pixel(weight) + ((d >> shift) & 255) * Pixel(256 - weight)) / 256;
        out |= channel << shift;
    }
    return out;
}

// Rows are read through row(y) in index order, so the result is row-major top row first for both
// bottom-up and top-down bitmaps, and pixel (x, y) sits at y * width + x.
std::vector<Pixel> pixelsOf(const Bitmap& bitmap)
{
    std::vector<Pixel> pixels;
    for (int y = 0; y < bitmap.height(); ++y)
        pixels.insert(pixels.end(), bitmap.row(y), bitmap.row(y) + bitmap.width());
    return pixels;
}

// The index of the first pixel that differs (-1 when none does), for short failure messages.
long firstDifference(const std::vector<Pixel>& actual, const std::vector<Pixel>& expected)
{
    // When the sizes differ, the shorter length is returned, so a size mismatch can never report
    // -1.
    if (actual.size() != expected.size())
        return long(std::min(actual.size(), expected.size()));
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin());
    return at.first == actual.end() ? -1 : long(at.first - actual.begin());
}

// The values cover full weight, half weight, the smallest step, values just under 1, and negative
// alphas, so that rounding at both ends and the subtracting add path are all reached.
constexpr float blitAlphas[] = {1.0f, 0.5f, 1.0f / 256.0f, 0.3f, 0.999f, -0.6f, -1.0f};
constexpr int blendModes[] = {blendCopy, blendAdd, blendDodge, blendMultiply, blendOverlay, blendHsvAdjust};

// The mix of modes with and without blitUseSourceAlpha, including 77, is passed to both spans and
// to referenceBlend unchanged.
constexpr int spanModes[] = {blendCopy, blendCopy | blitUseSourceAlpha, blendAdd, blendAdd | blitUseSourceAlpha,
                             blendMultiply | blitUseSourceAlpha, 77};

TEST(FastPaths, SpansGiveThePerPixelResultWithEachVectorWidth)
{
    PixelSource pixels(7);
    // Each vector level from 0 up to the best one the machine reports is forced through
    // detail::Simd(level), so the scalar path and every wider path are each checked against the
    // same reference.
    for (int level = 0; level <= int(detail::bestSimd()); ++level) {
        for (const int mode : spanModes) {
            for (const int weight : {-256, -100, 1, 77, 128, 255, 256}) {
                // Counts from 0 to 41 cover empty spans, spans shorter than one vector, and spans
                // with every possible leftover tail after whole vectors.
                for (int count = 0; count <= 41; ++count) {
                    // Unaligned starts and a guard pixel after the span.
                    const int offset = pixels.pick(4);
                    std::vector<Pixel> source(std::size_t(count + offset));
                    // The destination holds one pixel more than the span reaches. That last pixel,
                    // and the pixels before the offset, must come out unchanged.
                    std::vector<Pixel> dest(std::size_t(count + offset + 1));
                    for (Pixel& p : source)
                        p = pixels.next();
                    for (Pixel& p : dest)
                        p = pixels.next();
                    const Pixel color = pixels.next();
                    // filled takes the colour span and dest takes the source span. Both start from
                    // the same pixels kept in before, so each is checked against the untouched
                    // originals.
                    std::vector<Pixel> filled = dest;
                    const std::vector<Pixel> before = dest;
                    detail::blendSourceSpanWith(dest.data() + offset, source.data() + offset, count, weight, mode,
                                                detail::Simd(level));
                    detail::blendColorSpanWith(filled.data() + offset, count, color, weight, mode, detail::Simd(level));
                    for (int i = 0; i < int(dest.size()); ++i) {
                        const std::size_t at = std::size_t(i);
                        // Only indexes in [offset, offset + count) may change. Every pixel outside
                        // that range must equal its value in before.
                        const bool inside = i >= offset && i < offset + count;
                        // The source pixel at the same index as the destination pixel is the one
                        // blended, because both buffers are offset alike.
                        ASSERT_EQ(dest[at], inside ? referenceBlend(before[at], source[at], weight, mode) : before[at])
                            << "vectors " << level << " mode " << mode << " weight " << weight << " count " << count
                            << " pixel " << i;
                        // Colour spans leave out the source alpha.
                        ASSERT_EQ(filled[at], inside ? referenceBlend(before[at], color, weight, mode & blendModeMask)
                                                     : before[at])
                            << "fill, vectors " << level << " mode " << mode << " weight " << weight << " count "
                            << count << " pixel " << i;
                    }
                }
            }
        }
    }
}

// Each case checks the blend prepared once for a fixed colour, weight and mode against
// detail::blendPixel on single pixels. This includes weight 0, weights just below 0, and the
// source-alpha flag.
TEST(FastPaths, ColourBlendsWorkedOutOnceGiveThePixelBlend)
{
    PixelSource pixels(51);
    for (const int mode : {blendCopy, blendAdd, blendDodge, blendMultiply, blendOverlay, blendHsvAdjust, 77,
                           blendCopy | blitUseSourceAlpha}) {
        for (const int weight : {-256, -255, -100, -1, 0, 1, 77, 128, 255, 256}) {
            for (int i = 0; i < 200; ++i) {
                const Pixel d = pixels.next(), color = pixels.next();
                // blended starts as d, so if withColorBlend never calls the callback, the test
                // requires blendPixel to return d unchanged.
                Pixel blended = d;
                detail::withColorBlend(color, weight, mode, [&](const auto& blend) { blended = blend(d); });
                ASSERT_EQ(blended, detail::blendPixel(d, color, weight, mode))
                    << "mode " << mode << " weight " << weight << " pixel " << d << " colour " << color;
            }
        }
    }
}

// One blit case: the source and destination sizes and row orders, an optional window of the
// destination, and the rectangle copied from source to destination.
struct BlitLayout {
    const char* name;
    int sourceWidth, sourceHeight;
    bool sourceBottomUp;
    int destWidth, destHeight;
    bool destBottomUp;
    // The destination is this window of the destination bitmap when its width is above 0.
    int windowX, windowY, windowWidth, windowHeight;
    // destX and destY are taken within the destination (the window when there is one) and srcX and
    // srcY within the source. width and height may reach past either bitmap; the reference skips
    // those pixels.
    int destX, destY, srcX, srcY, width, height;
};

TEST(FastPaths, BlitsGiveThePerPixelResultInEveryModeAndLayout)
{
    // The cases cover negative destination corners, one-pixel-wide columns, every pairing of
    // bottom-up and top-down rows, windows with negative offsets inside them, and a source
    // rectangle starting at negative coordinates that is larger than the source.
    const BlitLayout layouts[] = {
        {"odd widths", 37, 9, false, 41, 11, false, 0, 0, 0, 0, 2, 1, 0, 0, 37, 9},
        {"one pixel wide", 1, 7, false, 3, 7, false, 0, 0, 0, 0, 1, 0, 0, 0, 1, 7},
        {"three wide, clipped", 3, 5, false, 3, 4, false, 0, 0, 0, 0, -1, -1, 0, 0, 3, 5},
        {"bottom-up source", 23, 6, true, 30, 8, false, 0, 0, 0, 0, 3, 1, 1, 0, 21, 6},
        {"bottom-up destination", 19, 5, false, 25, 9, true, 0, 0, 0, 0, 5, 2, 0, 1, 19, 4},
        {"both bottom-up", 33, 4, true, 33, 4, true, 0, 0, 0, 0, 0, 0, 0, 0, 33, 4},
        {"into a window", 29, 8, false, 40, 12, false, 3, 2, 31, 9, -2, 1, 0, 0, 29, 8},
        {"into a window of a bottom-up bitmap", 15, 6, false, 22, 10, true, 5, 1, 13, 8, 1, 1, 2, 0, 13, 6},
        {"source part outside", 17, 5, false, 20, 6, false, 0, 0, 0, 0, 0, 0, -3, -1, 30, 9},
    };
    for (const BlitLayout& layout : layouts) {
        for (const int mode : blendModes) {
            for (const int flags : {0, blitUseSourceAlpha}) {
                for (const float alpha : blitAlphas) {
                    // The seed depends on mode, flags and alpha, so each combination draws its own
                    // pictures and each run repeats them. A negative sum wraps on conversion to
                    // unsigned.
                    PixelSource pixels(unsigned(mode * 131 + flags + int(alpha * 1000.0f)));
                    MemBitmap source(layout.sourceWidth, layout.sourceHeight, 0, layout.sourceBottomUp);
                    // The destination is a GuardedBitmap, so guardsIntact() can be asserted after
                    // the blit.
                    GuardedBitmap destBitmap(layout.destWidth, layout.destHeight, layout.destBottomUp);
                    pixels.fill(source);
                    pixels.fill(destBitmap);
                    std::unique_ptr<SubBitmap> window;
                    if (layout.windowWidth > 0)
                        window = std::make_unique<SubBitmap>(destBitmap, layout.windowX, layout.windowY,
                                                             layout.windowWidth, layout.windowHeight);
                    // When a window exists, blitting into it must leave every destination pixel
                    // outside the window untouched. That is why the comparison below covers the
                    // whole destBitmap.
                    Bitmap& dest = window ? static_cast<Bitmap&>(*window) : destBitmap;
                    // The window's x() and y() serve as its offset inside destBitmap when the
                    // expected pixel's index is placed in the full bitmap.
                    const int originX = window ? window->x() : 0;
                    const int originY = window ? window->y() : 0;

                    // The expected picture starts as the whole destination, so pixels the blit
                    // must not touch already hold their final value.
                    std::vector<Pixel> expected = pixelsOf(destBitmap);
                    for (int y = layout.srcY; y < layout.srcY + layout.height; ++y) {
                        for (int x = layout.srcX; x < layout.srcX + layout.width; ++x) {
                            const int toX = x - layout.srcX + layout.destX;
                            const int toY = y - layout.srcY + layout.destY;
                            // A pixel is skipped when it falls outside the source or outside the
                            // destination (or window). This mirrors clipping on both sides at
                            // once, so negative corners and oversize rectangles lose only the
                            // parts that fall outside.
                            if (x < 0 || y < 0 || x >= source.width() || y >= source.height() || toX < 0 || toY < 0
                                || toX >= dest.width() || toY >= dest.height())
                                continue;
                            // The row index adds the window origin and multiplies by the full
                            // destination width, which relies on pixelsOf giving row-major order
                            // whatever the row layout.
                            Pixel& d = expected[std::size_t(toY + originY) * std::size_t(layout.destWidth)
                                                + std::size_t(toX + originX)];
                            // Each expected pixel uses the weight detail::alphaWeight gives for
                            // this alpha and mode, and passes mode | flags so the source-alpha
                            // flag reaches referenceBlend.
                            d = referenceBlend(d, source.row(y)[x], detail::alphaWeight(alpha, mode), mode | flags);
                        }
                    }
                    blit(dest, source, layout.destX, layout.destY, layout.srcX, layout.srcY, layout.width,
                         layout.height, alpha, mode | flags);
                    // The whole destination is compared, so writes outside the window or the
                    // clipped rectangle fail here too.
                    ASSERT_EQ(firstDifference(pixelsOf(destBitmap), expected), -1)
                        << layout.name << ", mode " << mode << " flags " << flags << " alpha " << alpha;
                    ASSERT_TRUE(destBitmap.guardsIntact()) << layout.name;
                }
            }
        }
    }
}

// The polygon fill as it was first written, row by row: every edge's crossing of the row computed with one
// division, the row filled from the ceiling of the leftmost crossing to the floor of the rightmost, each
// pixel blended on its own.
void referencePolygon(Bitmap& bitmap, const int* xs, const int* ys, int count, Pixel color, float alpha, int mode)
{
    // The weight comes from detail::alphaWeight. A zero weight, or no points at all, leaves the
    // bitmap untouched.
    const int weight = detail::alphaWeight(alpha, mode);
    if (count <= 0 || weight == 0)
        return;
    // Only the bitmap's own rows are scanned, so far-away corners cost nothing here; they only
    // move the crossings.
    for (int y = 0; y < bitmap.height(); ++y) {
        const double fy = double(y);
        double lo = 0, hi = -1;
        bool any = false;
        auto take = [&](double v) {
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        };
        for (int i = 0; i < count; ++i) {
            // j wraps to 0 so the last corner connects back to the first. With a single corner the
            // only edge runs from that point to itself.
            const int j = i + 1 < count ? i + 1 : 0;
            const double ax = xs[i], ay = ys[i], bx = xs[j], by = ys[j];
            // An edge counts for a row only when the row's y lies between its ends, both ends
            // included, so a corner exactly on the row is crossed by both edges meeting there.
            if (fy < std::min(ay, by) || fy > std::max(ay, by))
                continue;
            // A horizontal edge on the row adds both of its ends, because dividing by by - ay
            // would divide by zero.
            if (ay == by) {
                take(ax);
                take(bx);
            } else {
                // Worked case: for the triangle (0,0), (10,0), (0,10) at row 5, the slanted edge
                // gives 10 + 5 * (-10) / 10 = 5 and the left edge gives 0. The row is then filled
                // from x 0 to 5.
                take(ax + (fy - ay) * (bx - ax) / (by - ay));
            }
        }
        if (!any)
            continue;
        // The 1e-9 allowance lets a crossing a hair off a whole number, from rounding in the
        // division, count as that whole number. The fill is then clamped to 0 on the left.
        const double from = std::max(0.0, std::ceil(lo - 1e-9));
        // The right end is clamped to the last column. When the crossings lie wholly left or right
        // of the bitmap, from exceeds to and the row is left alone.
        const double to = std::min(double(bitmap.width() - 1), std::floor(hi + 1e-9));
        for (double x = from; x <= to; ++x) {
            Pixel& p = bitmap.row(y)[int(x)];
            // mode & blendModeMask drops the source-alpha flag, so the fill colour's own alpha
            // never scales the weight.
            p = referenceBlend(p, color, weight, mode & blendModeMask);
        }
    }
}

// Polygon corners of every kind: near the bitmap, thin columns and slivers, far outside, and around the
// distance beyond which crossings are computed in doubles.
class PolygonSource {
public:
    explicit PolygonSource(unsigned seed)
        : random_(seed)
    {
    }

    // pick returns a value in lo..hi, both ends included.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    void make(std::vector<int>& xs, std::vector<int>& ys)
    {
        // Kind 0 draws a column, kind 1 puts every corner far out, kind 2 puts about one corner in
        // four far out, kind 3 spreads corners over -2000..2000, and kinds 4 and 5 keep them near
        // the 37 by 29 bitmap.
        const int kind = pick(0, 5);
        if (kind == 0) {
            // a one or two pixel wide column, as spectrum fills draw them
            const int x = pick(-2, 40), w = pick(0, 2), top = pick(-5, 20), bottom = pick(top, 45);
            // The width w may be 0, giving a degenerate column. The two top corners are each
            // jittered by up to 3 rows, so the top edge usually slopes.
            xs = {x, x + w, x + w, x};
            ys = {top + pick(-3, 3), top + pick(-3, 3), bottom, bottom};
            return;
        }
        // Between 1 and 9 corners are drawn in random order, so the outline may cross itself or
        // fold back. The reference still fills each row between its extreme crossings.
        const int count = pick(1, 9);
        xs.resize(std::size_t(count));
        ys.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            xs[std::size_t(i)] = coordinate(kind);
            ys[std::size_t(i)] = coordinate(kind);
        }
    }

private:
    int coordinate(int kind)
    {
        // The list holds both int limits and values on either side of powers of two, so crossings
        // near the extremes and at the boundary are all reached.
        static const int far[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1 << 30,
                                  -(1 << 30), (1 << 20), -(1 << 20), (1 << 20) + 1, -(1 << 20) - 1, 1 << 24,
                                  3000017, -999983};
        // The jitter is added in long and clamped back to the int range, so a value drawn next to
        // an int limit stays a valid int.
        if (kind == 1 || (kind == 2 && pick(0, 3) == 0))
            return int(std::clamp<long>(long(far[pick(0, int(sizeof(far) / sizeof(far[0])) - 1)]) + pick(-3, 3),
                                        std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        if (kind == 3)
            return pick(-2000, 2000);
        return pick(-10, 50);
    }

    std::mt19937 random_;
};

TEST(FastPaths, PolygonsFillThePixelsOfTheRowByRowDivision)
{
    PolygonSource polygons(2026);
    PixelSource pixels(11);
    const float alphas[] = {1.0f, 0.5f, 0.25f, -0.5f};
    const int modes[] = {blendCopy, blendAdd, blendMultiply, blendOverlay};
    for (int round = 0; round < 6000; ++round) {
        std::vector<int> xs, ys;
        polygons.make(xs, ys);
        // Every third round, starting with round 1, uses bottom-up rows, so both row orders meet
        // the same shapes.
        const bool bottomUp = round % 3 == 1;
        const float alpha = alphas[polygons.pick(0, 3)];
        const int mode = modes[polygons.pick(0, 3)];
        const Pixel color = pixels.next();
        GuardedBitmap actual(37, 29, bottomUp);
        GuardedBitmap expected(37, 29, bottomUp);
        pixels.fill(actual);
        // expected is copied from actual through row(), so both start with the same pixels
        // whatever their row order.
        for (int y = 0; y < actual.height(); ++y)
            std::copy(actual.row(y), actual.row(y) + actual.width(), expected.row(y));
        fillConvexPolygon(actual, xs.data(), ys.data(), int(xs.size()), color, alpha, mode);
        referencePolygon(expected, xs.data(), ys.data(), int(xs.size()), color, alpha, mode);
        // Guards are checked before the pixels, so a write outside the bitmap is reported as such
        // rather than as a mismatch.
        ASSERT_TRUE(actual.guardsIntact()) << "round " << round;
        ASSERT_EQ(firstDifference(pixelsOf(actual), pixelsOf(expected)), -1)
            << "round " << round << ", " << xs.size() << " points from (" << xs[0] << ", " << ys[0] << ")";
    }
}

// Polygons taller than a band of rows of the fill, into a bitmap of the size of a gfx frame.
TEST(FastPaths, TallPolygonsFillThePixelsOfTheRowByRowDivision)
{
    PolygonSource polygons(77);
    for (int round = 0; round < 50; ++round) {
        // With 3 to 6 random corners over a range wider and taller than the 640 by 1100 bitmap,
        // many rows start or end partly outside it.
        const int count = polygons.pick(3, 6);
        std::vector<int> xs(static_cast<std::size_t>(count)), ys(xs.size());
        for (int i = 0; i < count; ++i) {
            xs[std::size_t(i)] = polygons.pick(-100, 740);
            ys[std::size_t(i)] = polygons.pick(-600, 1700);
        }
        // Plain MemBitmaps are used here, so only the pixels are compared and no guards are
        // checked.
        MemBitmap actual(640, 1100), expected(640, 1100);
        clear(actual, makePixel(1, 2, 3));
        clear(expected, makePixel(1, 2, 3));
        // Both fills use blendCopy at alpha 0.75 over the same cleared background, so any
        // difference comes from which pixels each one chose.
        fillConvexPolygon(actual, xs.data(), ys.data(), count, makePixel(200, 100, 50), 0.75f, blendCopy);
        referencePolygon(expected, xs.data(), ys.data(), count, makePixel(200, 100, 50), 0.75f, blendCopy);
        ASSERT_EQ(firstDifference(pixelsOf(actual), pixelsOf(expected)), -1) << "round " << round;
    }
}

TEST(FastPaths, ArcTestsDecideAsTheExactAngleDoes)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> lattice(-200, 200);
    // The loop compares detail::ArcTest::contains with onArc applied to angleFromUp for 3000
    // random arcs of 400 points each.
    const double twoPi = 2 * detail::pi;
    for (int round = 0; round < 3000; ++round) {
        double start = unit(random) * twoPi;
        double sweep = unit(random) * twoPi;
        // The sweep is chosen so the arc ends exactly on a lattice point's angle, then wrapped
        // back into [0, 2π) by removing whole turns.
        if (round % 5 == 0) // an end exactly on the angle of a pixel
            sweep = detail::angleFromUp(lattice(random), lattice(random)) - start, sweep -= std::floor(sweep / twoPi) * twoPi;
        if (round % 7 == 0)
            start = detail::angleFromUp(lattice(random), lattice(random));
        // Rounds that meet several of these conditions take the later assignment. For example, a
        // multiple of 11 overrides the start and the sweep set by the multiple-of-5 and
        // multiple-of-7 rules.
        if (round % 11 == 0)
            start = round % 2 ? 0.0 : twoPi, sweep = round % 3 ? detail::pi / 2 : 0.0;
        // Sweeps of exactly half a turn and just under a whole turn put the arc's end on or next
        // to its start.
        if (round % 13 == 0)
            sweep = round % 2 ? detail::pi : twoPi - 1e-12;
        const detail::ArcTest arc(start, sweep);
        for (int i = 0; i < 400; ++i) {
            // Even points are whole lattice points, where ends set from lattice angles land
            // exactly. Odd points are fractional values in (-200, 200).
            const bool onLattice = i % 2 == 0;
            const double dx = onLattice ? lattice(random) : (unit(random) - 0.5) * 400.0;
            const double dy = onLattice ? lattice(random) : (unit(random) - 0.5) * 400.0;
            ASSERT_EQ(arc.contains(dx, dy), detail::onArc(detail::angleFromUp(dx, dy), start, sweep))
                << "start " << start << " sweep " << sweep << " at " << dx << ", " << dy;
        }
    }
}

// A scaled blit the plain way: every destination pixel centre mapped into the source rectangle, sampled
// (nearest, or bilinear between the four pixels around it, edges of the sampled part repeated) and blended on
// its own.
void referenceScaledBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
                         double srcX, double srcY, double srcWidth, double srcHeight, float alpha, int mode)
{
    const int weight = detail::alphaWeight(alpha, mode);
    // Filtering is taken from the mode bits, so the same mode value drives both scaledBlit and
    // this reference.
    const bool bilinear = (mode & blitFilterBilinear) != 0;
    // left, right, top and bottom order the rectangle's edges, so a negative source width or
    // height describes the same area.
    const double left = std::min(srcX, srcX + srcWidth), right = std::max(srcX, srcX + srcWidth);
    const double top = std::min(srcY, srcY + srcHeight), bottom = std::max(srcY, srcY + srcHeight);
    // x0..x1 is the whole source columns the rectangle touches, clamped to the bitmap. For srcX
    // 2.5 and srcWidth -4, left is -1.5 and right 2.5, giving x0 = 0 and x1 = 3.
    const int x0 = int(std::clamp(std::floor(left), 0.0, double(source.width())));
    const int x1 = int(std::clamp(std::ceil(right), double(x0), double(source.width())));
    const int y0 = int(std::clamp(std::floor(top), 0.0, double(source.height())));
    const int y1 = int(std::clamp(std::ceil(bottom), double(y0), double(source.height())));
    // The two pixels a bilinear sample mixes and the weight of the second.
    auto taps = [](double u, int lo, int hi, int& a, int& b) {
        const double f = u - 0.5;
        const double base = std::floor(f);
        a = std::max(int(base), lo);
        b = std::min(int(base) + 1, hi - 1);
        // Worked case: u = 3.75 gives f = 3.25, taps 3 and 4, and weight int(0.25 * 256) = 64 for
        // the second tap.
        return int((f - base) * 256.0);
    };
    for (int y = 0; y < dest.height(); ++y) {
        for (int x = 0; x < dest.width(); ++x) {
            const long i = long(x) - destX, j = long(y) - destY;
            // Mirrored sizes: the rectangle's pixels counted from its other side.
            const long ci = destWidth < 0 ? i + (-destWidth) : i, cj = destHeight < 0 ? j + (-destHeight) : j;
            if (ci < 0 || ci >= std::labs(destWidth) || cj < 0 || cj >= std::labs(destHeight))
                continue;
            const double sx = destWidth < 0 ? srcX + srcWidth : srcX, sw = destWidth < 0 ? -srcWidth : srcWidth;
            const double sy = destHeight < 0 ? srcY + srcHeight : srcY, sh = destHeight < 0 ? -srcHeight : srcHeight;
            // Pixel centres map linearly. With destWidth -4, srcX 0 and srcWidth 8, x = 9 samples
            // u = 8 + 3.5 * (-2) = 1 and x = 6 samples u = 7, which mirrors the picture.
            const double u = sx + (double(ci) + 0.5) * (sw / double(std::labs(destWidth)));
            const double v = sy + (double(cj) + 0.5) * (sh / double(std::labs(destHeight)));
            // Samples whose centre falls outside the clamped source span are skipped, so that
            // destination pixel is left unblended.
            if (!(u >= x0 && u < x1 && v >= y0 && v < y1))
                continue;
            // u and v are at least 0 here, so int() rounds down and picks the nearest pixel's
            // column and row.
            Pixel s = source.row(int(v))[int(u)];
            if (bilinear) {
                int ua, ub, va, vb;
                const int wu = taps(u, x0, x1, ua, ub), wv = taps(v, y0, y1, va, vb);
                // The two rows are mixed across by wu first, then the two results down by wv, each
                // through detail::mix.
                s = detail::mix(detail::mix(source.row(va)[ua], source.row(va)[ub], wu),
                                detail::mix(source.row(vb)[ua], source.row(vb)[ub], wu), wv);
            }
            Pixel& d = dest.row(y)[x];
            d = referenceBlend(d, s, weight, mode);
        }
    }
}

TEST(FastPaths, ScaledBlitsGiveThePerPixelResult)
{
    std::mt19937 random(9);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    PixelSource pixels(5);
    const int modes[] = {blendCopy, blendAdd, blendMultiply};
    const float alphas[] = {1.0f, 0.6f, -0.5f};
    for (int round = 0; round < 1500; ++round) {
        // Sources range from 1 by 1 to 30 by 20, and every fourth round uses bottom-up rows.
        MemBitmap source(pick(1, 30), pick(1, 20), 0, round % 4 == 3);
        pixels.fill(source);
        GuardedBitmap actual(37, 29, round % 3 == 1), expected(37, 29, round % 3 == 1);
        pixels.fill(actual);
        for (int y = 0; y < actual.height(); ++y)
            std::copy(actual.row(y), actual.row(y) + actual.width(), expected.row(y));
        const int destX = pick(-20, 40), destY = pick(-20, 30);
        int destWidth = pick(1, 60), destHeight = pick(1, 50);
        // Negative destination widths (every fifth round) and heights (every seventh) exercise the
        // mirrored mapping.
        if (round % 5 == 0)
            destWidth = -destWidth;
        if (round % 7 == 0)
            destHeight = -destHeight;
        // Whole, fractional and partly outside source rectangles, mirrored now and then.
        float srcX = float(real(-5.0, 25.0)), srcY = float(real(-5.0, 15.0));
        float srcWidth = float(real(-10.0, 40.0)), srcHeight = float(real(-10.0, 30.0));
        // Even rounds use whole source x and width. srcY and srcHeight are never rounded, so rows
        // are always sampled at fractional positions.
        if (round % 2 == 0)
            srcX = std::floor(srcX), srcWidth = std::floor(srcWidth);
        const int mode = modes[pick(0, 2)] | (pick(0, 1) ? blitFilterBilinear : 0)
                         | (pick(0, 1) ? blitUseSourceAlpha : 0);
        const float alpha = alphas[pick(0, 2)];
        // scaledBlit runs before the skip check, so even skipped rounds run the call.
        scaledBlit(actual, source, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, alpha,
                   mode);
        // Same sizes at whole positions take the unscaled blit, which has its own test.
        if (srcWidth == float(std::labs(destWidth)) && srcHeight == float(std::labs(destHeight))
            && srcX == std::floor(srcX) && srcY == std::floor(srcY))
            continue;
        referenceScaledBlit(expected, source, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth,
                            srcHeight, alpha, mode);
        ASSERT_TRUE(actual.guardsIntact()) << "round " << round;
        ASSERT_EQ(firstDifference(pixelsOf(actual), pixelsOf(expected)), -1)
            << "round " << round << ", mode " << mode << " alpha " << alpha;
    }
}

// The start, sweep and whole-turn flag the reference arcs test angles with.
struct ReferenceArcRange {
    double start;   // the first angle, within one turn
    double sweep;
    bool partial;   // less than a whole turn
};

// Worked case: angles -1 and 2 give sweep 3 and start -1 + 2π ≈ 5.283. Reversed angles are swapped
// first, so the sweep is never negative.
ReferenceArcRange referenceArcRange(double angle1, double angle2)
{
    if (angle2 < angle1)
        std::swap(angle1, angle2);
    const double sweep = angle2 - angle1;
    return {angle1 - std::floor(angle1 / (2 * detail::pi)) * 2 * detail::pi, sweep, sweep < 2 * detail::pi};
}

// An antialiased arc as first written: every pixel of the ring's rows between its inner and outer edge
// crossings, blended by its distance from the circle when its angle, by atan2, lies on the arc.
void referenceArc(Bitmap& bitmap, double cx, double cy, double r, double angle1, double angle2, Pixel color,
                  float alpha, int mode)
{
    const int weight = detail::alphaWeight(alpha, mode);
    const auto [start, sweep, partial] = referenceArcRange(angle1, angle2);
    // The ring's pixels lie between radii r - 1 and r + 1. With r of 1 or less the inner square is
    // -1, so no row has an inner crossing and each row is one solid span.
    const double outer = (r + 1) * (r + 1);
    const double inner = r > 1 ? (r - 1) * (r - 1) : -1.0;
    for (int y = 0; y < bitmap.height(); ++y) {
        const double dy = double(y) - cy;
        const double dy2 = dy * dy;
        // Rows one radius-plus-one or more from the centre hold no ring pixels.
        if (dy2 >= outer)
            continue;
        const double xOuter = std::sqrt(outer - dy2);
        const double xInner = dy2 < inner ? std::sqrt(inner - dy2) : 0.0;
        for (int side = 0; side < 2; ++side) {
            // Each row has two spans: from the outer to the inner crossing on the left, and from
            // the inner to the outer crossing on the right.
            const double a = side == 0 ? cx - xOuter : cx + xInner;
            const double b = side == 0 ? cx - xInner : cx + xOuter;
            for (int x = std::max(0, int(std::ceil(a))); x <= std::min(bitmap.width() - 1.0, std::floor(b)); ++x) {
                // With no inner crossing the two spans meet at cx. A whole-number cx would
                // otherwise be drawn by both sides, so the right side skips columns the left side
                // already covered.
                if (side == 1 && xInner == 0.0 && double(x) <= cx - xInner && double(x) >= cx - xOuter)
                    continue;
                const double dx = double(x) - cx;
                // Coverage falls linearly with distance from the circle. At r = 10 a pixel 10.3
                // away has coverage 0.7, and with a weight of 200 gets int(140 + 0.5) = 140.
                const double coverage = 1.0 - std::fabs(std::sqrt(dx * dx + dy2) - r);
                // The angle test applies only to partial arcs, so a whole turn draws the full
                // ring.
                if (coverage <= 0 || (partial && !detail::onArc(detail::angleFromUp(dx, dy), start, sweep)))
                    continue;
                const int w = coverage >= 1.0 ? weight : int(weight * coverage + 0.5);
                Pixel& p = bitmap.row(y)[x];
                // This reference blends through detail::blendPixel rather than referenceBlend.
                p = detail::blendPixel(p, color, w, mode);
            }
        }
    }
}

// An arc without antialiasing as first written: the midpoint circle of the rounded radius around the rounded
// centre, each distinct point of the eight octants blended once when its angle, by atan2, lies on the arc.
void referenceMidpointArc(Bitmap& bitmap, double cx, double cy, double r, double angle1, double angle2, Pixel color,
                          float alpha, int mode)
{
    const int weight = detail::alphaWeight(alpha, mode);
    const auto [start, sweep, partial] = referenceArcRange(angle1, angle2);
    // Radius and centre are rounded half up with floor(v + 0.5), so 2.5 becomes 3 and -2.5 becomes
    // -2.
    const long radius = long(std::floor(r + 0.5)), x0 = long(std::floor(cx + 0.5)), y0 = long(std::floor(cy + 0.5));
    std::vector<std::pair<long, long>> points;
    // Each step collects the eight mirrored points and skips those already listed, so points
    // shared by octants are blended once. For radius 1 that gives just (1,0), (0,1), (-1,0) and
    // (0,-1).
    for (long x = radius, y = 0, err = 1 - radius; x >= y;) {
        for (const auto& p : {std::pair{x, y}, std::pair{y, x}, std::pair{-y, x}, std::pair{-x, y}, std::pair{-x, -y},
                              std::pair{-y, -x}, std::pair{y, -x}, std::pair{x, -y}})
            if (std::find(points.begin(), points.end(), p) == points.end())
                points.push_back(p);
        ++y;
        // A negative error keeps x; otherwise x steps inward. The loop ends once x falls below y,
        // after the eighth of a circle each octant mirrors.
        if (err < 0)
            err += 2 * y + 1;
        else
            --x, err += 2 * (y - x) + 1;
    }
    if (radius == 0)
        points = {{0, 0}};
    for (const auto& [dx, dy] : points) {
        const long x = x0 + dx, y = y0 + dy;
        // Points off the bitmap are skipped one by one, so a circle centred outside still draws
        // its visible part.
        if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height())
            continue;
        // The angle is taken from the integer offset to the rounded centre, not from the exact
        // centre.
        if (partial && !detail::onArc(detail::angleFromUp(double(dx), double(dy)), start, sweep))
            continue;
        Pixel& p = bitmap.row(int(y))[x];
        p = referenceBlend(p, color, weight, mode);
    }
}

using ReferenceArc = void (*)(Bitmap&, double, double, double, double, double, Pixel, float, int);

// Random arcs (quarter and half turns from the axes among them, as rounded rectangles draw them) drawn by
// arc() and by the reference over the same random picture.
void checkArcsAgainst(ReferenceArc reference, bool antialias, unsigned seed, int rounds)
{
    // The arc centre may lie off the 64 by 48 bitmap, and every fourth round uses a radius under
    // 3.
    std::mt19937 random(seed);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    PixelSource pixels(seed + 1);
    for (int round = 0; round < rounds; ++round) {
        const float cx = float(real(-20.0, 80.0)), cy = float(real(-20.0, 70.0));
        const float radius = float(round % 4 == 0 ? real(0.0, 3.0) : real(0.0, 60.0));
        float a1 = float(real(-8.0, 8.0)), a2 = float(real(-8.0, 8.0));
        // Every fifth round starts at a multiple of a quarter turn and sweeps a quarter or half
        // turn, so the arc's ends lie on the axes.
        if (round % 5 == 0)
            a1 = float(detail::pi / 2 * (round % 9)), a2 = a1 + float(detail::pi / 2 * (1 + round % 2));
        // Odd rounds use bottom-up rows for both bitmaps.
        GuardedBitmap actual(64, 48, round % 2 == 1), expected(64, 48, round % 2 == 1);
        pixels.fill(actual);
        for (int y = 0; y < actual.height(); ++y)
            std::copy(actual.row(y), actual.row(y) + actual.width(), expected.row(y));
        const Pixel color = pixels.next();
        const int mode = round % 3 == 0 ? blendAdd : blendCopy;
        // Both drawings get the same float arguments. The reference receives them widened to
        // double, so both start from identical values.
        arc(actual, cx, cy, radius, a1, a2, color, 0.8f, mode, antialias);
        reference(expected, cx, cy, radius, a1, a2, color, 0.8f, mode);
        ASSERT_TRUE(actual.guardsIntact()) << "round " << round;
        ASSERT_EQ(firstDifference(pixelsOf(actual), pixelsOf(expected)), -1)
            << "round " << round << ": centre " << cx << ", " << cy << " radius " << radius << " angles " << a1
            << ", " << a2;
    }
}

TEST(FastPaths, ArcsWithoutAntialiasingCoverThePixelsOfTheExactAngleTest)
{
    // The midpoint reference pairs with arc() called without antialiasing.
    checkArcsAgainst(referenceMidpointArc, false, 14, 2000);
}

TEST(FastPaths, AntialiasedArcsCoverThePixelsOfTheExactAngleTest)
{
    // The coverage-weighted ring reference pairs with arc() called with antialiasing.
    checkArcsAgainst(referenceArc, true, 12, 3000);
}

TEST(FastPaths, GradientsGiveEachPixelItsOwnSum)
{
    std::mt19937 random(21);
    auto real = [&](double lo, double hi) { return float(std::uniform_real_distribution<double>(lo, hi)(random)); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    PixelSource pixels(22);
    for (int round = 0; round < 400; ++round) {
        // The rectangle may start off the bitmap, reach past it, or have zero width or height, in
        // which case nothing changes.
        const int x = pick(-30, 40), y = pick(-30, 30), width = pick(0, 70), height = pick(0, 60);
        float start[4], perX[4], perY[4];
        for (int k = 0; k < 4; ++k)
            start[k] = real(-0.5, 1.5), perX[k] = real(-0.07, 0.07) / 3.0f, perY[k] = real(-0.07, 0.07) / 7.0f;
        // These rounds set perY to zero, every other one to negative zero, so every row must come
        // out alike.
        if (round % 4 == 1) // changing across only: every row alike
            std::fill(std::begin(perY), std::end(perY), round % 8 == 1 ? -0.0f : 0.0f);
        const int modes[] = {blendCopy, blendAdd, blendMultiply, 77};
        // Rounds 1 mod 4 cycle through all four modes by round / 4. Without that they would always
        // use index 1, since round % 4 is 1 for each of them.
        const int mode = modes[round % 4 == 1 ? (round / 4) % 4 : round % 4];
        GuardedBitmap actual(37, 29), expected(37, 29);
        pixels.fill(actual);
        for (int row = 0; row < actual.height(); ++row)
            std::copy(actual.row(row), actual.row(row) + actual.width(), expected.row(row));
        // The first start, step-across and step-down values go to one channel each, in the order
        // makePixel takes them.
        gradientRect(actual, x, y, width, height, start[0], start[1], start[2], start[3], perX[0], perX[1], perX[2],
                     perX[3], perY[0], perY[1], perY[2], perY[3], mode);
        // Expected pixels cover the rectangle clamped to the 37 by 29 bitmap.
        for (int py = std::max(y, 0); py < std::min(y + height, 29); ++py)
            for (int px = std::max(x, 0); px < std::min(x + width, 37); ++px) {
                int c[4];
                for (int k = 0; k < 4; ++k) {
                    // Each channel is summed in double from the same float inputs, measured from
                    // the rectangle's corner, not from the bitmap's.
                    const double v = double(start[k]) + double(perX[k]) * double(px - x) + double(perY[k]) * double(py - y);
                    // Values past 0..1 are clamped before scaling and rounding, so starts of -0.5
                    // or 1.5 give 0 or 255.
                    c[k] = int(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
                }
                Pixel& d = expected.row(py)[px];
                // The weight is the gradient's own alpha plus alpha >> 7, so 255 gives 256, 128
                // gives 129 and 127 stays 127. The mode mask drops other flags.
                d = referenceBlend(d, makePixel(c[0], c[1], c[2], c[3]), c[3] + (c[3] >> 7), mode & blendModeMask);
            }
        ASSERT_EQ(firstDifference(pixelsOf(actual), pixelsOf(expected)), -1) << "round " << round;
    }
}

TEST(FastPaths, SampledRowsBlendEachSampleAsOnItsOwn)
{
    PixelSource pixels(33);
    for (int round = 0; round < 2000; ++round) {
        // x0 runs 0..4 and x1 is x0 plus 0..39, so empty rows occur and rows need not start at the
        // buffer's start.
        const long x0 = pixels.pick(5), x1 = x0 + pixels.pick(40);
        // given is indexed by absolute x. samples holds one entry per pixel in x0..x1 and is
        // handed to blendSampledRow.
        std::vector<Pixel> given(static_cast<std::size_t>(x1)), samples(static_cast<std::size_t>(x1 - x0));
        std::vector<bool> sampled(given.size());
        // A pixel is sampled when pick(8) is at least gaps * 2, so gaps 0, 1, 2 and 3 sample 8, 6,
        // 4 and 2 pixels in 8.
        const int gaps = pixels.pick(4); // none, few or many pixels without a sample
        for (long x = 0; x < x1; ++x)
            given[std::size_t(x)] = pixels.next(), sampled[std::size_t(x)] = pixels.pick(8) >= gaps * 2;
        // actual has one pixel past x1, which must stay unchanged, along with the pixels before
        // x0.
        std::vector<Pixel> actual(std::size_t(x1 + 1)), expected;
        for (Pixel& p : actual)
            p = pixels.next();
        expected = actual;
        const int mode = round % 3 == 0 ? blendAdd | blitUseSourceAlpha : blendCopy | blitUseSourceAlpha;
        const int weight = round % 2 == 0 ? 256 : 150;
        // The callback writes the sample for column x and reports whether that column has one. The
        // vector<bool> element is converted explicitly.
        detail::blendSampledRow(actual.data(), x0, x1, samples, weight, mode, [&](long x, Pixel& p) {
            p = given[std::size_t(x)];
            return bool(sampled[std::size_t(x)]);
        });
        for (long x = x0; x < x1; ++x)
            if (sampled[std::size_t(x)])
                expected[std::size_t(x)] = referenceBlend(expected[std::size_t(x)], given[std::size_t(x)], weight, mode);
        ASSERT_EQ(firstDifference(actual, expected), -1) << "round " << round;
    }
}

// Turned, stepped and grid blits sample each destination pixel on its own and blend the samples as spans: the
// samples, found by copying them onto two different grounds, blended one by one must give the same picture.
TEST(FastPaths, SampledBlitsBlendEverySampleAsOnItsOwn)
{
    std::mt19937 random(31);
    auto real = [&](double lo, double hi) { return float(std::uniform_real_distribution<double>(lo, hi)(random)); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    PixelSource pixels(32);
    // One 19 by 13 source serves every round, so all three blits sample the same picture.
    MemBitmap source(19, 13);
    pixels.fill(source);
    using Blit = std::function<void(Bitmap&, float, int)>;
    for (int round = 0; round < 600; ++round) {
        const int destX = pick(-10, 20), destY = pick(-10, 20), destWidth = pick(1, 40), destHeight = pick(1, 30);
        const float a = real(-1, 25), b = real(-1, 15), c = real(-3, 3), d = real(-3, 3);
        std::vector<double> grid(8);
        for (double& v : grid)
            v = real(-4, 22);
        const Blit blits[] = {
            [&](Bitmap& dest, float alpha, int mode) {
                // The three lambdas close over this round's random values, so the blit onto each
                // ground and onto actual draws the same samples.
                rotatedBlit(dest, source, destX, destY, destWidth, destHeight, a, b, c * 6, d * 4, c, round % 2 == 0,
                            alpha, mode, d, c);
            },
            [&](Bitmap& dest, float alpha, int mode) {
                deltaBlit(dest, source, destX, destY, destWidth, destHeight, a, b, 15, 9, c / 2, d / 3, d / 5, c / 4,
                          c / 100, d / 100, round % 2 == 0, alpha, mode);
            },
            [&](Bitmap& dest, float alpha, int mode) {
                transformBlit(dest, source, destX, destY, destWidth, destHeight, grid.data(), 2, 2, alpha, mode);
            },
        };
        // The filter is shared between the blits that find the samples and the blit under test, so
        // both sample alike.
        const int filter = round % 3 == 0 ? 0 : blitFilterBilinear;
        const int mode = (round % 4 == 0 ? blendAdd : blendCopy) | filter | (round % 5 < 3 ? blitUseSourceAlpha : 0);
        const float alpha = round % 7 == 0 ? 1.0f : 0.65f;
        for (const Blit& blit : blits) {
            MemBitmap onA(37, 29), onB(37, 29);
            clear(onA, 0x01020304u);
            clear(onB, 0xFEFDFCFBu);
            // At alpha 1 with blendCopy, each sampled pixel should hold its sample exactly. Two
            // different grounds show which pixels were written, even when a sample equals one
            // ground.
            blit(onA, 1.0f, blendCopy | filter);
            blit(onB, 1.0f, blendCopy | filter);
            GuardedBitmap actual(37, 29), expected(37, 29);
            pixels.fill(actual);
            for (int y = 0; y < 29; ++y)
                std::copy(actual.row(y), actual.row(y) + 37, expected.row(y));
            blit(actual, alpha, mode);
            for (int y = 0; y < 29; ++y)
                for (int x = 0; x < 37; ++x) {
                    const Pixel sa = onA.row(y)[x], sb = onB.row(y)[x];
                    // A pixel that still shows its ground on both bitmaps was never written. A
                    // sample equal to one ground still shows on the other bitmap.
                    if (sa == 0x01020304u && sb == 0xFEFDFCFBu)
                        continue; // not sampled
                    Pixel& p = expected.row(y)[x];
                    // The sample is taken from onA unless it equals the first ground there, in
                    // which case onB holds it.
                    p = referenceBlend(p, sa != 0x01020304u ? sa : sb, detail::alphaWeight(alpha, mode), mode);
                }
            ASSERT_TRUE(actual.guardsIntact()) << "round " << round;
            ASSERT_EQ(firstDifference(pixelsOf(actual), pixelsOf(expected)), -1)
                << "round " << round << " blit " << (&blit - blits) << " mode " << mode;
        }
    }
}

TEST(FastPaths, MultiplyAddGivesEveryPixelItsOwnChannels)
{
    std::mt19937 random(41);
    auto real = [&](double lo, double hi) { return float(std::uniform_real_distribution<double>(lo, hi)(random)); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    PixelSource pixels(42);
    for (int round = 0; round < 300; ++round) {
        // Runs of one colour, as backgrounds are, between single pixels of others.
        GuardedBitmap actual(37, 29, round % 2 == 1);
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x)
                actual.row(y)[x] = pick(0, 3) == 0 ? pixels.next() : makePixel(10, 20, 30, 255 - round % 2);
        const std::vector<Pixel> before = pixelsOf(actual);
        float mul[4], add[4];
        for (int k = 0; k < 4; ++k)
            mul[k] = real(-0.5, 2.0), add[k] = real(-40.0, 60.0) * float(pick(0, 1));
        const int x = pick(-10, 30), y = pick(-10, 25), width = pick(0, 45), height = pick(0, 35);
        mulAddRect(actual, x, y, width, height, mul[0], mul[1], mul[2], mul[3], add[0], add[1], add[2], add[3]);
        std::vector<Pixel> expected = before;
        for (int py = std::max(y, 0); py < std::min(y + height, 29); ++py)
            for (int px = std::max(x, 0); px < std::min(x + width, 37); ++px) {
                // pixelsOf gives row-major order, so py * 37 + px finds the pixel whatever the row
                // order.
                Pixel& p = expected[std::size_t(py) * 37 + std::size_t(px)];
                const int shifts[4] = {16, 8, 0, 24}; // red, green, blue, alpha
                Pixel out = 0;
                for (int k = 0; k < 4; ++k) {
                    // Worked case: channel 100 with multiplier 1.5 and add -20.25 gives 129.75,
                    // which is clamped and rounded to 130. Negative multipliers give 0 unless the
                    // add term lifts them.
                    const double v = double((p >> shifts[k]) & 255) * double(mul[k]) + double(add[k]);
                    out |= Pixel(int(std::clamp(v, 0.0, 255.0) + 0.5)) << shifts[k];
                }
                p = out;
            }
        ASSERT_TRUE(actual.guardsIntact());
        ASSERT_EQ(firstDifference(pixelsOf(actual), expected), -1) << "round " << round;
    }
}

TEST(FastPaths, LinesBlendThePixelsOfTheirSteps)
{
    std::mt19937 random(61);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    PixelSource pixels(62);
    const int modes[] = {blendCopy, blendAdd, blendOverlay, 77};
    for (int round = 0; round < 3000; ++round) {
        int x1 = pick(-60, 100), y1 = pick(-60, 90), x2 = pick(-60, 100), y2 = pick(-60, 90);
        // Every fourth round is horizontal. Since the mode index is also round % 4, those rounds
        // always use blendCopy.
        if (round % 4 == 0)
            y2 = y1; // straight across
        const int mode = modes[round % 4];
        const float alpha = round % 3 == 0 ? 1.0f : 0.45f;
        const Pixel color = pixels.next();
        GuardedBitmap actual(37, 29, round % 2 == 1), expected(37, 29, round % 2 == 1);
        pixels.fill(actual);
        for (int y = 0; y < 29; ++y)
            std::copy(actual.row(y), actual.row(y) + 37, expected.row(y));
        line(actual, x1, y1, x2, y2, color, alpha, mode, false);
        // Bresenham over the line clipped to a pixel beyond the bitmap, each step blended on its own.
        const int weight = detail::alphaWeight(alpha, mode);
        // The expected steps run only when clipLine reports that the line meets a rectangle one
        // pixel wider than the bitmap on every side. They start from x1, y1, x2, y2 as clipLine
        // leaves them.
        if (clipLine(x1, y1, x2, y2, -1, -1, 38, 30)) {
            const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1), sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
            // Worked case: from (0,0) to (4,2) the steps visit (0,0), (1,0), (2,1), (3,1) and
            // (4,2), which is max(dx, dy) + 1 pixels.
            int err = dx - dy, x = x1, y = y1;
            for (int i = 0; i <= std::max(dx, dy); ++i) {
                // Steps on the extra ring of clipped pixels around the bitmap are walked but not
                // drawn.
                if (x >= 0 && y >= 0 && x < 37 && y < 29)
                    expected.row(y)[x] = referenceBlend(expected.row(y)[x], color, weight, mode & blendModeMask);
                const int e2 = 2 * err;
                if (e2 > -dy)
                    err -= dy, x += sx;
                if (e2 < dx)
                    err += dx, y += sy;
            }
        }
        ASSERT_TRUE(actual.guardsIntact()) << "round " << round;
        ASSERT_EQ(firstDifference(pixelsOf(actual), pixelsOf(expected)), -1) << "round " << round;
    }
}

// The 3 x 3 blur as one sum of nine taps per pixel over a copy of the source rectangle, edges repeated.
void referenceBlur(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int width,
                   int height)
{
    // detail::clipCopy gives the rectangle in source coordinates. Source rows are read at area.y0
    // + j and destination rows are moved by destY - srcY.
    const detail::Area area = detail::clipCopy(dest, source, destX, destY, srcX, srcY, width, height);
    if (area.empty())
        return;
    const int w = int(area.x1 - area.x0);
    const int h = int(area.y1 - area.y0);
    std::vector<Pixel> copy;
    // Copying the source area first means an in-place or overlapping blur reads only the original
    // pixels.
    for (int j = 0; j < h; ++j)
        copy.insert(copy.end(), source.row(int(area.y0) + j) + area.x0, source.row(int(area.y0) + j) + area.x0 + w);
    // Indexes are clamped to the copied area, so edge pixels repeat at the rectangle's edges, not
    // at the source bitmap's.
    auto at = [&](int i, int j) { return copy[std::size_t(std::clamp(j, 0, h - 1)) * w + std::clamp(i, 0, w - 1)]; };
    const int kernel[3] = {1, 2, 1};
    for (int j = 0; j < h; ++j) {
        Pixel* out = dest.row(int(area.y0 + destY - srcY) + j) + (area.x0 + destX - srcX);
        for (int i = 0; i < w; ++i) {
            Pixel p = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                int sum = 0;
                for (int v = -1; v <= 1; ++v)
                    for (int u = -1; u <= 1; ++u)
                        sum += int((at(i + u, j + v) >> shift) & 255) * kernel[u + 1] * kernel[v + 1];
                // The 1-2-1 taps multiply to weights totalling 16, and +8 rounds halves up. Taps
                // of 100 around a centre of 200 give (1200 + 800 + 8) / 16 = 125.
                p |= Pixel((sum + 8) / 16) << shift;
            }
            out[i] = p;
        }
    }
}

// A blur case: the bitmap's size and row order, where the result goes, the windows, and the blur
// rectangle.
struct BlurLayout {
    const char* name;
    int width, height;
    bool bottomUp;
    // Where the blur writes: the same bitmap, a bitmap of its own, or a window of the same bitmap.
    enum { same, other, window } target;
    // The source is this window of the bitmap when its width is above 0; so is the destination window.
    int sourceWindow[4];
    int destWindow[4];
    int destX, destY, srcX, srcY, blurWidth, blurHeight;
};

TEST(FastPaths, BlurGivesTheNineTapResultInPlaceAndBetweenBitmaps)
{
    // The cases include in-place blurs moved in each direction, so source and destination rows
    // overlap from either side. They also cover one-pixel, one-row and one-column areas, and
    // windows that coincide, overlap or lie apart.
    const BlurLayout layouts[] = {
        {"in place, whole bitmap", 37, 23, false, BlurLayout::same, {}, {}, 0, 0, 0, 0, 37, 23},
        {"in place, inner rectangle", 40, 30, false, BlurLayout::same, {}, {}, 5, 3, 5, 3, 17, 11},
        {"in place, bottom-up", 21, 13, true, BlurLayout::same, {}, {}, 2, 1, 2, 1, 19, 12},
        {"in place, one pixel", 5, 5, false, BlurLayout::same, {}, {}, 2, 2, 2, 2, 1, 1},
        {"in place, one row", 29, 4, false, BlurLayout::same, {}, {}, 0, 2, 0, 2, 29, 1},
        {"in place, one column", 6, 19, false, BlurLayout::same, {}, {}, 3, 0, 3, 0, 1, 19},
        {"in place, two and three wide", 3, 9, false, BlurLayout::same, {}, {}, 1, 0, 1, 0, 2, 9},
        {"in place, clipped", 25, 14, false, BlurLayout::same, {}, {}, -4, -3, -4, -3, 40, 40},
        {"into another bitmap", 33, 17, false, BlurLayout::other, {}, {}, 1, 2, 0, 0, 33, 17},
        {"from bottom-up into another", 26, 11, true, BlurLayout::other, {}, {}, -3, 0, 0, 1, 26, 10},
        {"moved down and right", 31, 20, false, BlurLayout::same, {}, {}, 1, 1, 0, 0, 30, 19},
        {"moved up", 31, 20, false, BlurLayout::same, {}, {}, 0, 0, 0, 2, 31, 18},
        {"moved left", 31, 20, false, BlurLayout::same, {}, {}, 0, 0, 5, 0, 26, 20},
        {"moved up and right, bottom-up", 18, 15, true, BlurLayout::same, {}, {}, 3, 0, 0, 1, 15, 14},
        {"window onto itself", 40, 25, false, BlurLayout::window, {6, 4, 21, 13}, {6, 4, 21, 13}, 0, 0, 0, 0, 21, 13},
        {"overlapping windows", 40, 25, false, BlurLayout::window, {3, 2, 22, 15}, {7, 5, 20, 12}, 0, 0, 0, 0, 20,
         12},
        {"windows of a bottom-up bitmap", 35, 22, true, BlurLayout::window, {0, 0, 35, 22}, {2, 3, 30, 17}, 1, 0, 0,
         0, 29, 17},
        {"apart windows", 50, 20, false, BlurLayout::window, {0, 0, 23, 20}, {25, 0, 25, 20}, 0, 1, 0, 0, 23, 19},
    };
    // Every vector level is checked with detail::Simd(level), as the span test does.
    for (int level = 0; level <= int(detail::bestSimd()); ++level) {
        for (const BlurLayout& layout : layouts) {
            // The same scene twice: one blurred by the reference, the other by the blur.
            std::vector<Pixel> results[2];
            for (int run = 0; run < 2; ++run) {
                // Both runs reseed from the layout's size, so the reference and the blur start
                // from the same pixels in both bitmaps.
                PixelSource pixels(unsigned(layout.width * 100 + layout.height));
                GuardedBitmap bitmap(layout.width, layout.height, layout.bottomUp);
                // other is always top-down and 3 pixels wider and 2 taller, so clipping differs
                // from the bitmap and any stray write lands where the comparison sees it.
                GuardedBitmap other(layout.width + 3, layout.height + 2);
                pixels.fill(bitmap);
                pixels.fill(other);
                std::unique_ptr<SubBitmap> sourceWindow, destWindow;
                if (layout.target == BlurLayout::window) {
                    const int* s = layout.sourceWindow;
                    const int* d = layout.destWindow;
                    sourceWindow = std::make_unique<SubBitmap>(bitmap, s[0], s[1], s[2], s[3]);
                    destWindow = std::make_unique<SubBitmap>(bitmap, d[0], d[1], d[2], d[3]);
                }
                const Bitmap& source = sourceWindow ? static_cast<const Bitmap&>(*sourceWindow) : bitmap;
                // With windows, both source and destination are windows of the same bitmap, so
                // overlapping cases blur part of the bitmap onto itself.
                Bitmap& dest = destWindow ? static_cast<Bitmap&>(*destWindow)
                                          : layout.target == BlurLayout::other ? static_cast<Bitmap&>(other) : bitmap;
                if (run == 0)
                    referenceBlur(dest, source, layout.destX, layout.destY, layout.srcX, layout.srcY,
                                  layout.blurWidth, layout.blurHeight);
                else
                    detail::blurWith(dest, source, layout.destX, layout.destY, layout.srcX, layout.srcY,
                                     layout.blurWidth, layout.blurHeight, detail::Simd(level));
                ASSERT_TRUE(bitmap.guardsIntact() && other.guardsIntact()) << layout.name;
                // Both bitmaps go into the result, so a write to the wrong one fails the
                // comparison.
                results[run] = pixelsOf(bitmap);
                const std::vector<Pixel> otherPixels = pixelsOf(other);
                results[run].insert(results[run].end(), otherPixels.begin(), otherPixels.end());
            }
            // EXPECT_EQ lets the remaining layouts and levels run after a mismatch.
            EXPECT_EQ(firstDifference(results[1], results[0]), -1) << layout.name << ", vectors " << level;
        }
    }
}

} // namespace
