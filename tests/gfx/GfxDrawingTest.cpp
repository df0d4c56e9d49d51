// The drawing primitives of the gfx functions: what reaches the raster layer (conversions, defaults,
// pen movement, destinations, colour and mode), exact pixels where the arithmetic is plain, and
// golden pictures of every primitive in every blend mode.

#include "tests/gfx/GfxTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tools/jsfx/GfxRun.h"

#include "lice/Draw.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace jsfx::testing {
namespace {

// Runs one 64 x 48 frame of the code on a black background.
Frame draw(Instance& instance)
{
    // The 64 x 48 size keeps every coordinate used below inside the frame, apart from those
    // deliberately placed off it.
    return runFrame(instance, viewOf(64, 48));
}

// Clearing to 0 makes the background black, so litPixels sees only what the code itself drew.
InstancePtr drawing(const std::string& code)
{
    return gfxInstance("gfx_clear = 0; " + code);
}

// The pixels whose colour is not black, as (x, y) pairs in row order.
std::vector<std::pair<int, int>> litPixels(const Frame& frame)
{
    // Only the colour bytes are compared, so a pixel counts as lit whatever its alpha byte holds.
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (rgb(frame.at(x, y)) != 0)
                lit.emplace_back(x, y);
    return lit;
}

// ---- colour, mode and gfx_set -----------------------------------------------------------------------------

TEST(GfxSet, SetsColourAlphaModeAndOnlyWithSixArgumentsTheDestination)
{
    // The code goes in the second section and runs at prepare. With one argument, gfx_set sets r,
    // g and b to it, resets alpha and mode, and leaves gfx_dest at 7. Only the six-argument form
    // changes the destination, and the seventh argument sets gfx_a2.
    InstancePtr instance = gfxInstance("", "gfx_dest = 7; gfx_set(0.5);"
                                           "r = gfx_r; g = gfx_g; b = gfx_b; a = gfx_a; m = gfx_mode; d = gfx_dest;"
                                           "a2 = gfx_a2; gfx_set(1, 0, 0, 1, 0, 3); d6 = gfx_dest;"
                                           "gfx_set(0.1, 0.2, 0.3, 0.4, 5, -1, 0.7); a2_7 = gfx_a2; m7 = gfx_mode;");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    const std::pair<const char*, double> expected[] = {{"r", 0.5}, {"g", 0.5},  {"b", 0.5},    {"a", 1.0},
                                                       {"m", 0.0}, {"d", 7.0},  {"a2", 1.0},   {"d6", 3.0},
                                                       {"a2_7", 0.7}, {"m7", 5.0}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(variable(*instance, name), value) << name;
}

struct ColorCase {
    double value;
    int byte;
};

TEST(GfxColor, ComponentsAreTruncatedAndClamped)
{
    // Each component is scaled by 255 and truncated, then clamped to 0..255. For example 0.5 gives
    // 127.5 and becomes 127, 0.999 gives 254.7 and becomes 254, and NaN becomes 0.
    const ColorCase cases[] = {{1.5, 255}, {-0.2, 0}, {0.5, 127}, {0.999, 254}, {1.0, 255}, {NAN, 0}};
    for (const ColorCase& c : cases)
        EXPECT_EQ(GfxState::colorByte(c.value), c.byte) << c.value;

    InstancePtr instance = drawing("gfx_r = 1.5; gfx_g = 0.5; gfx_b = -0.2; gfx_a2 = 0.999; gfx_rect(0, 0, 1, 1);");
    ASSERT_TRUE(instance);
    // Read as alpha, red, green, blue: gfx_a2 0.999 gives FE, red 1.5 clamps to FF, green 0.5
    // gives 7F and blue -0.2 clamps to 00.
    EXPECT_EQ(draw(*instance).at(0, 0), 0xFEFF7F00u);
}

TEST(GfxMode, SelectsTheBlendModeAndTheBlitFlags)
{
    // In this table, bits 4 to 7 choose blends 1 to 5 when they hold 1 to 5, so 0x130 gives 3. Any
    // other value there falls back to the low bit, which picks add over copy: 0x60 gives 0, while
    // 0xF1, 1.9 and -1 each give 1.
    const std::pair<double, int> modes[] = {{0, 0},    {1, 1},    {2, 0},    {3, 1},    {1.9, 1}, {-1, 1},
                                            {0x10, 1}, {0x20, 2}, {0x30, 3}, {0x40, 4}, {0x50, 5}, {0x51, 5},
                                            {0x60, 0}, {0x61, 1}, {0xF1, 1}, {0x130, 3}};
    InstancePtr instance = gfxInstance("0;");
    ASSERT_TRUE(instance);
    GfxState& gfx = *instance->gfxState();
    for (const auto& [mode, blend] : modes) {
        *gfx.gfx_mode = mode;
        EXPECT_EQ(gfx.currentMode(), blend) << mode;
    }
    const int bilinear = lice::blitFilterBilinear, sourceAlpha = lice::blitUseSourceAlpha;
    // The blend number rides in the low bits of the flags. Mode bit 2 drops the source-alpha flag
    // and bit 4 drops the bilinear filter, so mode 6 leaves neither.
    const std::pair<double, int> blits[] = {
        {0, bilinear | sourceAlpha}, {1, 1 | bilinear | sourceAlpha}, {2, bilinear}, {4, sourceAlpha}, {6, 0},
        {0x30, 3 | bilinear | sourceAlpha}};
    for (const auto& [mode, flags] : blits) {
        *gfx.gfx_mode = mode;
        EXPECT_EQ(gfx.blitMode(false), flags) << mode;
        // The true form never carries source alpha, whatever the mode.
        EXPECT_EQ(gfx.blitMode(true), flags & ~sourceAlpha) << mode;
    }
}

TEST(GfxMode, AddAndMultiplyBlendWithWhatIsThere)
{
    // On a grey 127 background, the left half is added at 127 and the right half multiplied by
    // 127.
    InstancePtr instance = drawing("gfx_set(0.5); gfx_rect(0, 0, 8, 8);"
                                   "gfx_set(0.5, 0.5, 0.5, 1, 1); gfx_rect(0, 0, 4, 8);"
                                   "gfx_set(0.5, 0.5, 0.5, 1, 0x30); gfx_rect(4, 0, 4, 8);");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_EQ(rgb(frame.at(1, 1)), 0xFEFEFEu);  // 127 + 127
    EXPECT_EQ(rgb(frame.at(5, 1)), 0x3F3F3Fu);  // 127 * 127 / 255
}

// ---- lines, rectangles, pixels ----------------------------------------------------------------------------

TEST(GfxRect, OutlineCoversExactlyTheGivenSize)
{
    // A 5 x 3 outline at (10, 10) covers x 10..14 and y 10..12. The middle row keeps only its two
    // end pixels.
    InstancePtr instance = drawing("gfx_set(1); gfx_rect(10, 10, 5, 3, 0);");
    ASSERT_TRUE(instance);
    std::vector<std::pair<int, int>> expected;
    for (int y = 10; y <= 12; ++y)
        for (int x = 10; x <= 14; ++x)
            if (y != 11 || x == 10 || x == 14)
                expected.emplace_back(x, y);
    EXPECT_EQ(litPixels(draw(*instance)), expected);
}

TEST(GfxRect, FloorsItsArgumentsWhereThePixelFunctionsTruncate)
{
    // gfx_rect floors its arguments: -0.5 becomes -1, so only (0, 0) of the 2 x 1 rect is visible.
    // gfx_setpixel truncates instead, landing at (0, 2). Widths 0.5 and heights 0.99 floor to 0,
    // so those rects draw nothing.
    InstancePtr instance = drawing("gfx_set(1); gfx_rect(-0.5, 0.2, 2, 1);"
                                   "gfx_x = -0.5; gfx_y = 2.9; gfx_setpixel(1, 1, 1);"
                                   "gfx_rect(10, 10, 0.5, 3); gfx_rect(20, 20, 3, 0.99);");
    ASSERT_TRUE(instance);
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 2}};
    EXPECT_EQ(litPixels(draw(*instance)), expected);
}

