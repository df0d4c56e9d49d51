// Each primitive, blend mode and blit drawn once into a small picture and compared with its reference PNG in
// tests/lice/goldens/ (written by our own code and looked at when made).

#include "lice/Blit.h"
#include "lice/BuiltinFont.h"
#include "lice/Draw.h"
#include "lice/Font.h"

#include "tests/support/GoldenImage.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace lice;

// Every case is drawn over a bitmap cleared to this colour.
constexpr Pixel background = makePixel(24, 24, 32);
constexpr Pixel orange = makePixel(255, 160, 40);
constexpr Pixel sky = makePixel(60, 160, 255);

// A picture with colour, alpha and detail for blits to read: diagonal stripes over a gradient, and an alpha
// that falls off to the right.
const Bitmap& testPattern()
{
    // Static, so the pattern is built once and shared by every blit case; the lambda that
    // initialises the static bool runs the fill only on the first call.
    static MemBitmap pattern(16, 12);
    static const bool filled = [] {
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x)
                pattern.row(y)[x] = ((x + y) / 3) % 2 == 0 ? makePixel(x * 16, y * 20, 255 - x * 16, 255 - x * 12)
                                                           : makePixel(250, 250, 250, 255 - x * 12);
        return true;
    }();
    (void)filled;
    return pattern;
}

// One reference picture: the stem of its PNG name, the bitmap size, and the drawing applied over
// the cleared background.
struct GoldenCase {
    const char* name;
    int width;
    int height;
    std::function<void(Bitmap&)> draw;
};

