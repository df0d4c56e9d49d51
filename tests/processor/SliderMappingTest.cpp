/*
 * Table tests for jsfx::Slider's two mappings: fromNormalised turns a host float in 0..1 into a
 * slider value, and toNormalised goes back. They cover linear and log ranges, step grids, reversed
 * and degenerate ranges, and out-of-range and NaN input. A round-trip test checks that the two
 * mappings invert each other for sliders without a step, and a last test checks a
 * default-constructed slider.
 */
#include "jsfx/Script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Builds a defined slider from its range, step and log flag.
jsfx::Slider makeSlider(double min, double max, double step = 0.0, bool log = false)
{
    jsfx::Slider s;
    s.defined = true;
    s.minimum = min;
    s.maximum = max;
    s.step = step;
    s.logScale = log;
    return s;
}

TEST(SliderMapping, HostValueToSliderValue)
{
    struct Case {
        const char* what;
        jsfx::Slider slider;
        float x;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Log middle: the geometric midpoint of 20 and 20000, 20·√1000, about 632.5. On the -1..1 grid
    // with step 0.3, 0.5 maps to 0.0, whose nearest grid point is -0.1. 1.0 maps to 1.0, nearest
    // 1.1, clamped to 1. In 0..10 with step 1, 0.25 gives 2.5, which rounds to 3.
    const Case cases[] = {
        {"linear middle", makeSlider(-12, 12), 0.5f, 0.0},
        {"linear ends", makeSlider(-12, 12), 1.0f, 12.0},
        {"clamped below", makeSlider(-12, 12), -3.0f, -12.0},
        {"clamped above", makeSlider(-12, 12), 7.0f, 12.0},
        {"log middle", makeSlider(20, 20000, 0, true), 0.5f, 20.0 * std::sqrt(1000.0)},
        {"log with min 0 is linear", makeSlider(0, 100, 0, true), 0.25f, 25.0},
        {"log reversed is linear", makeSlider(100, 10, 0, true), 0.5f, 55.0},
        {"grid from the minimum, clamped", makeSlider(-1, 1, 0.3), 1.0f, 1.0},
        {"grid from the minimum", makeSlider(-1, 1, 0.3), 0.5f, -1.0 + 3 * 0.3},
        {"half step rounds away from zero", makeSlider(0, 10, 1), 0.25f, 3.0},
        {"reversed range", makeSlider(10, 0), 0.25f, 7.5},
        {"degenerate range", makeSlider(5, 5, 1), 0.7f, 5.0},
        {"negative step is no step", makeSlider(0, 1, -1), 0.123f, (double) 0.123f},
        {"NaN host value counts as 0", makeSlider(2, 4), (float) nan, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.slider.fromNormalised(c.x), c.expected, 1e-9);
    }
}

TEST(SliderMapping, SliderValueToHostValue)
{
    struct Case {
        const char* what;
        jsfx::Slider slider;
        double v;
        float expected;
    };
    // -12..12 maps 6 to 18/24 = 0.75. Values below the range, below a log minimum, in a degenerate
    // range, or NaN give 0. 2.5 stays 0.25 because this direction does not round to the grid.
    const Case cases[] = {
        {"linear", makeSlider(-12, 12), 6.0, 0.75f},
        {"below the range", makeSlider(-12, 12), -100.0, 0.0f},
        {"above the range", makeSlider(-12, 12), 100.0, 1.0f},
        {"log", makeSlider(20, 20000, 0, true), 20.0 * std::sqrt(1000.0), 0.5f},
        {"log below the minimum", makeSlider(20, 20000, 0, true), 1.0, 0.0f},
        {"reversed", makeSlider(10, 0), 7.5, 0.25f},
        {"degenerate", makeSlider(3, 3), 3.0, 0.0f},
        {"NaN value", makeSlider(0, 1), std::numeric_limits<double>::quiet_NaN(), 0.0f},
        {"no step rounding", makeSlider(0, 10, 1), 2.5, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.slider.toNormalised(c.v), c.expected, 1e-6);
    }
}

TEST(SliderMapping, TheTwoDirectionsAreInverseOffTheGrid)
{
    // None of these sliders has a step, so no grid rounding breaks the inverse. The steps of
    // 0.0625 are exact in float, so the loop checks 17 points including 1.0.
    const jsfx::Slider sliders[] = {makeSlider(-60, 6), makeSlider(20, 20000, 0, true), makeSlider(1, -1)};
    for (const auto& s : sliders)
        for (float x = 0.0f; x <= 1.0f; x += 0.0625f)
            EXPECT_NEAR(s.toNormalised(s.fromNormalised(x)), x, 1e-5) << s.minimum << ".." << s.maximum;
}

TEST(SliderMapping, TheUnboundSliderIsZeroToOne)
{
    // A default-constructed slider maps 0..1 onto itself, and its default value normalises to 0.
    const jsfx::Slider unbound;
    EXPECT_DOUBLE_EQ(unbound.fromNormalised(0.25f), 0.25);
    EXPECT_FLOAT_EQ(unbound.toNormalised(0.25), 0.25f);
    EXPECT_FLOAT_EQ(unbound.toNormalised(unbound.defaultValue), 0.0f);
}

} // namespace
