// The audio thread's side of the Host: adoption of a published effect, the crossfade across blocks,
// retirement through the four slots, preparation, and the slider tables.

#include "HostTestSupport.h"

#include <cmath>
#include <limits>
#include <future>

namespace host_test {
namespace {

// The prepared block size. At 48 kHz the 960-sample crossfade covers one whole block and 448
// samples of the next, because 512 + 448 = 960.
constexpr int kBlock = 512;

// The crossfade gain the Host applies to sample k of a block that starts at position.
float gainAt(int position, int k, int length)
{
    // For example, position 512, k 448 and length 960 give 960 / 960 = 1. Every later sample is
    // clamped to 1, so the new effect plays alone from there on.
    return std::min(1.0f, static_cast<float>(position + k) / static_cast<float>(length));
}

class EffectHostHandoverTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Each test starts prepared at 48 kHz, 512 samples and two channels, which sets fadeLength
        // to 960.
        host->prepare(48000.0, kBlock, 2);
    }

    void TearDown() override
    {
        // The Host is destroyed before the checks, so every deletion it performs has already been
        // recorded in host.deleted.
        host.destroy();
        // Every effect the Host showed, and every one the test handed it, is deleted once, on the
        // message thread.
        for (auto* effect : host.shown)
            EXPECT_EQ(host.deleted.count(effect), 1u);
        for (auto* effect : handedOver)
            EXPECT_EQ(host.deleted.count(effect), 1u);
        EXPECT_FALSE(host.deletedOffMessageThread);
        HostTest::TearDown();
    }

    // Loads a script and returns its effect, still waiting in nextEffect.
    jsfx::Instance* publish(const std::string& text)
    {
        EXPECT_TRUE(host.load(requestFor(text))) << host->status;
        // A loaded effect is only published. It stays in nextEffect until an audio block adopts
        // it.
        EXPECT_EQ(host->nextEffect.load(), host->uiEffect);
        return host->uiEffect;
    }

    // Occupies every free retire slot with an effect of the test's own; the Host deletes them later.
    void fillRetireSlots()
    {
        for (auto& slot : host->retireSlots) {
            // Occupied slots are skipped, so effects the Host has already retired are not
            // overwritten.
            if (slot.load() != nullptr)
                continue;
            auto filler = makeInstance(constantScript("0"));
            ASSERT_NE(filler, nullptr);
            // The raw pointer is recorded before release() hands ownership to the slot. TearDown
            // can then check that the Host deleted it exactly once.
            handedOver.push_back(filler.get());
            slot.store(filler.release());
        }
    }

    WatchedHost host;
    // Fillers placed into retire slots by fillRetireSlots. The Host owns them, and TearDown checks
    // each one.
    std::vector<jsfx::Instance*> handedOver;
};

TEST_F(EffectHostHandoverTest, AudioPassesUnchangedUntilTheFirstEffectWhichStartsWithoutCrossfade)
{
    // With no effect loaded, the block's input comes back untouched.
    const auto dry = runBlock(*host, 2, kBlock, 0.25f);
    EXPECT_EQ(dry[0], std::vector<float>(kBlock, 0.25f));

    auto* first = publish(constantScript("1"));
    const auto wet = runBlock(*host, 2, kBlock, 0.25f);
    EXPECT_EQ(host->currentEffect, first);
    EXPECT_EQ(host->fadingEffect, nullptr);
    // The first effect has nothing to fade from, so its constant 1 fills the block from sample 0.
    EXPECT_EQ(wet[0], std::vector<float>(kBlock, 1.0f));
    EXPECT_EQ(wet[1], std::vector<float>(kBlock, 1.0f));
}

