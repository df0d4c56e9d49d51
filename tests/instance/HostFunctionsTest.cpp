// The host functions scripts call: slider() and spl() by number, sliderchange and its bit masks, the
// clocks, and the functions that only answer a constant.

#include "tests/instance/InstanceTestSupport.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace jsfx {
namespace {

using testing::evaluate;
using testing::makeInstance;

// The fixture declares slider 5 with the name vol, and slider 200 to reach slider numbers past 64.
class HostFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        instance = makeInstance("desc:x\nslider5:vol=0<0,1>Volume\nslider200:0<0,1>Far\n");
        ASSERT_TRUE(instance);
        instance->prepare(48000, 64, 2);
    }

    // The sliders whose changed flag is set, taking the flags.
    std::vector<int> takeChanged()
    {
        std::vector<int> changed;
        // takeSliderChanged clears each flag as it reads it. A second call therefore returns an
        // empty list unless something marks sliders again.
        for (int n = 1; n <= kSliderCount; ++n)
            if (instance->takeSliderChanged(n))
                changed.push_back(n);
        return changed;
    }

    InstancePtr instance;
};

TEST_F(HostFunctionsTest, SliderByNumberAllowsATinyShortfall)
{
    struct Case {
        const char* argument;
        int slider;  // 0: the scratch variable
    };
    const Case cases[] = {
        {"3", 3},   {"2.99995", 3}, {"2.9998", 2}, {"256", 256}, {"1", 1},    {"0.5", 0},
        {"257", 0}, {"-0.5", 0},    {"1e12", 0},   {"0/0", 0},   {"-1e12", 0}, {"1/0", 0},
    };
    for (const Case& c : cases) {
        evaluate(*instance, std::string("slider(") + c.argument + ") = 0.625;");
        // Slider numbers outside 1 to 256, NaN and infinities all resolve to the scratch variable,
        // and a write through one of them lands there.
        double* expected = c.slider ? instance->sliderVariable(c.slider) : instance->scratchVariable();
        EXPECT_EQ(*expected, 0.625) << c.argument;
        *expected = 0;
    }
}

// spl(n) truncates toward zero with the same small tolerance, and the valid indices are 0 to 63.
// So -0.9999 gives 0, 63.99995 counts as 64 and falls to the scratch variable, and -1.5 does too.
TEST_F(HostFunctionsTest, SplByNumberAndTheSharedScratchVariable)
{
    struct Case {
        const char* argument;
        int spl;  // -1: the scratch variable
    };
    const Case cases[] = {
        {"0", 0}, {"-0.00005", 0}, {"63", 63}, {"62.99995", 63}, {"63.99995", -1}, {"64", -1}, {"-0.9999", 0}, {"-1.5", -1}, {"0/0", -1},
    };
    for (const Case& c : cases) {
        evaluate(*instance, std::string("spl(") + c.argument + ") = 0.25;");
        double* expected = c.spl >= 0 ? instance->splVariable(c.spl) : instance->scratchVariable();
        EXPECT_EQ(*expected, 0.25) << c.argument;
        *expected = 0;
    }
    // slider(0) and spl(99) share a single scratch variable, so 5 written through one reads back
    // through the other.
    EXPECT_EQ(evaluate(*instance, "slider(0) = 5; x = spl(99); x;"), 5.0);
}

// An argument that is a slider's own variable, under any of its names or through slider(n), marks
// that slider. Any other value rounds to a bit mask in which bit n-1 marks slider n. So 5, binary
// 101, marks sliders 1 and 3, and x = 4 marks slider 3.
TEST_F(HostFunctionsTest, SliderChangeMarksSlidersByVariableOrBitMask)
{
    struct Case {
        const char* call;
        std::vector<int> marked;
    };
    std::vector<int> all64;
    for (int n = 1; n <= 64; ++n)
        all64.push_back(n);
    const std::vector<int> first63(all64.begin(), all64.end() - 1);
    const Case cases[] = {
        {"sliderchange(slider5)", {5}},
        {"sliderchange(vol)", {5}},
        {"slider_automate(slider200)", {200}},
        {"sliderchange(5)", {1, 3}},
        {"sliderchange(2^40)", {41}},
        {"sliderchange(2^63)", first63},  // beyond the 64-bit range: saturates
        {"sliderchange(-1)", all64},
        {"sliderchange(0.4)", {}},
        {"sliderchange(2.5)", {1, 2}},  // rounds to 3
        {"sliderchange(0/0)", {}},
        {"x = 4; sliderchange(x)", {3}},
        {"sliderchange(slider(5))", {5}},
    };
    for (const Case& c : cases) {
        evaluate(*instance, c.call);
        EXPECT_EQ(takeChanged(), c.marked) << c.call;
    }
    // sliderchange answers the value of its argument.
    EXPECT_EQ(evaluate(*instance, "slider5 = 0.75; sliderchange(slider5)"), 0.75);
    EXPECT_EQ(takeChanged(), std::vector<int>{5});
    EXPECT_TRUE(takeChanged().empty());  // taking clears
}

