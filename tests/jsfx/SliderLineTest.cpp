/*
 * Tests parseSliderLine, which fills one Slider from the text after 'sliderN:'. make builds a
 * defined slider from the numeric fields and the label. with copies a slider and applies a lambda
 * for the rarer fields. Each expectation compares whole Sliders against what parsedSlider produces
 * from a default Slider.
 */
#include "jsfx/Parser.h"

#include <gtest/gtest.h>

namespace jsfx {
namespace {

Slider parsedSlider(std::string_view text) {
    Slider slider;
    parseSliderLine(slider, text);
    return slider;
}

struct SliderCase {
    const char* text;
    Slider expected;
};

Slider make(double defaultValue, double minimum, double maximum, double step, const char* label) {
    Slider slider;
    slider.defined = true;
    slider.defaultValue = defaultValue;
    slider.minimum = minimum;
    slider.maximum = maximum;
    slider.step = step;
    slider.label = label;
    return slider;
}

// The slider is taken by value, so the lambda changes a copy.
template <typename Change>
Slider with(Slider slider, Change change) {
    change(slider);
    return slider;
}

TEST(SliderLine, ParsesTheCommonForms) {
    // Braces alone set the range to 0..count-1 with step 1: {A,B,C} gives 0..2, and {} gives one
    // empty choice and 0..0. ':log' sets logScale, and a '-' starting the label hides the slider.
    // A range without '>' is ignored, leaving 0..1. Missing range parts keep their defaults, and
    // parts past the third are dropped.
    const SliderCase cases[] = {
        {"0<0,100,1>Gain", make(0, 0, 100, 1, "Gain")},
        {"gain_db=0<-24,24,0.1>-Gain (dB)",
         with(make(0, -24, 24, 0.1, "Gain (dB)"), [](Slider& s) { s.name = "gain_db"; s.hidden = true; })},
        {"1<0,2,1{Low,Mid,High}>Band",
         with(make(1, 0, 2, 1, "Band"), [](Slider& s) { s.choices = {"Low", "Mid", "High"}; })},
        {"0<{A,B,C}>Mode", with(make(0, 0, 2, 1, "Mode"), [](Slider& s) { s.choices = {"A", "B", "C"}; })},
        {"440<20,20000,1:log>Freq", with(make(440, 20, 20000, 1, "Freq"), [](Slider& s) { s.logScale = true; })},
        {"/loops:none:Loop file",
         with(make(0, 0, 1, 0, "Loop file"), [](Slider& s) { s.folder = "/loops"; s.defaultFile = "none"; })},
        {"0.5", make(0.5, 0, 1, 0, "")},
        {"5<0,10", make(5, 0, 1, 0, "")},
        {"0<{}>x", with(make(0, 0, 0, 1, "x"), [](Slider& s) { s.choices = {""}; })},
        {"0<0,10,1{a,b>x", with(make(0, 0, 10, 1, "x"), [](Slider& s) { s.choices = {"a", "b"}; })},
        {"0<0,1,1:linear>x", make(0, 0, 1, 1, "x")},
        {"0<0,1:lo>x", make(0, 0, 1, 0, "x")},
        {"0<,5,>x", make(0, 0, 5, 0, "x")},
        {"0<1,2,3,4>x", make(0, 1, 2, 3, "x")},
        {"0<10,0,-1>x", make(0, 10, 0, -1, "x")},
        {"3>Label only", make(3, 0, 1, 0, "Label only")},
        {"0<0,1>  - Spaced", make(0, 0, 1, 0, "- Spaced")},
        {"/data: default.wav : - Hidden file",
         with(make(0, 0, 1, 0, "Hidden file"),
              [](Slider& s) { s.folder = "/data"; s.defaultFile = "default.wav"; s.hidden = true; })},
        {"/only", with(make(0, 0, 1, 0, ""), [](Slider& s) { s.folder = "/only"; })},
        {"a.b_1 = 2 <0,4>x", with(make(2, 0, 4, 0, "x"), [](Slider& s) { s.name = "a.b_1"; })},
        {"1x=3<0,4>x", make(1, 0, 4, 0, "x")},
        {"=3<0,4>x", make(0, 0, 4, 0, "x")},
        {"na me=3<0,4>x", make(0, 0, 4, 0, "x")},
        {" /not a file", make(0, 0, 1, 0, "")},
        {"", make(0, 0, 1, 0, "")},
        {"0<0,1>", make(0, 0, 1, 0, "")},
    };
    // A leading '/' makes a file slider, with folder, default file and label split at colons. A
    // name before '=' must look like an identifier. Otherwise the whole text is read as the
    // default, so '1x=3' gives 1.
    for (const SliderCase& c : cases)
        EXPECT_EQ(parsedSlider(c.text), c.expected) << c.text;
}

TEST(SliderLine, ChoicesWithTwoRangePartsKeepTheirRange) {
    // Two range parts with choices keep 1..5 rather than 0..count-1, though the step is still
    // forced to 1.
    const Slider slider = parsedSlider("0<1,5{a,b}>x");
    EXPECT_EQ(slider.minimum, 1.0);
    EXPECT_EQ(slider.maximum, 5.0);
    EXPECT_EQ(slider.step, 1.0);
}

TEST(SliderLine, ASecondLineOnlyOverwritesWhatItGives) {
    // The second line replaces default, range and label, while the name, choices, log scale and
    // hidden flag from the first line stay.
    Slider slider;
    parseSliderLine(slider, "v=1<0,10:log{a,b,c}>-First");
    parseSliderLine(slider, "2<0,5>Second");
    EXPECT_EQ(slider.name, "v");
    EXPECT_EQ(slider.defaultValue, 2.0);
    EXPECT_EQ(slider.minimum, 0.0);
    EXPECT_EQ(slider.maximum, 5.0);
    EXPECT_EQ(slider.step, 1.0);  // the earlier choices still force a step of 1
    EXPECT_EQ(slider.choices, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(slider.logScale);
    EXPECT_TRUE(slider.hidden);
    EXPECT_EQ(slider.label, "Second");
}

TEST(SliderLine, ParsedThroughTheScriptHeader) {
    // Blanks around the value after the colon are allowed, and the second slider3 line merges into
    // the first.
    const ParseResult<Script> parsed =
        parseScript("slider3:0<0,1>-A\nslider3:1<0,2>B\nslider4: 0 <0,1> padded\n");
    ASSERT_TRUE(parsed.ok());
    const Slider& third = parsed.value().sliders[2];
    EXPECT_EQ(third.index, 3);
    EXPECT_TRUE(third.hidden);
    EXPECT_EQ(third.label, "B");
    EXPECT_EQ(third.maximum, 2.0);
    EXPECT_EQ(parsed.value().sliders[3].label, "padded");
    EXPECT_EQ(parsed.value().sliders[3].defaultValue, 0.0);
}

TEST(SliderLine, SetLabelNeverUnhides) {
    // hidden only ever turns on: a later label without '-' replaces the text but leaves the slider
    // hidden.
    Slider slider;
    slider.setLabel("-Hidden");
    EXPECT_TRUE(slider.hidden);
    slider.setLabel("Shown");
    EXPECT_TRUE(slider.hidden);
    EXPECT_EQ(slider.label, "Shown");
    slider.setLabel("");
    EXPECT_EQ(slider.label, "");
}

} // namespace
} // namespace jsfx