TEST(GfxRect, FilledByDefaultAndAboveHalf)
{
    // A filled argument fills only above 0.5. At 0.5 the rect at x 20 becomes an outline, lit at
    // its edge (20, 1) but dark at its centre (21, 1).
    InstancePtr instance = drawing("gfx_set(1); gfx_rect(0, 0, 3, 3); gfx_rect(10, 0, 3, 3, 0.6);"
                                   "gfx_rect(20, 0, 3, 3, 0.5);");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_NE(rgb(frame.at(1, 1)), 0u);
    EXPECT_NE(rgb(frame.at(11, 1)), 0u);
    EXPECT_EQ(rgb(frame.at(21, 1)), 0u);
    EXPECT_NE(rgb(frame.at(20, 1)), 0u);
}

TEST(GfxRectto, DrawsNothingNarrowerThanHalfAPixelButMovesThePen)
{
    // The first rectto spans 0.4 pixels wide and draws nothing, yet it still returns the new x and
    // moves the pen to (10.4, 20). Only the second rect may appear among the lit pixels.
    InstancePtr instance = drawing("gfx_set(1); gfx_x = gfx_y = 10; r = gfx_rectto(10.4, 20); x = gfx_x; y = gfx_y;"
                                   "gfx_x = 30.7; gfx_y = 5; gfx_rectto(33.9, 2);");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_EQ(variable(*instance, "r"), 10.4);
    EXPECT_EQ(variable(*instance, "x"), 10.4);
    EXPECT_EQ(variable(*instance, "y"), 20.0);
    // From (trunc 30.7, trunc 2) of size (trunc 3.2, trunc 3): x 30..32, y 2..4.
    std::vector<std::pair<int, int>> expected;
    for (int y = 2; y <= 4; ++y)
        for (int x = 30; x <= 32; ++x)
            expected.emplace_back(x, y);
    EXPECT_EQ(litPixels(frame), expected);
}

