/*
 * Tests VelkAudioProcessor through the JUCE processor interface: the parameter and bus layout,
 * pass-through, loading an effect from a saved state, bad states, bypass, latency reporting, and
 * keeping host parameter values and the effect's slider values in step across loads. A state is
 * built with writePluginState and handed to setStateInformation. The load finishes on the message
 * thread, so tests pump the message loop with waitFor until the parameters are bound and
 * host.pendingRestore is empty. processBlock on the test thread stands in for the audio thread,
 * and the first block after a load adopts the new effect.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/PluginState.h"

#include "tests/processor/LanguageScope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using processor_test::LanguageScope;

// Slider 1 runs from -24 to +24 dB in 0.5 dB steps with -6 as its default, and slider 3 is an
// enumerated mode. @slider turns the dB value into a linear factor, so at -6 dB g = 10^(-0.3),
// about 0.501.
constexpr const char* kGainScript = "desc:Test gain\n"
                                    "slider1:gain_db=-6<-24,24,0.5>Gain (dB)\n"
                                    "slider3:mode=1<0,2,1{Soft,Hard,Off}>Mode\n"
                                    "@slider\n"
                                    "g = 10 ^ (gain_db / 20);\n"
                                    "@sample\n"
                                    "spl0 *= g; spl1 *= g;\n";

// One processor with a running message loop for each test.
class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override { LanguageScope::ownSettingsFolder(); }

    // Pumps the message loop until the condition holds, giving up after a minute.
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        // A wall-clock deadline of 60 s, so a load that never finishes fails the test instead of
        // hanging it.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (!condition()) {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            // Runs queued messages for at most 10 ms before the condition is checked again, so a
            // change is seen at most about 10 ms late.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        return true;
    }

    // The slider values match kGainScript's own defaults (slider 1 at -6 dB, slider 3 at index 1),
    // so loading this state reproduces the script's values. An empty path makes the script text in
    // the state the only source.
    juce::MemoryBlock stateWith(const std::string& script, const std::string& path = "")
    {
        PluginStateRecord record;
        SavedEffect effect;
        effect.bundle.path = path;
        effect.bundle.text = script;
        // sliderValues is zero-based: index 0 is slider1 and index 2 is slider3.
        effect.sliderValues[0] = -6;
        effect.sliderValues[2] = 1;
        record.effect = effect;
        juce::MemoryBlock block;
        writePluginState(record, block);
        return block;
    }

    // Succeeds only when parameter 0 is bound and no restore is pending. It returns false after
    // the one-minute timeout, and callers ASSERT on it and print host.status.
    bool load(VelkAudioProcessor& p, const std::string& script)
    {
        const auto state = stateWith(script);
        p.setStateInformation(state.getData(), (int) state.getSize());
        return waitFor([&] { return p.params[0]->isBound() && !p.host.pendingRestore.has_value(); });
    }

    // Fixture members are built in declaration order, so the JUCE GUI environment exists before
    // the LanguageScope, and both exist before any processor is created in a test body.
    juce::ScopedJuceInitialiser_GUI juce;
    LanguageScope english { true };
};

TEST_F(ProcessorTest, ParametersBusesAndIdentity)
{
    VelkAudioProcessor p;
    const auto& params = p.getParameters();
    // 256 slider parameters (s1 to s256) plus the bypass parameter at index 256.
    ASSERT_EQ(params.size(), 257);
    EXPECT_EQ(dynamic_cast<juce::AudioProcessorParameterWithID*>(params[0])->getParameterID(), "s1");
    EXPECT_EQ(dynamic_cast<juce::AudioProcessorParameterWithID*>(params[255])->getParameterID(), "s256");
    EXPECT_EQ(params[256], p.getBypassParameter());
    EXPECT_EQ(params[256]->getName(100), "Bypass");
    EXPECT_EQ(p.getName(), "VELK");
    // An infinite tail length is reported.
    EXPECT_TRUE(std::isinf(p.getTailLengthSeconds()));
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
}

// processBlock must work before prepareToPlay. After preparation the bypass mix's ring holds one
// second plus one block: 48000 + 64 samples.
TEST_F(ProcessorTest, APreparedProcessorWithoutAnEffectPassesAudioThrough)
{
    VelkAudioProcessor p;
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, (float) i), buffer.setSample(1, i, -(float) i);
    const juce::AudioBuffer<float> input(buffer);
    p.processBlock(buffer, midi); // before any preparation
    p.prepareToPlay(48000, 64);
    EXPECT_EQ(p.bypassMix.ringLength(), 48000 + 64);
    p.processBlock(buffer, midi);
    // Channel 1 carries the negated ramp, so an unchanged output shows the audio passed through
    // untouched.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(buffer.getSample(1, i), input.getSample(1, i));
}

TEST_F(ProcessorTest, ALoadedEffectBindsTheParametersAndRuns)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    ASSERT_TRUE(load(p, kGainScript)) << p.host.status;
    EXPECT_EQ(p.params[0]->getName(100), "1: Gain (dB)");
    // Slider 2 is not defined by the script, so its parameter shows only its number and "-".
    EXPECT_EQ(p.params[1]->getName(100), "2: -");
    EXPECT_EQ(p.params[2]->getName(100), "3: Mode");
    // The mode value 1 selects the second label of {Soft,Hard,Off}.
    EXPECT_EQ(p.params[2]->getCurrentValueAsText(), "Hard");
    // -6 in the range -24..24 normalises to (-6 + 24) / 48 = 0.375.
    EXPECT_NEAR(p.params[0]->getValue(), 18.0f / 48.0f, 1e-6);

    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample(0, 10, 1.0f);
    p.processBlock(buffer, midi);
    // The unit impulse at sample 10 comes out scaled by 10^(-6/20), about 0.501.
    EXPECT_NEAR(buffer.getSample(0, 10), std::pow(10.0f, -6.0f / 20.0f), 1e-6);

    // Automation: 1.0 is +24 dB.
    p.params[0]->setValueNotifyingHost(1.0f);
    buffer.clear();
    buffer.setSample(0, 10, 1.0f);
    p.processBlock(buffer, midi);
    // A normalised 1.0 maps to +24 dB, so the impulse becomes 10^(1.2), about 15.85. The wider
    // tolerance allows for float error at that size.
    EXPECT_NEAR(buffer.getSample(0, 10), std::pow(10.0f, 24.0f / 20.0f), 1e-4);
}

// The path points nowhere, so the load falls back on the script text stored in the state. Until
// the load is done, saving returns the exact bytes that were restored.
TEST_F(ProcessorTest, SavingBeforeTheRestoreLoadedGivesTheRestoredStateBack)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    const auto state = stateWith(kGainScript, "/nowhere/gain.jsfx");
    p.setStateInformation(state.getData(), (int) state.getSize());
    juce::MemoryBlock early;
    p.getStateInformation(early);
    EXPECT_EQ(early, state);
    ASSERT_TRUE(waitFor([&] { return !p.host.pendingRestore.has_value(); }));
    EXPECT_EQ(p.host.status, "Not found: gain.jsfx (using the saved copy)");
    juce::MemoryBlock later;
    p.getStateInformation(later);
    // After the load the saved state is byte for byte the same again, because the slider values
    // are kept exactly and the script writes nothing in @serialize.
    EXPECT_EQ(later, state); // exact slider values, no @serialize data
}

// Sizes 0, 4 and 9 give truncated prefixes of the array, and the last size is the whole array
// including its terminating zero. Each must raise errorFlag and a status message while the loaded
// effect stays bound and is still saved.
TEST_F(ProcessorTest, BadStatesKeepTheRunningEffectAndSaySo)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    ASSERT_TRUE(load(p, kGainScript));
    const char garbage[] = "VC2!\x05\0\0\0<a/>";
    for (int size : {0, 4, 9, (int) sizeof garbage}) {
        p.setStateInformation(garbage, size);
        EXPECT_TRUE(p.host.errorFlag);
        EXPECT_TRUE(p.host.status.startsWith("The saved state could not be read")) << p.host.status;
    }
    EXPECT_TRUE(p.params[0]->isBound());
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    const auto reading = readPluginState(saved.getData(), (int) saved.getSize());
    ASSERT_TRUE(reading.record && reading.record->effect);
    EXPECT_EQ(reading.record->effect->bundle.text, kGainScript);
}

// This state carries only the bypass flag. The flag is checked without waiting for the message
// loop, and the loaded effect must stay bound.
TEST_F(ProcessorTest, AStateWithoutAnEffectSetsOnlyBypass)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    ASSERT_TRUE(load(p, kGainScript));
    PluginStateRecord record;
    record.bypass = true;
    juce::MemoryBlock block;
    writePluginState(record, block);
    p.setStateInformation(block.getData(), (int) block.getSize());
    EXPECT_TRUE(p.bypass->get());
    EXPECT_TRUE(p.params[0]->isBound());
}

// The script does not compile. The failed restore stays in pendingRestore, so saving returns the
// state that was asked for rather than the state of the running effect.
TEST_F(ProcessorTest, AFailedRestoreKeepsThePendingSnapshot)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    const auto state = stateWith("desc:broken\n@sample\nspl0 = (;\n");
    p.setStateInformation(state.getData(), (int) state.getSize());
    ASSERT_TRUE(waitFor([&] { return p.host.errorFlag; }));
    EXPECT_TRUE(p.host.pendingRestore.has_value());
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    EXPECT_EQ(saved, state);
}

// @block sets x = 5, flags it with sliderchange and sets pdc_delay to 12. After one block the
// message thread must report a latency of 12 and parameter 0 at 5/10 = 0.5.
TEST_F(ProcessorTest, ScriptMadeChangesAndLatencyReachTheHost)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    ASSERT_TRUE(load(p, "desc:moves\nslider1:x=0<0,10,1>X\n@block\nx = 5; sliderchange(x); pdc_delay = 12;\n"));
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock(buffer, midi);
    EXPECT_TRUE(waitFor([&] { return p.getLatencySamples() == 12 && p.params[0]->getValue() == 0.5f; }))
        << p.getLatencySamples() << " " << p.params[0]->getValue();
}

} // namespace

namespace {

// A host value set after the load but before any block has adopted the effect must survive
// adoption. The first block runs the effect at its loaded -6 dB, and the second block must already
// use +24 dB.
TEST_F(ProcessorTest, AutomationInTheBlockThatAdoptsTheEffectIsNotLost)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    ASSERT_TRUE(load(p, kGainScript)); // loaded and bound, not yet adopted by a block
    p.params[0]->setValueNotifyingHost(1.0f); // +24 dB
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock(buffer, midi); // adopts the effect at its own -6 dB
    buffer.clear();
    buffer.setSample(0, 10, 1.0f);
    p.processBlock(buffer, midi);
    EXPECT_NEAR(buffer.getSample(0, 10), std::pow(10.0f, 24.0f / 20.0f), 1e-4);
}

} // namespace

#include "jsfx/Instance.h"
#include "jsfx/MergedScript.h"
#include "plugin/Settings.h"

namespace {

// The new script defines only slider1. Parameter 3 becomes unbound, showing "-" for both name and
// text, but keeps the 0.25 the host set earlier.
TEST_F(ProcessorTest, ALaterScriptUnbindsWhatItDoesNotDefineAndKeepsTheValues)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    ASSERT_TRUE(load(p, kGainScript));
    p.params[2]->setValueNotifyingHost(0.25f);
    const auto state = stateWith("desc:one\nslider1:a=0<0,1,0.1>Only\n");
    p.setStateInformation(state.getData(), (int) state.getSize());
    ASSERT_TRUE(waitFor([&] { return p.params[0]->getName(100) == "1: Only"; }));
    EXPECT_EQ(p.params[2]->getName(100), "3: -");
    EXPECT_EQ(p.params[2]->getCurrentValueAsText(), "-");
    EXPECT_FLOAT_EQ(p.params[2]->getValue(), 0.25f);
}

// Builds an effect directly, without the processor's loading path. @init sets v = 4 and flags it,
// so pushChangedSliders moves 4 in the range 0..10, that is 0.4, to parameter 2.
TEST_F(ProcessorTest, SliderChangesOfAGfxFrameGoToTheHost)
{
    VelkAudioProcessor p;
    jsfx::SourceBundle bundle;
    bundle.text = "desc:x\nslider2:v=0<0,10,1>V\n@init\nv = 4; sliderchange(v);\n";
    auto merged = jsfx::buildScript(bundle);
    ASSERT_TRUE(merged.ok());
    auto created = jsfx::Instance::create(merged.value());
    ASSERT_TRUE(created.ok());
    auto& effect = *created.value();
    effect.prepare(48000, 64, 2);
    // The parameter keeps a pointer to the slider, so merged must outlive its use below; it does,
    // because it lives until the end of the test.
    p.params[1]->bindSlider(&merged.value().sliders[1]);
    p.pushChangedSliders(effect);
    EXPECT_FLOAT_EQ(p.params[1]->getValue(), 0.4f);
    p.params[1]->setValueNotifyingHost(0.0f);
    // The first call took the change flag, so the second call does not overwrite the host's 0.0.
    p.pushChangedSliders(effect); // the flag was taken
    EXPECT_FLOAT_EQ(p.params[1]->getValue(), 0.0f);
}

TEST_F(ProcessorTest, TheUsersEffectFoldersFollowTheDefaultOnes)
{
    auto settings = openSettingsFile();
    // Blank lines, whitespace-only lines and CRLF endings are mixed in. The expected result drops
    // the empty entries, trims the \r, keeps the repeated /effects/a, and puts these user folders
    // after defaultEffectRoots().
    settings->setValue("roots", "/effects/a\n\n   \r\n/effects/b\r\n/effects/a");
    ASSERT_TRUE(settings->saveIfNeeded());
    // The settings file is closed before the processor is constructed and reads the roots.
    settings.reset();
    VelkAudioProcessor p;
    auto expected = defaultEffectRoots();
    for (const char* folder : {"/effects/a", "/effects/b", "/effects/a"})
        expected.emplace_back(folder);
    // searchRoots is read under requestLock.
    const juce::ScopedLock lock(p.host.requestLock);
    EXPECT_EQ(p.host.searchRoots, expected);
}

// Bypass is set before any effect is loaded. With no effect the wet and dry signals are the same,
// so the first sample stays 1.0. After one 480-sample block the bypass mix's ramp reads 1.
TEST_F(ProcessorTest, BypassBeforeAnyEffectRampsTheDrySignalIn)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 480);
    *p.bypass = true;
    juce::AudioBuffer<float> buffer(2, 480);
    juce::MidiBuffer midi;
    for (int i = 0; i < 480; ++i)
        buffer.setSample(0, i, 1.0f), buffer.setSample(1, i, 1.0f);
    p.processBlock(buffer, midi);
    // With nothing loaded the output and the dry signal are the same: the mix changes nothing.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(p.bypassMix.ramp(), 1.0f);
}

} // namespace

namespace {

TEST_F(ProcessorTest, DenormalNumbersAreKeptOutOfTheBlock)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    ASSERT_TRUE(load(p, "desc:tiny\nslider1:a=0<0,1,1>A\n@sample\nspl0 = 1e-39; spl1 = 1e-300 * 1e-10 * 1e30;\n"));
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock(buffer, midi);
    // 1e-39 is below the smallest normal float, about 1.18e-38.
    EXPECT_EQ(buffer.getSample(0, 5), 0.0f); // 1e-39 is below the smallest normal float
    EXPECT_EQ(buffer.getSample(1, 5), 0.0f); // the double denormal was flushed before the multiplication
}

// Counts only the change notifications that carry latencyChanged.
class LatencyListener : public juce::AudioProcessorListener {
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
    int latencyChanges = 0;
};

TEST_F(ProcessorTest, OnlyALatencyChangeIsReported)
{
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    // pdc_delay = d + 13. The saved slider value -6 gives 7, and the normalised value 0 gives d =
    // -100, so -87, which must be reported as 0.
    ASSERT_TRUE(load(p, "desc:late\nslider1:d=0<-100,100,1>D\n@slider\npdc_delay = d + 13;\n"));
    LatencyListener listener;
    p.addListener(&listener);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int block = 0; block < 3; ++block) {
        buffer.clear();
        p.processBlock(buffer, midi);
        if (block == 0) {
            EXPECT_TRUE(waitFor([&] { return p.getLatencySamples() == 7; })); // the saved slider value is -6
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(250); // several timer periods
    }
    // Three blocks and many timer periods must yield exactly one latency report.
    EXPECT_EQ(listener.latencyChanges, 1);

    // A negative latency is no latency.
    p.params[0]->setValueNotifyingHost(0.0f); // -100
    for (int block = 0; block < 2; ++block) {
        buffer.clear();
        p.processBlock(buffer, midi);
    }
    EXPECT_TRUE(waitFor([&] { return p.getLatencySamples() == 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(250);
    EXPECT_EQ(listener.latencyChanges, 2);
    p.removeListener(&listener);
}

} // namespace

namespace {

// The gain the running effect applies to an impulse, in dB.
float effectGainDb(VelkAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    buffer.setSample(0, 10, 1.0f);
    p.processBlock(buffer, midi);
    // Adding 1e-30 keeps log10 finite for silent output, which then reads as about -600 dB.
    return 20.0f * std::log10(std::abs(buffer.getSample(0, 10)) + 1e-30f);
}

// A host sets a parameter once right after an effect has loaded, before playing on, to the value it
// already had before the load; the load itself brought the effect's own value (-6 dB) to the parameter.
TEST_F(ProcessorTest, AValueSetOnceRightAfterALoadReachesTheEffect)
{
    // Four orders in which a block can adopt the reloaded effect. Blocks can run while the load is
    // being polled. One block can run after the result is ready but before its message is handled.
    // The first block can come after the load. Or the processor can be prepared again before the
    // host sets the value.
    enum class Adoption {
        BlocksRunDuringTheLoad,
        BlockBeforeTheResultArrives,
        FirstBlockAfterTheLoad,
        PreparedAgainAfterTheLoad
    };
    for (const auto adoption : { Adoption::BlocksRunDuringTheLoad, Adoption::BlockBeforeTheResultArrives,
                                 Adoption::FirstBlockAfterTheLoad, Adoption::PreparedAgainAfterTheLoad }) {
        SCOPED_TRACE((int) adoption);
        VelkAudioProcessor p;
        p.prepareToPlay(48000, 64);
        ASSERT_TRUE(load(p, kGainScript));
        p.params[0]->setValueNotifyingHost(1.0f); // +24 dB
        effectGainDb(p); // adopts the effect
        ASSERT_NEAR(effectGainDb(p), 24.0f, 1e-3);

        const auto state = stateWith(kGainScript);
        p.setStateInformation(state.getData(), (int) state.getSize());
        if (adoption == Adoption::BlockBeforeTheResultArrives) {
            // The result waits in the message queue until the loop below runs.
            const auto deadline = juce::Time::getMillisecondCounter() + 60000;
            // Sleeps without pumping messages, so the load result stays queued while nextEffect is
            // filled in off the message thread.
            while (p.host.nextEffect.load() == nullptr && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep(1);
            effectGainDb(p);
            // That block took the waiting effect.
            ASSERT_EQ(p.host.nextEffect.load(), nullptr);
        }
        ASSERT_TRUE(waitFor([&] {
            if (adoption == Adoption::BlocksRunDuringTheLoad)
                effectGainDb(p);
            return !p.host.pendingRestore.has_value();
        }));
        // Reloading gave parameter 0 the effect's own -6 dB, which is 18/48.
        ASSERT_FLOAT_EQ(p.params[0]->getValue(), 18.0f / 48.0f); // the loaded -6 dB went to the host
        if (adoption == Adoption::PreparedAgainAfterTheLoad)
            p.prepareToPlay(48000, 64);

        p.params[0]->setValueNotifyingHost(1.0f);
        // 20 blocks of 64 samples, that is 1280 samples, so only the new effect is heard
        // afterwards.
        for (int block = 0; block < 20; ++block) // past the crossfade from the replaced effect
            effectGainDb(p);
        EXPECT_NEAR(effectGainDb(p), 24.0f, 1e-3);
        EXPECT_FLOAT_EQ(p.params[0]->getValue(), 1.0f);
    }
}

// A value the host sets while the load is still under way is followed by the loaded effect's own value,
// which the host is told about: host and effect agree afterwards.
TEST_F(ProcessorTest, AValueSetBeforeTheLoadResultGivesWayToTheLoadedValueAndTheHostIsTold)
{
    // Records every value notified for parameter 0, so the test can see what the host was last
    // told.
    struct Recorder : juce::AudioProcessorListener {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            if (index == 0)
                values.push_back(value);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<float> values;
    };
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    Recorder recorder;
    p.addListener(&recorder);
    const auto state = stateWith(kGainScript);
    p.setStateInformation(state.getData(), (int) state.getSize());
    p.params[0]->setValueNotifyingHost(1.0f); // before the result has come back to the message thread
    ASSERT_TRUE(waitFor([&] { return !p.host.pendingRestore.has_value(); }));
    effectGainDb(p);
    // The first call adopts the loaded effect, and the second measures it: the loaded -6 dB wins
    // over the host's earlier +24.
    EXPECT_NEAR(effectGainDb(p), -6.0f, 1e-3);
    EXPECT_FLOAT_EQ(p.params[0]->getValue(), 18.0f / 48.0f);
    ASSERT_FALSE(recorder.values.empty());
    EXPECT_FLOAT_EQ(recorder.values.back(), 18.0f / 48.0f);
    p.removeListener(&recorder);
}

} // namespace

namespace {

// After a load every parameter is compared again with what the effect holds; one that stands for the
// effect's value must not send that value back rounded through the host's float, and a value the effect
// set itself during the load is not overwritten by the parameter's older one.
TEST_F(ProcessorTest, ComparingAfterALoadKeepsTheEffectsOwnValues)
{
    // Slider 1 has no step and the saved value 0.1, which a float cannot hold exactly. Slider 2's
    // @block moves b to 7 and flags it once.
    VelkAudioProcessor p;
    p.prepareToPlay(48000, 64);
    PluginStateRecord record;
    SavedEffect effect;
    effect.bundle.text = "desc:exact\nslider1:a=0<0,1,0>A\nslider2:b=0<0,10,1>B\n@block\nb != 7 ? (b = 7; sliderchange(b));\n";
    effect.sliderValues[0] = 0.1; // not a float
    record.effect = effect;
    juce::MemoryBlock state;
    writePluginState(record, state);
    p.setStateInformation(state.getData(), (int) state.getSize());
    ASSERT_TRUE(waitFor([&] { return !p.host.pendingRestore.has_value(); }));
    for (int block = 0; block < 3; ++block)
        effectGainDb(p);
    ASSERT_NE(p.host.uiEffect, nullptr);
    // getSliderValue takes the slider number: 1 is slider1, which holds exactly the double 0.1 and
    // not the float-rounded value.
    EXPECT_EQ(p.host.uiEffect->getSliderValue(1), 0.1);
    EXPECT_EQ(p.host.uiEffect->getSliderValue(2), 7.0);
    // 7 in the range 0..10 reaches the host as 0.7.
    EXPECT_TRUE(waitFor([&] { return p.params[1]->getValue() == 0.7f; }));
}

} // namespace
