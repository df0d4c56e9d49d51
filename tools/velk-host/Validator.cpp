/*
 * Runs a battery of checks against instances that the loader creates. Each check counts into
 * `checks` and adds its text to `failed` when it fails. run builds one stereo session for the
 * identity, parameter and program checks, drops it, and then calls the remaining checks. Each of
 * those makes its own fresh sessions through makeSession, so no check inherits another's parameter
 * values or state. Creating an instance is itself a check, so every session made here, including
 * the many in the lifecycle and fuzzing checks, adds to the total. The audio checks render seeded
 * noise and require every output sample to be finite.
 */
#include "tools/velk-host/Validator.h"

#include "tools/velk-host/EffectState.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace velkhost
{

namespace
{
// Stops at the first NaN or infinity; a buffer with zero channels or zero samples counts as
// finite.
bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}

// Uniform noise in -0.5..0.5 from a seeded generator, so a given seed yields the same buffer on
// every run; checkProcessing seeds with the block size, so blocks of 441 always see the same
// input.
juce::AudioBuffer<float> noise(int channels, int samples, int seed)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(ch, i, random.nextFloat() - 0.5f);
    return buffer;
}
} // namespace

// Every call counts toward checksRun, passing or not; only the descriptions of failures are kept,
// in call order.
void Validator::check(bool ok, const std::string& what)
{
    ++checks;
    if (!ok)
        failed.push_back(what);
}

// A plug-in that cannot be created fails here with the loader's error appended. The session comes
// back unprepared, so callers that process audio through PluginSession call prepare themselves.
std::unique_ptr<PluginSession> Validator::makeSession(int channels, double rate, int block)
{
    std::string error;
    auto instance = loader.create(rate, block, error);
    check(instance != nullptr, "create an instance: " + error);
    if (instance == nullptr)
        return nullptr;
    auto session = std::make_unique<PluginSession>(std::move(instance), channels, rate, block);
    return session;
}

// A failure to create the first instance ends the run at once with false; otherwise the result is
// true only when no check of any stage failed.
bool Validator::run()
{
    auto session = makeSession(2, 48000.0, 512);
    if (session == nullptr)
        return false;
    checkIdentity(session->plugin());
    checkParameters(session->plugin());
    checkPrograms(session->plugin());
    // Released before the later checks, which build their own sessions with other layouts, rates
    // and block sizes.
    session.reset();

    checkBuses();
    checkState();
    checkProcessing();
    checkBypass();
    checkRepeatedLifecycle();
    checkParameterFuzzingUnderLoad();
    return failed.empty();
}

// A null description fails each of the four description checks instead of skipping them.
void Validator::checkIdentity(juce::AudioPluginInstance& plugin)
{
    const auto* desc = loader.description();
    check(desc != nullptr && desc->name.isNotEmpty(), "the plug-in has a name");
    check(desc != nullptr && desc->manufacturerName.isNotEmpty(), "the plug-in names its vendor");
    check(desc != nullptr && desc->version.isNotEmpty(), "the plug-in has a version");
    check(desc != nullptr && !desc->isInstrument, "an effect is not registered as an instrument");
    check(plugin.getTailLengthSeconds() >= 0.0, "the tail length is not negative");
}

void Validator::checkBuses()
{
    auto session = makeSession(2, 48000.0, 512);
    if (session == nullptr)
        return;
    auto& plugin = session->plugin();
    check(plugin.getBusCount(true) >= 1 && plugin.getBusCount(false) >= 1, "one main input and one main output bus");
    check(plugin.getMainBusNumInputChannels() == 2 && plugin.getMainBusNumOutputChannels() == 2,
          "stereo in and out by default");

    // Each count from 1 to 8 is asked as the same set on input and output, built by channelSetFor
    // as a session builds it, giving eight checks.
    for (int channels = 1; channels <= 8; ++channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(channelSetFor(channels));
        layout.outputBuses.add(channelSetFor(channels));
        check(plugin.checkBusesLayoutSupported(layout),
              "accepts " + std::to_string(channels) + " channels in and out");
    }
    // Unequal input and output counts must be refused, so a plug-in that accepts every layout
    // passes the loop above but fails here.
    juce::AudioProcessor::BusesLayout mismatched;
    mismatched.inputBuses.add(juce::AudioChannelSet::mono());
    mismatched.outputBuses.add(juce::AudioChannelSet::stereo());
    check(!plugin.checkBusesLayoutSupported(mismatched), "refuses mono in with stereo out");
}

