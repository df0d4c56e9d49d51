// Blits whose results follow exactly from their arguments: identity mappings copy, integer scales repeat
// pixels, mirrors reverse them, and a blit onto itself reads the picture as it was.

#include "lice/Blit.h"
#include "lice/Draw.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <limits>

namespace {

using namespace lice;

// Red comes from x and green from y, so in the sizes used here (up to 8 by 8) no two pixels are
// equal, and a sample read from the wrong place shows.
class Picture : public MemBitmap {
public:
    Picture(int width, int height)
        : MemBitmap(width, height)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                row(y)[x] = makePixel(x * 20, y * 30, (x * 7 + y * 13) & 255, 255);
    }
};

// Red 1 is no multiple of 20, so the background never equals a Picture pixel, and untouched
// destination pixels stay recognisable.
constexpr Pixel background = makePixel(1, 2, 3);

// Stops at the first differing pixel and reports its offset within the rectangle as a failure, so
// one bad blit does not flood the log.
bool sameRect(const Bitmap& a, int ax, int ay, const Bitmap& b, int bx, int by, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (getPixel(a, ax + x, ay + y) != getPixel(b, bx + x, by + y)) {
                ADD_FAILURE() << "differs at " << x << "," << y;
                return false;
            }
    return true;
}

TEST(Blit, IdentityMappingsOfEveryKindCopyExactly)
{
    const Picture source(8, 6);
    // Source x, y pairs at the grid's points, row by row: the corners (0, 0), (8, 0), (0, 6) and
    // (8, 6), which span the whole 8 by 6 source.
    const double grid[] = {0, 0, 8, 0, 0, 6, 8, 6};
    const std::pair<const char*, std::function<void(Bitmap&)>> blits[] = {
        {"blit", [&](Bitmap& d) { blit(d, source, 3, 2, 0, 0, 8, 6, 1.0f, blendCopy); }},
        {"scaled", [&](Bitmap& d) { scaledBlit(d, source, 3, 2, 8, 6, 0, 0, 8, 6, 1.0f, blendCopy); }},
        {"scaled bilinear",
         [&](Bitmap& d) { scaledBlit(d, source, 3, 2, 8, 6, 0, 0, 8, 6, 1.0f, blendCopy | blitFilterBilinear); }},
        {"rotated by 0",
         [&](Bitmap& d) { rotatedBlit(d, source, 3, 2, 8, 6, 0, 0, 8, 6, 0.0f, true, 1.0f, blendCopy, 0, 0); }},
        {"rotated bilinear by 0",
         [&](Bitmap& d) {
             rotatedBlit(d, source, 3, 2, 8, 6, 0, 0, 8, 6, 0.0f, true, 1.0f, blendCopy | blitFilterBilinear, 0, 0);
         }},
        {"delta", [&](Bitmap& d) { deltaBlit(d, source, 3, 2, 8, 6, 0, 0, 8, 6, 1, 0, 0, 1, 0, 0, true, 1.0f, 0); }},
        {"delta bilinear",
         [&](Bitmap& d) {
             deltaBlit(d, source, 3, 2, 8, 6, 0, 0, 8, 6, 1, 0, 0, 1, 0, 0, true, 1.0f, blitFilterBilinear);
         }},
        {"transform", [&](Bitmap& d) { transformBlit(d, source, 3, 2, 8, 6, grid, 2, 2, 1.0f, blendCopy); }},
        {"transform bilinear",
         [&](Bitmap& d) { transformBlit(d, source, 3, 2, 8, 6, grid, 2, 2, 1.0f, blendCopy | blitFilterBilinear); }},
    };
    // Each blit draws the 8 by 6 source at (3, 2) one to one. Filtered or not, the area must equal
    // the source exactly, and the pixels just left of, right of and below it must stay background,
    // so no mapping bleeds a column or row.
    for (const auto& [name, draw] : blits) {
        SCOPED_TRACE(name);
        MemBitmap dest(16, 12);
        clear(dest, background);
        draw(dest);
        EXPECT_TRUE(sameRect(dest, 3, 2, source, 0, 0, 8, 6));
        EXPECT_EQ(getPixel(dest, 2, 2), background);
        EXPECT_EQ(getPixel(dest, 11, 2), background);
        EXPECT_EQ(getPixel(dest, 3, 8), background);
    }
}

