#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in runs on one input and one output bus with the same channels, 1 to 8 of them. A missing
// or disabled bus counts as no channels.
bool isSupportedBusLayout(const juce::AudioProcessor::BusesLayout& layout);
