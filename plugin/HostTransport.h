#pragma once

#include "jsfx/Transport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

// The host's transport as a script sees it, from JUCE's play head. A missing play head or position,
// and every field the host does not report, leave the defaults.
jsfx::Transport transportFrom(juce::AudioPlayHead* playHead);

// The play position in samples while the host reports that it plays and gives one; else -1.
std::int64_t timelinePositionFrom(juce::AudioPlayHead* playHead);

// The processing load of one block: the time spent over the block's real-time duration, smoothed
// with the weights 0.1 (new) and 0.9 (previous). A sample rate of 0 or below keeps the previous figure.
float smoothedCpuLoad(float previous, double secondsSpent, double sampleRate, int frames);
