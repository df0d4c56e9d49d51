// The plug-in window of the built VELK.vst3, opened by velk-host on a private X display and read back from
// the screen.

#include "tests/support/ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace {

using velktest::runTool;
using velktest::ToolRun;

juce::File fixture(const char* name)
{
    return juce::File(VELK_EDITOR_FIXTURES).getChildFile(name);
}

// One of the effects the controls tests load too.
juce::File sharedFixture(const char* name)
{
    return juce::File(VELK_SOURCE_DIR "/tests/support/effects").getChildFile(name);
}

// The window at the size the effect gives it; gfx frames run in it for a while before the capture.
class EditorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("velk-editor-e2e");
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // On a display of its own; a bare one has never seen a window manager (as under a plain xvfb-run).
    enum class Display { Prepared, Bare };
    ToolRun openWindow(const juce::File& effect, int cycles = 1, juce::StringArray input = {},
                       Display display = Display::Prepared)
    {
        juce::StringArray args { VELK_WITH_XVFB };
        if (display == Display::Bare)
            args.add("--bare");
        args.addArray({ VELK_HOST_EXE, "--plugin", VELK_BUNDLE, "--effect", effect.getFullPathName(), "--quiet",
                        "--editor-snapshot", snapshot().getFullPathName(), "--editor-cycles", juce::String(cycles) });
        args.addArray(input);
        return runTool(args);
    }
    juce::File snapshot() const { return folder.getChildFile("window.png"); }
    juce::Image window() const { return juce::ImageFileFormat::loadFrom(snapshot()); }

    // How many pixels of the area have exactly the colour.
    static int count(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt(x, y).getARGB() == argb ? 1 : 0;
        return n;
    }

    juce::File folder;
};

constexpr juce::uint32 kSurface = 0xFF1F2A2B;
constexpr juce::uint32 kAccent = 0xFF3CC8B4;
constexpr juce::uint32 kWarning = 0xFFFF6A4D;