void Validator::checkParameters(juce::AudioPluginInstance& plugin)
{
    const auto& params = plugin.getParameters();
    check(!params.isEmpty(), "the plug-in has parameters");
    int bypassCount = 0;
    for (auto* p : params)
    {
        const auto name = p->getName(64);
        const std::string label = "parameter " + std::to_string(p->getParameterIndex()) + " '"
                                  + name.toStdString() + "'";
        check(name.isNotEmpty(), label + " has a name");
        const float v = p->getValue();
        check(v >= 0.0f && v <= 1.0f, label + " value is within 0..1");
        const float d = p->getDefaultValue();
        check(d >= 0.0f && d <= 1.0f, label + " default is within 0..1");
        // Four normalised positions are probed; a parameter with steps (getNumSteps above zero)
        // passes even when its text is empty.
        for (float probe : { 0.0f, 0.25f, 0.5f, 1.0f })
            check(p->getText(probe, 64).isNotEmpty() || p->getNumSteps() > 0,
                  label + " has a text for " + std::to_string(probe));
        // Counting matches against the list makes the later check fail both when bypass is missing
        // from the list and when it appears more than once.
        if (p == plugin.getBypassParameter())
            ++bypassCount;
    }
    check(plugin.getBypassParameter() != nullptr, "the plug-in exposes a bypass parameter");
    check(bypassCount == 1, "exactly one bypass parameter");
}

void Validator::checkPrograms(juce::AudioPluginInstance& plugin)
{
    // A plug-in with a single program may list none (JUCE's wrapper publishes a program list only for
    // several); every program that is listed needs a name.
    const int count = plugin.getNumPrograms();
    for (int i = 0; i < count; ++i)
        check(plugin.getProgramName(i).isNotEmpty(), "program " + std::to_string(i) + " has a name");
    // The bound max(1, count) makes 0 the only accepted current program when none are listed; with
    // 4 programs, 0..3 are accepted.
    check(plugin.getCurrentProgram() >= 0 && plugin.getCurrentProgram() < std::max(1, count),
          "the current program is one of the programs");
}

// Two instances of the plug-in: the first is changed and saved, and the second must restore those
// bytes and save them back byte for byte.
void Validator::checkState()
{
    auto first = makeSession(2, 48000.0, 512);
    auto second = makeSession(2, 48000.0, 512);
    if (first == nullptr || second == nullptr)
        return;
    std::string error;
    // Both prepares share one error string, and && skips the second after a failed first, so the
    // message names whichever one failed.
    check(first->prepare(error) && second->prepare(error), "prepare for state checks: " + error);

    // Bypass is switched on so the saved state carries a value that differs from the parameter's
    // default position; a plug-in without bypass is saved as created.
    if (auto* bypass = first->plugin().getBypassParameter())
        bypass->setValueNotifyingHost(1.0f);
    auto state = first->saveState();
    check(state.getSize() > 0, "the state is not empty");
    second->restoreState(state);
    auto again = second->saveState();
    check(again == state, "a restored state saves back unchanged");

    // Garbage must be survivable.
    juce::MemoryBlock garbage;
    juce::Random random(7);
    // All six blocks, from empty to 4096 bytes, are filled from a fixed seed and restored in turn
    // before a single comparison: the second instance must still save the state it restored above.
    for (int size : { 0, 1, 8, 9, 64, 4096 })
    {
        garbage.setSize((size_t) size);
        for (int i = 0; i < size; ++i)
            garbage[i] = (char) random.nextInt(256);
        second->restoreState(garbage);
    }
    auto afterGarbage = second->saveState();
    check(afterGarbage == state, "garbage state leaves the state as it was");
}