TEST_F(EffectHostHandoverTest, CrossfadeRisesLinearlyOver960SamplesAcrossTwoBlocksAt48k)
{
    ASSERT_EQ(host->fadeLength, 960);
    auto* oldEffect = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    auto* newEffect = publish(constantScript("1"));

    // With the old effect at 0 and the new at 1, every output sample is the gain itself.
    const auto first = runBlock(*host, 2, kBlock);
    EXPECT_EQ(host->currentEffect, newEffect);
    EXPECT_EQ(host->fadingEffect, oldEffect);
    const auto second = runBlock(*host, 2, kBlock);
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < kBlock; ++k) {
            // In block 1 the gain is k / 960. In block 2 it continues from position 512, as gainAt
            // computes.
            ASSERT_FLOAT_EQ(first[ch][k], static_cast<float>(k) / 960.0f) << "block 1, sample " << k;
            ASSERT_FLOAT_EQ(second[ch][k], gainAt(kBlock, k, 960)) << "block 2, sample " << k;
        }
    }
    EXPECT_EQ(first[0][511], 511.0f / 960.0f);
    EXPECT_LT(second[0][447], 1.0f);
    // Sample 448 of the second block is position 960, where the gain reaches 1.
    EXPECT_EQ(second[0][448], 1.0f);

    // Handed back at the end of the second block.
    EXPECT_EQ(host->fadingEffect, nullptr);
    // Once the fade completes, the old effect moves to the first free retire slot.
    EXPECT_EQ(host->retireSlots[0].load(), oldEffect);
    EXPECT_EQ(runBlock(*host, 2, kBlock)[1], std::vector<float>(kBlock, 1.0f));
}

TEST_F(EffectHostHandoverTest, ThirdEffectDuringCrossfadeRetiresTheFadingOneAndRestartsTheFade)
{
    auto* a = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    auto* b = publish(constantScript("1"));
    runBlock(*host, 2, kBlock);
    auto* c = publish(constantScript("2"));

    // Adopting c pushes the still-fading a into slot 0, makes b the fading effect, and restarts
    // the fade at 0. The output is b * (1 - g) + c * g = 1 + k / 960.
    const auto out = runBlock(*host, 2, kBlock);
    EXPECT_EQ(host->currentEffect, c);
    EXPECT_EQ(host->fadingEffect, b);
    EXPECT_EQ(host->retireSlots[0].load(), a);
    for (int k = 0; k < kBlock; ++k)
        ASSERT_FLOAT_EQ(out[0][k], 1.0f + static_cast<float>(k) / 960.0f) << k;
}

TEST_F(EffectHostHandoverTest, FullRetireSlotsKeepTheNewEffectWaitingWhileTheCrossfadeRuns)
{
    auto* a = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    auto* b = publish(constantScript("1"));
    runBlock(*host, 2, kBlock);
    auto* c = publish(constantScript("2"));

    // Adopting c would require retiring the still-fading a, and no slot is free. So c must keep
    // waiting.
    fillRetireSlots();
    const auto waiting = runBlock(*host, 2, kBlock);
    EXPECT_EQ(host->nextEffect.load(), c);
    EXPECT_EQ(host->currentEffect, b);
    EXPECT_EQ(host->fadingEffect, a);
    for (int k = 0; k < kBlock; ++k)
        ASSERT_FLOAT_EQ(waiting[0][k], gainAt(kBlock, k, 960)) << k;

    host->releaseRetiredEffects();  // the timer's work: the slots are free again
    const auto adopted = runBlock(*host, 2, kBlock);
    EXPECT_EQ(host->currentEffect, c);
    EXPECT_EQ(host->fadingEffect, b);
    EXPECT_EQ(host->nextEffect.load(), nullptr);
    // After the slots are freed, c is adopted and the fade restarts. Sample 0 is b's 1, and sample
    // 480 is 1 + 480 / 960 = 1.5.
    EXPECT_FLOAT_EQ(adopted[0][0], 1.0f);
    EXPECT_FLOAT_EQ(adopted[0][480], 1.5f);
}

TEST_F(EffectHostHandoverTest, FinishedFadeWaitsForAFreeSlotWhileTheNewEffectPlaysAlone)
{
    auto* a = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    publish(constantScript("1"));
    runBlock(*host, 2, kBlock);

    fillRetireSlots();
    // This is the second fade block, where the gain reaches 1. With no slot to retire into, a
    // stays as fadingEffect.
    runBlock(*host, 2, kBlock);
    EXPECT_EQ(host->fadingEffect, a);
    // Although a is still held, the gain stays at 1, so only the new effect is heard.
    EXPECT_EQ(runBlock(*host, 2, kBlock)[0], std::vector<float>(kBlock, 1.0f));
    EXPECT_EQ(host->fadingEffect, a);

    host->releaseRetiredEffects();
    // The first block with a free slot retires a into slot 0.
    EXPECT_EQ(runBlock(*host, 2, kBlock)[0], std::vector<float>(kBlock, 1.0f));
    EXPECT_EQ(host->fadingEffect, nullptr);
    EXPECT_EQ(host->retireSlots[0].load(), a);
}

