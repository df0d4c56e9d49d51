/*
 * Tests VelkParam, the host-facing parameter for one slider: its ID and width-limited name,
 * binding to a jsfx::Slider and unbinding, clamping of the normalised value, the default taken
 * from the slider, value text by step size and language, and reading typed text back into a
 * normalised value. Each test builds a slider with makeSlider or choiceSlider and passes its
 * address to bindSlider. Value texts go through the slider's toNormalised first, because getText
 * and getValueForText work on the 0..1 value. LanguageScope fixes the decimal separator for the
 * texts that need it.
 */
#include "plugin/VelkParam.h"

#include "tests/processor/LanguageScope.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using processor_test::LanguageScope;

// U+2212 MINUS SIGN. Negative value texts are expected to use it rather than an ASCII hyphen, and
// typed text that uses it must parse as well (see TypedValues).
const juce::String kMinus = juce::String::charToString((juce::juce_wchar) 0x2212);

// The slider is marked defined, because bindSlider treats an undefined slider like no slider (see
// the binding test).
jsfx::Slider makeSlider(double min, double max, double step, const char* label = "Gain (dB)")
{
    jsfx::Slider s;
    s.index = 1;
    s.defined = true;
    s.minimum = min;
    s.maximum = max;
    s.step = step;
    s.setLabel(label);
    return s;
}

jsfx::Slider choiceSlider()
{
    auto s = makeSlider(0, 1, 1, "Mode");
    s.choices = {"Off", "On"};
    return s;
}

TEST(VelkParamTest, IdentityAndNames)
{
    VelkParam p(7);
    EXPECT_EQ(p.getParameterID(), "s7");
    // While unbound, the name is "<index>: -", the text is "-" whatever the value, the label is
    // empty and the default is 0.
    EXPECT_EQ(p.getName(100), "7: -");
    EXPECT_EQ(p.getText(0.5f, 100), "-");
    EXPECT_EQ(p.getLabel(), "");
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 0.0f);

    const auto gain = makeSlider(-12, 12, 0.1);
    p.bindSlider(&gain);
    EXPECT_EQ(p.getName(100), "7: Gain (dB)");
    // The second argument is the maximum length: "7: Gain (dB)" cut to 4 characters gives "7: G",
    // and 0 gives an empty name.
    EXPECT_EQ(p.getName(4), "7: G");
    EXPECT_EQ(p.getName(0), "");

    VelkParam wide(123);
    // "123: -" cut to 4 characters keeps only the index and its colon.
    EXPECT_EQ(wide.getName(4), "123:");

    auto unlabelled = makeSlider(0, 1, 0, "");
    p.bindSlider(&unlabelled);
    // An empty label leaves "7: " with its trailing blank. The dash appears only while unbound.
    EXPECT_EQ(p.getName(100), "7: ");
}

TEST(VelkParamTest, BindingKeepsTheValueAndUndefinedSlidersUnbind)
{
    VelkParam p(3);
    const auto gain = makeSlider(-12, 12, 0);
    p.bindSlider(&gain);
    p.setValue(0.75f);
    jsfx::Slider undefined = gain;
    undefined.defined = false;
    // Binding an undefined slider unbinds, but the normalised value stays.
    p.bindSlider(&undefined);
    EXPECT_EQ(p.getName(100), "3: -");
    EXPECT_FALSE(p.isBound());
    EXPECT_FLOAT_EQ(p.getValue(), 0.75f);
    p.bindSlider(&gain);
    p.bindSlider(nullptr);
    EXPECT_FALSE(p.isBound());
    EXPECT_FLOAT_EQ(p.getValue(), 0.75f);
}

TEST(VelkParamTest, ValuesAreClampedAndNaNCountsAsZero)
{
    VelkParam p(1);
    p.setValue(1.5f);
    EXPECT_FLOAT_EQ(p.getValue(), 1.0f);
    p.setValue(-0.5f);
    EXPECT_FLOAT_EQ(p.getValue(), 0.0f);
    p.setValue(std::numeric_limits<float>::quiet_NaN());
    // NaN is stored as 0, so the value always ends up in 0..1.
    EXPECT_FLOAT_EQ(p.getValue(), 0.0f);
}

