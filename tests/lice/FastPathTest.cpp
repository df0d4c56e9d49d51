// The vectorised blends and the row-by-row blur against straightforward per-pixel references over random
// pictures: they must give the same pixels, bit for bit, for every mode, weight, width and layout.

#include "lice/Blend.h"
#include "lice/Blit.h"
#include "lice/Draw.h"

#include "tests/lice/GuardedBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    if ((mode & blitUseSourceAlpha) != 0)
        weight = weight * (alphaOf(s) + alphaOf(s) / 128) / 256;
    if ((mode & blendModeMask) == blendAdd) {
        // d + s * weight / 256 per channel, held to 0..255; negative weights subtract
        Pixel out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int scaled = int(((s >> shift) & 255) * Pixel(weight < 0 ? -weight : weight) / 256);
            const int channel = int((d >> shift) & 255) + (weight < 0 ? -scaled : scaled);
            out |= Pixel(std::clamp(channel, 0, 255)) << shift;
        }
        return out;
    }
    if (weight <= 0)
        return d;
    const Pixel c = detail::combine(d, s, mode);
    Pixel out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const Pixel channel = (((c >> shift) & 255) * Pixel(weight) + ((d >> shift) & 255) * Pixel(256 - weight)) / 256;
        out |= channel << shift;
    }
    return out;
}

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
    if (actual.size() != expected.size())
        return long(std::min(actual.size(), expected.size()));
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin());
    return at.first == actual.end() ? -1 : long(at.first - actual.begin());
}

constexpr float blitAlphas[] = {1.0f, 0.5f, 1.0f / 256.0f, 0.3f, 0.999f, -0.6f, -1.0f};
constexpr int blendModes[] = {blendCopy, blendAdd, blendDodge, blendMultiply, blendOverlay, blendHsvAdjust};

constexpr int spanModes[] = {blendCopy, blendCopy | blitUseSourceAlpha, blendAdd, blendAdd | blitUseSourceAlpha,
                             blendMultiply | blitUseSourceAlpha, 77};

