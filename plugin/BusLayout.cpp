/*
 * Equal main input and output channel sets of 1 to 8 channels pass; any other layout fails.
 */
#include "plugin/BusLayout.h"

bool isSupportedBusLayout(const juce::AudioProcessor::BusesLayout& layout)
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    return in == out && out.size() >= 1 && out.size() <= 8;
}
