// velk-host: a headless VST3 host for trying and testing VELK.vst3 without a DAW. It loads the bundle
// through JUCE's VST3 hosting, runs audio through one or more instances, sets parameters, saves and
// restores the plug-in state, and prints what it did.

#include "tools/HelpOption.h"
#include "tools/velk-host/EditorSnapshot.h"
#include "tools/velk-host/EffectState.h"
#include "tools/velk-host/HostOptions.h"
#include "tools/velk-host/PluginSession.h"
#include "tools/velk-host/Validator.h"
#include "tools/x11-errors/X11Errors.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#ifndef VELK_DEFAULT_BUNDLE
#define VELK_DEFAULT_BUNDLE ""
#endif

using namespace velkhost;

namespace
{

struct Levels
{
    float peak = 0.0f;
    double rms = 0.0;
    int invalid = 0;
};

Levels measure(const juce::AudioBuffer<float>& audio)
{
    Levels l;
    double sum = 0.0;
    long count = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float s = audio.getSample(ch, i);
            if (!std::isfinite(s))
            {
                ++l.invalid;
                continue;
            }
            l.peak = std::max(l.peak, std::abs(s));
            sum += (double) s * s;
            ++count;
        }
    l.rms = count > 0 ? std::sqrt(sum / (double) count) : 0.0;
    return l;
}

// A parameter that stands for one of the effect's sliders is named "N: label"; a free slot is "N: -".
bool isEffectSlider(const juce::AudioProcessorParameter& parameter)
{
    const auto name = parameter.getName(128);
    const int colon = name.indexOf(": ");
    return colon > 0 && name.substring(0, colon).containsOnly("0123456789") && name.substring(colon + 2) != "-";
}

// The effect's own sliders, then one line for the rest (free slider slots and bypass) unless all are asked for.
void printParameters(juce::AudioPluginInstance& plugin, bool all)
{
    const auto& params = plugin.getParameters();
    std::printf("parameters: %d\n", params.size());
    int others = 0;
    for (auto* p : params)
    {
        if (!all && !isEffectSlider(*p))
        {
            ++others;
            continue;
        }
        std::printf("  [%d] %s = %s (%.6f)\n", p->getParameterIndex(), p->getName(64).toRawUTF8(),
                    p->getCurrentValueAsText().toRawUTF8(), (double) p->getValue());
    }
    if (others > 0)
        std::printf("  ... and %d more: free slider slots and bypass (--all-parameters lists them)\n", others);
}

bool readFile(const std::string& path, juce::MemoryBlock& out)
{
    return juce::File(path).loadFileAsData(out);
}

bool writeFile(const std::string& path, const juce::MemoryBlock& data)
{
    return juce::File(path).replaceWithData(data.getData(), data.getSize());
}

// Samples of a and b that differ, over all channels.
long countDifferences(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return -1;
    long diff = 0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                ++diff;
    return diff;
}

// Parameter names as the host sees them.
juce::StringArray parameterNames(juce::AudioPluginInstance& plugin, int count)
{
    juce::StringArray names;
    const auto& params = plugin.getParameters();
    for (int i = 0; i < count && i < params.size(); ++i)
        names.add(params[i]->getName(128));
    return names;
}

bool waitForEffect(PluginSession& session, const EffectState& expected);

void applyStartingParameters(PluginSession& session, const std::vector<ParamSetting>& params)
{
    for (const auto& p : params)
        if (p.atSeconds <= 0.0)
            session.findParameter(p.id)->setValueNotifyingHost(p.value);
}

// Hands a state to the plug-in. Loading runs on the plug-in's compile thread, so when the state
// carries an effect this pumps the message loop until the parameter names show the effect's sliders,
// at most 5 seconds. False when they never do: the plug-in did not load the effect.
bool restoreAndWait(PluginSession& session, const juce::MemoryBlock& state, const std::optional<EffectState>& effect)
{
    session.restoreState(state);
    if (!effect)
        return true;
    const bool loaded = waitForEffect(session, *effect);
    session.deliverPluginReports();
    session.restart();
    return loaded;
}