TEST(GfxLineto, ALineOutsideDrawsNothingClearsNothingAndMovesThePen)
{
    // The first frame paints a white square. The second frame only draws a line that lies wholly
    // off-screen, and the checks show the square survives and the pen still moves to the line's
    // end.
    InstancePtr instance = gfxInstance("first ? (gfx_set(1); gfx_rect(0, 0, 4, 4)) :"
                                       "(gfx_x = gfx_y = -50; r = gfx_lineto(-100, -100); x = gfx_x; y = gfx_y);"
                                       "first = 0;",
                                       "first = 1;");
    ASSERT_TRUE(instance);
    *instance->gfxState()->gfx_clear = 0.0;
    instance->prepare(48000.0, 64, 2);
    draw(*instance);
    const Frame frame = draw(*instance);
    EXPECT_EQ(rgb(frame.at(1, 1)), 0xFFFFFFu);  // not cleared
    EXPECT_EQ(variable(*instance, "r"), -100.0);
    EXPECT_EQ(variable(*instance, "x"), -100.0);
    EXPECT_EQ(variable(*instance, "y"), -100.0);
}

TEST(GfxLineto, DrawsFromTheFlooredPointToThePenAndLineLeavesThePen)
{
    // lineto draws from the floored target (5, 1) back to the pen at (2, 1), lighting x 2..5.
    // gfx_line floors -0.5 to -1 and draws -1..2 on row 5, of which 0..2 are visible. gfx_line
    // leaves the pen where lineto left it.
    InstancePtr instance = drawing("gfx_set(1); gfx_x = 2; gfx_y = 1; gfx_lineto(5.7, 1.2, 0);"
                                   "gfx_line(-0.5, 5, 2, 5, 0); x = gfx_x; y = gfx_y;");
    ASSERT_TRUE(instance);
    const std::vector<std::pair<int, int>> expected = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {0, 5}, {1, 5}, {2, 5}};
    EXPECT_EQ(litPixels(draw(*instance)), expected);
    EXPECT_EQ(variable(*instance, "x"), 5.7);
    EXPECT_EQ(variable(*instance, "y"), 1.2);
}

