#include "tests/ui/EditorFixture.h"

#include "jsfx/Instance.h"

namespace {

using namespace ui_test;
using Rect = juce::Rectangle<int>;

class EditorLayoutTest : public EditorTest {
protected:
    std::vector<int> buttonXs() const
    {
        std::vector<int> xs;
        for (auto* b : { &editor->aboutButton, &editor->languageButton, &editor->bypassButton, &editor->sendButton,
                         &editor->browseButton, &editor->favouriteButton, &editor->loadButton })
            xs.push_back(b->getX());
        return xs;
    }
};

TEST_F(EditorLayoutTest, WindowStartsAtItsDefaultSizeWithinItsLimits)
{
    EXPECT_EQ(editor->getWidth(), 820);
    EXPECT_EQ(editor->getHeight(), 520);
    EXPECT_TRUE(editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 640);
    EXPECT_EQ(limits->getMinimumHeight(), 400);
    EXPECT_EQ(limits->getMaximumWidth(), 2400);
    EXPECT_EQ(limits->getMaximumHeight(), 1600);
    EXPECT_EQ(processor->getActiveEditor(), nullptr); // created directly, not through createEditorIfNeeded
}

// Nothing loaded: the top bar's buttons, the content area (the viewport takes it all) and the big load button.
TEST_F(EditorLayoutTest, NothingLoadedAtDefaultMinimumAndLargeSizes)
{
    struct Case {
        int w, h;
        std::vector<int> xs; // about, language, bypass, send, browse, favourite, load
        Rect content;
        Rect bigLoad;
    };
    const Case cases[] = {
        { 820, 520, { 780, 742, 650, 558, 524, 492, 402 }, { 12, 56, 796, 430 }, { 250, 245, 320, 40 } },
        { 640, 400, { 600, 562, 470, 378, 344, 312, 222 }, { 12, 56, 616, 310 }, { 160, 185, 320, 40 } },
        { 2400, 1600, { 2360, 2322, 2230, 2138, 2104, 2072, 1982 }, { 12, 56, 2376, 1510 }, { 1040, 785, 320, 40 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        editor->setSize(c.w, c.h);
        EXPECT_EQ(buttonXs(), c.xs);
        EXPECT_EQ(editor->loadButton.getBounds(), Rect(c.xs.back(), 10, 86, 28));
        EXPECT_EQ(editor->aboutButton.getBounds(), Rect(c.xs.front(), 10, 28, 28));
        EXPECT_EQ(editor->controlsViewport.getBounds(), c.content);
        EXPECT_EQ(editor->bigLoadButton.getBounds(), c.bigLoad);
        EXPECT_TRUE(editor->bigLoadButton.isVisible());
        EXPECT_FALSE(editor->controlsViewport.isVisible());
        EXPECT_FALSE(editor->controlsToggle.isVisible());
        EXPECT_FALSE(editor->gfxView->isVisible());
        EXPECT_TRUE(editor->messageStripBounds.isEmpty());
    }
}

// Below the minimum (a host may force it) the leftmost buttons shrink to nothing first.
TEST_F(EditorLayoutTest, ATinyWindowShrinksTheLeftmostButtonsFirst)
{
    editor->setBounds(0, 0, 300, 40);
    EXPECT_EQ(buttonXs(), (std::vector<int> { 260, 222, 130, 38, 12, 12, 12 }));
    EXPECT_EQ(editor->browseButton.getWidth(), 20);
    EXPECT_EQ(editor->favouriteButton.getWidth(), 0);
    EXPECT_EQ(editor->loadButton.getWidth(), 0);
    EXPECT_EQ(editor->aboutButton.getHeight(), 20); // top bar 40 high
    EXPECT_EQ(editor->controlsViewport.getHeight(), 0);
}

// An effect without @gfx: its visible sliders in the grid, the panel open in the whole content area.
TEST_F(EditorLayoutTest, AnEffectWithoutGfxShowsItsVisibleSlidersInTheGrid)
{
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    ASSERT_EQ(editor->controls.size(), 3); // the hidden slider gets no control
    EXPECT_EQ(editor->controls[2]->slider.index, 4);
    EXPECT_FALSE(editor->bigLoadButton.isVisible());
    EXPECT_FALSE(editor->controlsToggle.isVisible());
    EXPECT_FALSE(editor->gfxView->isVisible());
    EXPECT_TRUE(editor->controlsViewport.isVisible());
    EXPECT_TRUE(editor->controlsExpanded);
    EXPECT_EQ(editor->getWidth(), 820);
    EXPECT_EQ(editor->getHeight(), 520);
    EXPECT_EQ(editor->controlsViewport.getBounds(), Rect(12, 56, 796, 430));
    // 796 px: 7 columns of 113, each control 6 px into its column.
    EXPECT_EQ(editor->controls[0]->getBounds(), Rect(6, 0, 100, 108));
    EXPECT_EQ(editor->controls[2]->getBounds(), Rect(232, 0, 100, 108));
    EXPECT_EQ(editor->controlsPanel.getBounds(), Rect(0, 0, 796, 430));
    // Each new control goes on top of the panel's children, so they keep the sliders' order.
    ASSERT_EQ(editor->controlsPanel.getNumChildComponents(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(editor->controlsPanel.getChildComponent(i), editor->controls[i]) << "child " << i;

    // Closing the panel while the drawing is hidden only turns the toggle's triangle.
    editor->setControlsExpanded(false);
    EXPECT_TRUE(editor->controlsViewport.isVisible());
    EXPECT_EQ(editor->getHeight(), 520);
    EXPECT_EQ(editor->controlsToggle.getButtonText(), u8("CONTROLS \xe2\x96\xbe"));
}

TEST_F(EditorLayoutTest, ManyControlsScrollVerticallyInColumnsOfTheVisibleWidth)
{
    std::string script = "desc:Many\n";
    for (int i = 1; i <= 40; ++i)
        script += "slider" + std::to_string(i) + ":v" + std::to_string(i) + "=0<0,10,1>S" + std::to_string(i) + "\n";
    ASSERT_TRUE(load("many.jsfx", script));
    ASSERT_EQ(editor->controls.size(), 40);
    const int vw = editor->controlsViewport.getMaximumVisibleWidth();
    EXPECT_LT(vw, 796); // the vertical scroll bar takes its share
    const int cols = vw / 100;
    const int cw = vw / cols;
    EXPECT_EQ(editor->controls[cols]->getBounds(), Rect((cw - 100) / 2, 108, 100, 108));
    EXPECT_EQ(editor->controlsPanel.getWidth(), vw);
    EXPECT_EQ(editor->controlsPanel.getHeight(), ((40 + cols - 1) / cols) * 108);
    EXPECT_FALSE(editor->controlsViewport.isHorizontalScrollBarShown());
}

// A drawing that compiles: the window takes its size, the drawing the content area, and the panel (with
// the hidden sliders) opens below it on request, growing the window by its height.
TEST_F(EditorLayoutTest, ACompiledDrawingSizesTheWindowAndOpensThePanelBelowIt)
{
    ASSERT_TRUE(load("gfx.jsfx", kGfxScript));
    ASSERT_NE(processor->host.uiEffect, nullptr);
    ASSERT_TRUE(processor->host.uiEffect->hasGfxCode());
    EXPECT_EQ(editor->getWidth(), 640); // max(640, 400 + 24)
    EXPECT_EQ(editor->getHeight(), 418); // max(400, 300 + 118)
    EXPECT_TRUE(editor->gfxView->isVisible());
    EXPECT_TRUE(editor->controlsToggle.isVisible());
    EXPECT_FALSE(editor->controlsViewport.isVisible());
    EXPECT_FALSE(editor->controlsExpanded);
    EXPECT_EQ(editor->controls.size(), 2); // the hidden one too
    EXPECT_EQ(editor->controlsToggle.getBounds(), Rect(210, 361, 220, 22));
    EXPECT_EQ(editor->gfxView->getBounds(), Rect(12, 56, 616, 300));
    EXPECT_EQ(editor->gfxView->getPreferredSize(), juce::Point<int>(400, 300));
    EXPECT_EQ(editor->controlsPanelHeight(), 108);

    editor->controlsToggle.triggerClick();
    ASSERT_TRUE(velktest::pumpUntil([&] { return editor->controlsExpanded; }));
    EXPECT_EQ(editor->getHeight(), 526);
    EXPECT_TRUE(editor->controlsViewport.isVisible());
    EXPECT_EQ(editor->controlsToggle.getButtonText(), u8("CONTROLS \xe2\x96\xb4"));
    EXPECT_EQ(editor->gfxView->getBounds(), Rect(12, 56, 616, 300));
    EXPECT_EQ(editor->controlsViewport.getBounds(), Rect(12, 356, 616, 108));

    // Resizing: the open panel keeps its height, never more than half, and the drawing takes the rest.
    editor->setSize(900, 700);
    EXPECT_EQ(editor->controlsViewport.getBounds(), Rect(12, 530, 876, 108));
    EXPECT_EQ(editor->gfxView->getBounds(), Rect(12, 56, 876, 474));
    editor->setBounds(0, 0, 900, 300);
    EXPECT_EQ(editor->controlsViewport.getHeight(), 91); // half of 182
    EXPECT_EQ(editor->gfxView->getHeight(), 91);

    editor->setSize(640, 526);
    editor->setControlsExpanded(false);
    EXPECT_EQ(editor->getHeight(), 418);
    EXPECT_FALSE(editor->controlsViewport.isVisible());
}

TEST_F(EditorLayoutTest, PanelHeightCountsOneOrTwoRowsAndTheWindowStaysWithinItsLimits)
{
    ASSERT_TRUE(load("gfx.jsfx", kGfxScript));
    EXPECT_EQ(editor->controlsPanelHeight(), 108);
    std::string script = "desc:Drawn many\n";
    for (int i = 1; i <= 20; ++i)
        script += "slider" + std::to_string(i) + ":v" + std::to_string(i) + "=0<0,10,1>S" + std::to_string(i) + "\n";
    script += "@gfx 800 1500\nx = 1;\n";
    ASSERT_TRUE(load("tall.jsfx", script));
    EXPECT_EQ(editor->getWidth(), 824);
    EXPECT_EQ(editor->getHeight(), 1618); // set directly, not through the resize limits
    EXPECT_EQ(editor->controlsPanelHeight(), 216);
    editor->setControlsExpanded(true);
    EXPECT_EQ(editor->getHeight(), 1600);
    editor->setControlsExpanded(false);
    EXPECT_EQ(editor->getHeight(), 1384);
}

// A drawing that fails to compile: the error strip above the open panel, hidden sliders included.
TEST_F(EditorLayoutTest, ABrokenDrawingShowsTheErrorStripAndTheOpenPanel)
{
    ASSERT_TRUE(load("broken.jsfx", kBrokenGfxScript));
    ASSERT_NE(processor->host.uiEffect, nullptr);
    EXPECT_FALSE(editor->gfxErrorText.isEmpty());
    EXPECT_FALSE(editor->gfxView->isVisible());
    EXPECT_TRUE(editor->controlsToggle.isVisible());
    EXPECT_TRUE(editor->controlsViewport.isVisible());
    EXPECT_EQ(editor->controls.size(), 2);
    EXPECT_EQ(editor->getWidth(), 820);
    EXPECT_EQ(editor->getHeight(), 520);
    EXPECT_EQ(editor->messageStripBounds, Rect(12, 56, 796, 44));
    EXPECT_EQ(editor->controlsViewport.getBounds(), Rect(12, 100, 796, 358));
    EXPECT_EQ(editor->controlsToggle.getBounds(), Rect(300, 463, 220, 22));
    EXPECT_TRUE(editor->gfxErrorMessage().startsWith("The effect's interface can't be drawn ("));
    EXPECT_TRUE(editor->gfxErrorMessage().endsWith("). The effect still works; its controls are here."));

    // A content area under 44 px high gives the strip all of it and the panel nothing.
    editor->setBounds(0, 0, 640, 120);
    EXPECT_EQ(editor->messageStripBounds.getHeight(), 2); // 120 - 48 - 26 - 16 = 30, less the toggle slot and gap
    EXPECT_EQ(editor->controlsViewport.getHeight(), 0);
}

TEST_F(EditorLayoutTest, ReopeningTheWindowShowsTheLoadedEffect)
{
    ASSERT_TRUE(load("tremolo.jsfx", kTremolo));
    editor.reset();
    EXPECT_FALSE(processor->onScriptChanged); // the closed window is no longer called
    openEditor();
    EXPECT_EQ(editor->controls.size(), 3);
    EXPECT_FALSE(editor->bigLoadButton.isVisible());
    EXPECT_EQ(editor->effectTitle(), "Test tremolo");
}

} // namespace
