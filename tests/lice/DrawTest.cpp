/*
 * Checks the drawing primitives on small bitmaps: which pixels each shape covers, and how shapes
 * clip at the bitmap's edges and at extreme int coordinates. It also checks the exact values that
 * antialiasing, gradients, multiply-add and blur produce. Coverage is compared as text built by
 * picture, one line per row, so a failing test prints the shape.
 */
#include "lice/Blit.h"
#include "lice/Draw.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace lice;

constexpr Pixel black = makePixel(0, 0, 0);
constexpr Pixel white = makePixel(255, 255, 255);

// The bitmap as text, '#' for pixels that differ from the background, '.' for the others.
std::string picture(const Bitmap& bitmap, Pixel background = black)
{
    // Any value other than the background counts as '#', so partial antialiased coverage shows as
    // drawn.
    std::string text;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x)
            text += getPixel(bitmap, x, y) == background ? '.' : '#';
        text += '\n';
    }
    return text;
}

TEST(Draw, GetPixelOutsideIsZero)
{
    MemBitmap bitmap(3, 3);
    clear(bitmap, white);
    // The last pair reads at int's most negative x and largest y, which must still return 0.
    for (const auto& [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{3, 0}, std::pair{0, 3},
                               std::pair{-2147483647 - 1, 2147483647}})
        EXPECT_EQ(getPixel(bitmap, x, y), 0u);
    EXPECT_EQ(getPixel(bitmap, 2, 2), white);
}

TEST(Draw, FilledRectangleCoversExactlyItsPixels)
{
    MemBitmap bitmap(6, 5);
    clear(bitmap, black);
    // Width and height count pixels: x 1 to 3 and y 1 to 2.
    fillRect(bitmap, 1, 1, 3, 2, white, 1.0f, blendCopy);
    EXPECT_EQ(picture(bitmap), "......\n"
                               ".###..\n"
                               ".###..\n"
                               "......\n"
                               "......\n");
    clear(bitmap, black);
    fillRect(bitmap, 4, 3, 100, 100, white, 1.0f, blendCopy);
    // From -100 with width 101 the rectangle ends at x 1, so only pixel (0, 0) lies inside the
    // bitmap.
    fillRect(bitmap, -100, -100, 101, 101, white, 1.0f, blendCopy);
    EXPECT_EQ(picture(bitmap), "#.....\n"
                               "......\n"
                               "......\n"
                               "....##\n"
                               "....##\n");
    clear(bitmap, black);
    fillRect(bitmap, 2, 2, 0, 3, white, 1.0f, blendCopy);
    fillRect(bitmap, 2, 2, -3, 3, white, 1.0f, blendCopy);
    // Zero and negative sizes draw nothing, and so does a rectangle at x 2147483647, whose right
    // edge lies beyond int's range.
    fillRect(bitmap, 2147483647, 0, 2147483647, 3, white, 1.0f, blendCopy);
    EXPECT_EQ(picture(bitmap), "......\n......\n......\n......\n......\n");
}

TEST(Draw, RectangleOutlineCoversWidthPlusOne)
{
    MemBitmap bitmap(7, 5);
    clear(bitmap, black);
    // Unlike fillRect, the outline spans width + 1 and height + 1 pixels: x 1 to 5 and y 1 to 3.
    drawRect(bitmap, 1, 1, 4, 2, white, 1.0f, blendCopy);
    EXPECT_EQ(picture(bitmap), ".......\n"
                               ".#####.\n"
                               ".#...#.\n"
                               ".#####.\n"
                               ".......\n");
    // Half alpha: every pixel blended once, the corners included.
    clear(bitmap, black);
    drawRect(bitmap, 1, 1, 4, 2, white, 0.5f, blendCopy);
    // White at 0.5 over black gives 127.5, kept as 127. A corner drawn by both a horizontal and a
    // vertical side would reach about 191.
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{5, 1}, std::pair{1, 3}, std::pair{5, 3}, std::pair{3, 1}})
        EXPECT_EQ(getPixel(bitmap, x, y), makePixel(127, 127, 127)) << x << "," << y;
}

