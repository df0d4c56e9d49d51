#include "plugin/PluginProcessor.h"

#include <limits>

VelkAudioProcessor::VelkAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    auto bypassParam = std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "bypass", 1 }, "Bypass", false);
    bypass = bypassParam.get();
    addParameter(bypassParam.release());
}

VelkAudioProcessor::~VelkAudioProcessor() = default;

void VelkAudioProcessor::prepareToPlay(double, int) {}

void VelkAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Nothing loaded: audio passes through. Clear outputs that have no matching input.
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

void VelkAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock(buffer, midi);
}

double VelkAudioProcessor::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::infinity();
}

void VelkAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::ValueTree state("VELK");
    state.setProperty("bypass", bypass->get(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void VelkAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName("VELK"))
        return;
    auto state = juce::ValueTree::fromXml(*xml);
    *bypass = (bool) state.getProperty("bypass", false);
}

bool VelkAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && out.size() >= 1 && out.size() <= 8;
}
