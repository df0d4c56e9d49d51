/*
 * Tests ParamControl, the editor cell for one slider. They cover which kind of control a slider
 * gets, how the cell lays out, which texts and tooltips it shows, and that each user action
 * reaches the host as exactly one gesture. The fixture loads a fixture file or inline script into
 * a real processor and builds controls from the matching parameter, slider and file list. It
 * watches what the host is told through HostView, while helpers drive the knob with mouse events.
 * Later tests compare knob drawing with a reference picture and check which sliders the editor's
 * panel shows for two effects.
 */
#include "tests/controls/ControlsTestSupport.h"

#include "ui/ParamControl.h"
#include "ui/VelkEditor.h"

#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using controls_test::HostView;
using controls_test::mouseEvent;

using Kind = ParamControl::Kind;

// A processor with one effect loaded, and controls built for its sliders the way the panel builds them.
class ParamControlTest : public ::testing::Test {
protected:
    // English is set before and after every test, so a test that switches language cannot affect
    // the next one.
    void SetUp() override { controls_test::useEnglish(true); }
    void TearDown() override { controls_test::useEnglish(true); }

    void load(const std::string& fixture)
    {
        ASSERT_TRUE(controls_test::loadEffect(processor, controls_test::effectFixture(fixture)));
    }
    void loadText(const std::string& text) { ASSERT_TRUE(controls_test::loadScriptText(processor, text)); }

    // The control of slider n (1-based) in a 100 x 108 cell.
    std::unique_ptr<ParamControl> control(int n)
    {
        // Slider n lives at index n-1 in params, sliders and fileLists. The control is refreshed
        // so it shows the parameter's current value before the test touches it.
        const auto i = (size_t) n - 1;
        auto c = std::make_unique<ParamControl>(*processor.params[i], processor.host.script->sliders[i],
                                                processor.host.fileLists[i]);
        c->setBounds(0, 0, ParamControl::kCellWidth, ParamControl::kCellHeight);
        c->refresh();
        return c;
    }
    double sliderValue(int n) const
    {
        const auto i = (size_t) n - 1;
        // Converts the parameter's normalised value into slider units through the script's slider,
        // independently of the control under test.
        return processor.host.script->sliders[i].fromNormalised(processor.params[i]->getValue());
    }
    static int indexOf(int n) { return n - 1; }

    // Drags the knob from its centre by dx to the right and dy up.
    static void drag(ParamControl& c, float dx, float dy, juce::ModifierKeys mods)
    {
        // (32, 32) is the middle of the 64 x 64 knob. dy is negated because screen y grows
        // downwards, and the halfway move gives the knob more than one drag event.
        const juce::Point<float> start(32.0f, 32.0f);
        const juce::Point<float> end = start + juce::Point<float>(dx, -dy);
        c.knob.mouseDown(mouseEvent(c.knob, start, start, mods));
        c.knob.mouseDrag(mouseEvent(c.knob, start + (end - start) / 2.0f, start, mods));
        c.knob.mouseDrag(mouseEvent(c.knob, end, start, mods));
        c.knob.mouseUp(mouseEvent(c.knob, end, start, mods));
    }

    VelkAudioProcessor processor;
};

// Tests below rely on its slider 1 being a -48..48 knob at 0, slider 3 a three-item choice at 1,
// and slider 4 a hidden logarithmic 0..100 slider.
constexpr const char* kClipper = "clipper.jsfx";

TEST(ParamControlKinds, ChoicesAndFilesBeforeTheZeroOneRule)
{
    // Only range, step, choices and folder are set on a defined slider. A toggle needs 0..1 with
    // step 1 and no choices; choices or a folder turn even that range into a Choice.
    struct Case {
        const char* what;
        double minimum, maximum, step;
        std::vector<std::string> choices;
        std::string folder;
        Kind kind;
    } cases[] = {
        { "continuous", -24, 24, 0.5, {}, "", Kind::Knob },
        { "0..1 step 1", 0, 1, 1, {}, "", Kind::Toggle },
        { "0..1 step 0", 0, 1, 0, {}, "", Kind::Knob },
        { "0..1 step 0.5", 0, 1, 0.5, {}, "", Kind::Knob },
        { "0..2 step 1", 0, 2, 1, {}, "", Kind::Knob },
        { "choices on 0..1 step 1", 0, 1, 1, { "Off", "On" }, "", Kind::Choice },
        { "file slider", 0, 0, 0, {}, "/data", Kind::Choice },
    };
    for (const auto& c : cases) {
        jsfx::Slider s;
        s.defined = true;
        s.minimum = c.minimum;
        s.maximum = c.maximum;
        s.step = c.step;
        s.choices = c.choices;
        s.folder = c.folder;
        EXPECT_EQ(ParamControl::kindFor(s), c.kind) << c.what;
    }
}