TEST(FastPaths, SpansGiveThePerPixelResultWithEachVectorWidth)
{
    PixelSource pixels(7);
    for (int level = 0; level <= int(detail::bestSimd()); ++level) {
        for (const int mode : spanModes) {
            for (const int weight : {-256, -100, 1, 77, 128, 255, 256}) {
                for (int count = 0; count <= 41; ++count) {
                    // Unaligned starts and a guard pixel after the span.
                    const int offset = pixels.pick(4);
                    std::vector<Pixel> source(std::size_t(count + offset));
                    std::vector<Pixel> dest(std::size_t(count + offset + 1));
                    for (Pixel& p : source)
                        p = pixels.next();
                    for (Pixel& p : dest)
                        p = pixels.next();
                    const Pixel color = pixels.next();
                    std::vector<Pixel> filled = dest;
                    const std::vector<Pixel> before = dest;
                    detail::blendSourceSpanWith(dest.data() + offset, source.data() + offset, count, weight, mode,
                                                detail::Simd(level));
                    detail::blendColorSpanWith(filled.data() + offset, count, color, weight, mode, detail::Simd(level));
                    for (int i = 0; i < int(dest.size()); ++i) {
                        const std::size_t at = std::size_t(i);
                        const bool inside = i >= offset && i < offset + count;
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

struct BlitLayout {
    const char* name;
    int sourceWidth, sourceHeight;
    bool sourceBottomUp;
    int destWidth, destHeight;
    bool destBottomUp;
    // The destination is this window of the destination bitmap when its width is above 0.
    int windowX, windowY, windowWidth, windowHeight;
    int destX, destY, srcX, srcY, width, height;
};

TEST(FastPaths, BlitsGiveThePerPixelResultInEveryModeAndLayout)
{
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
                    PixelSource pixels(unsigned(mode * 131 + flags + int(alpha * 1000.0f)));
                    MemBitmap source(layout.sourceWidth, layout.sourceHeight, 0, layout.sourceBottomUp);
                    GuardedBitmap destBitmap(layout.destWidth, layout.destHeight, layout.destBottomUp);
                    pixels.fill(source);
                    pixels.fill(destBitmap);
                    std::unique_ptr<SubBitmap> window;
                    if (layout.windowWidth > 0)
                        window = std::make_unique<SubBitmap>(destBitmap, layout.windowX, layout.windowY,
                                                             layout.windowWidth, layout.windowHeight);
                    Bitmap& dest = window ? static_cast<Bitmap&>(*window) : destBitmap;
                    const int originX = window ? window->x() : 0;
                    const int originY = window ? window->y() : 0;

                    std::vector<Pixel> expected = pixelsOf(destBitmap);
                    for (int y = layout.srcY; y < layout.srcY + layout.height; ++y) {
                        for (int x = layout.srcX; x < layout.srcX + layout.width; ++x) {
                            const int toX = x - layout.srcX + layout.destX;
                            const int toY = y - layout.srcY + layout.destY;
                            if (x < 0 || y < 0 || x >= source.width() || y >= source.height() || toX < 0 || toY < 0
                                || toX >= dest.width() || toY >= dest.height())
                                continue;
                            Pixel& d = expected[std::size_t(toY + originY) * std::size_t(layout.destWidth)
                                                + std::size_t(toX + originX)];
                            d = referenceBlend(d, source.row(y)[x], detail::alphaWeight(alpha, mode), mode | flags);
                        }
                    }
                    blit(dest, source, layout.destX, layout.destY, layout.srcX, layout.srcY, layout.width,
                         layout.height, alpha, mode | flags);
                    ASSERT_EQ(firstDifference(pixelsOf(destBitmap), expected), -1)
                        << layout.name << ", mode " << mode << " flags " << flags << " alpha " << alpha;
                    ASSERT_TRUE(destBitmap.guardsIntact()) << layout.name;
                }
            }
        }
    }
}

// The 3 x 3 blur as one sum of nine taps per pixel over a copy of the source rectangle, edges repeated.
void referenceBlur(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int width,
                   int height)
{
    const detail::Area area = detail::clipCopy(dest, source, destX, destY, srcX, srcY, width, height);
    if (area.empty())
        return;
    const int w = int(area.x1 - area.x0);
    const int h = int(area.y1 - area.y0);
    std::vector<Pixel> copy;
    for (int j = 0; j < h; ++j)
        copy.insert(copy.end(), source.row(int(area.y0) + j) + area.x0, source.row(int(area.y0) + j) + area.x0 + w);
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
                p |= Pixel((sum + 8) / 16) << shift;
            }
            out[i] = p;
        }
    }
}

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
    for (int level = 0; level <= int(detail::bestSimd()); ++level) {
        for (const BlurLayout& layout : layouts) {
            // The same scene twice: one blurred by the reference, the other by the blur.
            std::vector<Pixel> results[2];
            for (int run = 0; run < 2; ++run) {
                PixelSource pixels(unsigned(layout.width * 100 + layout.height));
                GuardedBitmap bitmap(layout.width, layout.height, layout.bottomUp);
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
                Bitmap& dest = destWindow ? static_cast<Bitmap&>(*destWindow)
                                          : layout.target == BlurLayout::other ? static_cast<Bitmap&>(other) : bitmap;
                if (run == 0)
                    referenceBlur(dest, source, layout.destX, layout.destY, layout.srcX, layout.srcY,
                                  layout.blurWidth, layout.blurHeight);
                else
                    detail::blurWith(dest, source, layout.destX, layout.destY, layout.srcX, layout.srcY,
                                     layout.blurWidth, layout.blurHeight, detail::Simd(level));
                ASSERT_TRUE(bitmap.guardsIntact() && other.guardsIntact()) << layout.name;
                results[run] = pixelsOf(bitmap);
                const std::vector<Pixel> otherPixels = pixelsOf(other);
                results[run].insert(results[run].end(), otherPixels.begin(), otherPixels.end());
            }
            EXPECT_EQ(firstDifference(results[1], results[0]), -1) << layout.name << ", vectors " << level;
        }
    }
}

} // namespace
