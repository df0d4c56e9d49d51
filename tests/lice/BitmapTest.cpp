/*
 * Tests the lice bitmap types and the drawing calls that use them. MemBitmap pads each row to its
 * line alignment, resizes only to sizes within the limits, and can lay its rows bottom-up.
 * SysBitmap is always top-down here. SubBitmap is a window cut to its parent's bounds, and its
 * writes land in the parent's pixels. Every new size must start all zero, while keeping the same
 * size keeps the pixels.
 */
#include "lice/Bitmap.h"
#include "lice/Draw.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using namespace lice;

TEST(Bitmap, MemBitmapRowSpanFollowsLineAlignment)
{
    struct Case {
        int width;
        int align;
        int span;
    };
    // The row span is the width rounded up to a multiple of align; 0 and 1 leave it as is: 5 with
    // align 4 gives 8, and 9 with align 16 gives 16.
    for (const Case c : {Case{5, 0, 5}, Case{5, 1, 5}, Case{5, 4, 8}, Case{8, 4, 8}, Case{9, 16, 16}}) {
        MemBitmap bitmap(c.width, 3, c.align);
        EXPECT_EQ(bitmap.width(), c.width);
        EXPECT_EQ(bitmap.height(), 3);
        EXPECT_EQ(bitmap.rowSpan(), c.span) << "width " << c.width << " align " << c.align;
        EXPECT_NE(bitmap.bits(), nullptr);
    }
}

TEST(Bitmap, ResizeReportsChangeAndRefusesBadSizes)
{
    MemBitmap bitmap(10, 10);
    // Resizing to the current size reports no change; each refused size returns false and leaves
    // the bitmap at 20 × 5.
    EXPECT_FALSE(bitmap.resize(10, 10));
    EXPECT_TRUE(bitmap.resize(20, 5));
    EXPECT_EQ(bitmap.width(), 20);
    EXPECT_EQ(bitmap.height(), 5);
    for (const auto& size : {std::pair{-1, 5}, std::pair{5, -1}, std::pair{maxBitmapSize + 1, 1},
                             std::pair{1, maxBitmapSize + 1}, std::pair{1 << 30, 1 << 30}}) {
        EXPECT_FALSE(bitmap.resize(size.first, size.second));
        EXPECT_EQ(bitmap.width(), 20);
        EXPECT_EQ(bitmap.height(), 5);
    }
    // An empty size counts as a change and leaves no pixel buffer.
    EXPECT_TRUE(bitmap.resize(0, 0));
    EXPECT_EQ(bitmap.bits(), nullptr);
    // maxBitmapSize itself is accepted, so the limit is inclusive.
    EXPECT_TRUE(bitmap.resize(maxBitmapSize, 1));
}

// Memory a bitmap takes is never shown: every new size starts transparent black, even where a released
// picture of the same size lay a moment before; the same size keeps the pixels.
TEST(Bitmap, EveryNewSizeStartsWithAllPixelsZero)
{
    // Reads through row(y), so bottom-up order and row padding are handled the same way as in the
    // drawing code.
    const auto nonZero = [](const Bitmap& bitmap) {
        int count = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                count += bitmap.row(y)[x] != 0u ? 1 : 0;
        return count;
    };
    for (int round = 0; round < 3; ++round) {
        // A same-size bitmap is filled white and freed just before the new one is made, so reused
        // memory would show up as non-zero pixels.
        auto released = std::make_unique<SysBitmap>(32, 32);
        clear(*released, 0xFFFFFFFFu);
        released.reset();
        SysBitmap made(32, 32);
        EXPECT_EQ(nonZero(made), 0);

        // Round 1 makes the bitmap bottom-up, so both row orders are checked.
        MemBitmap resized(32, 32, 0, round == 1);
        clear(resized, 0xFFFFFFFFu);
        // The same size reports no change and keeps all 32 × 32 white pixels.
        EXPECT_FALSE(resized.resize(32, 32));
        EXPECT_EQ(nonZero(resized), 32 * 32);
        // Each size differs from the one before it, including the return to 32 × 32, so each
        // resize reports a change and must zero the pixels.
        for (const auto& [width, height] : {std::pair{8, 8}, std::pair{32, 32}, std::pair{40, 20}}) {
            clear(resized, 0xFFFFFFFFu);
            ASSERT_TRUE(resized.resize(width, height));
            EXPECT_EQ(nonZero(resized), 0) << width << " x " << height;
        }
    }
}

