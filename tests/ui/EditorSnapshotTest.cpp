/*
 * Paints the editor window offscreen at a fixed 640 by 400 size and compares it with reviewed PNG
 * references, for an empty window, a loaded effect in Spanish and an effect whose drawing fails. A
 * missing reference is written and the test fails, so that someone looks at it. The file also
 * checks that the emblem parser rejects malformed SVG and that a window whose emblem was removed
 * still paints its bar and background.
 */
#include "tests/ui/EditorFixture.h"

#include "ui/Emblem.h"

#include <cstdlib>

namespace {

using namespace ui_test;

// The window painted into a picture (no display needed) against a reviewed reference picture. Font
// rasterisation may differ slightly between machines: the pictures match when the pixels differ little on
// average and hardly any pixel differs a lot. VELK_UPDATE_SNAPSHOTS=1 rewrites the references.
class EditorSnapshotTest : public EditorTest {
protected:
    // Sizes, refreshes and paints the window, then either writes the reference or compares it
    // pixel by pixel. The size must stay 640 by 400, or every stored reference fails the width and
    // height assertions.
    void expectMatchesReference(const juce::String& name)
    {
        editor->setSize(640, 400);
        editor->timerCallback();
        const juce::Image picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        const juce::File reference = juce::File(VELK_UI_SNAPSHOTS).getChildFile(name + ".png");
        // With VELK_UPDATE_SNAPSHOTS set, the reference is rewritten and the test passes. Without
        // it, only a missing reference is written, and the test then fails.
        if (!reference.existsAsFile() || std::getenv("VELK_UPDATE_SNAPSHOTS") != nullptr) {
            reference.getParentDirectory().createDirectory();
            reference.deleteFile();
            juce::FileOutputStream out(reference);
            // The image is converted to RGB before saving, so no alpha is stored and only the
            // colour channels are compared later.
            juce::PNGImageFormat().writeImageToStream(picture.convertedToFormat(juce::Image::RGB), out);
            if (std::getenv("VELK_UPDATE_SNAPSHOTS") == nullptr)
                FAIL() << "wrote a new reference " << reference.getFullPathName() << ": look at it and keep it";
            return;
        }
        const juce::Image expected = juce::ImageFileFormat::loadFrom(reference);
        ASSERT_TRUE(expected.isValid());
        ASSERT_EQ(expected.getWidth(), picture.getWidth());
        ASSERT_EQ(expected.getHeight(), picture.getHeight());
        double total = 0.0;
        int farOff = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x) {
                const auto a = picture.getPixelAt(x, y);
                const auto b = expected.getPixelAt(x, y);
                // A pixel's difference is its largest channel difference, so a pixel off by 10 in
                // red and 3 in blue counts as 10.
                const int d = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                         std::abs(a.getBlue() - b.getBlue()) });
                total += d;
                farOff += d > 64 ? 1 : 0;
            }
        // At 640 by 400 there are 256000 pixels, so the mean difference must stay under 1.5 and
        // fewer than 256 pixels may differ by more than 64.
        const double pixels = (double) picture.getWidth() * picture.getHeight();
        EXPECT_LT(total / pixels, 1.5) << name;
        EXPECT_LT(farOff, (int) (pixels * 0.001)) << name;
    }
};

TEST_F(EditorSnapshotTest, NothingLoaded)
{
    expectMatchesReference("editor_empty");
}

TEST_F(EditorSnapshotTest, EffectLoadedInSpanish)
{
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    editor->toggleFavourite();
    setEnglish(false);
    editor->updateTexts();
    expectMatchesReference("editor_loaded_es");
}

TEST_F(EditorSnapshotTest, BrokenDrawingShowsItsMessageStrip)
{
    ASSERT_TRUE(load("broken.jsfx", kBrokenGfxScript));
    expectMatchesReference("editor_gfx_error");
}

TEST(EmblemTest, TheSmallEmblemParsesAndAMalformedOneGivesNothing)
{
    EXPECT_NE(makeSmallEmblem(), nullptr);
    const struct {
        const char* name;
        const char* text;
    } bad[] = { { "not XML", "<svg viewBox=\"0 0 128 128\"><circle" },
                { "not SVG", "<html><body/></html>" },
                { "empty", "" } };
    for (const auto& b : bad)
        EXPECT_EQ(drawableFromSvg(b.text, (int) std::strlen(b.text)), nullptr) << b.name;
}

// A window without its emblem still draws its bar.
TEST_F(EditorTest, AWindowWithoutItsEmblemStillPaints)
{
    editor->emblem.reset();
    const juce::Image picture = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // These values are Palette::panel and Palette::background, as checked in LookAndFeelTest.
    EXPECT_EQ(picture.getPixelAt(24, 24).getARGB(), 0xff131a1bu); // the bar where the emblem would be
    EXPECT_EQ(picture.getPixelAt(300, 300).getARGB(), 0xff0c1112u);
}

} // namespace