TEST(Blit, NearestScalingRepeatsAndMirrors)
{
    const Picture source(4, 3);
    MemBitmap dest(8, 6);
    // Doubling 4 by 3 to 8 by 6 repeats each source pixel in a 2 by 2 block: destination (5, 3)
    // reads source (2, 1).
    scaledBlit(dest, source, 0, 0, 8, 6, 0, 0, 4, 3, 1.0f, blendCopy);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(getPixel(dest, x, y), getPixel(source, x / 2, y / 2)) << x << "," << y;

    MemBitmap mirrored(4, 3);
    // A source rectangle starting at x 4 with width -4 reads its columns right to left, so
    // destination column 0 shows source column 3.
    scaledBlit(mirrored, source, 0, 0, 4, 3, 4, 0, -4, 3, 1.0f, blendCopy);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(getPixel(mirrored, x, 1), getPixel(source, 3 - x, 1));
    MemBitmap flipped(4, 3);
    // Here the destination height is -3 from y 3, which flips rows instead: destination row 0
    // shows source row 2.
    scaledBlit(flipped, source, 0, 3, 4, -3, 0, 0, 4, 3, 1.0f, blendCopy);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(getPixel(flipped, 1, y), getPixel(source, 1, 2 - y));
}

TEST(Blit, SourceRectangleOutsideTheSourceDrawsOnlyWhatExists)
{
    const Picture source(4, 4);
    MemBitmap dest(10, 10);
    clear(dest, background);
    // The source rectangle starts 4 pixels before the source's corner at scale 1. Destination (4,
    // 4) is source (0, 0), and destination (3, 3) would read (-1, -1), which does not exist, so it
    // stays background even with bilinear filtering.
    scaledBlit(dest, source, 0, 0, 8, 8, -4, -4, 8, 8, 1.0f, blendCopy | blitFilterBilinear);
    EXPECT_EQ(getPixel(dest, 3, 3), background);
    EXPECT_EQ(getPixel(dest, 4, 4), getPixel(source, 0, 0));
    EXPECT_EQ(getPixel(dest, 7, 7), getPixel(source, 3, 3));
    clear(dest, background);
    // Source (-2, -2) maps to (6, 6), so source (0, 0) lands at (8, 8). The 10 by 10 destination
    // cuts off the rest after column and row 9.
    blit(dest, source, 6, 6, -2, -2, 8, 8, 1.0f, blendCopy);
    EXPECT_EQ(getPixel(dest, 7, 7), background);
    EXPECT_EQ(getPixel(dest, 8, 8), getPixel(source, 0, 0)) << "the source corner lands where (0, 0) maps";
    EXPECT_EQ(getPixel(dest, 9, 9), getPixel(source, 1, 1));
}

TEST(Blit, QuarterTurnMovesCornersClockwise)
{
    // A square picture turned by a quarter turn clockwise: its top left corner goes to the top right.
    const Picture source(6, 6);
    MemBitmap dest(6, 6);
    clear(dest, background);
    // 1.5707963 is a quarter turn in radians. Turning clockwise sends the bottom left source
    // corner (0, 5) to the top left and the top right (5, 0) to the bottom right.
    rotatedBlit(dest, source, 0, 0, 6, 6, 0, 0, 6, 6, 1.5707963f, true, 1.0f, blendCopy, 0, 0);
    EXPECT_EQ(getPixel(dest, 5, 0), getPixel(source, 0, 0));
    EXPECT_EQ(getPixel(dest, 5, 5), getPixel(source, 5, 0));
    EXPECT_EQ(getPixel(dest, 0, 0), getPixel(source, 0, 5));
}

TEST(Blit, OverlappingBlitOntoItselfReadsTheOriginal)
{
    Picture picture(8, 8);
    const Picture original(8, 8);
    // The area written overlaps the area read, shifted right and down, so a forward copy would
    // read pixels it had already written. The result must still equal the untouched original.
    blit(picture, picture, 2, 1, 0, 0, 6, 6, 1.0f, blendCopy);
    EXPECT_TRUE(sameRect(picture, 2, 1, original, 0, 0, 6, 6));
    Picture backwards(8, 8);
    // Shifting left and up covers the opposite direction of overlap.
    blit(backwards, backwards, 0, 0, 2, 1, 6, 6, 1.0f, blendCopy);
    EXPECT_TRUE(sameRect(backwards, 0, 0, original, 2, 1, 6, 6));
}