TEST(GfxPixel, GetpixelReadsWhatSetpixelWrote)
{
    // setpixel truncates the pen to (3, 4), and blue 0.5 is stored as byte 127, which getpixel
    // returns as 127/255. Reading at x = -1 gives zeros, and reading from the empty slot 1000
    // leaves nr at 9.
    InstancePtr instance = drawing("gfx_x = 3.7; gfx_y = 4.2; r = gfx_setpixel(1, 0, 0.5);"
                                   "gfx_getpixel(pr, pg, pb); gfx_x = -1; gfx_getpixel(or, og, ob);"
                                   "gfx_dest = 1000; nr = 9; gfx_getpixel(nr, ng, nb);");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_EQ(frame.at(3, 4), 0xFFFF007Fu);
    const std::pair<const char*, double> expected[] = {{"r", 1.0},  {"pr", 1.0}, {"pg", 0.0}, {"pb", 127.0 / 255.0},
                                                       {"or", 0.0}, {"og", 0.0}, {"ob", 0.0}, {"nr", 9.0}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(variable(*instance, name), value) << name;
}

TEST(GfxPixel, GetpixelDoesNotMarkTheFrameDirty)
{
    // The second frame only reads pixels, and the white pixel from the first frame is still there.
    // So getpixel did not mark the frame dirty, and the frame was not redrawn or cleared.
    InstancePtr instance = gfxInstance("first ? (gfx_setpixel(1, 1, 1); first = 0) : gfx_getpixel(r, g, b);",
                                       "first = 1;");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    draw(*instance);
    const Frame frame = draw(*instance);
    EXPECT_EQ(rgb(frame.at(0, 0)), 0xFFFFFFu);
    EXPECT_EQ(variable(*instance, "r"), 1.0);
}

// ---- polygons, gradients, colour transforms, blur ---------------------------------------------------------

TEST(GfxTriangle, UsesAtMost512PointsOfAPolygon)
{
    // 512 points round a square at the top left, then points far away that must be ignored.
    std::string args;
    // The first 512 points go round the square, 128 on each corner (i * 4 / 512 gives 0..3). The
    // 38 after that sit at (60, 40).
    const int corners[4][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}};
    for (int i = 0; i < 550; ++i) {
        const int* corner = i < 512 ? corners[i * 4 / 512] : corners[2];
        const int x = i < 512 ? corner[0] : 60, y = i < 512 ? corner[1] : 40;
        args += (args.empty() ? "" : ", ") + std::to_string(x) + ", " + std::to_string(y);
    }
    // 550 points make 1100 numbers, which need 1099 commas.
    ASSERT_GE(std::count(args.begin(), args.end(), ','), 1099);
    InstancePtr instance = drawing("gfx_set(1); gfx_triangle(" + args + ");");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_NE(rgb(frame.at(5, 5)), 0u);
    // Dark pixels at (30, 20) and (60, 40) show the points past 512 neither stretched nor added to
    // the shape.
    EXPECT_EQ(rgb(frame.at(30, 20)), 0u);
    EXPECT_EQ(rgb(frame.at(60, 40)), 0u);
}

TEST(GfxTriangle, TruncatesItsPointsAndFillsThree)
{
    // The points truncate to (0, 0), (4, 0) and (0, 4). The far corner (4, 4) lies outside that
    // triangle.
    InstancePtr instance = drawing("gfx_set(1); gfx_triangle(0.9, 0.9, 4.9, 0.2, 0.5, 4.99);");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_NE(rgb(frame.at(0, 0)), 0u);
    EXPECT_NE(rgb(frame.at(4, 0)), 0u);
    EXPECT_NE(rgb(frame.at(0, 4)), 0u);
    EXPECT_EQ(rgb(frame.at(4, 4)), 0u);
}

TEST(GfxGradrect, IgnoresTheCurrentColourAndAlpha)
{
    // The arguments are the rect, then the start red, green, blue and alpha (1, 0, 0, 1), then
    // their steps per x, where only green has one (0.05). The equal frames show that gfx_set has
    // no effect on the result.
    const char* gradient = "gfx_gradrect(0, 0, 10, 10, 1, 0, 0, 1, 0, 0.05, 0, 0);";
    InstancePtr plain = drawing(gradient);
    InstancePtr tinted = drawing(std::string("gfx_set(0.2, 0.9, 0.4, 0.3);") + gradient);
    ASSERT_TRUE(plain && tinted);
    const Frame a = draw(*plain), b = draw(*tinted);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
    EXPECT_EQ(rgb(a.at(0, 0)), 0xFF0000u);
    EXPECT_GT(a.at(9, 0) & 0xFF00u, a.at(1, 0) & 0xFF00u);  // green grows to the right
    // The width of 10 covers x 0..9, so x 10 stays black.
    EXPECT_EQ(rgb(a.at(10, 0)), 0u);
}