TEST(Draw, ClipLineKeepsWhatIsInside)
{
    struct Case {
        int x1, y1, x2, y2;
        bool visible;
        int cx1, cy1, cx2, cy2;
    };
    // The clip rectangle is 10 by 10 from (0, 0), so clipped ends stop at 9. A line across the
    // whole int range clips to 0 to 9, while lines with nothing inside, one at x 10 included,
    // return false and keep their ends.
    const Case cases[] = {
        {2, 2, 5, 5, true, 2, 2, 5, 5},
        {-10, 5, 20, 5, true, 0, 5, 9, 5},
        {5, -10, 5, 20, true, 5, 0, 5, 9},
        {-5, -5, 15, 15, true, 0, 0, 9, 9},
        {-100, -100, -50, -50, false, -100, -100, -50, -50},
        {10, 0, 10, 9, false, 10, 0, 10, 9},
        {-2147483647 - 1, 3, 2147483647, 3, true, 0, 3, 9, 3},
    };
    for (const Case& c : cases) {
        int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        EXPECT_EQ(clipLine(x1, y1, x2, y2, 0, 0, 10, 10), c.visible);
        EXPECT_EQ(x1, c.cx1);
        EXPECT_EQ(y1, c.cy1);
        EXPECT_EQ(x2, c.cx2);
        EXPECT_EQ(y2, c.cy2);
    }
}

TEST(Draw, OnePixelLinesIncludeBothEnds)
{
    for (const bool antialias : {false, true}) {
        MemBitmap bitmap(6, 4);
        clear(bitmap, black);
        // With integer ends, antialiasing must give the same pixels as without: a horizontal line
        // of four, one point from equal ends, and a diagonal whose middle pixel (4, 1) is also the
        // horizontal line's end.
        line(bitmap, 1, 1, 4, 1, white, 1.0f, blendCopy, antialias);
        line(bitmap, 0, 3, 0, 3, white, 1.0f, blendCopy, antialias);
        line(bitmap, 5, 0, 3, 2, white, 1.0f, blendCopy, antialias);
        EXPECT_EQ(picture(bitmap), ".....#\n"
                                   ".####.\n"
                                   "...#..\n"
                                   "#.....\n")
            << "antialias " << antialias;
    }
}

TEST(Draw, AntialiasedLineSharesCoverage)
{
    MemBitmap bitmap(5, 3);
    clear(bitmap, black);
    line(bitmap, 0, 0, 4, 2, white, 1.0f, blendCopy, true);
    // Along x: y = 0, 0.5, 1, 1.5, 2; the half steps split between two rows.
    EXPECT_EQ(getPixel(bitmap, 0, 0), white);
    // The half steps at x 1 and x 3 give each of the two rows half the colour, 255 / 2 ≈ 128,
    // within one either way.
    EXPECT_NEAR(redOf(getPixel(bitmap, 1, 0)), 128, 1);
    EXPECT_NEAR(redOf(getPixel(bitmap, 1, 1)), 128, 1);
    EXPECT_EQ(getPixel(bitmap, 2, 1), white);
    EXPECT_EQ(getPixel(bitmap, 4, 2), white);
}

TEST(Draw, TriangleCoversPixelCentresOnAndInsideItsEdges)
{
    MemBitmap bitmap(6, 5);
    clear(bitmap, black);
    // Pixels with x + y = 4, on the slanted edge, are drawn, so row 0 has five pixels and row 4
    // has one.
    fillTriangle(bitmap, 0, 0, 4, 0, 0, 4, white, 1.0f, blendCopy);
    EXPECT_EQ(picture(bitmap), "#####.\n"
                               "####..\n"
                               "###...\n"
                               "##....\n"
                               "#.....\n");
    clear(bitmap, black);
    const int xs[] = {1, 4, 4, 1};
    const int ys[] = {1, 1, 3, 3};
    // The polygon's corners are pixels too: x 1 to 4 and y 1 to 3 are all covered, right and
    // bottom edges included, where fillRect would stop one short.
    fillConvexPolygon(bitmap, xs, ys, 4, white, 1.0f, blendCopy);
    EXPECT_EQ(picture(bitmap), "......\n"
                               ".####.\n"
                               ".####.\n"
                               ".####.\n"
                               "......\n");
}

TEST(Draw, FilledCirclesAreSymmetric)
{
    for (const bool antialias : {false, true}) {
        MemBitmap bitmap(21, 21);
        clear(bitmap, black);
        // Centred on pixel 10 of 21, the disc must match itself mirrored left to right and across
        // the diagonal. (10, 4) lies 6 from the centre, inside radius 7, while (10, 1) lies 9
        // away, outside.
        fillCircle(bitmap, 10.0f, 10.0f, 7.0f, white, 1.0f, blendCopy, antialias);
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 21; ++x) {
                ASSERT_EQ(getPixel(bitmap, x, y), getPixel(bitmap, 20 - x, y)) << x << "," << y;
                ASSERT_EQ(getPixel(bitmap, x, y), getPixel(bitmap, y, x)) << x << "," << y;
            }
        EXPECT_EQ(getPixel(bitmap, 10, 10), white);
        EXPECT_EQ(getPixel(bitmap, 10, 4), white);
        EXPECT_EQ(getPixel(bitmap, 10, 1), black);
    }
}