// sourceReadArea names every pixel the blits read: with only the area's pixels in one colour and all others
// in another, no blit of that source rectangle shows the other colour, filtered or not.
TEST(Blit, TheReadAreaHoldsEveryPixelABlitReads)
{
    struct Rect {
        float x, y, w, h;
    };
    // Covers a fractional start, a fractional size, a negative width read right to left, one
    // rectangle partly above and left of the source, one running past its far edges, and an exact
    // pixel-aligned one.
    const Rect rects[] = {{0.5f, 0.0f, 10.0f, 10.0f}, {2.25f, 3.75f, 5.5f, 4.1f}, {10.5f, 1.5f, -6.0f, 7.0f},
                          {-3.5f, -2.5f, 9.0f, 8.0f}, {12.0f, 12.0f, 9.0f, 9.0f}, {4.0f, 4.0f, 4.0f, 4.0f}};
    constexpr Pixel inside = makePixel(200, 40, 10);
    constexpr Pixel outside = makePixel(0, 255, 0);
    for (const Rect& r : rects) {
        MemBitmap source(16, 16);
        clear(source, outside);
        // Only the area holds inside. A sample taken from a pixel outside it, or mixed with one by
        // bilinear filtering, gives a colour that is neither inside nor background.
        const PixelArea area = sourceReadArea(source, r.x, r.y, double(r.x) + r.w, double(r.y) + r.h);
        for (int y = area.y0; y < area.y1; ++y)
            for (int x = area.x0; x < area.x1; ++x)
                source.row(y)[x] = inside;
        const std::function<void(Bitmap&)> blits[] = {
            [&](Bitmap& d) { scaledBlit(d, source, 0, 0, 40, 40, r.x, r.y, r.w, r.h, 1.0f, blendCopy); },
            [&](Bitmap& d) {
                // A 37 by 29 destination gives each axis a different scale that is not an integer,
                // so bilinear weights fall between pixels.
                scaledBlit(d, source, 1, 0, 37, 29, r.x, r.y, r.w, r.h, 1.0f, blendCopy | blitFilterBilinear);
            },
            [&](Bitmap& d) {
                // Turned by 0.4 radians, the samples cross the source diagonally instead of along
                // its rows.
                rotatedBlit(d, source, 0, 0, 40, 40, r.x, r.y, r.w, r.h, 0.4f, true, 1.0f,
                            blendCopy | blitFilterBilinear, 1.0f, -2.0f);
            },
            [&](Bitmap& d) {
                // Small per-row changes to the steps make the sampling drift from row to row.
                deltaBlit(d, source, 0, 0, 40, 40, r.x, r.y, r.w, r.h, 0.3, 0.05, -0.02, 0.3, 0.001, 0.0, true, 1.0f,
                          blendCopy | blitFilterBilinear);
            },
        };
        for (std::size_t k = 0; k < std::size(blits); ++k) {
            MemBitmap dest(40, 40);
            clear(dest, background);
            blits[k](dest);
            int others = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    others += getPixel(dest, x, y) != inside && getPixel(dest, x, y) != background ? 1 : 0;
            EXPECT_EQ(others, 0) << "blit " << k << " of " << r.x << ", " << r.y << ", " << r.w << ", " << r.h;
        }
    }
    MemBitmap source(16, 16);
    // An infinite right edge gives an empty area instead of a range with no end.
    const PixelArea none = sourceReadArea(source, 0.0, 0.0, std::numeric_limits<double>::infinity(), 4.0);
    EXPECT_TRUE(none.empty());
}

TEST(Blit, DeltaStepsAndTheirChangePerRow)
{
    const Picture source(8, 8);
    MemBitmap dest(4, 4);
    clear(dest, background);
    // Every second source column; each row starts one column further right.
    deltaBlit(dest, source, 0, 0, 4, 4, 0, 0, 8, 8, 2, 0, 1, 1, 0, 0, true, 1.0f, blendCopy);
    // Row 0 reads every second column, first 1 and then 3. Row 2 starts two columns further right,
    // so its pixel 1 reads column 5.
    EXPECT_EQ(getPixel(dest, 0, 0), getPixel(source, 1, 0));
    EXPECT_EQ(getPixel(dest, 1, 0), getPixel(source, 3, 0));
    EXPECT_EQ(getPixel(dest, 1, 2), getPixel(source, 5, 2));
    // With the clip on, samples beyond the source rectangle are left alone.
    clear(dest, background);
    // The source rectangle is now 4 wide, so destination pixel 2, which would read column 5, falls
    // outside it.
    deltaBlit(dest, source, 0, 0, 4, 4, 0, 0, 4, 4, 2, 0, 0, 1, 0, 0, true, 1.0f, blendCopy);
    EXPECT_EQ(getPixel(dest, 1, 0), getPixel(source, 3, 0));
    EXPECT_EQ(getPixel(dest, 2, 0), background);
    // The destination is not cleared here: pixel 2 still holds background from the clipped draw,
    // and this draw must overwrite it.
    deltaBlit(dest, source, 0, 0, 4, 4, 0, 0, 4, 4, 2, 0, 0, 1, 0, 0, false, 1.0f, blendCopy);
    EXPECT_EQ(getPixel(dest, 2, 0), getPixel(source, 5, 0)) << "without the clip the whole source counts";
}

TEST(Blit, TransformGridOfOneColumnStretchesIt)
{
    const Picture source(4, 4);
    MemBitmap dest(4, 4);
    const double column[] = {2.5, 0.0, 2.5, 4.0};
    // One column and two rows of grid points, both at source x 2.5, from y 0 to y 4, so every
    // destination column samples source column 2 while the rows follow the source's rows.
    transformBlit(dest, source, 0, 0, 4, 4, column, 1, 2, 1.0f, blendCopy);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(getPixel(dest, x, y), getPixel(source, 2, y)) << x << "," << y;
}

} // namespace
