#pragma once

#include "tools/velk-host/HostOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace velkhost
{

// The channel set a run of C channels uses on both buses.
juce::AudioChannelSet channelSetFor(int channels);

// Loads VST3 bundles through JUCE's VST3 hosting, that is through the plug-in's real VST3 interface.
class PluginLoader
{
public:
    explicit PluginLoader(std::string bundlePath);

    // A new instance, or null with `error` set.
    std::unique_ptr<juce::AudioPluginInstance> create(double sampleRate, int blockSize, std::string& error);

    const juce::PluginDescription* description() const { return desc.get(); }

private:
    std::string bundle;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::PluginDescription> desc;
};

// One hosted instance configured for a run: channel layout, rate and block size.
class PluginSession
{
public:
    PluginSession(std::unique_ptr<juce::AudioPluginInstance> instance, int channels, double sampleRate, int blockSize);
    ~PluginSession();

    // False when the plug-in refuses the channel layout.
    bool prepare(std::string& error);

    // Prepares playback again, as a DAW does when playback starts after a project was opened: the
    // plug-in then starts its freshly loaded effect at once instead of at the first block.
    void restart();

    // Hands the parameter values the plug-in reported by itself (a load reports its effect's slider
    // values) on to its controller now. The plug-in reports from a thread of its own, and JUCE's VST3
    // hosting holds such reports until a timer or the next state call passes them on; held back, an older
    // report would overwrite a value the host sets after it. Call it after a load, before setting values.
    void deliverPluginReports();

    juce::AudioPluginInstance& plugin() { return *instance; }

    // The parameter a --param id names ("1".."256" or "bypass"), or null.
    juce::AudioProcessorParameter* findParameter(const std::string& id);

    // Processes one block in place; `buffer` has `channels` channels.
    void processBlock(juce::AudioBuffer<float>& buffer);

    // The plug-in's own state bytes, as a project stores them.
    juce::MemoryBlock saveState();
    void restoreState(const juce::MemoryBlock& state);

    int channels() const { return numChannels; }
    int blockSize() const { return maxBlock; }
    double sampleRate() const { return rate; }

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int numChannels;
    double rate;
    int maxBlock;
    bool prepared = false;
    juce::MidiBuffer midi;
};

// Input audio for a run: a WAV file or a generated signal, `seconds` long.
bool makeInputSignal(const HostOptions& options, juce::AudioBuffer<float>& out, std::string& error);

// One instance of a run that several instances share.
struct RenderPart
{
    PluginSession* session = nullptr;
    bool automated = true; // the timed parameter settings apply to it
};

// Runs `input` through every part, block by block: each block goes through the parts in their order
// (each on its own copy of the input) before the next block starts, as a host runs the tracks of one
// project. All parts have the first one's channels and block size. Returns each part's output, in order.
std::vector<juce::AudioBuffer<float>> renderTogether(const std::vector<RenderPart>& parts,
                                                     const juce::AudioBuffer<float>& input,
                                                     const std::vector<ParamSetting>& params);

// Runs `input` through the session block by block, applying the timed parameter settings.
// Returns the output, the same size as the input.
juce::AudioBuffer<float> renderThrough(PluginSession& session, const juce::AudioBuffer<float>& input,
                                       const std::vector<ParamSetting>& params);

bool writeWav(const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate, std::string& error);

} // namespace velkhost
