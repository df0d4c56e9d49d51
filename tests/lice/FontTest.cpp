// The cached font over the built-in fallback renderer (what a build without JUCE draws with).

#include "lice/Draw.h"
#include "lice/Font.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace lice;

// Sets only the face and the height; createNativeFont can return null, which the fallback test
// checks for heights 0 and 2000.
std::unique_ptr<NativeFont> fallbackFont(int height)
{
    FontRequest request;
    request.face = "Arial";
    request.height = height;
    return createNativeFont(request);
}

// The box around every pixel that differs from 0, or an empty box.
TextRect inkBox(const Bitmap& bitmap)
{
    // Starts inverted (left and top at INT_MAX, right and bottom at INT_MIN), so the first inked
    // pixel sets all four edges; if no pixel differs from 0 the box stays inverted, and left >=
    // right marks it empty.
    TextRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (getPixel(bitmap, x, y) != 0) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                // Right and bottom are exclusive, hence the + 1: a single inked pixel at (4,5)
                // gives the box {4, 5, 5, 6}.
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

TEST(Font, Utf8DecodingTakesBadBytesAsLatin1)
{
    struct Case {
        std::string text;
        std::vector<char32_t> codePoints;
    };
    // Complete sequences give one code point each; a truncated sequence or a byte that cannot
    // start one yields each raw byte as its own code point, and the byte after it is still decoded
    // normally.
    const Case cases[] = {
        {"Ab", {'A', 'b'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xC3", {0xC3}},
        {"\xE2\x82", {0xE2, 0x82}},
        {"\xFFx", {0xFF, 'x'}},
        {"\xC3(", {0xC3, '('}},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> decoded;
        // There is no increment in the loop header: nextCodePoint moves i past the bytes it
        // consumed, and the loop relies on it advancing at least one byte per call.
        for (int i = 0; i < int(c.text.size());)
            decoded.push_back(nextCodePoint(c.text.data(), int(c.text.size()), i));
        EXPECT_EQ(decoded, c.codePoints) << c.text;
    }
}

TEST(Font, FallbackRendersWithoutANativeFontSystem)
{
    const auto font = fallbackFont(16);
    ASSERT_TRUE(font);
    // The fallback honours the requested height exactly and splits it between ascent and descent.
    EXPECT_EQ(font->metrics().height, 16);
    EXPECT_EQ(font->metrics().ascent + font->metrics().descent, 16);
    EXPECT_FALSE(font->metrics().actualFace.empty());
    EXPECT_FALSE(fallbackFont(0));
    EXPECT_FALSE(fallbackFont(2000));
}

TEST(Font, MeasuresLinesAndDirections)
{
    CachedFont font;
    font.setFont(fallbackFont(16), fontOwnsNative);
    MemBitmap bitmap(1, 1);
    TextRect one{5, 7, 5, 7};
    // With textCalcRect nothing is drawn: left and top stay, right and bottom grow to the text's
    // extent, and the line height is returned, so {5,7,5,7} becomes {5, 7, 5 + advance, 23}.
    EXPECT_EQ(font.drawText(bitmap, "x", 1, one, textCalcRect | textSingleLine), 16);
    const int advance = one.right - one.left;
    EXPECT_GT(advance, 0);
    EXPECT_EQ(one.bottom, 7 + 16);

    TextRect three{0, 0, 0, 0};
    font.drawText(bitmap, "xxx", 3, three, textCalcRect | textSingleLine);
    // Three of the same glyph measure three times one, so glyph advances simply add up.
    EXPECT_EQ(three.right, 3 * advance);

    TextRect lines{0, 0, 0, 0};
    // Without textSingleLine the line feed makes two lines, 2 × 16 high, as wide as the longer
    // line "xx".
    EXPECT_EQ(font.drawText(bitmap, "xx\nx", -1, lines, textCalcRect), 32) << "line feeds start lines";
    EXPECT_EQ(lines.right, 2 * advance);
    TextRect single{0, 0, 0, 0};
    EXPECT_EQ(font.drawText(bitmap, "xx\nx", -1, single, textCalcRect | textSingleLine), 16);
    EXPECT_EQ(single.right, 3 * advance) << "a line feed in a single line takes no room";

    // Vertical text swaps the axes: the width becomes the line height and the height becomes the
    // run of advances.
    font.setFont(fallbackFont(16), fontVertical);
    TextRect vertical{0, 0, 0, 0};
    font.drawText(bitmap, "xxx", 3, vertical, textCalcRect | textSingleLine);
    EXPECT_EQ(vertical.right, 16);
    EXPECT_EQ(vertical.bottom, 3 * advance);

    // A CachedFont with no font measures nothing: it returns 0 and collapses the rectangle to its
    // top-left corner.
    CachedFont none;
    TextRect empty{3, 4, 50, 50};
    EXPECT_EQ(none.drawText(bitmap, "x", 1, empty, textCalcRect), 0);
    EXPECT_EQ(empty.right, 3);
    EXPECT_EQ(empty.bottom, 4);
}

TEST(Font, AlignsAndClipsInsideTheRectangle)
{
    CachedFont font;
    font.setFont(fallbackFont(16), fontOwnsNative);
    font.setTextColor(makePixel(255, 255, 255));
    MemBitmap bitmap(100, 60);
    TextRect size{0, 0, 0, 0};
    // Measures "WW" once; size.right is its width, used for every alignment below.
    font.drawText(bitmap, "WW", 2, size, textCalcRect | textSingleLine);

    struct Case {
        const char* name;
        int flags;
        int expectedLeft;  // of the text box
        int expectedTop;
    };
    // The area is 80 × 40; for example the centre case expects left = 10 + (80 − width) / 2 and
    // the middle case top = 10 + (40 − 16) / 2 = 22.
    const TextRect area{10, 10, 90, 50};
    const Case cases[] = {
        {"left top", 0, 10, 10},
        {"right", textRight, 90 - size.right, 10},
        {"centre", textCenter, 10 + (80 - size.right) / 2, 10},
        {"bottom", textBottom, 10, 50 - 16},
        {"middle", textVCenter, 10, 10 + (40 - 16) / 2},
    };
    for (const Case& c : cases) {
        clear(bitmap, 0);
        TextRect r = area;
        font.drawText(bitmap, "WW", 2, r, c.flags | textSingleLine);
        const TextRect ink = inkBox(bitmap);
        // Ink must lie inside the expected text box; glyph bearings may leave up to 3 blank pixels
        // at its left, but no more, so a wrong alignment still fails.
        EXPECT_GE(ink.left, c.expectedLeft) << c.name;
        EXPECT_LE(ink.right, c.expectedLeft + size.right) << c.name;
        EXPECT_GE(ink.top, c.expectedTop) << c.name;
        EXPECT_LE(ink.bottom, c.expectedTop + 16) << c.name;
        EXPECT_LE(ink.left - c.expectedLeft, 3) << c.name;
    }

    // Clipped to the rectangle unless textNoClip.
    clear(bitmap, 0);
    // Only 10 × 8 pixels, far smaller than four 16-pixel W, so clipping must cut the text on the
    // right and bottom.
    TextRect small{10, 10, 20, 18};
    font.drawText(bitmap, "WWWW", 4, small, textSingleLine);
    const TextRect clipped = inkBox(bitmap);
    EXPECT_GE(clipped.left, 10);
    EXPECT_LE(clipped.right, 20);
    EXPECT_LE(clipped.bottom, 18);
    clear(bitmap, 0);
    font.drawText(bitmap, "WWWW", 4, small, textSingleLine | textNoClip);
    // The same call with textNoClip must spill past the rectangle's right edge.
    EXPECT_GT(inkBox(bitmap).right, 20);
}

TEST(Font, EffectsStayInsideTheClip)
{
    // Each effect alone and some combinations; every one must leave some ink, and none may reach
    // outside the 20..40 square even though outlines, shadows and blur spread past the glyphs.
    for (const int flags : {fontShadow, fontOutline, fontBlur, fontInvert, fontMonochrome, fontVertical,
                            fontVertical | fontBottomUp, fontShadow | fontOutline | fontBlur | fontInvert}) {
        CachedFont font;
        font.setFont(fallbackFont(12), flags);
        font.setTextColor(makePixel(255, 255, 255));
        MemBitmap bitmap(60, 60);
        clear(bitmap, 0);
        TextRect r{20, 20, 40, 40};
        // A length of −1 takes the whole string.
        font.drawText(bitmap, "Wg\xC3\xA9", -1, r, textSingleLine);
        const TextRect ink = inkBox(bitmap);
        EXPECT_LT(ink.left, ink.right) << "flags " << flags << " draw something";
        EXPECT_GE(ink.left, 20) << flags;
        EXPECT_GE(ink.top, 20) << flags;
        EXPECT_LE(ink.right, 40) << flags;
        EXPECT_LE(ink.bottom, 40) << flags;
    }
}

TEST(Font, ClippedTextIsTheUnclippedTextCutToTheRectangle)
{
    // Rectangles that start off the bitmap, run past its 64 × 48 edge, are one pixel wide, or
    // cover it exactly.
    const TextRect rects[] = {{5, 4, 50, 30}, {-7, -3, 23, 11}, {30, 20, 90, 70}, {12, 9, 13, 40}, {0, 0, 64, 48}};
    for (const int flags : {0, fontShadow | fontOutline, fontVertical, fontVertical | fontBottomUp, fontInvert}) {
        for (const TextRect& rect : rects) {
            for (const int align : {0, textCenter | textVCenter, textRight | textBottom}) {
                CachedFont font;
                font.setFont(fallbackFont(13), flags);
                font.setTextColor(makePixel(250, 200, 30));
                // A partial copy mixes text with the background, so any difference between the
                // clipped and unclipped blending paths shows in the result.
                font.setCombineMode(blendCopy, 0.7f);
                MemBitmap before(64, 48), clipped(64, 48), whole(64, 48);
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x)
                        before.row(y)[x] = clipped.row(y)[x] = whole.row(y)[x] = makePixel(x * 4, y * 5, 90);
                TextRect r1 = rect, r2 = rect;
                font.drawText(clipped, "Wig\xC3\xA9 y", -1, r1, textSingleLine | align);
                font.drawText(whole, "Wig\xC3\xA9 y", -1, r2, textSingleLine | align | textNoClip);
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                        // Inside the rectangle (right and bottom exclusive) the clipped draw must
                        // equal the unclipped one pixel for pixel; outside it must leave the
                        // starting picture untouched.
                        ASSERT_EQ(clipped.row(y)[x], (inside ? whole : before).row(y)[x])
                            << "flags " << flags << " align " << align << " rect " << rect.left << "," << rect.top
                            << " at " << x << "," << y;
                    }
            }
        }
    }
}

} // namespace