// A sliderchange during gfx sets the gfx flag. Of the next two blocks, only the first runs
// @slider, raising runs from 1 to 2. The slider's changed flag remains set for the host to take.
TEST_F(HostFunctionsTest, SliderChangeFromGfxRunsSliderBeforeTheNextBlock)
{
    InstancePtr counting = makeInstance("desc:x\nslider1:0<0,1>a\n@slider\nruns += 1;\n");
    ASSERT_TRUE(counting);
    counting->prepare(48000, 64, 2);
    testing::AudioBlock block(2, 8);
    testing::run(*counting, block);
    ASSERT_EQ(*counting->vm().findVariable("runs"), 1.0);

    counting->inGfx() = true;
    evaluate(*counting, "sliderchange(slider1);");
    counting->inGfx() = false;
    EXPECT_TRUE(counting->gfxSlidersChanged().load());
    testing::run(*counting, block);
    testing::run(*counting, block);
    EXPECT_EQ(*counting->vm().findVariable("runs"), 2.0);
    EXPECT_TRUE(counting->takeSliderChanged(1));
}

TEST_F(HostFunctionsTest, SliderChangeOutsideGfxLeavesTheGfxFlagAlone)
{
    evaluate(*instance, "sliderchange(slider5);");
    EXPECT_FALSE(instance->gfxSlidersChanged().load());
}

// time(t) answers whole seconds between the two wall-clock readings and also stores the result in
// t. time_precise rises between calls, has a fractional part, and likewise stores into its
// argument.
TEST_F(HostFunctionsTest, ClocksTellTimeAndStoreIntoTheirArgument)
{
    const auto wallSeconds = [] {
        return double(std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count());
    };
    const double before = wallSeconds();
    const double now = evaluate(*instance, "time(t)");
    const double after = wallSeconds();
    EXPECT_EQ(now, std::floor(now));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(*instance->vm().findVariable("t"), now);

    const double first = evaluate(*instance, "time_precise()");
    const double second = evaluate(*instance, "time_precise(p)");
    EXPECT_GT(second, first);
    EXPECT_EQ(*instance->vm().findVariable("p"), second);
    EXPECT_NE(second, std::floor(second));
}

// These stubs only answer constants. midirecv leaves its variables untouched, and none of them
// marks a slider as changed.
TEST_F(HostFunctionsTest, FunctionsThatOnlyAnswer)
{
    struct Case {
        const char* call;
        double result;
    };
    const Case cases[] = {
        {"slider_show(1, 0)", 1},
        {"slider_next_chg(1)", -1},
        {"slider_next_chg(1, x)", -1},
        {"midisend(0, 144, 60, 100)", 0},
        {"midirecv(a, b, c, d)", 0},
        {"midisyx(0, 1, 2)", 0},
        {"midisend_buf(0, 1, 2)", 0},
        {"midisend_str(0, 1)", 0},
        {"midirecv_buf(0, 1, 2)", 0},
        {"midirecv_str(0, 1)", 0},
        {"get_host_numchan()", 0},
        {"set_host_numchan(4)", 0},
        {"get_pin_mapping(0, 0, 0, 0)", 0},
        {"set_pin_mapping(0, 0, 0, 0, 0)", 0},
        {"get_pinmapper_flags()", 0},
        {"set_pinmapper_flags(1)", 0},
        {"get_host_placement()", 0},
        {"export_buffer_to_project(0, 1, 2, 48000, 0)", 0},
        {"file_string(1, 2)", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(*instance, c.call), c.result) << c.call;
    EXPECT_EQ(evaluate(*instance, "a = 7; midirecv(a, b, c, d); a"), 7.0);
    EXPECT_TRUE(takeChanged().empty());
}

TEST(HostFunctions, WrongArgumentCountsAreCompileErrors)
{
    // Each call has too few or too many arguments, so creating the instance must fail at compile
    // time.
    for (const char* call : {"slider()", "slider(1, 2)", "spl()", "file_var(1)", "file_mem(1, 2)", "sliderchange()",
                             "file_riff(1, a)", "file_open()", "file_string(1)"}) {
        const CreateResult created = testing::tryCreate(std::string("desc:x\n@init\n") + call + ";\n");
        EXPECT_FALSE(created.ok()) << call;
    }
}

} // namespace
} // namespace jsfx
