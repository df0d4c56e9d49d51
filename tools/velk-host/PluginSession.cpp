/*
 * Hosts a VST3 plug-in for the command-line host. PluginLoader finds the plug-in type in a bundle
 * and creates instances from it. PluginSession wraps one instance with a fixed channel count, rate
 * and block size. A session must be prepared, which sets an equal input and output layout and
 * calls prepareToPlay, before it processes. restart and the destructor act only after that. The
 * free functions build the input signal, render sessions over it block by block with timed
 * parameter changes and write 32-bit float WAVs. States pass in and out as the plug-in's own
 * bytes, with JUCE's VST3 envelope added or removed here.
 */
#include "tools/velk-host/PluginSession.h"

#include <cmath>

namespace velkhost
{

juce::AudioChannelSet channelSetFor(int channels)
{
    // The usual speaker layout of that many channels, so that it has a VST3 speaker arrangement.
    return juce::AudioChannelSet::canonicalChannelSet(channels);
}

PluginLoader::PluginLoader(std::string bundlePath) : bundle(std::move(bundlePath)) {}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::create(double sampleRate, int blockSize, std::string& error)
{
    // The description is found on the first call and cached, so later instances skip the scan; a
    // failed first call leaves it empty and the next call scans again.
    if (desc == nullptr)
    {
        if (!juce::File(bundle).exists())
        {
            error = "no plug-in bundle at " + bundle;
            return nullptr;
        }
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, bundle);
        if (found.isEmpty())
        {
            error = "no VST3 plug-in found in " + bundle;
            return nullptr;
        }
        // Only the first type found in the bundle is used.
        desc = std::make_unique<juce::PluginDescription>(*found[0]);
    }
    juce::String message;
    auto instance = format.createInstanceFromDescription(*desc, sampleRate, blockSize, message);
    if (instance == nullptr)
        error = "the plug-in did not load: " + message.toStdString();
    return instance;
}

PluginSession::PluginSession(std::unique_ptr<juce::AudioPluginInstance> inst, int channels, double sampleRate,
                             int blockSize)
    : instance(std::move(inst)), numChannels(channels), rate(sampleRate), maxBlock(blockSize)
{
}

PluginSession::~PluginSession()
{
    // releaseResources only balances a prepareToPlay that happened.
    if (prepared)
        instance->releaseResources();
}

bool PluginSession::prepare(std::string& error)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSetFor(numChannels));
    layout.outputBuses.add(channelSetFor(numChannels));
    // The layout must be accepted before prepareToPlay. On refusal the session stays unprepared,
    // and restart and the destructor leave the instance alone.
    if (!instance->setBusesLayout(layout))
    {
        error = "the plug-in refuses " + std::to_string(numChannels) + " channels in and out";
        return false;
    }
    instance->prepareToPlay(rate, maxBlock);
    prepared = true;
    return true;
}

void PluginSession::restart()
{
    if (!prepared)
        return;
    instance->releaseResources();
    // Releasing and preparing again with the same rate and block size asks the plug-in to reset
    // its processing state.
    instance->prepareToPlay(rate, maxBlock);
}

void PluginSession::deliverPluginReports()
{
    // Reading the state passes the held reports on first; the bytes themselves are not needed.
    juce::MemoryBlock unused;
    instance->getStateInformation(unused);
}

juce::AudioProcessorParameter* PluginSession::findParameter(const std::string& id)
{
    if (id == "bypass")
        return instance->getBypassParameter();
    const auto& params = instance->getParameters();
    // Ids are 1-based, so "1" is the first parameter. atoi gives 0 for text that is not a number,
    // making the index -1 and the result null.
    const int index = std::atoi(id.c_str()) - 1;
    return index >= 0 && index < params.size() ? params[index] : nullptr;
}

void PluginSession::processBlock(juce::AudioBuffer<float>& buffer)
{
    // No MIDI is sent in; clearing each block keeps any events the plug-in wrote from being fed
    // back in the next call.
    midi.clear();
    instance->processBlock(buffer, midi);
}