TEST(ParamControlTitles, UpperCaseBeforeTheFirstBracket)
{
    // Only the text before the first '(' is upper-cased, so a label starting with a bracket and an
    // empty label are unchanged. The byte strings are UTF-8 and compared after fromUTF8.
    const std::pair<const char*, const char*> cases[] = {
        { "Gain (dB)", "GAIN (dB)" },
        { "se\xc3\xb1" "al", "SE\xc3\x91" "AL" },
        { "\xc3\xa0 \xc3\xbe \xc3\xb7 \xc3\xbf", "\xc3\x80 \xc3\x9e \xc3\xb7 \xc3\xbf" },
        { "mix (a) (b)", "MIX (a) (b)" },
        { "(only)", "(only)" },
        { "", "" },
    };
    for (const auto& [label, title] : cases)
        EXPECT_EQ(controlTitle(label), juce::String::fromUTF8(title)) << label;
}

TEST_F(ParamControlTest, CellLayoutOfEachKind)
{
    // One slider of each kind: a continuous knob, a three-item list and a 0..1 step-1 toggle.
    loadText("desc:cells\nslider1:0<-12,12,0.1>Gain\nslider2:0<0,2,1{a,b,c}>Mode\nslider3:0<0,1,1>On\n");
    const auto knob = control(1);
    EXPECT_EQ(knob->kind, Kind::Knob);
    // The 64-wide knob is centred in the 100-wide cell at x = (100 - 64) / 2 = 18. The value row
    // starts at y = 22 + 64 = 86, inset 4 on each side, giving a width of 92.
    EXPECT_EQ(knob->knob.getBounds(), juce::Rectangle<int>(18, 22, 64, 64));
    EXPECT_EQ(knob->valueEditor.getBounds(), juce::Rectangle<int>(4, 86, 92, 18));
    EXPECT_TRUE(knob->knob.isVisible());
    // The value editor stays hidden until a double-click opens it.
    EXPECT_FALSE(knob->valueEditor.isVisible());
    EXPECT_EQ(knob->knob.getParentComponent(), knob.get());
    // Only the widget for the cell's kind is added as a child; the others have no parent.
    EXPECT_EQ(knob->choice.getParentComponent(), nullptr);
    EXPECT_EQ(knob->toggle.getParentComponent(), nullptr);

    const auto choice = control(2);
    // Centred vertically in the 108-high cell: (108 - 26) / 2 = 41 for the list, and (108 - 28) /
    // 2 = 40 for the toggle below.
    EXPECT_EQ(choice->choice.getBounds(), juce::Rectangle<int>(4, 41, 92, 26));
    EXPECT_EQ(choice->knob.getParentComponent(), nullptr);

    const auto toggle = control(3);
    EXPECT_EQ(toggle->toggle.getBounds(), juce::Rectangle<int>(4, 40, 92, 28));
    // The button text is the label "On" put through the title rule.
    EXPECT_EQ(toggle->toggle.getButtonText(), "ON");
    EXPECT_TRUE(toggle->toggle.getClickingTogglesState());

    // A cell too small for its rows still lays out without negative sizes.
    knob->setSize(6, 5);
    EXPECT_EQ(knob->knob.getWidth(), 0);
    EXPECT_GE(knob->valueEditor.getHeight(), 0);
}