TEST_F(EffectHostHandoverTest, BlockLargerThanPreparedEndsTheCrossfadeAtOnce)
{
    auto* a = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    publish(constantScript("1"));

    // A 1024-sample block exceeds the prepared 512, so no fade runs. The slot is free, so a is
    // retired at once and the new effect's 1 fills the whole block.
    const auto out = runBlock(*host, 2, kBlock * 2);
    EXPECT_EQ(host->fadingEffect, nullptr);
    EXPECT_EQ(host->retireSlots[0].load(), a);
    EXPECT_EQ(out[0], std::vector<float>(kBlock * 2, 1.0f));
}

TEST_F(EffectHostHandoverTest, BlockThatDoesNotFitAndFindsNoSlotSkipsTheFadeUntilASlotIsFree)
{
    auto* a = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    publish(constantScript("1"));
    fillRetireSlots();

    // More channels than prepared: the fading effect can run on no buffer of its own.
    const auto out = runBlock(*host, 3, kBlock, 0.5f);
    // With neither a buffer for the fading effect nor a slot to retire it, a is kept and this
    // block hears the new effect alone.
    EXPECT_EQ(host->fadingEffect, a);
    EXPECT_EQ(out[0], std::vector<float>(kBlock, 1.0f));
    EXPECT_EQ(out[2], std::vector<float>(kBlock, 0.5f)) << "the effect writes only its two outputs";

    host->releaseRetiredEffects();
    const auto next = runBlock(*host, 2, kBlock);
    // The fade position did not advance during the skipped block. It restarts at 0, so sample 96
    // is 96 / 960 = 0.1.
    EXPECT_FLOAT_EQ(next[0][0], 0.0f) << "the fade resumes where it stood";
    EXPECT_FLOAT_EQ(next[0][96], 0.1f);
}

TEST_F(EffectHostHandoverTest, PrepareAdoptsAWaitingEffectAtOnceAndPreparesIt)
{
    auto* a = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    auto* b = publish("desc:rate\n@sample\nspl0 = srate;\nspl1 = num_ch;\n");

    // Reconfigured at 44.1 kHz: the waiting b is adopted and a is retired. The new fadeLength is
    // 44100 * 0.02 = 882.
    host->prepare(44100.0, 256, 2);
    EXPECT_EQ(host->currentEffect, b);
    EXPECT_EQ(host->nextEffect.load(), nullptr);
    EXPECT_EQ(host->fadingEffect, nullptr);
    EXPECT_EQ(host->fadeLength, 882);
    {
        // retiredEffects is read under requestLock. The effect retired by prepare lands here
        // rather than in a retire slot.
        const juce::ScopedLock guard(host->requestLock);
        EXPECT_EQ(host->retiredEffects, std::vector<jsfx::Instance*>{a});
    }

    const auto out = runBlock(*host, 2, 256);
    // The script outputs srate and num_ch, showing that b was prepared with the new rate and
    // channel count.
    EXPECT_EQ(out[0], std::vector<float>(256, 44100.0f)) << "no crossfade";
    EXPECT_EQ(out[1], std::vector<float>(256, 2.0f));
}

TEST_F(EffectHostHandoverTest, PrepareEndsARunningCrossfade)
{
    auto* a = publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    publish(constantScript("1"));
    runBlock(*host, 2, kBlock);
    ASSERT_EQ(host->fadingEffect, a);

    // Even with unchanged settings, prepare clears the fading effect, and the next block is the
    // new effect alone.
    host->prepare(48000.0, kBlock, 2);
    EXPECT_EQ(host->fadingEffect, nullptr);
    EXPECT_EQ(runBlock(*host, 2, kBlock)[0], std::vector<float>(kBlock, 1.0f));
}

