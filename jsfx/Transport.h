#pragma once

#include <cstdint>

namespace jsfx {

// The host's transport as the running script sees it, one value per audio block. A field the host
// does not report keeps its default.
struct Transport {
    double tempo = 120.0;             // beats per minute
    double beatPosition = 0.0;        // in quarter notes
    double playPosition = 0.0;        // in seconds
    double timeSigNumerator = 4.0;
    double timeSigDenominator = 4.0;
    std::int32_t playState = 0;       // 0 stopped, 1 playing, 5 recording
    std::int64_t timelinePosition = -1;  // in samples; -1 when the host gives none (the stem bus reads it)
};

} // namespace jsfx