TEST_F(ParamControlTest, AnEffectGetsKindsRangesAndTexts)
{
    load(kClipper);
    const auto gain = control(1);
    EXPECT_EQ(gain->kind, Kind::Knob);
    EXPECT_EQ(gain->slider.minimum, -48.0);
    EXPECT_EQ(gain->slider.maximum, 48.0);
    // The knob holds the normalised value, so 0 dB on -48..48 sits at 0.5.
    EXPECT_DOUBLE_EQ(gain->knob.getValue(), 0.5);
    EXPECT_EQ(processor.params[0]->getText(processor.params[0]->getValue(), 24), "0.00");
    EXPECT_EQ(gain->knob.getTooltip(),
              juce::String::fromUTF8("Gain [dB]\nDrag \xc2\xb7 Shift + drag = fine \xc2\xb7 double-click = type the value"));

    const auto algorithm = control(3);
    EXPECT_EQ(algorithm->kind, Kind::Choice);
    ASSERT_EQ(algorithm->choice.getNumItems(), 3);
    EXPECT_EQ(algorithm->choice.getItemText(0), "Hard");
    EXPECT_EQ(algorithm->choice.getItemText(2), "Softer");
    // Item ids are the choice index plus one.
    EXPECT_EQ(algorithm->choice.getSelectedId(), 2); // shape=1
    EXPECT_EQ(algorithm->choice.getTooltip(), "Algorithm");

    // The hidden intensity slider is a knob marked logarithmic over 0..100 (so mapped linearly).
    const auto intensity = control(4);
    EXPECT_TRUE(intensity->slider.hidden);
    EXPECT_TRUE(intensity->slider.logScale);
    EXPECT_EQ(intensity->kind, Kind::Knob);
    // 25 on 0..100 is 0.25 under the linear mapping, and the text shows one decimal.
    EXPECT_DOUBLE_EQ(intensity->knob.getValue(), 0.25);
    EXPECT_EQ(processor.params[3]->getText(processor.params[3]->getValue(), 24), "25.0");

    // The switch only affects controls built after it, hence the fresh control.
    controls_test::useEnglish(false);
    const auto spanish = control(1);
    EXPECT_TRUE(spanish->knob.getTooltip().contains(juce::String::fromUTF8("doble clic = escribir el valor")));
}

TEST_F(ParamControlTest, DragIsOneGestureAndLandsOnTheStepGrid)
{
    load(kClipper);
    const auto gain = control(1);
    HostView host(processor);

    // 250 pixels sweep the whole range; right and up count together.
    drag(*gain, 15.0f, 10.0f, juce::ModifierKeys::leftButtonModifier);
    const std::string events = host.eventsOf(indexOf(1));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), 'b');
    EXPECT_EQ(events.back(), 'e');
    // Between the first 'b' and the last 'e' there may only be value changes.
    EXPECT_EQ(events.substr(1, events.size() - 2).find_first_not_of('v'), std::string::npos) << events;
    EXPECT_NEAR(sliderValue(1), 9.6, 1e-9);
    EXPECT_FLOAT_EQ(host.lastValueOf(indexOf(1)), processor.params[0]->getValue());

    // The same movement with Shift held at the press is ten times finer; values stay on the 0.01 grid.
    host.clear();
    // A new control, so nothing from the first drag carries over; the parameter starts this drag
    // at 9.6.
    const auto fine = control(1);
    drag(*fine, 15.0f, 10.0f, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(host.eventsOf(indexOf(1)).front(), 'b');
    EXPECT_EQ(host.eventsOf(indexOf(1)).back(), 'e');
    // Shift makes the same 25 pixels worth a tenth as much, 0.96 dB, added to 9.6.
    EXPECT_NEAR(sliderValue(1), 9.6 + 0.96, 1e-9);
    // The value times 100 must be a whole number, which means it lies on the 0.01 grid.
    const double onGrid = sliderValue(1) * 100.0;
    EXPECT_NEAR(onGrid, std::round(onGrid), 1e-6);
    EXPECT_EQ(fine->knob.getMouseDragSensitivity(), FineKnob::kFineDragPixels);
}

