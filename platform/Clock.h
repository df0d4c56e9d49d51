#pragma once

#include <cstdint>

// The monotonic high-resolution clock behind the scripts' time_precise and the processing-load figure.
namespace velk::platform {

// Seconds since an arbitrary fixed moment, with the fraction (nanosecond resolution where the system has it).
// Never goes backwards, not even when the wall clock is set.
double preciseSeconds();

// A raw reading of the same clock, for measuring short spans cheaply.
std::int64_t highResolutionTicks();

// How many ticks make one second.
std::int64_t highResolutionTicksPerSecond();

// The length in seconds of a span of ticks.
double ticksToSeconds(std::int64_t ticks);

}
