// Native fonts as scripts use them through JUCE: faces the machine lacks get an installed substitute of
// the same kind, the slot reports what renders, and every flag letter draws as the reference picture.

#include "jsfx/GfxState.h"
#include "lice/juce/JuceFontSystem.h"
#include "tests/gfx/GfxTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace jsfx::testing {
namespace {

class GfxFontTest : public ::testing::Test {
protected:
    // The JUCE font system is installed once for the whole suite, before any script sets a font.
    static void SetUpTestSuite() { lice::installJuceFontSystem(); }
};

TEST_F(GfxFontTest, MissingFacesGetASubstituteOfTheirKind)
{
    // Pairs of the requested face and the face expected to render: known faces map to an installed
    // face of the same kind, an installed face keeps its name, and an unknown name falls back to
    // the sans substitute.
    const std::pair<const char*, const char*> faces[] = {
        {"Arial", "Liberation Sans"},         {"Verdana", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},   {"Times New Roman", "Liberation Serif"},
        {"DejaVu Sans", "DejaVu Sans"},       {"No Such Face At All", "Liberation Sans"}};
    for (const auto& [asked, expected] : faces) {
        // The script sets font slot 1, reads its name and metrics back with gfx_getfont, measures
        // a word, and copies gfx_texth.
        InstancePtr instance = gfxInstance("", std::string("ok = gfx_setfont(1, \"") + asked +
                                                   "\", 16); slot = gfx_getfont(#actual, asc, desc, lead); gfx_dest = -1;"
                                                   "gfx_measurestr(\"Hello\", w, h); th = gfx_texth;");
        ASSERT_TRUE(instance);
        instance->prepare(48000.0, 64, 2);
        EXPECT_EQ(variable(*instance, "ok"), 1.0) << asked;
        EXPECT_EQ(variable(*instance, "slot"), 0.0) << asked;
        // gfx_getfont returned 0 for slot 1, so that slot lives at index 0.
        const GfxFontSlot& slot = instance->gfxState()->fonts[0];
        // face keeps the request, while actualFace holds the face that renders.
        EXPECT_EQ(slot.face, asked);
        EXPECT_EQ(slot.actualFace, expected) << asked;
        EXPECT_EQ(variable(*instance, "th"), slot.height) << asked;
        EXPECT_NEAR(slot.height, 16, 1) << asked;
        EXPECT_EQ(variable(*instance, "asc"), slot.ascent) << asked;
        EXPECT_EQ(variable(*instance, "desc"), slot.descent) << asked;
        EXPECT_EQ(variable(*instance, "lead"), slot.internalLeading) << asked;
        // Sanity checks on the metrics: leading below descent, ascent above descent, and a height
        // within 1 of the requested 16.
        EXPECT_LT(slot.internalLeading, slot.descent) << asked;
        EXPECT_GT(slot.ascent, slot.descent) << asked;
        EXPECT_GT(variable(*instance, "w"), 20) << asked;
        EXPECT_EQ(variable(*instance, "h"), slot.height) << asked;
        StringContext& strings = *instance->stringContext();
        // gfx_getfont also writes the rendering face's name into the script's #actual string.
        const ResolvedString actual = strings.resolve(strings.findNamedString("actual"), false, false);
        ASSERT_NE(actual.text, nullptr);
        EXPECT_EQ(*actual.text, expected) << asked;
    }
}

TEST_F(GfxFontTest, TextInAFontMovesThePenByItsWidthAndLines)
{
    InstancePtr instance = gfxInstance(
        "gfx_clear = 0; gfx_set(1); gfx_setfont(1, \"DejaVu Sans\", 20);"
        "gfx_measurestr(\"Wide text\", w, h); gfx_measurestr(\"two\\nlines\", w2, h2);"
        "gfx_x = 5; gfx_y = 3; gfx_drawstr(\"Wide text\"); x1 = gfx_x; y1 = gfx_y;"
        "gfx_x = 5; gfx_y = 3; gfx_drawstr(\"two\\nlines\"); y2 = gfx_y;");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    runFrame(*instance, viewOf(200, 80));
    const double height = instance->gfxState()->fonts[0].height;
    // The pen ends one measured width to the right of where it started and stays on the same line.
    EXPECT_EQ(variable(*instance, "x1"), 5 + variable(*instance, "w"));
    EXPECT_EQ(variable(*instance, "y1"), 3);
    EXPECT_EQ(variable(*instance, "h"), height);
    EXPECT_EQ(variable(*instance, "h2"), 2 * height);
    // A string with two lines measures twice the line height and moves the pen down by one line.
    EXPECT_EQ(variable(*instance, "y2"), 3 + height);
}

TEST_F(GfxFontTest, EveryFlagLetterDrawsAsTheReferencePicture)
{
    // Slots 1 to 7 give DejaVu Sans with no flags and with single and combined flag letters; slots
    // 8 to 12 do the same for Liberation Serif. Two vertical Liberation Mono fonts follow, then a
    // right-aligned string and a half-transparent one with flag 5 in a rectangle.
    InstancePtr instance = gfxInstance(R"(
gfx_clear = 0x302820;
gfx_set(0.25, 0.3, 0.45); gfx_rect(0, 0, gfx_w / 2, gfx_h);
gfx_set(0.55, 0.6, 0.5); gfx_rect(gfx_w / 2, 0, gfx_w / 2, 104);
gfx_set(1, 0.9, 0.6);
y = 2; i = 0;
loop(7,
  flags = i == 0 ? 0 : i == 1 ? 'b' : i == 2 ? 'i' : i == 3 ? 'u' : i == 4 ? 'BI' : i == 5 ? 'r' : 'v';
  gfx_setfont(1 + i, "DejaVu Sans", 15, flags);
  gfx_x = 4; gfx_y = y; gfx_drawstr("Flags Ag 0.5");
  y += gfx_texth + 2; i += 1;
);
y = 2;
loop(5,
  flags = i == 7 ? 'm' : i == 8 ? 's' : i == 9 ? 'o' : i == 10 ? 'BU' : 'iS';
  gfx_setfont(1 + i, "Liberation Serif", 16, flags);
  gfx_x = 124; gfx_y = y; gfx_drawstr("Serif Qy");
  y += gfx_texth + 2; i += 1;
);
gfx_setfont(20, "Liberation Mono", 14, 'z'); gfx_x = 228; gfx_y = 4; gfx_drawstr("Down");
gfx_setfont(21, "Liberation Mono", 14, 'y'); gfx_x = 212; gfx_y = 4; gfx_drawstr("Up");
gfx_setfont(22, "Arial", 14); gfx_set(0.6, 1, 0.6);
gfx_x = 124; gfx_y = 112; gfx_drawstr("right", 2, 236, 136);
gfx_set(1, 1, 1, 0.5); gfx_x = 124; gfx_y = 112; gfx_drawstr("half", 5, 236, 136);
)");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    // The frame is compared at 240 x 140, which holds both columns of samples and the vertical
    // text.
    EXPECT_TRUE(frameMatchesGolden(*instance, viewOf(240, 140), "tests/gfxtext/goldens/native_fonts.png", 24));
}

} // namespace
} // namespace jsfx::testing