TEST_F(ParamControlTest, TypedValueIsOneGestureInBothLanguages)
{
    load(kClipper);
    HostView host(processor);
    for (const bool english : { true, false }) {
        controls_test::useEnglish(english);
        host.clear();
        // Each round restarts from 0 dB. The host is cleared again after the control is built, so
        // only the typed entry's events are counted.
        processor.params[0]->setValueNotifyingHost(0.5f);
        const auto gain = control(1);
        host.clear();

        gain->knob.mouseDoubleClick(mouseEvent(gain->knob, { 32, 32 }, { 32, 32 }, juce::ModifierKeys::leftButtonModifier, 2));
        ASSERT_TRUE(gain->valueEditor.isVisible());
        // The editor opens with the current value written with the language's separator.
        EXPECT_EQ(gain->valueEditor.getText(), english ? "0.00" : "0,00");

        // The minus sign U+2212 and a decimal comma, whatever the language.
        gain->valueEditor.setText(juce::String::fromUTF8("  \xe2\x88\x92" "3,5 "));
        gain->valueEditor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // The editor closes asynchronously, so the test pumps until it hides.
        ASSERT_TRUE(velktest::pumpUntil([&] { return !gain->valueEditor.isVisible(); }));
        EXPECT_EQ(host.eventsOf(indexOf(1)), "bve");
        EXPECT_NEAR(sliderValue(1), -3.5, 1e-9);
        EXPECT_DOUBLE_EQ(gain->knob.getValue(), processor.params[0]->getValue());
    }
}

TEST_F(ParamControlTest, BlankOrCancelledEntryChangesNothing)
{
    load(kClipper);
    const auto gain = control(1);
    HostView host(processor);

    // A whitespace-only entry is confirmed with Return; then "12" is typed and dismissed with
    // Escape.
    gain->knob.mouseDoubleClick(mouseEvent(gain->knob, { 32, 32 }, { 32, 32 }, juce::ModifierKeys::leftButtonModifier, 2));
    gain->valueEditor.setText("   ");
    gain->valueEditor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(velktest::pumpUntil([&] { return !gain->valueEditor.isVisible(); }));

    gain->knob.mouseDoubleClick(mouseEvent(gain->knob, { 32, 32 }, { 32, 32 }, juce::ModifierKeys::leftButtonModifier, 2));
    gain->valueEditor.setText("12");
    gain->valueEditor.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(velktest::pumpUntil([&] { return !gain->valueEditor.isVisible(); }));

    // The condition never holds, so this just pumps for the full limit, letting any late change
    // arrive before the checks.
    velktest::pumpUntil([] { return false; }, 50);
    EXPECT_EQ(host.eventsOf(indexOf(1)), "");
    // The parameter must still be at the clipper's starting 0 dB.
    EXPECT_NEAR(sliderValue(1), 0.0, 1e-9);
}

TEST_F(ParamControlTest, ChoiceAndToggleAreOneGestureEach)
{
    load(kClipper);
    const auto algorithm = control(3);
    HostView host(processor);
    // Id 3 is choice index 2. The synchronous notification makes the write and its gesture finish
    // before the check.
    algorithm->choice.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(host.eventsOf(indexOf(3)), "bve");
    EXPECT_DOUBLE_EQ(sliderValue(3), 2.0);

    // Slider 2 here is 0..1 with step 1, which makes a toggle.
    loadText("desc:trigger\nslider1:level_db=0<-48,0,0.0001>Level [dB]\nslider2:trigger=0<0,1,1>Trigger\n");
    const auto trigger = control(2);
    ASSERT_EQ(trigger->kind, Kind::Toggle);
    EXPECT_FALSE(trigger->toggle.getToggleState());
    host.clear();
    trigger->toggle.triggerClick();
    // triggerClick is delivered asynchronously, so the test waits for three events.
    ASSERT_TRUE(velktest::pumpUntil([&] { return host.eventsOf(indexOf(2)).size() >= 3; }));
    EXPECT_EQ(host.eventsOf(indexOf(2)), "bve");
    EXPECT_DOUBLE_EQ(sliderValue(2), 1.0);
    EXPECT_TRUE(trigger->toggle.getToggleState());
}