// Six rates by seven block sizes make 42 fresh sessions. Each renders block * 4 + 1 samples, one
// more than four whole blocks, e.g. 1765 samples for blocks of 441.
void Validator::checkProcessing()
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        for (int block : { 1, 32, 64, 441, 512, 1024, 4096 })
        {
            auto session = makeSession(2, rate, block);
            // makeSession has already recorded the failed creation; the whole check ends here.
            if (session == nullptr)
                return;
            std::string error;
            // A refused prepare records its error and the loop moves on to the next block size.
            if (!session->prepare(error))
            {
                check(false, error);
                continue;
            }
            const std::string what = "process at " + std::to_string((int) rate) + " Hz, blocks of "
                                     + std::to_string(block);
            auto input = noise(2, block * 4 + 1, block);
            auto output = renderThrough(*session, input, {});
            check(allFinite(output), what + ": output is finite");

            // Blocks smaller than announced, including empty ones, are legal.
            juce::AudioBuffer<float> small(2, std::max(1, block / 3));
            small.clear();
            session->processBlock(small);
            juce::AudioBuffer<float> empty(2, 0);
            // The empty block has no samples to check; only the short block goes through
            // allFinite.
            session->processBlock(empty);
            check(allFinite(small), what + ": short block is finite");
        }
    }
    // One session per channel count from 1 to 8 at 48 kHz, each rendering 1000 samples of noise
    // seeded with its channel count.
    for (int channels = 1; channels <= 8; ++channels)
    {
        auto session = makeSession(channels, 48000.0, 256);
        if (session == nullptr)
            return;
        std::string error;
        check(session->prepare(error), "prepare with " + std::to_string(channels) + " channels: " + error);
        auto output = renderThrough(*session, noise(channels, 1000, channels), {});
        check(allFinite(output), "process " + std::to_string(channels) + " channels: output is finite");
    }
}

void Validator::checkBypass()
{
    auto session = makeSession(2, 48000.0, 256);
    if (session == nullptr)
        return;
    std::string error;
    check(session->prepare(error), "prepare for bypass: " + error);
    auto* bypass = session->plugin().getBypassParameter();
    if (bypass == nullptr)
        return;
    auto input = noise(2, 48000, 3);
    // One second of noise at 48 kHz, with bypass switched on at 0.25 s and off again at 0.5 s.
    auto output = renderThrough(*session, input, { { "bypass", 1.0f, 0.25 }, { "bypass", 0.0f, 0.5 } });
    check(allFinite(output), "bypass on and off: output is finite");
    // After the run, the parameter must report the host's last setting, 0; the 0.5 bound allows
    // for an inexact read-back.
    check(bypass->getValue() < 0.5f, "bypass parameter follows the host");
}

// Drives the instance directly instead of through PluginSession::prepare: five rounds of
// prepareToPlay, one block and releaseResources, with rounds 0, 2 and 4 at 44.1 kHz and rounds 1
// and 3 at 96 kHz.
void Validator::checkRepeatedLifecycle()
{
    auto session = makeSession(2, 48000.0, 512);
    if (session == nullptr)
        return;
    auto& plugin = session->plugin();
    for (int round = 0; round < 5; ++round)
    {
        const double rate = round % 2 == 0 ? 44100.0 : 96000.0;
        plugin.prepareToPlay(rate, 512);
        juce::AudioBuffer<float> buffer = noise(2, 512, round);
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi);
        check(allFinite(buffer), "process after re-preparing (round " + std::to_string(round) + ")");
        plugin.releaseResources();
    }
    // Many instances alive at once.
    std::vector<std::unique_ptr<PluginSession>> many;
    for (int i = 0; i < 8; ++i)
        if (auto s = makeSession(2, 48000.0, 128))
            many.push_back(std::move(s));
    check(many.size() == 8, "eight instances at once");
}