bool waitForEffect(PluginSession& session, const EffectState& expected)
{
    const auto* effect = &expected;
    const int count = effect->expectedNames.size();
    // A loaded machine may take long to compile: an effect whose sliders show is waited for generously.
    const auto deadline = juce::Time::getMillisecondCounter() + (effect->definedSliders > 0 ? 60000 : 5000);
    for (;;)
    {
        if (effect->definedSliders > 0 && parameterNames(session.plugin(), count) == effect->expectedNames)
            return true;
        if (juce::Time::getMillisecondCounter() >= deadline)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    // An effect without sliders shows no change; it has had the whole wait to load.
    if (effect->definedSliders == 0)
        return true;
    const auto names = parameterNames(session.plugin(), 4);
    std::fprintf(stderr, "velk-host: the first parameters are named %s\n", names.joinIntoString(", ").toRawUTF8());
    return false;
}

// Reads a WAV written by this tool or another into a buffer; false when it cannot.
bool readWav(const std::string& path, juce::AudioBuffer<float>& out)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileInputStream>(juce::File(path));
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return false;
    out.setSize((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read(&out, 0, (int) reader->lengthInSamples, 0, true, true);
}

int runValidation(PluginLoader& loader)
{
    Validator validator(loader);
    const bool ok = validator.run();
    for (const auto& f : validator.failures())
        std::printf("FAILED: %s\n", f.c_str());
    std::printf("validation: %d checks, %d failed\n", validator.checksRun(), (int) validator.failures().size());
    return ok ? 0 : 1;
}

int runHost(const HostOptions& options)
{
    PluginLoader loader(options.pluginPath);
    if (options.validate)
        return runValidation(loader);

    const std::vector<std::filesystem::path> searchFolders = effectSearchFolders(options.effectFolders);
    std::optional<EffectState> effect;
    if (!options.effectPath.empty())
    {
        std::string why;
        effect = effectStateFromFile(options.effectPath, searchFolders, why);
        if (!effect)
        {
            std::fprintf(stderr, "velk-host: %s\n", why.c_str());
            return 1;
        }
    }

    juce::AudioBuffer<float> input;
    std::string error;
    if (!makeInputSignal(options, input, error))
    {
        std::fprintf(stderr, "velk-host: %s\n", error.c_str());
        return 2;
    }

    std::vector<std::unique_ptr<PluginSession>> sessions;
    for (int i = 0; i < options.instances; ++i)
    {
        auto instance = loader.create(options.sampleRate, options.blockSize, error);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "velk-host: %s\n", error.c_str());
            return 1;
        }
        auto session = std::make_unique<PluginSession>(std::move(instance), options.channels, options.sampleRate,
                                                       options.blockSize);
        if (!session->prepare(error))
        {
            std::fprintf(stderr, "velk-host: %s\n", error.c_str());
            return 1;
        }
        sessions.push_back(std::move(session));
    }
    if (const auto* d = loader.description())
        std::printf("plugin: %s by %s, version %s\n", d->name.toRawUTF8(), d->manufacturerName.toRawUTF8(),
                    d->version.toRawUTF8());

    auto& first = *sessions.front();
    if (!options.stateIn.empty())
    {
        juce::MemoryBlock state;
        if (!readFile(options.stateIn, state))
        {
            std::fprintf(stderr, "velk-host: cannot read state %s\n", options.stateIn.c_str());
            return 2;
        }
        const auto saved = effectStateFromSaved(state);
        for (auto& s : sessions)
            if (!restoreAndWait(*s, state, saved))
            {
                std::fprintf(stderr, "velk-host: the plug-in did not load the effect of %s within 5 s\n",
                             options.stateIn.c_str());
                return 1;
            }
        std::printf("state: restored %zu bytes from %s\n", state.getSize(), options.stateIn.c_str());
    }
    if (effect)
    {
        for (auto& s : sessions)
            if (!restoreAndWait(*s, effect->bytes, effect))
            {
                std::fprintf(stderr, "velk-host: the plug-in did not load %s within 5 s\n", options.effectPath.c_str());
                return 1;
            }
        std::printf("effect: loaded %s\n", options.effectPath.c_str());
    }
    // Senders: further instances in this process, each loading its effect and sending to a stem.
    std::vector<std::unique_ptr<PluginSession>> senders;
    for (const auto& sender : options.senders)
    {
        std::string why;
        auto senderEffect = effectStateFromFile(sender.effectPath, searchFolders, why, sender.stem);
        if (!senderEffect)
        {
            std::fprintf(stderr, "velk-host: %s\n", why.c_str());
            return 1;
        }
        auto instance = loader.create(options.sampleRate, options.blockSize, error);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "velk-host: %s\n", error.c_str());
            return 1;
        }
        auto session = std::make_unique<PluginSession>(std::move(instance), options.channels, options.sampleRate,
                                                       options.blockSize);
        if (!session->prepare(error) || !restoreAndWait(*session, senderEffect->bytes, senderEffect))
        {
            std::fprintf(stderr, "velk-host: the sender %s did not load within 5 s %s\n", sender.effectPath.c_str(),
                         error.c_str());
            return 1;
        }
        std::printf("sender: %s on stem %d\n", sender.effectPath.c_str(), sender.stem);
        senders.push_back(std::move(session));
    }

    for (const auto& p : options.params)
        if (sessions.front()->findParameter(p.id) == nullptr)
        {
            std::fprintf(stderr, "velk-host: the plug-in has no parameter %s\n", p.id.c_str());
            return 2;
        }

    if (!options.quiet)
        printParameters(first.plugin(), options.allParameters);

    // The values the run starts from, set once as a DAW sets them after loading a project.
    for (auto& s : sessions)
        applyStartingParameters(*s, options.params);
    if (!options.editorSnapshot.empty())
        return runEditorSnapshot(first, options, input);

    // The state every instance starts the run from; the restore check starts a fresh instance from it.
    const juce::MemoryBlock startState = first.saveState();

    // All instances run block by block, senders first, each on its own copy of the input.
    std::vector<RenderPart> parts;
    for (auto& s : senders)
        parts.push_back({ s.get(), false });
    for (auto& s : sessions)
        parts.push_back({ s.get(), true });
    const auto outputs = renderTogether(parts, input, options.params);
    const auto& output = outputs[senders.size()];
    const Levels levels = measure(output);
    std::printf("processed: %d instance(s), %d channels, %d samples at %.0f Hz in blocks of %d\n",
                options.instances + (int) senders.size(),
                options.channels, input.getNumSamples(), options.sampleRate, options.blockSize);
    std::printf("output: peak %.6f, rms %.6f, invalid samples %d\n", (double) levels.peak, levels.rms,
                levels.invalid);
    for (size_t i = 0; i < senders.size(); ++i)
    {
        const Levels sent = measure(outputs[i]);
        std::printf("sender %zu output: peak %.6f, rms %.6f\n", i + 1, (double) sent.peak, sent.rms);
    }

    // The plug-in reports the effect's latency from its timer once the effect has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    std::printf("latency: %d samples\n", first.plugin().getLatencySamples());

    if (!options.compareWav.empty())
    {
        juce::AudioBuffer<float> reference;
        if (!readWav(options.compareWav, reference))
        {
            std::fprintf(stderr, "velk-host: cannot read %s\n", options.compareWav.c_str());
            return 2;
        }
        const long diff = countDifferences(output, reference);
        std::printf("compare: %s (%ld samples differ from %s)\n", diff == 0 ? "equal" : "DIFFERENT", diff,
                    options.compareWav.c_str());
        if (diff != 0)
            return 1;
    }

    if (!options.outputWav.empty())
    {
        if (!writeWav(options.outputWav, output, options.sampleRate, error))
        {
            std::fprintf(stderr, "velk-host: %s\n", error.c_str());
            return 2;
        }
        std::printf("wrote: %s\n", options.outputWav.c_str());
    }

    if (!options.stateOut.empty())
    {
        const juce::MemoryBlock saved = first.saveState();
        if (!writeFile(options.stateOut, saved))
        {
            std::fprintf(stderr, "velk-host: cannot write state %s\n", options.stateOut.c_str());
            return 2;
        }
        std::printf("state: saved %zu bytes to %s\n", saved.getSize(), options.stateOut.c_str());
    }

    if (options.restoreCheck)
    {
        // A fresh instance restored from the first one's starting state must save that same state
        // and render exactly what the first one rendered.
        auto instance = loader.create(options.sampleRate, options.blockSize, error);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "velk-host: %s\n", error.c_str());
            return 1;
        }
        PluginSession fresh(std::move(instance), options.channels, options.sampleRate, options.blockSize);
        if (!fresh.prepare(error))
        {
            std::fprintf(stderr, "velk-host: %s\n", error.c_str());
            return 1;
        }
        if (!restoreAndWait(fresh, startState, effectStateFromSaved(startState)))
        {
            std::fprintf(stderr, "velk-host: the fresh instance did not load the effect within 5 s\n");
            return 1;
        }
        const bool stateEqual = fresh.saveState() == startState;
        const long diff = countDifferences(renderThrough(fresh, input, options.params), output);
        std::printf("restore-check: state %s, output %s (%ld samples differ)\n", stateEqual ? "equal" : "DIFFERENT",
                    diff == 0 ? "equal" : "DIFFERENT", diff);
        if (!stateEqual || diff != 0)
            return 1;
    }
    return levels.invalid == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (velk::tools::hasHelpOption(args))
    {
        std::fputs(hostUsage(), stdout);
        return 0;
    }
    std::string error;
    auto options = parseHostOptions(args, error);
    if (!options)
    {
        std::fprintf(stderr, "velk-host: %s\n%s", error.c_str(), hostUsage());
        return 2;
    }
    if (options->pluginPath.empty())
        options->pluginPath = VELK_DEFAULT_BUNDLE;

    // The plug-in's window opens in this process, on a display that may have no window manager.
    velk::tools::keepRunningOnXErrors();
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = runHost(*options);
    return result;
}