TEST(GfxGradrect, AnEmptySizeDrawsNothing)
{
    // A width of 0.9 drops to 0 and a height of -1 is empty, so neither call touches a pixel.
    InstancePtr instance = drawing("gfx_gradrect(0, 0, 0.9, 10, 1, 1, 1, 1); gfx_muladdrect(0, 0, 5, -1, 1, 1, 1, 1, 1);");
    ASSERT_TRUE(instance);
    EXPECT_TRUE(litPixels(draw(*instance)).empty());
}

TEST(GfxMuladdrect, MultipliesAndAddsInScriptUnits)
{
    // The left 4 x 8 of the grey square is multiplied by (2, 1, 0, 1), then (0, 0.5, 0.25, 0) is
    // added. The right half keeps its grey.
    InstancePtr instance = drawing("gfx_set(0.5); gfx_rect(0, 0, 8, 8);"
                                   "gfx_muladdrect(0, 0, 4, 8, 2, 1, 0, 1, 0, 0.5, 0.25);");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_EQ(rgb(frame.at(1, 1)), 0xFEFF40u);  // red 127 x 2, green 127 + 127.5, blue 0 + 63.75 rounded
    EXPECT_EQ(rgb(frame.at(5, 1)), 0x7F7F7Fu);
}

TEST(GfxBlurto, BlursBetweenThePenAndThePointAndMovesThePen)
{
    // The blur spans from the pen at (9.9, 9.9) back to (2.2, 2.2), which covers the white pixel
    // at (5, 5) and spreads it onto (4, 5). Like rectto, it returns the x it was given and leaves
    // the pen there.
    InstancePtr instance = drawing("gfx_set(1); gfx_x = 5; gfx_y = 5; gfx_setpixel(1, 1, 1);"
                                   "gfx_x = 9.9; gfx_y = 9.9; r = gfx_blurto(2.2, 2.2); x = gfx_x;");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_LT(rgb(frame.at(5, 5)), 0xFFFFFFu);
    EXPECT_NE(rgb(frame.at(4, 5)), 0u);
    EXPECT_EQ(variable(*instance, "r"), 2.2);
    EXPECT_EQ(variable(*instance, "x"), 2.2);
}

// ---- destinations -----------------------------------------------------------------------------------------

TEST(GfxDestination, ImageNumbersNameTheFramebufferASlotOrNothing)
{
    // Numbers strictly between -2 and 0 name the framebuffer (-1). 0 up to 1023.9 floor to a slot.
    // -2 and below, 1024 and above, and NaN all give -2, which names nothing.
    const std::pair<double, int> numbers[] = {{-1, -1}, {-1.99, -1}, {-0.01, -1}, {-2, -2}, {-5, -2},
                                              {0, 0},   {3.9, 3},    {1023.9, 1023}, {1024, -2}, {NAN, -2}};
    for (const auto& [number, slot] : numbers)
        EXPECT_EQ(GfxState::imageSlotOf(number), slot) << number;
}

TEST(GfxDestination, DrawingIntoAnEmptySlotDoesNothingAndMovesNoPen)
{
    // With slot 5 empty, lineto and rectto draw nothing and leave gfx_x at 1. Destination -2 names
    // nothing, so the rect is dropped as well.
    InstancePtr instance = drawing("gfx_set(1); gfx_dest = 5; gfx_x = 1; gfx_lineto(10, 10); gfx_rectto(20, 20);"
                                   "x = gfx_x; gfx_dest = -2; gfx_rect(0, 0, 5, 5);");
    ASSERT_TRUE(instance);
    const Frame frame = draw(*instance);
    EXPECT_EQ(variable(*instance, "x"), 1.0);
    EXPECT_TRUE(litPixels(frame).empty());
}

