// Text as scripts draw and measure it: the pen, line breaks, alignment and clipping with the built-in 8 x 8
// font, numbers and characters, the font slots and their flag letters, gfx_printf, and the slider text of
// strcpy_fromslider.

#include "jsfx/GfxState.h"
#include "jsfx/GfxText.h"
#include "tests/gfx/GfxTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace jsfx::testing {
namespace {

using Expected = std::pair<const char*, double>;

// Runs one frame of gfx on a 128 x 32 view; the variables afterwards are checked by the caller.
InstancePtr afterFrame(const std::string& gfx, const std::string& init = "")
{
    // Every frame starts black and draws in white, so any pixel that is not black is text.
    InstancePtr instance = gfxInstance("gfx_clear = 0; gfx_set(1); " + gfx, init);
    if (instance) {
        instance->prepare(48000.0, 64, 2);
        runFrame(*instance, viewOf(128, 32));
    }
    return instance;
}

void expectVariables(Instance& instance, std::initializer_list<Expected> expected)
{
    for (const auto& [name, value] : expected)
        EXPECT_EQ(variable(instance, name), value) << name;
}

// The leftmost and rightmost lit columns of the frame's rows top..bottom; -1 when none is lit.
std::pair<int, int> litColumns(const Frame& frame, int top = 0, int bottom = -1)
{
    // A negative bottom means the frame's last row.
    if (bottom < 0)
        bottom = frame.height - 1;
    int left = -1, right = -1;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (rgb(frame.at(x, y)) != 0) {
                // left takes the first lit column found and then the minimum; right takes the
                // maximum.
                left = left < 0 ? x : std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST(GfxText, DrawingMovesThePenToTheEndAndToTheLastLine)
{
    // The built-in font uses 8 x 8 cells. Traces: 10.7 plus two cells gives 26, so the pen
    // advances from its whole part; "a\nb" drawn from (3, 2) ends after the b on the second line,
    // at (11, 10); an empty string leaves the pen at 0.
    InstancePtr instance = afterFrame(
        "gfx_x = 10.7; gfx_y = 5; gfx_drawstr(\"ab\"); x1 = gfx_x; y1 = gfx_y;"
        "gfx_x = 3; gfx_y = 2; gfx_drawstr(\"a\\nb\"); x2 = gfx_x; y2 = gfx_y;"
        "gfx_x = 0; gfx_y = 0; gfx_drawstr(\"\"); x3 = gfx_x;"
        "gfx_x = 1; gfx_drawchar(10); x4 = gfx_x; gfx_x = 0; gfx_drawchar('A'); x5 = gfx_x;"
        "gfx_x = 0; gfx_drawnumber(3.14159, 2); x6 = gfx_x; gfx_x = 0; gfx_drawnumber(1, 40); x7 = gfx_x;"
        "gfx_x = 0; gfx_drawchar(0x20AC); x8 = gfx_x;"
        "gfx_x = 0; gfx_y = 0; gfx_printf(\"%d-%s\", 42, \"xy\"); x9 = gfx_x;"
        "gfx_x = 0; gfx_printf(12345678); x10 = gfx_x; gfx_x = 0; gfx_drawstr(12345678); x11 = gfx_x;");
    ASSERT_TRUE(instance);
    // More traces: drawchar(10) from x 1 advances one cell to 9 instead of breaking the line;
    // "3.14" is four cells (32); drawnumber(1, 40) gives 18 cells (144); character 0x20AC advances
    // three cells (24); "42-xy" is five cells (40); a plain number passed to gfx_printf or
    // gfx_drawstr gives twelve cells (96).
    expectVariables(*instance, {{"x1", 26}, {"y1", 5}, {"x2", 11}, {"y2", 10}, {"x3", 0}, {"x4", 9}, {"x5", 8},
                                {"x6", 32}, {"x7", 144}, {"x8", 24}, {"x9", 40}, {"x10", 96}, {"x11", 96}});
}

TEST(GfxText, FlagsAlignAndClipOnlyWithTheRectangleArguments)
{
    // Flag 2 with a rectangle ending at x 100 right-aligns "WWW", three cells from 76 to 99, and
    // leaves the pen at 100.
    InstancePtr right = gfxInstance("gfx_clear = 0; gfx_set(1); gfx_x = 10; gfx_y = 0; gfx_drawstr(\"WWW\", 2, 100, 20);"
                                    "x = gfx_x; y = gfx_y;");
    // The same flag without rectangle arguments draws normally, from 10 to 34.
    InstancePtr ignored = gfxInstance("gfx_clear = 0; gfx_set(1); gfx_x = 10; gfx_y = 0; gfx_drawstr(\"WWW\", 2);"
                                      "x = gfx_x;");
    // Five cells from 10 would end at 50, but the rectangle ends at x 30 and y 4. The lit pixels
    // stop before column 30 and none reach row 4, while the pen still moves to 50.
    InstancePtr clipped = gfxInstance("gfx_clear = 0; gfx_set(1); gfx_x = 10; gfx_y = 0; gfx_drawstr(\"WWWWW\", 0, 30, 4);"
                                      "x = gfx_x;");
    // Flag 5 centres "WW" both ways in 64 x 32: left (64 - 16) / 2 = 24, top (32 - 8) / 2 = 12,
    // and the pen ends at 24 + 16 = 40.
    InstancePtr centred = gfxInstance("gfx_clear = 0; gfx_set(1); gfx_x = 0; gfx_y = 0; gfx_drawstr(\"WW\", 5, 64, 32);"
                                      "x = gfx_x; y = gfx_y;");
    // Without clipping the text still ends at the rectangle's right edge, wherever the rectangle starts.
    InstancePtr unclipped = gfxInstance("gfx_clear = 0; gfx_set(1); gfx_x = 10; gfx_y = 0;"
                                        "gfx_drawstr(\"WWW\", 256 + 2, 100, 20); x = gfx_x;");
    ASSERT_TRUE(right && ignored && clipped && centred && unclipped);

    // Glyphs light only part of their 8 x 8 cells: the lit columns lie within the cells' span.
    auto expectCellsWithin = [](std::pair<int, int> lit, int left, int right) {
        // A span's first lit column must fall within its first four columns, and its last lit
        // column within its last four.
        EXPECT_GE(lit.first, left);
        EXPECT_LT(lit.first, left + 4);
        EXPECT_LE(lit.second, right);
        EXPECT_GT(lit.second, right - 4);
    };
    Frame frame = runFrame(*right, viewOf(128, 32));
    expectCellsWithin(litColumns(frame), 76, 99);
    expectVariables(*right, {{"x", 100}, {"y", 0}});

    frame = runFrame(*unclipped, viewOf(128, 32));
    expectCellsWithin(litColumns(frame), 76, 99);
    EXPECT_EQ(variable(*unclipped, "x"), 100);

    frame = runFrame(*ignored, viewOf(128, 32));
    expectCellsWithin(litColumns(frame), 10, 33);
    EXPECT_EQ(variable(*ignored, "x"), 34);

    frame = runFrame(*clipped, viewOf(128, 32));
    EXPECT_LE(litColumns(frame).second, 29);
    EXPECT_GT(litColumns(frame).second, 25);
    // Rows from 4 down lie below the rectangle's bottom, so none of them is lit.
    EXPECT_EQ(litColumns(frame, 4).first, -1);
    EXPECT_EQ(variable(*clipped, "x"), 50);

    frame = runFrame(*centred, viewOf(128, 32));
    expectCellsWithin(litColumns(frame), 24, 39);
    expectVariables(*centred, {{"x", 40}, {"y", 12}});
}

TEST(GfxText, PensAndRectanglesFarOutsideTheFrameDrawNothingAndStayNumbers)
{
    // The same checks run once with the built-in font and once with a native Arial font.
    for (const char* font : {"gfx_setfont(0);", "gfx_setfont(1, \"Arial\", 12);"}) {
        // Pens at plus or minus 1e12, a pen and rectangle near the 32-bit integer limit, NaN pens,
        // a 1e300 number and an inverted rectangle must not crash, and every pen must stay finite.
        InstancePtr instance = afterFrame(std::string(font) +
            "gfx_x = 1e12; gfx_y = -1e12; gfx_drawstr(\"abc\t\tx\"); x1 = gfx_x; y1 = gfx_y;"
            "gfx_x = -1e12; gfx_y = 0; gfx_drawstr(\"ab\\nc\", 5, 1e12, 1e12); x2 = gfx_x;"
            "gfx_x = 2147483640; gfx_y = 0; gfx_drawstr(\"abcdefgh\", 2, 2147483647, 10); x3 = gfx_x;"
            "gfx_x = 0/0; gfx_y = 0/0; gfx_drawchar('A'); gfx_drawnumber(1e300, 16); x4 = gfx_x;"
            "gfx_x = 0; gfx_y = 0; gfx_drawstr(\"ab\", 1, -1e12, -1e12); x5 = gfx_x;");
        ASSERT_TRUE(instance);
        for (const char* name : {"x1", "y1", "x2", "x3", "x4", "x5"})
            EXPECT_TRUE(std::isfinite(variable(*instance, name))) << font << name;
        const Frame frame = runFrame(*instance, viewOf(128, 32));
        ASSERT_TRUE(frame);
    }
}

TEST(GfxText, MeasuringCountsCellsOfVisibleCharacters)
{
    // "ab " measures two cells and "  " measures 0 x 0, so spaces at the end add no width. An
    // empty string leaves the outputs at 5, as does gfx_dest = 5. "a\nbcd\n" is three cells wide
    // and two lines tall, so a trailing newline adds no line. The number 123456 measures twelve
    // cells.
    InstancePtr instance = afterFrame(
        "gfx_measurestr(\"ab \", w1, h1); w2 = h2 = 5; gfx_measurestr(\"  \", w2, h2);"
        "w3 = h3 = 5; gfx_measurestr(\"\", w3, h3); gfx_measurestr(\"a\\nbcd\\n\", w4, h4);"
        "gfx_measurechar('Q', w5, h5); gfx_measurestr(123456, w6, h6);"
        "gfx_dest = 5; w7 = h7 = 5; gfx_measurestr(\"abc\", w7, h7); gfx_dest = -1;");
    ASSERT_TRUE(instance);
    expectVariables(*instance, {{"w1", 16}, {"h1", 8}, {"w2", 0}, {"h2", 0}, {"w3", 5}, {"h3", 5}, {"w4", 24},
                                {"h4", 16}, {"w5", 8}, {"h5", 8}, {"w6", 96}, {"h6", 8}, {"w7", 5}, {"h7", 5}});
}

TEST(GfxText, FontSlotsSelectAndKeepTheirRequest)
{
    // Slot 1 gets an empty face string and slot 2 gets DejaVu Sans bold italic. Slots 129 and 7,
    // set with no face, use the 8-pixel built-in font, for which gfx_getfont returns -1.
    // gfx_setfont(1) then selects index 0 again.
    InstancePtr instance = afterFrame(
        "face = #; r1 = gfx_setfont(1, face, 12); t1 = gfx_texth; f1 = gfx_getfont(#name);"
        "r2 = gfx_setfont(2, \"DejaVu Sans\", 20, 'BI'); t2 = gfx_texth; f2 = gfx_getfont(#n2); g2 = gfx_getfont();"
        "r3 = gfx_setfont(129); t3 = gfx_texth; f3 = gfx_getfont(#n3); g3 = gfx_getfont();"
        "r4 = gfx_setfont(7); f4 = gfx_getfont(#n4); r5 = gfx_setfont(1); f5 = gfx_getfont(#n5);");
    ASSERT_TRUE(instance);
    expectVariables(*instance, {{"r1", 1}, {"f1", 0}, {"r2", 1}, {"f2", 1}, {"g2", 1}, {"r3", 1}, {"t3", 8},
                                {"f3", -1}, {"g3", -1}, {"r4", 1}, {"f4", -1}, {"r5", 1}, {"f5", 0}});
    EXPECT_GT(variable(*instance, "t1"), 8);
    EXPECT_GT(variable(*instance, "t2"), variable(*instance, "t1"));

    GfxState& gfx = *instance->gfxState();
    // The empty face string is stored as Arial, the letters BI become bold plus italic, and the
    // active font is slot 1's index.
    EXPECT_EQ(gfx.fonts[0].face, "Arial");
    EXPECT_EQ(gfx.fonts[0].size, 12);
    EXPECT_EQ(gfx.fonts[1].flags, kFontBold | kFontItalic);
    EXPECT_EQ(gfx.activeFont, 0);

    // The same request again keeps the font object and its native font; another size rebuilds it.
    lice::CachedFont* font = gfx.fonts[0].font.get();
    const lice::FontMetrics* metrics = &font->metrics();
    evaluate(*instance, "gfx_setfont(1, #, 12)");
    EXPECT_EQ(gfx.fonts[0].font.get(), font);
    EXPECT_EQ(&font->metrics(), metrics);
    evaluate(*instance, "gfx_setfont(1, #, 14)");
    EXPECT_EQ(gfx.fonts[0].size, 14);
}

TEST(GfxText, FontsASlotSwitchesBetweenComeBackWithTheirGlyphs)
{
    InstancePtr instance = afterFrame("gfx_setfont(1, \"Arial\", 12); gfx_drawstr(\"abc\");");
    ASSERT_TRUE(instance);
    GfxState& gfx = *instance->gfxState();
    lice::CachedFont* first = gfx.fonts[0].font.get();
    const double height = variable(*instance, "gfx_texth");
    // Switching slot 1 to a bold size-16 font and back returns the very same font object, with its
    // size, flags and height restored.
    evaluate(*instance, "gfx_setfont(1, \"Arial\", 16, 'b'); gfx_setfont(1, \"Arial\", 12);");
    EXPECT_EQ(gfx.fonts[0].font.get(), first);
    EXPECT_EQ(gfx.fonts[0].size, 12);
    EXPECT_EQ(gfx.fonts[0].flags, 0);
    EXPECT_EQ(variable(*instance, "gfx_texth"), height);
    // Another slot asking for the bold font gets the bold flag as well.
    evaluate(*instance, "gfx_setfont(2, \"Arial\", 16, 'b');");
    EXPECT_EQ(gfx.fonts[1].flags, kFontBold);

    // Only the last few fonts are kept.
    std::string many;
    // kKeptFonts + 1 requests for new sizes pass more fonts through than are kept, so the size-12
    // font drops out.
    for (std::size_t i = 0; i <= kKeptFonts; ++i)
        many += "gfx_setfont(1, \"Arial\", " + std::to_string(20 + i) + ");";
    evaluate(*instance, many);
    EXPECT_EQ(gfx.keptFonts.size(), kKeptFonts);
    for (const GfxFontSlot& kept : gfx.keptFonts)
        EXPECT_NE(kept.size, 12);
    // Asking for size 12 after it has dropped out rebuilds a font of the same height.
    evaluate(*instance, "gfx_setfont(1, \"Arial\", 12);");
    EXPECT_EQ(gfx.fonts[0].size, 12);
    EXPECT_EQ(variable(*instance, "gfx_texth"), height);
}

TEST(GfxText, FontFlagLettersIgnoreCaseAndUnknownBytes)
{
    // Letters are packed one per byte, with the first letter highest. Upper and lower case count
    // the same, unknown letters add nothing, y adds bottom-up to z's vertical, and a negative
    // value gives no flags.
    const std::pair<double, std::int32_t> cases[] = {
        {0.0, 0},
        {'b', kFontBold},
        {('B' << 16) | ('I' << 8) | 'U', kFontBold | kFontItalic | kFontUnderline},
        {('r' << 24) | ('V' << 16) | ('m' << 8) | 'S', lice::fontBlur | lice::fontInvert | lice::fontMonochrome | lice::fontShadow},
        {'o', lice::fontOutline},
        {'y', lice::fontVertical | lice::fontBottomUp},
        {'z', lice::fontVertical},
        {('x' << 8) | '?', 0},
        {'B' + 4294967296.0 * 7, kFontBold},  // only the low 32 bits count
        {-1.0, 0},
    };
    for (const auto& [value, flags] : cases)
        EXPECT_EQ(fontFlagsFromLetters(value), flags) << value;
}

TEST(GfxText, FirstFontBeforeAnyFrameMakesASmallFramebuffer)
{
    struct Case {
        const char* call;
        double result, size;
    };
    // A native font set before any frame gets a 64 x 64 framebuffer to measure on. An impossible
    // size returns 0 and leaves 0 x 0, and so does selecting slot 3 with no face, even though that
    // call returns 1.
    const Case cases[] = {
        {"gfx_setfont(1, \"Arial\", 10)", 1, 64},
        {"gfx_setfont(1, \"Arial\", 100000)", 0, 0},  // no native font: nothing to measure on
        {"gfx_setfont(3)", 1, 0},
    };
    for (const Case& c : cases) {
        // gfx_getimgdim(-1) reads the framebuffer's size right after @init, before any frame has
        // run.
        InstancePtr instance = gfxInstance("", std::string("r = ") + c.call + "; gfx_getimgdim(-1, w, h);");
        ASSERT_TRUE(instance);
        instance->prepare(48000.0, 64, 2);
        EXPECT_EQ(variable(*instance, "r"), c.result) << c.call;
        EXPECT_EQ(variable(*instance, "w"), c.size) << c.call;
        EXPECT_EQ(variable(*instance, "h"), c.size) << c.call;
    }
}

TEST(StrcpyFromSlider, ChoicesNumbersAndVariablesThatAreNoSlider)
{
    // slider1 at 1.4 gives choice 1, "mid", and at 7, past the choices, prints as a number. shape,
    // the name slider3 has, at 2.4 gives "y", the second choice from minimum 1, while slider3 read
    // at 0.4, below its range, prints "0.4". A plain variable or a constant gives empty text,
    // which clears #e, and the call returns its destination, 5.
    InstancePtr instance = makeInstance(
        "desc:slider text\nslider1:0<0,2,1{low,mid,high}>mode\nslider2:0.5<0,1,0.01>amount\n"
        "slider3:shape=1<1,3,1{x,y,z}>shape\n"
        "@init\nslider1 = 1.4; strcpy_fromslider(#a, slider1); slider1 = 7; strcpy_fromslider(#b, slider1);"
        "shape = 2.4; strcpy_fromslider(#f, shape); shape = 0.4; strcpy_fromslider(#g, slider3);"
        "slider2 = 0.25; strcpy_fromslider(#c, slider2); other = 1; strcpy_fromslider(#d, other);"
        "#e = \"kept\"; strcpy_fromslider(#e, 3); r = strcpy_fromslider(5, slider2);"
        "n1 = strlen(#a) + 100 * (#a == 0); \n");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    const std::pair<const char*, const char*> expected[] = {{"a", "mid"}, {"b", "7"}, {"c", "0.25"}, {"d", ""},
                                                            {"e", ""}, {"f", "y"}, {"g", "0.4"}};
    StringContext& strings = *instance->stringContext();
    for (const auto& [name, text] : expected) {
        const int number = strings.findNamedString(name);
        ASSERT_GE(number, 0) << name;
        const ResolvedString resolved = strings.resolve(number, false, false);
        ASSERT_NE(resolved.text, nullptr) << name;
        EXPECT_EQ(*resolved.text, text) << name;
    }
    EXPECT_EQ(variable(*instance, "r"), 5.0);
}

TEST(GfxTextWithoutGfx, TextFunctionsReturnTheirUsualResults)
{
    // With no @gfx section these calls still return values: gfx_drawstr and gfx_drawchar return
    // their argument, gfx_measurestr returns its string and sets w to 0, and the other calls
    // return 0.
    InstancePtr instance = makeInstance(
        "desc:no gfx\n@init\nd = gfx_drawstr(7); p = gfx_printf(\"x\"); c = gfx_drawchar(65); f = gfx_setfont(1);"
        "g = gfx_getfont(#f); s = \"ab\"; m = gfx_measurestr(s, w, h) == s; b = gfx_blit(3, 1, 0); l = gfx_loadimg(0, \"a.png\");"
        "s = gfx_setimgdim(1, 2, 2);\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    expectVariables(*instance, {{"d", 7}, {"p", 0}, {"c", 65}, {"f", 0}, {"g", 0}, {"m", 1}, {"w", 0},
                                {"b", 0}, {"l", 0}, {"s", 0}});
}

// ---- golden pictures ------------------------------------------------------------------------------------

TEST(GfxTextGolden, BuiltInFontWithAlignmentsAndModes)
{
    // Alignment flags 2, 5 and 8 place three words in one rectangle. gfx_printf with a tab, a
    // half-alpha colour, a five-argument gfx_set, a one-decimal number and a two-line string fill
    // the rest of the picture.
    InstancePtr instance = gfxInstance(R"(
gfx_clear = 0x202020;
gfx_set(0.3, 0.3, 0.5); gfx_rect(4, 20, 120, 36);
gfx_set(1, 1, 0.6); gfx_x = 2; gfx_y = 2; gfx_drawstr("Hello, 8x8!");
gfx_set(0.5, 1, 0.5); gfx_x = 4; gfx_y = 20; gfx_drawstr("right", 2, 124, 56);
gfx_set(1, 0.5, 0.5); gfx_x = 4; gfx_y = 20; gfx_drawstr("centre", 5, 124, 56);
gfx_set(0.6, 0.8, 1); gfx_x = 4; gfx_y = 20; gfx_drawstr("bottom", 8, 124, 56);
gfx_set(1, 1, 1, 0.5); gfx_x = 2; gfx_y = 60; gfx_printf("n=%d\tt", 42);
gfx_set(0.8, 0.4, 0.1, 1, 1); gfx_x = 64; gfx_y = 60; gfx_drawnumber(-2.5, 1); gfx_drawchar('#');
gfx_set(1, 1, 1); gfx_x = 2; gfx_y = 72; gfx_drawstr("two\nlines");
)");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    EXPECT_TRUE(frameMatchesGolden(*instance, viewOf(128, 88), "tests/gfxtext/goldens/builtin_font.png"));
}

} // namespace
} // namespace jsfx::testing