TEST(Draw, GradientStartsAtItsColourAndStepsPerPixel)
{
    MemBitmap bitmap(4, 3);
    clear(bitmap, black);
    // After the rectangle come the start colour, its change per x and its change per y, each 0 to
    // 1. Red starts at 0.2 (51) and gains 0.2 per column, reaching 0.8 (204) at x 3. Green loses
    // 0.5 per row, reaching 0 at y 2, while blue gains 0.25 per row to 0.5, written as 128.
    gradientRect(bitmap, 0, 0, 4, 3, 0.2f, 1.0f, 0.0f, 1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.25f, 0.0f,
                 blendCopy);
    EXPECT_EQ(getPixel(bitmap, 0, 0), makePixel(51, 255, 0));
    EXPECT_EQ(getPixel(bitmap, 3, 0), makePixel(204, 255, 0));
    EXPECT_EQ(getPixel(bitmap, 0, 2), makePixel(51, 0, 128));
    // The colour's alpha blends its pixel and is written.
    clear(bitmap, black);
    // Half-alpha white over black gives 127.5 per colour channel, written as 128 here.
    gradientRect(bitmap, 0, 0, 1, 1, 1.0f, 1.0f, 1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, blendCopy);
    EXPECT_EQ(getPixel(bitmap, 0, 0), makePixel(128, 128, 128, 191));
}

TEST(Draw, MultiplyAddIsPerChannelArithmetic)
{
    MemBitmap bitmap(3, 1);
    clear(bitmap, makePixel(100, 200, 50, 255));
    // Each channel becomes channel * factor + offset, clamped to 0 to 255: red 100 * 0.5 + 10 =
    // 60, green 200 * 2 = 400 becomes 255, and blue 50 - 60 becomes 0. The rectangle is clipped to
    // the 3 by 1 bitmap, so pixel 2 changes too, and the next call starts from (60, 255, 0, 255).
    mulAddRect(bitmap, 1, 0, 5, 5, 0.5f, 2.0f, 1.0f, 1.0f, 10.0f, 0.0f, -60.0f, 0.0f);
    EXPECT_EQ(getPixel(bitmap, 0, 0), makePixel(100, 200, 50, 255)) << "outside the rectangle";
    EXPECT_EQ(getPixel(bitmap, 1, 0), makePixel(60, 255, 0, 255));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN factor or offset gives 0 for its channel, so red and alpha become 0 while green keeps
    // 255.
    mulAddRect(bitmap, 2, 0, 1, 1, nan, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, nan);
    EXPECT_EQ(getPixel(bitmap, 2, 0), makePixel(0, 255, 0, 0)) << "NaN gives 0";
}

TEST(Draw, BlurKeepsFlatAreasAndWorksInPlace)
{
    MemBitmap flat(6, 6);
    clear(flat, makePixel(90, 40, 200));
    // Source and destination are the same bitmap; a flat colour must come out unchanged, borders
    // included.
    blur(flat, flat, 0, 0, 0, 0, 6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(getPixel(flat, x, y), makePixel(90, 40, 200));

    MemBitmap spot(5, 5);
    clear(spot, black);
    putPixel(spot, 2, 2, makePixel(160, 160, 160), 1.0f, blendCopy);
    MemBitmap copy(5, 5);
    blit(copy, spot, 0, 0, 0, 0, 5, 5, 1.0f, blendCopy);
    MemBitmap blurredCopy(5, 5);
    // Blurring a separate copy gives the reference for the in-place blur, which must not read
    // pixels it has already written.
    blur(blurredCopy, copy, 0, 0, 0, 0, 5, 5);
    blur(spot, spot, 0, 0, 0, 0, 5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(getPixel(spot, x, y), getPixel(blurredCopy, x, y));
    // The single 160 spreads as 40 at the centre, 20 at a side neighbour and 10 at a corner: a
    // quarter, an eighth and a sixteenth of it.
    EXPECT_EQ(redOf(getPixel(spot, 2, 2)), 40);
    EXPECT_EQ(redOf(getPixel(spot, 1, 2)), 20);
    EXPECT_EQ(redOf(getPixel(spot, 1, 1)), 10);
}

} // namespace
