/*
 * Checks the platform clock: preciseSeconds is positive and never decreases over 10000 readings,
 * raw ticks and seconds convert consistently and agree with each other, and the unit is seconds.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velk::platform {
namespace {

TEST(PreciseClock, NeverGoesBackAndMovesOn)
{
    const double first = preciseSeconds();
    double previous = first;
    for (int i = 0; i < 10000; ++i) {
        const double now = preciseSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    EXPECT_GT(previous, first);
    EXPECT_GT(first, 0.0);
}

TEST(PreciseClock, TicksAndSecondsAreTheSameClock)
{
    // One second's worth of ticks must convert to exactly 1.0, and zero ticks to 0.0.
    EXPECT_DOUBLE_EQ(ticksToSeconds(highResolutionTicksPerSecond()), 1.0);
    EXPECT_DOUBLE_EQ(ticksToSeconds(0), 0.0);

    const std::int64_t before = highResolutionTicks();
    const double seconds = preciseSeconds();
    const std::int64_t after = highResolutionTicks();
    // The seconds reading, taken between two tick readings, must fall between their conversions,
    // with 1e-6 of slack for rounding.
    EXPECT_GE(seconds, ticksToSeconds(before) - 1e-6);
    EXPECT_LE(seconds, ticksToSeconds(after) + 1e-6);
}

// Only a lower bound: it checks the unit, not the speed of anything.
TEST(PreciseClock, CountsInSeconds)
{
    const double start = preciseSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // 0.019 rather than 0.020 leaves one millisecond of slack for how the two readings fall around
    // the sleep.
    EXPECT_GE(preciseSeconds() - start, 0.019);
}

}
}