// JUCE's VST3 hosting keeps a plug-in's state in an envelope of its own: the component's state (the
// bytes the plug-in itself writes, what a project stores) base-64 encoded under "IComponent".
juce::MemoryBlock PluginSession::saveState()
{
    juce::MemoryBlock hosted;
    instance->getStateInformation(hosted);
    juce::MemoryBlock component;
    // If the hosted bytes are not XML or have no IComponent child, an empty block is returned.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hosted.getData(), (int) hosted.getSize()))
        if (auto* child = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(child->getAllSubText());
    return component;
}

void PluginSession::restoreState(const juce::MemoryBlock& state)
{
    // Builds the same envelope that saveState strips, so a state saved here restores through it.
    juce::XmlElement hosted("VST3PluginState");
    hosted.createNewChildElement("IComponent")->addTextElement(state.toBase64Encoding());
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(hosted, bytes);
    instance->setStateInformation(bytes.getData(), (int) bytes.getSize());
}

bool makeInputSignal(const HostOptions& options, juce::AudioBuffer<float>& out, std::string& error)
{
    const int channels = options.channels;
    if (!options.inputWav.empty())
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileInputStream>(juce::File(options.inputWav));
        if (!stream->openedOk())
        {
            error = "cannot read " + options.inputWav;
            return false;
        }
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
        if (reader == nullptr)
        {
            error = options.inputWav + " is not a WAV file";
            return false;
        }
        // Capped at one hour of samples at 768000 Hz, the highest rate --rate accepts.
        const auto length = (int) std::min<juce::int64>(reader->lengthInSamples, 60LL * 60 * 768000);
        out.setSize(channels, length);
        out.clear();
        juce::AudioBuffer<float> file((int) reader->numChannels, length);
        // Reads from the file's start into sample 0; the two trues request both the left and right
        // channels.
        reader->read(&file, 0, length, 0, true, true);
        // Channels beyond the file's repeat its last channel.
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom(ch, 0, file, std::min(ch, file.getNumChannels() - 1), 0, length);
        return true;
    }

    // Example: 1.0 s at 48000 Hz gives 48000 samples. "silence" matches neither branch and stays
    // the cleared buffer.
    const int length = (int) std::llround(options.seconds * options.sampleRate);
    out.setSize(channels, length);
    out.clear();
    if (options.signal == "noise")
    {
        // The fixed seed gives the same noise on every run, so outputs can be compared with
        // --compare. Samples lie in -0.5..0.5, and each channel takes the next values from one
        // stream.
        juce::Random random(12345);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                out.setSample(ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
    }
    else if (options.signal == "sine")
    {
        // A 440 Hz sine at amplitude 0.5, identical on every channel.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                out.setSample(ch, i, 0.5f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i
                                                             / options.sampleRate));
    }
    return true;
}

std::vector<juce::AudioBuffer<float>> renderTogether(const std::vector<RenderPart>& parts,
                                                     const juce::AudioBuffer<float>& input,
                                                     const std::vector<ParamSetting>& params)
{
    std::vector<juce::AudioBuffer<float>> outputs;
    if (parts.empty())
        return outputs;
    // Every part is driven with the first part's channel count, block size and sample rate.
    PluginSession& lead = *parts.front().session;
    const int channels = lead.channels();
    const int total = input.getNumSamples();
    for (size_t i = 0; i < parts.size(); ++i)
        outputs.emplace_back(channels, total);
    juce::AudioBuffer<float> block(channels, lead.blockSize());
    std::vector<bool> applied(params.size(), false);

    // start == 0 gives an empty input one pass, so untimed settings still reach the parts before n
    // <= 0 ends the loop.
    for (int start = 0; start < total || start == 0; start += lead.blockSize())
    {
        const double blockTime = start / lead.sampleRate();
        for (size_t p = 0; p < params.size(); ++p)
        {
            // A setting applies at the first block whose start time has reached its time, and the
            // 1e-12 allows for rounding. Example: 512-sample blocks at 48000 Hz start at 0 and
            // 0.010667 s, so a setting at 0.01 s waits for the second block.
            if (applied[p] || params[p].atSeconds > blockTime + 1e-12)
                continue;
            // Only automated parts get the change. An id that finds no parameter is skipped but
            // still marked applied, so it is not tried again.
            for (const auto& part : parts)
                if (part.automated)
                    if (auto* param = part.session->findParameter(params[p].id))
                        param->setValueNotifyingHost(params[p].value);
            applied[p] = true;
        }
        const int n = std::min(lead.blockSize(), total - start);
        if (n <= 0)
            break;
        // Each part gets its own copy of the same input slice, and parts run in vector order
        // within every block.
        for (size_t i = 0; i < parts.size(); ++i)
        {
            // The final block may be shorter than blockSize; avoidReallocating reuses the first
            // allocation instead of freeing it.
            block.setSize(channels, n, false, false, true);
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom(ch, 0, input, ch, start, n);
            parts[i].session->processBlock(block);
            for (int ch = 0; ch < channels; ++ch)
                outputs[i].copyFrom(ch, start, block, ch, 0, n);
        }
    }
    return outputs;
}

juce::AudioBuffer<float> renderThrough(PluginSession& session, const juce::AudioBuffer<float>& input,
                                       const std::vector<ParamSetting>& params)
{
    // A single automated part; its output is the only one returned.
    return renderTogether({ { &session, true } }, input, params).front();
}

bool writeWav(const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate, std::string& error)
{
    juce::File file(path);
    // Deleted first because FileOutputStream appends to an existing file.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
    {
        error = "cannot write " + path;
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a WAV with these settings";
        return false;
    }
    stream.release(); // the writer owns it now
    // 32 bits through a float buffer: JUCE writes IEEE float when given float data at 32 bits.
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    return true;
}

} // namespace velkhost
