#include "plugin/PluginProcessor.h"

// JUCE's VST3 wrapper asks this for the audio component of every instance (and for a throw-away one
// when the host checks compatibility).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkAudioProcessor();
}