TEST(Bitmap, SysBitmapIsTopDown)
{
    SysBitmap bitmap(7, 3);
    EXPECT_FALSE(bitmap.isBottomUp());
    // Top-down: row y starts at bits + y × rowSpan.
    EXPECT_EQ(bitmap.row(0), bitmap.bits());
    EXPECT_EQ(bitmap.row(2), bitmap.bits() + 2 * bitmap.rowSpan());
}

TEST(Bitmap, BottomUpRowsRunBackwardsThroughMemory)
{
    MemBitmap bitmap(4, 3, 0, true);
    ASSERT_TRUE(bitmap.isBottomUp());
    // Bottom-up with a height of 3: the last row sits at bits, and row 0 sits two spans further
    // on.
    EXPECT_EQ(bitmap.row(2), bitmap.bits());
    EXPECT_EQ(bitmap.row(0), bitmap.bits() + 2 * bitmap.rowSpan());
    clear(bitmap, 0);
    putPixel(bitmap, 1, 0, 0xFF00FF00u, 1.0f, blendCopy);
    // Pixel (1, 0) is stored in the third row of memory.
    EXPECT_EQ(bitmap.bits()[2 * bitmap.rowSpan() + 1], 0xFF00FF00u);
    EXPECT_EQ(getPixel(bitmap, 1, 0), 0xFF00FF00u);
}

TEST(Bitmap, SubBitmapIsAWindowCutToItsParent)
{
    for (const bool bottomUp : {false, true}) {
        MemBitmap parent(10, 8, 0, bottomUp);
        clear(parent, 0);
        // The requested 10 × 10 window at (6, 5) is cut by the 10 × 8 parent to 4 × 3.
        SubBitmap sub(parent, 6, 5, 10, 10);
        EXPECT_EQ(sub.x(), 6);
        EXPECT_EQ(sub.y(), 5);
        EXPECT_EQ(sub.width(), 4);
        EXPECT_EQ(sub.height(), 3);
        putPixel(sub, 0, 0, 0xFFFFFFFFu, 1.0f, blendCopy);
        putPixel(sub, 3, 2, 0xFF0000FFu, 1.0f, blendCopy);
        EXPECT_EQ(getPixel(parent, 6, 5), 0xFFFFFFFFu);
        EXPECT_EQ(getPixel(parent, 9, 7), 0xFF0000FFu);
        // The fill is clipped to the window, so (5, 5) and (6, 4), just outside it, stay 0.
        fillRect(sub, -5, -5, 100, 100, 0xFF123456u, 1.0f, blendCopy);
        EXPECT_EQ(getPixel(parent, 5, 5), 0u) << "outside the window";
        EXPECT_EQ(getPixel(parent, 6, 4), 0u);
        EXPECT_EQ(getPixel(parent, 9, 7), 0xFF123456u);
    }
    MemBitmap parent(10, 8);
    // An origin past the right edge leaves an empty window; an origin of -3 with a size of 5 is
    // cut to 2.
    SubBitmap outside(parent, 12, 3, 5, 5);
    EXPECT_EQ(outside.width(), 0);
    EXPECT_EQ(outside.height(), 0);
    SubBitmap negative(parent, -3, -3, 5, 5);
    EXPECT_EQ(negative.width(), 2);
    EXPECT_EQ(negative.height(), 2);
}

} // namespace