TEST(VelkParamTest, DefaultValueIsTheSlidersDefault)
{
    VelkParam p(1);
    auto s = makeSlider(-12, 12, 0);
    s.defaultValue = 6;
    p.bindSlider(&s);
    // The default 6 on a -12..12 slider normalises to (6 + 12) / 24 = 0.75.
    EXPECT_FLOAT_EQ(p.getDefaultValue(), 0.75f);
}

TEST(VelkParamTest, ValueTexts)
{
    struct Case {
        const char* what;
        bool english;
        jsfx::Slider slider;
        double sliderValue;
        juce::String expected;
    };
    // The number of decimals follows the step: 0.01 gives 2, 0.1 gives 1, 0.25 gives 1, 1 gives 0,
    // 0.001 gives 3, and a continuous slider (step 0) gives 2. Even a step of 1e-7 gives no more
    // than 6. A value of -0.004 rounds to "0.00" with no sign.
    const Case cases[] = {
        {"negative with step 0.01", true, makeSlider(-10, 10, 0.01), -3.5, kMinus + "3.50"},
        {"Spanish decimal comma", false, makeSlider(-10, 10, 0.01), -3.5, kMinus + "3,50"},
        {"rounds to zero at one decimal", true, makeSlider(0, 1, 0.1), 0.04, "0.0"},
        {"continuous: two decimals", true, makeSlider(0, 2, 0), 1.2345, "1.23"},
        {"whole steps", true, makeSlider(0, 10, 1), 7, "7"},
        {"step 0.25: one decimal", true, makeSlider(0, 1, 0.25), 0.5, "0.5"},
        {"step 0.001: three decimals", true, makeSlider(0, 1, 0.001), 0.5, "0.500"},
        {"tiny step: six decimals at most", true, makeSlider(0, 1, 0.0000001), 0.5, "0.500000"},
        {"no negative zero", true, makeSlider(-1, 1, 0), -0.004, "0.00"},
        {"choice", true, choiceSlider(), 1, "On"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // true selects the point as decimal separator and false selects the comma ("3,50").
        LanguageScope language(c.english);
        VelkParam p(1);
        p.bindSlider(&c.slider);
        EXPECT_EQ(p.getText(c.slider.toNormalised(c.sliderValue), 100), c.expected);
    }
}

TEST(VelkParamTest, ValueTextsAreCutButZeroIsNot)
{
    LanguageScope language(true);
    VelkParam p(1);
    const auto s = makeSlider(-1000, 1000, 0.001);
    p.bindSlider(&s);
    // 123.456 at three decimals is cut to 3 characters, "123". The zero text "0.000" is returned
    // whole even though the limit is 2.
    EXPECT_EQ(p.getText(s.toNormalised(123.456), 3), "123");
    EXPECT_EQ(p.getText(s.toNormalised(0.0), 2), "0.000");
}

TEST(VelkParamTest, FileSliderShowsTheFileIndex)
{
    LanguageScope language(true);
    VelkParam p(1);
    auto s = makeSlider(0, 4, 1, "Impulse");
    s.folder = "/impulses";
    p.bindSlider(&s);
    // A slider with a folder shows the plain index "2".
    EXPECT_EQ(p.getText(s.toNormalised(2), 100), "2");
}

TEST(VelkParamTest, TypedValues)
{
    struct Case {
        const char* what;
        jsfx::Slider slider;
        juce::String text;
        float expected;
    };
    // "2" is clamped to the last choice, index 1, which is normalised 1.0. "−2,5" on -10..10 gives
    // (-2.5 + 10) / 20 = 0.375. "  5 " gives 15 / 20 = 0.75. "loud" reads as 0, which is the
    // middle, 0.5. A default Slider is read as a 0..1 range.
    const Case cases[] = {
        {"choice ignoring case", choiceSlider(), "on", 1.0f},
        {"choice by number, clamped", choiceSlider(), "2", 1.0f},
        {"minus sign and comma", makeSlider(-10, 10, 0), kMinus + "2,5", 0.375f},
        {"blanks around", makeSlider(-10, 10, 0), "  5 ", 0.75f},
        {"not a number reads as 0", makeSlider(-10, 10, 0), "loud", 0.5f},
        {"unbound: 0..1", jsfx::Slider {}, "0.25", 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VelkParam p(1);
        p.bindSlider(&c.slider);
        EXPECT_NEAR(p.getValueForText(c.text), c.expected, 1e-6);
    }
}

} // namespace
