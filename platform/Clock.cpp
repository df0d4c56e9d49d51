/*
 * Reads the steady clock as nanoseconds since its fixed epoch; every other function here scales
 * that count by the fixed rate of one billion ticks per second.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ratio>

namespace velk::platform {

namespace {

using MonotonicClock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::duration<std::int64_t, std::nano>;

}

double preciseSeconds()
{
    return static_cast<double>(highResolutionTicks()) / 1e9;
}

std::int64_t highResolutionTicks()
{
    // duration_cast truncates, so any finer steady_clock resolution is dropped rather than
    // rounded.
    return std::chrono::duration_cast<Nanoseconds>(MonotonicClock::now().time_since_epoch()).count();
}

std::int64_t highResolutionTicksPerSecond()
{
    return 1'000'000'000;
}

double ticksToSeconds(std::int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(highResolutionTicksPerSecond());
}

}