TEST_F(EffectHostHandoverTest, CrossfadeLengthIsTwentyMillisecondsAndNeverBelowOneSample)
{
    const struct {
        double rate;
        int length;
    } cases[] = {{48000.0, 960}, {44100.0, 882}, {96000.0, 1920}, {99.0, 1}, {50.0, 1}, {0.0, 1},
                 {-44100.0, 1}, {std::numeric_limits<double>::quiet_NaN(), 1}};
    for (const auto& c : cases) {
        host->prepare(c.rate, kBlock, 2);
        EXPECT_EQ(host->fadeLength, c.length) << c.rate;
    }

    // A one-sample fade: the first sample is the old effect's, every later one the new effect's.
    host->prepare(50.0, kBlock, 2);
    publish(constantScript("0"));
    runBlock(*host, 2, 8);
    publish(constantScript("1"));
    const auto out = runBlock(*host, 2, 8);
    // With length 1, sample 0 has gain 0 / 1 = 0, giving the old effect's 0. Sample 1 has gain
    // min(1, 1 / 1) = 1.
    EXPECT_EQ(out[0], (std::vector<float>{0, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(EffectHostHandoverTest, BusySwapLockLetsTheBlockPassUnprocessed)
{
    publish(constantScript("1"));
    runBlock(*host, 2, kBlock);

    std::promise<void> held;
    std::promise<void> finish;
    // Another thread holds swapLock until finish is set. Waiting on held guarantees the lock is
    // taken before the block runs.
    std::thread holder([&] {
        const juce::ScopedLock guard(host->swapLock);
        held.set_value();
        finish.get_future().wait();
    });
    held.get_future().wait();
    const auto out = runBlock(*host, 2, kBlock, 0.5f);
    // finish is set before join; otherwise the holder would never release the lock and join would
    // not return.
    finish.set_value();
    holder.join();

    EXPECT_EQ(out[0], std::vector<float>(kBlock, 0.5f));
    // Once the lock is free again, the effect processes and outputs its constant 1.
    EXPECT_EQ(runBlock(*host, 2, kBlock, 0.5f)[0], std::vector<float>(kBlock, 1.0f));
}

TEST_F(EffectHostHandoverTest, HostValuesReachTheEffectOnceAndEffectChangesGoToTheHostOnce)
{
    // slider1 defaults to 0.25. In @block, when slider1 exceeds 0.5, the script sets slider2 to 7
    // and reports it with sliderchange. The output sample echoes slider1.
    publish("desc:sliders\nslider1:0.25<0,1>In\nslider2:0<0,10>Out\n"
            "@block\nslider1 > 0.5 ? (slider2 = 7; sliderchange(slider2););\n"
            "@sample\nspl0 = slider1;\n");
    runBlock(*host, 2, 4);
    EXPECT_EQ(host->hostValues[0].load(), 0.25) << "a new effect starts from its own values";

    double value = 0.0;
    // The default 0.25 is not above 0.5, so the script has reported nothing yet.
    EXPECT_FALSE(host->takeScriptChange(1, value));

    // A host-side write is applied to the effect in the next block and recorded in appliedValues.
    host->hostValues[0].store(0.75);
    const auto out = runBlock(*host, 2, 4);
    EXPECT_FLOAT_EQ(out[0][0], 0.75f);
    EXPECT_EQ(host->appliedValues[0], 0.75);

    // Index 1 is slider2. The reported 7 is also mirrored into hostValues[1].
    ASSERT_TRUE(host->takeScriptChange(1, value));
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(host->hostValues[1].load(), 7.0);
    EXPECT_FALSE(host->takeScriptChange(1, value)) << "taken once";
    // Indices outside the table, -1 and 256 here, return false.
    EXPECT_FALSE(host->takeScriptChange(-1, value));
    EXPECT_FALSE(host->takeScriptChange(256, value));

    // A NaN from the host side always counts as a change and is handed on.
    host->hostValues[0].store(std::numeric_limits<double>::quiet_NaN());
    runBlock(*host, 2, 4);
    EXPECT_TRUE(std::isnan(host->appliedValues[0]));
}

TEST_F(EffectHostHandoverTest, LatencyAndInvalidSamplesArePublishedForTheCurrentEffectOnly)
{
    // 1e39 exceeds the largest float, so every output sample counts as invalid. pdc_delay 64.4 is
    // published as 64.
    publish("desc:bad\n@init\npdc_delay = 64.4;\n@sample\nspl0 = 1e39;\n");
    runBlock(*host, 2, kBlock);
    EXPECT_EQ(host->latencySamples.load(), 64);
    EXPECT_EQ(host->invalidSamples.load(), kBlock);
    runBlock(*host, 2, 10);
    // The count accumulates across blocks: 512 + 10.
    EXPECT_EQ(host->invalidSamples.load(), kBlock + 10);

    // The fading effect's invalid output is not counted.
    publish(constantScript("0"));
    runBlock(*host, 2, kBlock);
    EXPECT_EQ(host->invalidSamples.load(), 0) << "a new load resets the count";
    EXPECT_EQ(host->latencySamples.load(), 0);
}

TEST_F(EffectHostHandoverTest, SaveSerializedPrefersTheWaitingEffect)
{
    // With no effect there is nothing to serialize, so the result is empty.
    EXPECT_TRUE(host->saveSerialized().empty());
    publish("desc:a\n@serialize\nx = 1; file_var(0, x);\n");
    runBlock(*host, 2, 4);
    EXPECT_EQ(host->saveSerialized(), std::vector<double>{1.0});
    publish("desc:b\n@serialize\nx = 2; file_var(0, x);\n");
    // No block has run, so b is still waiting, yet its state is the one saved.
    EXPECT_EQ(host->saveSerialized(), std::vector<double>{2.0});
}

// ---- the stem master ------------------------------------------------------------------------------

std::string stemMasterScript()
{
    std::string text = "desc:master\n";
    // 18 pins: the block's own two channels plus the 16 stem channels the mixer fills.
    for (int pin = 1; pin <= 18; ++pin)
        text += "in_pin:in " + std::to_string(pin) + "\n";
    // Own input on pins 1-2 (x100), stem 1 left on pin 3, stem 8 right on pin 18.
    text += "@sample\nspl0 = spl0 * 100 + spl1 * 1000 + spl2;\nspl1 = spl17;\n";
    return text;
}

struct StemMixerScope {
    // The stored lambda captures nothing, so it records its calls through these static members.
    static inline std::int64_t lastTimeline = 0;
    static inline int calls = 0;

    StemMixerScope()
    {
        // Reset per scope so each test counts only its own mixer calls.
        calls = 0;
        Host::stemMixer.store([](StemBus&, float* const* channels, std::int32_t frames, std::int64_t timeline) {
            ++calls;
            lastTimeline = timeline;
            // Stem channel s is filled with s + 1, so pin 3 (spl2) reads 1 and pin 18 (spl17)
            // reads 16.
            for (int s = 0; s < 16; ++s)
                std::fill_n(channels[s], frames, static_cast<float>(s + 1));
        });
    }
    // Clearing the mixer keeps it from reaching later tests.
    ~StemMixerScope() { Host::stemMixer.store(nullptr); }
};

TEST_F(EffectHostHandoverTest, StemMasterHearsItsInputAndTheStemsOnTheRightPins)
{
    StemMixerScope mixer;
    alignas(StemBus*) static char busStandIn;  // never dereferenced by the Host itself
    publish(stemMasterScript());
    // The bus is stored after publishing. Only its non-null value matters here.
    host->stemBus.store(reinterpret_cast<StemBus*>(&busStandIn));

    jsfx::Transport transport;
    transport.timelinePosition = 4800;
    const auto stereo = runBlock(*host, 2, 64, 0.5f, transport);
    EXPECT_EQ(StemMixerScope::calls, 1);
    EXPECT_EQ(StemMixerScope::lastTimeline, 4800);
    // 0.5 * 100 + 0.5 * 1000 + stem value 1 = 551.
    EXPECT_FLOAT_EQ(stereo[0][0], 50.0f + 500.0f + 1.0f);
    EXPECT_FLOAT_EQ(stereo[1][0], 16.0f);

    // Mono: pin 2 is silent.
    const auto mono = runBlock(*host, 1, 64, 0.5f, transport);
    EXPECT_FLOAT_EQ(mono[0][0], 50.0f + 1.0f);

    // Without the bus, or with more than two channels, the effect gets the block's channels only.
    const auto wide = runBlock(*host, 3, 64, 0.5f, transport);
    // spl2 is now the block's own third channel at 0.5, and the mixer is not called.
    EXPECT_FLOAT_EQ(wide[0][0], 50.0f + 500.0f + 0.5f);
    host->stemBus.store(nullptr);
    const auto alone = runBlock(*host, 2, 64, 0.5f, transport);
    EXPECT_FLOAT_EQ(alone[0][0], 50.0f + 500.0f);
    // Only the stereo and mono blocks reached the mixer.
    EXPECT_EQ(StemMixerScope::calls, 2);
}

TEST_F(EffectHostHandoverTest, StemMasterWithoutAMixerHearsSilentStems)
{
    alignas(StemBus*) static char busStandIn;
    publish(stemMasterScript());
    host->stemBus.store(reinterpret_cast<StemBus*>(&busStandIn));
    const auto out = runBlock(*host, 2, 64, 0.5f);
    // With no mixer the stems are 0: 0.5 * 100 + 0.5 * 1000 = 550, and spl17 is 0.
    EXPECT_FLOAT_EQ(out[0][0], 550.0f);
    EXPECT_FLOAT_EQ(out[1][0], 0.0f);
}

}  // namespace
}  // namespace host_test