const GoldenCase cases[] = {
    {"lines", 48, 32,
     [](Bitmap& b) {
         for (int i = 0; i < 6; ++i)
             line(b, 2, 2 + i * 5, 45, 4 + i * 3, orange, 1.0f, blendCopy, i % 2 == 1);
         line(b, 24, 0, 10, 31, sky, 1.0f, blendCopy, true);
         // Both endpoints lie far outside the 48 × 32 bitmap, so only the clipped middle of the
         // line is drawn.
         line(b, -20, 40, 60, -10, makePixel(255, 255, 255), 0.5f, blendCopy, false);
     }},
    {"rectangles", 40, 32,
     [](Bitmap& b) {
         fillRect(b, 3, 3, 20, 12, orange, 1.0f, blendCopy);
         fillRect(b, 12, 8, 20, 16, sky, 0.5f, blendCopy);
         drawRect(b, 1, 1, 37, 29, makePixel(255, 255, 255), 1.0f, blendCopy);
         drawRect(b, 26, 4, 8, 5, orange, 0.6f, blendAdd);
     }},
    {"circles", 64, 40,
     [](Bitmap& b) {
         circle(b, 12.0f, 12.0f, 9.0f, orange, 1.0f, blendCopy, false);
         circle(b, 34.0f, 12.0f, 9.5f, orange, 1.0f, blendCopy, true);
         fillCircle(b, 12.0f, 30.0f, 7.0f, sky, 1.0f, blendCopy, false);
         fillCircle(b, 34.5f, 29.5f, 7.3f, sky, 1.0f, blendCopy, true);
         fillCircle(b, 55.0f, 20.0f, 12.0f, orange, 0.5f, blendCopy, true);
         // A circle of radius 0, drawn over the filled one so its result shows in the picture.
         circle(b, 55.0f, 20.0f, 0.0f, sky, 1.0f, blendCopy, true);
     }},
    {"arcs_roundrects", 64, 40,
     [](Bitmap& b) {
         const float pi = 3.14159265f;
         arc(b, 12.0f, 12.0f, 9.0f, 0.0f, pi / 2, orange, 1.0f, blendCopy, true);
         arc(b, 12.0f, 12.0f, 6.0f, pi, 2 * pi, sky, 1.0f, blendCopy, false);
         arc(b, 34.0f, 12.0f, 9.0f, -pi / 4, pi / 4, orange, 1.0f, blendCopy, true);
         roundRect(b, 2.0f, 24.0f, 28.0f, 14.0f, 5, sky, 1.0f, blendCopy, true);
         roundRect(b, 34.0f, 24.0f, 26.0f, 14.0f, 4, orange, 1.0f, blendCopy, false);
         // A corner radius of 20 on a 12 × 18 box, larger than either side.
         roundRect(b, 48.0f, 2.0f, 12.0f, 18.0f, 20, makePixel(255, 255, 255), 1.0f, blendCopy, true);
     }},
    {"triangles_polygons", 64, 40,
     [](Bitmap& b) {
         fillTriangle(b, 2, 2, 28, 8, 10, 36, orange, 1.0f, blendCopy);
         fillTriangle(b, 20, 30, 30, 4, 34, 36, sky, 0.5f, blendCopy);
         const int xs[] = {40, 52, 62, 58, 44};
         const int ys[] = {4, 2, 14, 34, 30};
         fillConvexPolygon(b, xs, ys, 5, makePixel(120, 220, 120), 1.0f, blendCopy);
     }},
    {"gradient_muladd_blur", 64, 32,
     [](Bitmap& b) {
         // Values divided by 28 spread the change across the 28-pixel square.
         gradientRect(b, 2, 2, 28, 28, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f / 28, 1.0f / 28, 0.0f, 0.0f, 0.0f, 0.0f,
                      1.0f / 28, -0.5f / 28, blendCopy);
         fillRect(b, 34, 2, 28, 28, orange, 1.0f, blendCopy);
         mulAddRect(b, 34, 2, 14, 14, 0.5f, 1.0f, 2.0f, 1.0f, 0.0f, 40.0f, 0.0f, 0.0f);
         for (int i = 0; i < 5; ++i)
             fillRect(b, 36 + i * 5, 18, 2, 10, makePixel(255, 255, 255), 1.0f, blendCopy);
         // Blurs in place, with the same bitmap as source and destination, over the white bars so
         // the smoothing is visible.
         blur(b, b, 48, 16, 48, 16, 14, 14);
     }},
    {"blend_modes", 72, 24,
     [](Bitmap& b) {
         // Six columns, one per mode: a colour ramp below a bar drawn with the mode.
         for (int mode = 0; mode <= 5; ++mode) {
             gradientRect(b, mode * 12, 0, 12, 24, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f / 24,
                          0.0f, -1.0f / 24, 0.0f, blendCopy);
             // Mode 0 to 5, one 12-pixel column each; the blendHsvAdjust column is drawn with a
             // different colour from orange.
             fillRect(b, mode * 12 + 2, 2, 8, 20, mode == blendHsvAdjust ? makePixel(64, 160, 128) : orange, 0.8f,
                      mode);
         }
     }},
    {"builtin_font", 128, 48,
     [](Bitmap& b) {
         // Printable ASCII 32..127 in a 16 × 6 grid of 8-pixel cells, which fills the 128 × 48
         // bitmap.
         for (int c = 32; c < 128; ++c)
             drawChar(b, ((c - 32) % 16) * 8, ((c - 32) / 16) * 8, static_cast<unsigned char>(c),
                      makePixel(255, 255, 255), 1.0f, blendCopy);
     }},
    {"cached_font_fallback", 96, 48,
     [](Bitmap& b) {
         struct Line {
             int height;
             int weight;
             bool italic;
             int flags;
             const char* text;
         };
         const Line lines[] = {{12, 400, false, 0, "Velk 12"}, {16, 700, false, fontShadow, "Bold"},
                               {12, 400, true, fontOutline, "Slant"}};
         int top = 1;
         for (const Line& l : lines) {
             FontRequest request;
             request.height = l.height;
             request.weight = l.weight;
             request.italic = l.italic;
             CachedFont font;
             font.setFont(createNativeFont(request), l.flags);
             font.setTextColor(orange);
             font.setEffectColor(sky);
             TextRect r{2, top, 80, 48};
             // drawText returns the line height, stacking the lines at tops 1, 13 and 29.
             top += font.drawText(b, l.text, -1, r, textSingleLine);
         }
         CachedFont up;
         FontRequest request;
         request.height = 10;
         up.setFont(createNativeFont(request), fontVertical | fontBottomUp);
         up.setTextColor(makePixel(255, 255, 255));
         // A 12-pixel strip at the right edge; the bottom-up vertical text is aligned to its
         // bottom.
         TextRect r{84, 2, 96, 48};
         up.drawText(b, "up", -1, r, textSingleLine | textBottom);
     }},
    {"blits", 96, 40,
     [](Bitmap& b) {
         const Bitmap& p = testPattern();
         blit(b, p, 2, 2, 0, 0, 16, 12, 1.0f, blendCopy);
         // The same blit with source alpha, so the pattern's falling alpha shows against the copy
         // above it.
         blit(b, p, 2, 18, 0, 0, 16, 12, 1.0f, blendCopy | blitUseSourceAlpha);
         scaledBlit(b, p, 22, 2, 32, 24, 0.0f, 0.0f, 16.0f, 12.0f, 1.0f, blendCopy);
         // The 16 × 12 pattern doubled to 32 × 24, once without and once with bilinear filtering.
         scaledBlit(b, p, 58, 2, 32, 24, 0.0f, 0.0f, 16.0f, 12.0f, 1.0f, blendCopy | blitFilterBilinear);
         // A negative source width starting at x = 16 reads the pattern mirrored left to right.
         scaledBlit(b, p, 22, 28, 16, 10, 16.0f, 0.0f, -16.0f, 12.0f, 0.7f, blendAdd);
         // A fractional source origin and size, so bilinear filtering samples between pixels.
         scaledBlit(b, p, 42, 28, 8, 6, 2.5f, 1.5f, 12.0f, 9.0f, 1.0f, blendCopy | blitFilterBilinear);
     }},
    {"rotated_delta_transform", 96, 40,
     [](Bitmap& b) {
         const Bitmap& p = testPattern();
         rotatedBlit(b, p, 2, 2, 32, 24, 0.0f, 0.0f, 16.0f, 12.0f, 0.5f, true, 1.0f, blendCopy | blitFilterBilinear,
                     0.0f, 0.0f);
         rotatedBlit(b, p, 36, 2, 24, 24, 0.0f, 0.0f, 16.0f, 12.0f, -0.8f, false, 1.0f, blendCopy, 3.0f, 0.0f);
         deltaBlit(b, p, 62, 2, 32, 24, 0.0f, 0.0f, 16.0f, 12.0f, 0.5, 0.1, -0.1, 0.5, 0.01, 0.0, true, 1.0f,
                   blendCopy | blitFilterBilinear);
         // Four coordinate pairs for a 2 × 2 grid; the wave has six pairs for 3 × 2.
         const double grid[] = {0, 0, 16, 2, 2, 12, 14, 10};
         transformBlit(b, p, 2, 28, 40, 12, grid, 2, 2, 1.0f, blendCopy | blitFilterBilinear);
         const double wave[] = {0, 0, 8, 4, 16, 0, 0, 12, 8, 8, 16, 12};
         transformBlit(b, p, 50, 28, 40, 12, wave, 3, 2, 1.0f, blendCopy);
     }},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesReference)
{
    const GoldenCase& c = GetParam();
    // Each case gets a fresh bitmap, so no result depends on the order the cases run.
    MemBitmap bitmap(c.width, c.height);
    clear(bitmap, background);
    c.draw(bitmap);
    EXPECT_TRUE(velk::testing::matchesGolden(bitmap, std::string("tests/lice/goldens/") + c.name + ".png"));
}

// Test names come from each case's name, so a failure names the picture that differs.
INSTANTIATE_TEST_SUITE_P(Lice, Golden, ::testing::ValuesIn(cases),
                         [](const auto& info) { return velk::testing::testNameFrom(info.param.name); });

} // namespace