TEST_F(EditorEndToEnd, AScriptWithGfxShowsItsDrawingAsJsfxGfxDrawsIt)
{
    const ToolRun run = openWindow(fixture("drawing.jsfx"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const juce::Image shown = window();
    ASSERT_TRUE(shown.isValid());
    // A 400 x 200 drawing makes the window 640 x 400; the drawing takes the content area above the
    // controls toggle: x 12, y 56, 616 x 282.
    ASSERT_EQ(shown.getWidth(), 640);
    ASSERT_EQ(shown.getHeight(), 400);
    const juce::Rectangle<int> view(12, 56, 616, 282);

    const juce::File reference = folder.getChildFile("reference.png");
    const ToolRun gfx = runTool({ VELK_JSFX_EXE, "gfx", fixture("drawing.jsfx").getFullPathName(), "--out",
                              reference.getFullPathName(), "--size", "616x282", "--frames", "3" });
    ASSERT_EQ(gfx.exitCode, 0) << gfx.output;
    const juce::Image expected = juce::ImageFileFormat::loadFrom(reference);
    ASSERT_EQ(expected.getWidth(), view.getWidth());
    ASSERT_EQ(expected.getHeight(), view.getHeight());

    int differing = 0;
    juce::Point<int> first(-1, -1);
    for (int y = 0; y < view.getHeight(); ++y)
        for (int x = 0; x < view.getWidth(); ++x) {
            const auto a = shown.getPixelAt(view.getX() + x, view.getY() + y);
            const auto e = expected.getPixelAt(x, y);
            const int d = std::max({ std::abs(a.getRed() - e.getRed()), std::abs(a.getGreen() - e.getGreen()),
                                     std::abs(a.getBlue() - e.getBlue()) });
            if (d > 2 && differing++ == 0)
                first = { x, y };
        }
    EXPECT_EQ(differing, 0) << "first at " << first.toString();

    // Closed, the controls panel takes nothing from the drawing: the toggle sits right under it.
    EXPECT_GT(count(shown, { 12, 342, 616, 24 }, kSurface), 2000);
}

// Without a window manager JUCE sets window properties through atoms that do not exist; velk-host lives
// through the X errors that causes, as a DAW does, and shows the same window.
TEST_F(EditorEndToEnd, TheWindowOpensOnAnXServerWithoutAWindowManager)
{
    const ToolRun run = openWindow(fixture("drawing.jsfx"), 2, {}, Display::Bare);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("editor 2: closed")) << run.output;
    const juce::Image shown = window();
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(shown.getWidth(), 640);
    EXPECT_EQ(shown.getHeight(), 400);
}

TEST_F(EditorEndToEnd, AScriptWithoutGfxShowsItsControls)
{
    const ToolRun run = openWindow(sharedFixture("clipper.jsfx"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const juce::Image shown = window();
    ASSERT_EQ(shown.getWidth(), 820);
    // Four controls in the first row of the grid (12 + column of 113 px each): knob, choice list, knob, knob.
    // Each knob draws its track; the ceiling (at its maximum) its full value arc.
    const auto cell = [](int i) { return juce::Rectangle<int>(12 + 6 + 113 * i, 56, 100, 108); };
    EXPECT_GT(count(shown, cell(0), kSurface), 300);
    EXPECT_GT(count(shown, cell(1), kSurface), 1500) << "the choice box";
    EXPECT_GT(count(shown, cell(2), kAccent), 300);
    EXPECT_GT(count(shown, cell(3), kSurface), 300);
    EXPECT_EQ(count(shown, cell(4), kSurface), 0) << "the hidden slider gets no control";
}

TEST_F(EditorEndToEnd, AFailingGfxShowsTheMessageStripAndTheWholePanel)
{
    const ToolRun run = openWindow(fixture("broken_drawing.jsfx"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const juce::Image shown = window();
    // The strip's text in the warning colour across the top of the content area, then the panel with the
    // level knob and the hidden switch.
    EXPECT_GT(count(shown, { 12, 56, shown.getWidth() - 24, 44 }, kWarning), 100);
    EXPECT_GT(count(shown, { 12 + 6, 100, 100, 108 }, kSurface), 300) << "level knob";
    EXPECT_GT(count(shown, { 12 + 6 + 113, 100, 100, 108 }, kSurface), 1500) << "hidden switch";
}

TEST_F(EditorEndToEnd, TheDrawingOpensAndClosesRepeatedlyWhileAudioRuns)
{
    for (const juce::File& effect : { fixture("drawing.jsfx"), sharedFixture("clipper_scope.jsfx") }) {
        const ToolRun run = openWindow(effect, 5);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("editor 5: closed")) << run.output;
        EXPECT_FALSE(run.output.contains("blank")) << run.output;
    }
}

// While the window is open the plug-in processes the signal the user gave, not a stand-in: the fixture's
// drawing is green for a peak above 0.3, blue for a quieter one and red for none at all.
TEST_F(EditorEndToEnd, TheWindowShowsTheEffectHearingTheGivenSignal)
{
    const juce::File loud = folder.getChildFile("loud.wav");
    {
        juce::AudioBuffer<float> samples(1, 4800);
        for (int i = 0; i < samples.getNumSamples(); ++i)
            samples.setSample(0, i, i % 2 == 0 ? 0.8f : -0.8f);
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
            new juce::FileOutputStream(loud), 48000.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()));
    }
    struct Case {
        juce::StringArray input;
        juce::uint32 drawing;
    };
    const Case cases[] = {
        { { "--signal", "silence" }, 0xFFFF0000 },
        { { "--signal", "sine" }, 0xFF00FF00 },
        { { "--in", loud.getFullPathName() }, 0xFF00FF00 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.joinIntoString(" ").toStdString());
        const ToolRun run = openWindow(fixture("input_level.jsfx"), 1, c.input);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const juce::Image shown = window();
        ASSERT_TRUE(shown.isValid());
        EXPECT_EQ(shown.getPixelAt(200, 150).getARGB(), c.drawing);
    }
}

} // namespace