// Every gesture a control begins ends, also when the control is deleted in the middle of a drag: by the
// panel's owner, or by a load (a state restore while the user drags) that rebuilds the window's panel.
TEST_F(ParamControlTest, AKnobDeletedMidDragEndsItsGesture)
{
    loadText("desc:knob\nslider1:0<0,10,0.1>Amount\n");
    HostView host(processor);
    // A press and one drag leave a gesture open, with no mouse-up.
    const auto pressAndDrag = [](ParamControl& c) {
        const juce::Point<float> start(32.0f, 32.0f);
        c.knob.mouseDown(mouseEvent(c.knob, start, start));
        c.knob.mouseDrag(mouseEvent(c.knob, start + juce::Point<float>(20.0f, 0.0f), start));
    };
    const auto oneWholeGesture = [](const std::string& events) {
        return events.size() >= 3 && events.front() == 'b' && events.back() == 'e'
               && events.substr(1, events.size() - 2).find_first_not_of('v') == std::string::npos;
    };

    auto knob = control(1);
    pressAndDrag(*knob);
    // A trailing 'v' shows the gesture is still open before the control is destroyed.
    EXPECT_EQ(host.eventsOf(indexOf(1)).back(), 'v');
    knob.reset();
    EXPECT_TRUE(oneWholeGesture(host.eventsOf(indexOf(1)))) << host.eventsOf(indexOf(1));

    std::unique_ptr<VelkEditor> editor(static_cast<VelkEditor*>(processor.createEditor()));
    ASSERT_EQ(editor->controls.size(), 1);
    host.clear();
    pressAndDrag(*editor->controls[0]);
    // Reloading with two sliders makes the editor rebuild its panel while control 0 is still
    // mid-drag, deleting it.
    loadText("desc:knob\nslider1:5<0,10,0.1>Amount\nslider2:0<0,1,0.1>More\n");
    ASSERT_TRUE(velktest::pumpUntil([&] { return editor->controls.size() == 2; }));
    EXPECT_TRUE(oneWholeGesture(host.eventsOf(indexOf(1)))) << host.eventsOf(indexOf(1));

    // Closing the window mid-drag ends the gesture too.
    host.clear();
    pressAndDrag(*editor->controls[1]);
    // Destroying the editor also destroys its controls.
    editor.reset();
    EXPECT_TRUE(oneWholeGesture(host.eventsOf(indexOf(2)))) << host.eventsOf(indexOf(2));
}

TEST_F(ParamControlTest, RefreshFollowsTheParameterWithoutTellingTheHost)
{
    load(kClipper);
    const auto gain = control(1);
    const auto algorithm = control(3);
    HostView host(processor);

    // setValue changes the value without notifying listeners; refresh must pick it up without
    // reporting anything to the host.
    processor.params[0]->setValue(0.25f);
    processor.params[2]->setValue(1.0f);
    gain->refresh();
    algorithm->refresh();
    EXPECT_DOUBLE_EQ(gain->knob.getValue(), 0.25);
    // 1.0 on 0..2 is value 2, which selects id 3.
    EXPECT_EQ(algorithm->choice.getSelectedId(), 3);
    EXPECT_EQ(host.eventsOf(indexOf(1)) + host.eventsOf(indexOf(3)), "");
}

TEST_F(ParamControlTest, ChoiceListsKeepTheirIdsAndAlwaysHaveAnItem)
{
    // Slider 1 has an empty middle choice, slider 2 is a file slider on a missing folder, and
    // slider 3's choices are all blank.
    loadText("desc:lists\n"
             "slider1:0<0,2,1{A,,C}>Letters\n"
             "slider2:/velk-no-such-folder-xyz:none.wav:File\n"
             "slider3:1<1,3,1{,}>Blank\n");
    HostView host(processor);

    const auto letters = control(1);
    // The empty choice is skipped but ids keep index plus one, so A is 1 and C is 3.
    ASSERT_EQ(letters->choice.getNumItems(), 2);
    EXPECT_EQ(letters->choice.getItemId(0), 1);
    EXPECT_EQ(letters->choice.getItemId(1), 3);
    processor.params[0]->setValue(processor.host.script->sliders[0].toNormalised(2.0));
    letters->refresh();
    EXPECT_EQ(letters->choice.getSelectedId(), 3);
    letters->choice.setSelectedId(1, juce::sendNotificationSync);
    letters->choice.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(sliderValue(1), 2.0);
    // Each selection is a gesture of its own, and the final value is C, i.e. 2.
    EXPECT_EQ(host.eventsOf(indexOf(1)), "bvebve");

    const auto file = control(2);
    ASSERT_EQ(file->kind, Kind::Choice);
    ASSERT_EQ(file->choice.getNumItems(), 1);
    EXPECT_EQ(file->choice.getItemText(0), "(no files)");

    const auto blank = control(3);
    ASSERT_EQ(blank->choice.getNumItems(), 1);
    EXPECT_EQ(blank->choice.getItemText(0), "-");
    blank->choice.setSelectedId(1, juce::sendNotificationSync);
    // The single "-" item maps back to the slider's minimum, 1.
    EXPECT_DOUBLE_EQ(sliderValue(3), 1.0); // the minimum

    controls_test::useEnglish(false);
    EXPECT_EQ(control(2)->choice.getItemText(0), "(sin archivos)");
}

} // namespace