// One audio thread and three setter threads work on one prepared session, while this thread,
// acting as the message thread, restores an effect, saves state and creates and drops instances
// over twelve rounds.
void Validator::checkParameterFuzzingUnderLoad()
{
    auto session = makeSession(2, 48000.0, 256);
    if (session == nullptr)
        return;
    std::string error;
    check(session->prepare(error), "prepare for parameter fuzzing: " + error);

    // An effect with sliders, carried in a state as a project carries it; every restore loads it again.
    const auto script = juce::File::createTempFile(".jsfx");
    script.replaceWithText("desc:parameter fuzzing\n"
                           "slider1:gain=0.5<0,1>Gain\nslider2:steps=3<0,10,1>Steps\nslider3:mode=0<0,2,1{A,B,C}>Mode\n"
                           "@block\nn += 1; (n % 9) == 0 ? (steps = n % 10; sliderchange(steps););\n"
                           "@sample\nspl0 *= gain * (mode + 1) / 3; spl1 = spl0 + steps * 0.001;\n");
    const auto effect = effectStateFromFile(script.getFullPathName().toStdString(), {}, error);
    check(effect.has_value(), "write the fuzzing effect: " + error);

    // Shared through the lambdas' references: `finite` is cleared by the audio thread after any
    // bad block, `stop` ends every thread's loop, and `running` counts the threads still inside
    // their loops.
    std::atomic<bool> finite { true };
    std::atomic<bool> stop { false };
    std::atomic<int> running { 0 };
    constexpr int kSetters = 3;
    constexpr int kRounds = 12;

    // Set before any thread starts, so the wait below cannot see zero before a thread has even
    // begun.
    running.store(kSetters + 1);
    std::thread audio([&] {
        for (int block = 0; !stop.load(); ++block)
        {
            auto buffer = noise(2, 256, block);
            session->processBlock(buffer);
            if (!allFinite(buffer))
                finite.store(false);
        }
        running.fetch_sub(1);
    });
    std::vector<std::thread> setters;
    for (int t = 0; t < kSetters; ++t)
        setters.emplace_back([&, t] {
            juce::Random random(100 + t);
            const auto& params = session->plugin().getParameters();
            while (!stop.load())
            {
                auto* parameter = params[random.nextInt(params.size())];
                parameter->setValue(random.nextFloat());
                (void) parameter->getValue();
                (void) parameter->getCurrentValueAsText();
                std::this_thread::yield();
            }
            running.fetch_sub(1);
        });

    // The message thread meanwhile restores the effect, saves the state and opens and closes instances.
    for (int round = 0; round < kRounds; ++round)
    {
        // When the effect could not be made into state, the rounds still save state and cycle
        // instances.
        if (effect)
            session->restoreState(effect->bytes);
        (void) session->saveState();
        // An instance at another rate is created and destroyed at once while the shared one is
        // busy; each creation also counts as a check.
        makeSession(2, 44100.0, 128).reset();
        // Pumps the message loop for 10 ms, so messages posted by the plug-in and by JUCE are
        // delivered between loads.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    // A hosted parameter's text is read under the message manager's lock, so the loop runs until every
    // thread is out.
    stop.store(true);
    while (running.load() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    // Every thread has already left its loop by now, so these joins return without waiting on the
    // message thread.
    audio.join();
    for (auto& setter : setters)
        setter.join();
    script.deleteFile();
    check(finite.load(), "parameter fuzzing from " + std::to_string(kSetters) + " threads while blocks run, "
                         "effects load and instances come and go: output is finite");
}

} // namespace velkhost