TEST(GfxDestination, DrawingIntoASlotLeavesTheFrameAloneAndCopiesASharedPicture)
{
    // Slots 2 and 3 share one 4 x 4 blue bitmap, with a count of 2. Drawing into slot 2 must give
    // it a copy of its own first, so slot 3 keeps the unchanged picture.
    InstancePtr instance = gfxInstance("gfx_set(0, 1, 0); gfx_dest = 2; gfx_rect(0, 0, 2, 2);");
    ASSERT_TRUE(instance);
    GfxState& gfx = *instance->gfxState();
    auto* shared = new SharedImage;
    shared->bitmap = std::make_unique<lice::MemBitmap>(4, 4);
    lice::clear(*shared->bitmap, lice::makePixel(0, 0, 255));
    shared->refs = 2;
    gfx.images[2].shared = shared;
    gfx.images[3].shared = shared;

    *gfx.gfx_clear = 255.0;
    runFrame(*instance, viewOf(8, 8));
    EXPECT_EQ(gfx.framebufferDirty, 1);  // from the new framebuffer, not from the drawing
    const Frame frame = runFrame(*instance, viewOf(8, 8));
    // In the second frame, only drawing into slot 2 happens, and the frame is not marked dirty.
    EXPECT_EQ(gfx.framebufferDirty, 0);
    EXPECT_EQ(rgb(frame.at(0, 0)), 0xFF0000u);

    ASSERT_NE(gfx.images[2].own, nullptr);
    EXPECT_EQ(gfx.images[2].shared, nullptr);
    // The copy in slot 2 released its hold on the shared picture, leaving slot 3 as the only
    // holder.
    EXPECT_EQ(shared->refs.load(), 1);
    EXPECT_EQ(rgb(lice::getPixel(*gfx.images[2].own, 0, 0)), 0x00FF00u);
    EXPECT_EQ(rgb(lice::getPixel(*gfx.images[2].own, 3, 3)), 0x0000FFu);
    EXPECT_EQ(rgb(lice::getPixel(*shared->bitmap, 0, 0)), 0x0000FFu);
    EXPECT_EQ(gfx.sourceImage(3), shared->bitmap.get());  // read in place, still shared
}

// ---- numbers no drawing expects -----------------------------------------------------------------------------

TEST(GfxHostileNumbers, EveryPrimitiveTakesAnyNumberInAnyPlace)
{
    // Each value in turn in every argument of every primitive, the others ordinary; the sanitizer
    // builds watch for reads and writes outside the framebuffer.
    InstancePtr instance = drawing(R"(
v[0] = 0/0; v[1] = 1/0; v[2] = -1/0; v[3] = 1e300; v[4] = -1e300; v[5] = 2147483648; v[6] = -2147483649;
v[7] = -0.5; v[8] = 65535.5; v[9] = 8191.9;
k = 0; loop(10,
  p = 0; loop(16,
    a = 0; loop(16, arg[a] = a * 3 + 1; a += 1);
    arg[p] = v[k];
    gfx_set(arg[0] / 16, arg[1] / 16, arg[2] / 16, 1, arg[3], -1, arg[4]);
    gfx_mode = (p & 3) * 16 + (p & 1);
    gfx_x = arg[5]; gfx_y = arg[6];
    gfx_lineto(arg[0], arg[1]); gfx_lineto(arg[0], arg[1], arg[2]);
    gfx_line(arg[0], arg[1], arg[2], arg[3], arg[4]);
    gfx_rectto(arg[0], arg[1]); gfx_blurto(arg[2], arg[3]);
    gfx_rect(arg[0], arg[1], arg[2], arg[3], arg[4]);
    gfx_circle(arg[0], arg[1], arg[2], arg[3], arg[4]);
    gfx_arc(arg[0], arg[1], arg[2], arg[3], arg[4], arg[5]);
    gfx_roundrect(arg[0], arg[1], arg[2], arg[3], arg[4], arg[5]);
    gfx_triangle(arg[0], arg[1], arg[2], arg[3], arg[4], arg[5]);
    gfx_triangle(arg[0], arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], arg[8], arg[9]);
    gfx_gradrect(arg[0], arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], arg[8], arg[9], arg[10],
                 arg[11], arg[12], arg[13], arg[14], arg[15]);
    gfx_muladdrect(arg[0], arg[1], arg[2], arg[3], arg[4], arg[5], arg[6], arg[7], arg[8], arg[9], arg[10],
                   arg[11]);
    gfx_x = arg[7]; gfx_y = arg[8]; gfx_setpixel(arg[0], arg[1], arg[2]); gfx_getpixel(r, g, b);
    gfx_dest = arg[9]; gfx_rect(0, 0, 3, 3); gfx_dest = -1;
    p += 1);
  k += 1);