namespace {

// The dial of a bipolar knob at 0, +6 and -6, and a plain knob at its minimum, drawn side by side.
juce::Image drawKnobRow(VelkAudioProcessor& processor)
{
    // Four cells side by side, cleared to transparent and then filled with one background colour.
    juce::Image image(juce::Image::ARGB, 4 * ParamControl::kCellWidth, ParamControl::kCellHeight, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff0c1112));
    // Pairs of slider number and slider value.
    const std::pair<int, double> knobs[] = { { 1, 0.0 }, { 1, 6.0 }, { 1, -6.0 }, { 2, 0.0 } };
    for (int k = 0; k < 4; ++k) {
        const auto i = (size_t) knobs[k].first - 1;
        const auto& slider = processor.host.script->sliders[i];
        // The parameter is set before the control is built so refresh shows it; the file list is
        // empty.
        processor.params[i]->setValue(slider.toNormalised(knobs[k].second));
        ParamControl control(*processor.params[i], slider, {});
        control.setBounds(0, 0, ParamControl::kCellWidth, ParamControl::kCellHeight);
        control.refresh();
        // Restoring the state after each cell stops the origin offsets from adding up.
        const juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(k * ParamControl::kCellWidth, 0);
        control.paintEntireComponent(g, true);
    }
    return image;
}

TEST_F(ParamControlTest, DialArcGrowsFromTheZeroOfABipolarSlider)
{
    loadText("desc:dials\nslider1:0<-12,12,0.1>Gain (dB)\nslider2:0<0,10,0.1>Amount\n");
    const auto image = drawKnobRow(processor);
    EXPECT_TRUE(velk::testing::matchesGolden(*controls_test::bitmapOf(image), "tests/controls/goldens/knob_row.png", 8));
}

} // namespace

#include "ui/VelkEditor.h"

namespace {

// The panel the window builds after each load: which sliders get a control, of which kind.
TEST(ControlsPanelOfEffects, HiddenSlidersJoinOnlyWhenTheScriptHasGfxCode)
{
    controls_test::useEnglish(true);
    VelkAudioProcessor processor;
    std::unique_ptr<VelkEditor> editor(static_cast<VelkEditor*>(processor.createEditor()));
    // Lists each control as "index=kind", where index is the parameter's 1-based number. The
    // clipper kinds checked above show that 0 is a knob and 1 a choice.
    const auto panel = [&] {
        std::string out;
        for (auto* control : editor->controls)
            out += std::to_string(control->param->index) + "=" + std::to_string((int) control->kind) + " ";
        return out;
    };

    ASSERT_TRUE(controls_test::loadEffect(processor, controls_test::effectFixture(kClipper)));
    // Slider 4, the hidden one, is absent for the clipper.
    EXPECT_EQ(panel(), "1=0 3=1 6=0 7=0 ");
    EXPECT_FALSE(editor->gfxView->isVisible());

    ASSERT_TRUE(controls_test::loadEffect(processor, controls_test::effectFixture("clipper_scope.jsfx")));
    // With clipper_scope, sliders 4 and 5 appear, and the graphics view is shown, bound to the
    // host's UI effect.
    EXPECT_EQ(panel(), "1=0 3=1 4=0 5=0 7=1 8=0 ");
    EXPECT_TRUE(editor->gfxView->isVisible());
    EXPECT_EQ(editor->gfxView->currentEffect(), processor.host.uiEffect);
    EXPECT_EQ(editor->getWidth(), 640);
    EXPECT_EQ(editor->getHeight(), 518);
    for (auto* control : editor->controls)
        EXPECT_EQ(control->getParentComponent(), &editor->controlsPanel);
}

} // namespace