done = 1;
)");
    ASSERT_TRUE(instance);
    // In a 40 x 30 frame, the huge and negative values land far outside the framebuffer.
    const Frame frame = runFrame(*instance, viewOf(40, 30));
    ASSERT_TRUE(frame);
    // done is set only after all 10 values have passed through all 16 argument positions, so 1
    // means every call returned.
    EXPECT_EQ(variable(*instance, "done"), 1.0);
}

// ---- every primitive in every mode ------------------------------------------------------------------------

// Draws each primitive once over a striped background, in the blend mode given as gfx_mode.
constexpr const char* kPrimitives = R"(
gfx_clear = 0x302010;
gfx_set(0.2, 0.4, 0.6); gfx_rect(0, 0, gfx_w, gfx_h / 2);
gfx_set(0.9, 0.8, 0.1); gfx_rect(0, gfx_h / 2, gfx_w, gfx_h / 2);
gfx_set(0.8, 0.3, 0.6, 0.8, mode);
gfx_x = 4; gfx_y = 4; gfx_lineto(30, 20);
gfx_x = 4; gfx_y = 8; gfx_lineto(30, 24, 0);
gfx_line(34, 4, 60, 28);
gfx_rect(64, 4, 20, 12); gfx_rect(88, 4, 20, 12, 0);
gfx_x = 112; gfx_y = 4; gfx_rectto(124, 20);
gfx_circle(12, 44, 8); gfx_circle(32, 44, 8, 1); gfx_circle(52, 44, 8, 1, 0);
gfx_arc(72, 44, 9, -1, 2); gfx_roundrect(88, 34, 30, 18, 5);
gfx_triangle(4, 60, 20, 90, 4, 90);
gfx_triangle(30, 60, 50, 62, 56, 80, 40, 92, 26, 80);
gfx_gradrect(64, 60, 24, 30, 0.1, 0.2, 0.9, 1, 0.03, 0, -0.02, 0, 0, 0.02, 0, -0.02);
gfx_muladdrect(92, 60, 16, 30, 1.5, 0.5, 1, 1, 0.1, 0, 0.2);
gfx_x = 112; gfx_y = 60; gfx_setpixel(1, 1, 1);
gfx_x = 116; gfx_y = 64; gfx_setpixel(0, 1, 0); gfx_x = 114; gfx_y = 70; gfx_blurto(124, 90);
)";

// The name serves both as the test's name and as the end of its golden file's name.
struct ModeCase {
    const char* name;
    int mode;
};

class GfxPrimitivesGolden : public ::testing::TestWithParam<ModeCase> {};

TEST_P(GfxPrimitivesGolden, DrawsAsTheReferencePicture)
{
    // mode is set in the second section and reaches the primitives as the fifth argument of
    // gfx_set.
    InstancePtr instance = gfxInstance(kPrimitives, "mode = " + std::to_string(GetParam().mode) + ";");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    EXPECT_TRUE(frameMatchesGolden(*instance, viewOf(128, 96),
                                   std::string("tests/gfx/goldens/primitives_") + GetParam().name + ".png"));
}

// By the mode table above, these values pick blends 0 to 5 in turn: copy, add, 0x20 as 2, up to
// 0x50 as 5.
INSTANTIATE_TEST_SUITE_P(Modes, GfxPrimitivesGolden,
                         ::testing::Values(ModeCase{"copy", 0}, ModeCase{"add", 1}, ModeCase{"dodge", 0x20},
                                           ModeCase{"multiply", 0x30}, ModeCase{"overlay", 0x40},
                                           ModeCase{"hsv", 0x50}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace jsfx::testing
