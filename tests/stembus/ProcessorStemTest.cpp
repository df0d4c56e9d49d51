// Plug-in instances on the stem bus: senders, the master role, the status line, and several
// processors exchanging stems on their own audio threads.

#include "plugin/PluginProcessor.h"
#include "plugin/Language.h"
#include "plugin/StemBus.h"

#include <gtest/gtest.h>

#include "tests/support/JuceMessageThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using velktest::pumpUntil;

// Reads a file from the source tree's tests/stembus folder in binary mode and returns all of its
// bytes.
std::string readSource(const std::string& name)
{
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/stembus/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string masterScript()
{
    // The tests below show that this script (18 input pins, per the case names) lets a non-sending
    // instance with at most two channels become the stem master.
    return readSource("stem_master.jsfx");
}

// A script with the given number of input pins that passes its first two through.
std::string pinsScript(int pins)
{
    // For example, pinsScript(17) gives a header, 17 in_pin lines, two out_pin lines and an empty
    // @sample section.
    std::string text = "desc:Pins\n";
    for (int i = 0; i < pins; ++i)
        text += "in_pin:In " + std::to_string(i + 1) + "\n";
    return text + "out_pin:L\nout_pin:R\n@sample\n";
}

// A play head that reports playback at a settable position.
class TestPlayHead : public juce::AudioPlayHead {
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        // The play head always reports playing, at whatever position the test stored. The tests
        // give the master and the senders the same position for each block.
        PositionInfo info;
        info.setIsPlaying(true);
        info.setTimeInSamples(position);
        return info;
    }
    std::int64_t position = 0;
};

// One plug-in instance as a host drives it.
class Instance {
public:
    explicit Instance(int channels = 2, int maxBlock = 1024)
    {
        // Stereo is used for two channels and a discrete set otherwise. Input and output buses use
        // the same set.
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::discreteChannels(channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        EXPECT_TRUE(processor->setBusesLayout(layout));
        // The sample rate is 48 kHz, and maxBlock bounds the block sizes that process may use.
        processor->prepareToPlay(48000.0, maxBlock);
    }

    VelkAudioProcessor* operator->() { return processor.get(); }
    VelkAudioProcessor& operator*() { return *processor; }

    // Loads the script text and waits until the message thread has applied it.
    bool load(const std::string& text)
    {
        HostRequest request;
        request.bundle.path = "/virtual/stem-test.jsfx";
        request.bundle.text = text;
        processor->host.submit(request);
        // The request is applied on the message thread, so this pumps it until the script exists
        // and the bundle holds this text. The result is returned so callers can ASSERT on it.
        return pumpUntil([&] { return processor->host.script.has_value() && processor->host.bundle.text == text; });
    }

    // One block with every input sample of channel c set to input[c]; the output, channel-major.
    std::vector<std::vector<float>> process(int frames, std::vector<float> input)
    {
        juce::AudioBuffer<float> buffer(processor->getTotalNumOutputChannels(), frames);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::fill_n(buffer.getWritePointer(c), frames, c < (int) input.size() ? input[(size_t) c] : 0.0f);
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        std::vector<std::vector<float>> out;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            out.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + frames);
        return out;
    }

    void destroy() { processor.reset(); }

    // The processor is created before the constructor body runs, so the body can set its bus
    // layout and prepare it.
    std::unique_ptr<VelkAudioProcessor> processor = std::make_unique<VelkAudioProcessor>();
};

std::vector<float> constant(int frames, float value)
{
    return std::vector<float>(static_cast<std::size_t>(frames), value);
}

class ProcessorStemTest : public ::testing::Test {
protected:
    // Status texts are compared in English. TearDown switches back because a test may leave the
    // process in Spanish (see the conflict test).
    void SetUp() override { UiLanguage::process().setEnglish(true); }
    void TearDown() override { UiLanguage::process().setEnglish(true); }

    static std::string statusOf(VelkAudioProcessor& p) { return p.getStemStatusText().text; }
};

// ---- sending --------------------------------------------------------------------------------------------

TEST_F(ProcessorStemTest, SendValuesAreClampedAndASlotIsTakenOnlyForARealSend)
{
    struct Case {
        int value;
        int sendSlot;
        bool registered;
    };
    // Values 0 and -1 give send 0 and take no bus slot, 12 is clamped to 8, and 3 and 8 stay as
    // they are. Only a send of at least 1 registers a slot.
    const Case cases[] = { { 0, 0, false }, { -1, 0, false }, { 3, 3, true }, { 12, 8, true }, { 8, 8, true } };
    for (const Case& c : cases) {
        Instance sender;
        sender->setSendSlot(c.value);
        EXPECT_EQ(sender->sendSlot.load(), c.sendSlot) << c.value;
        EXPECT_EQ(sender->busSlot != -1, c.registered) << c.value;
    }

    Instance sender;
    sender->setSendSlot(4);
    const int slot = sender->busSlot;
    sender->setSendSlot(0);
    // Turning the send off keeps the slot but sets its stem to 0.
    EXPECT_EQ(sender->busSlot, slot) << "the slot stays with the instance";
    EXPECT_EQ(StemBus::instance().slots[slot].stem.load(), 0);
}

TEST_F(ProcessorStemTest, ASenderIsSilentAndWritesOnlyWhileAMasterExists)
{
    Instance sender;
    sender->setSendSlot(2);
    EXPECT_EQ(sender.process(256, { 0.5f, -0.25f })[0], constant(256, 0.0f));
    // The sender's own output is silent, and its slot's backlog stays at 0 while no master exists.
    EXPECT_EQ(StemBus::instance().backlog(sender->busSlot), 0) << "nothing is written without a master";
    const StemStatusLine line = sender->getStemStatusText();
    EXPECT_EQ(line.text, "SEND with no receiver");
    EXPECT_TRUE(line.warning);

    Instance master;
    ASSERT_TRUE(master.load(masterScript()));
    ASSERT_TRUE(master->isReceiver);
    // Once a master exists, the sender shows no status line at all.
    EXPECT_EQ(statusOf(*sender), "");

    const auto silent = sender.process(256, { 0.5f, -0.25f });
    EXPECT_EQ(silent[0], constant(256, 0.0f));
    EXPECT_EQ(silent[1], constant(256, 0.0f));
    // The silent block of 256 frames is now held on the bus, waiting for the master.
    EXPECT_EQ(StemBus::instance().backlog(sender->busSlot), 256);

    const auto mixed = master.process(256, { 1.0f, 2.0f });
    // Left is 1.0 + 0.5 = 1.5 and right is 2.0 − 0.25 = 1.75.
    EXPECT_EQ(mixed[0], constant(256, 1.5f)) << "own input plus stem 2";
    EXPECT_EQ(mixed[1], constant(256, 1.75f));
}

TEST_F(ProcessorStemTest, AMonoSenderSendsItsChannelAsBothSides)
{
    Instance master;
    ASSERT_TRUE(master.load(masterScript()));
    Instance mono(1);
    mono->setSendSlot(5);
    EXPECT_EQ(mono.process(128, { 3.0f })[0], constant(128, 0.0f));
    const auto mixed = master.process(128, { 0.0f, 0.0f });
    // The mono sender's 3.0 reaches the master on both left and right.
    EXPECT_EQ(mixed[0], constant(128, 3.0f));
    EXPECT_EQ(mixed[1], constant(128, 3.0f));
}

// ---- the master role ------------------------------------------------------------------------------------

TEST_F(ProcessorStemTest, WhoMayBeMaster)
{
    struct Case {
        const char* what;
        std::string script;
        int channels;
        int send;
        bool master;
    };
    // Only an instance running the master script, not sending, and with one or two channels may
    // take the role. Seventeen pins, a send, or four channels each keep it from being master.
    const Case cases[] = {
        { "18 input pins on stereo", masterScript(), 2, 0, true },
        { "18 input pins on mono", masterScript(), 1, 0, true },
        { "17 input pins", pinsScript(17), 2, 0, false },
        { "a sending instance", masterScript(), 2, 1, false },
        { "more than two output channels", masterScript(), 4, 0, false },
    };
    for (const Case& c : cases) {
        Instance candidate(c.channels);
        candidate->setSendSlot(c.send);
        ASSERT_TRUE(candidate.load(c.script)) << c.what;
        EXPECT_EQ(candidate->isReceiver, c.master) << c.what;
        EXPECT_EQ(candidate->host.stemBus.load() != nullptr, c.master) << c.what;
        EXPECT_FALSE(candidate->receiverConflict) << c.what;
        // The bus's receiver pointer names this processor exactly when it became master, and no
        // case counts as a conflict.
        EXPECT_EQ(StemBus::instance().receiver.load() == candidate.processor.get(), c.master) << c.what;
    }
    // Each candidate is destroyed at the end of its iteration, so no receiver may be left on the
    // bus.
    EXPECT_FALSE(StemBus::instance().hasReceiver()) << "destroyed masters leave the role free";
}

TEST_F(ProcessorStemTest, AMasterThatStartsSendingGivesUpTheRole)
{
    Instance master;
    ASSERT_TRUE(master.load(masterScript()));
    ASSERT_TRUE(master->isReceiver);
    // Starting to send drops the role at once: the instance is no longer receiver, its host gets
    // no stem bus, and the bus has no receiver.
    master->setSendSlot(1);
    EXPECT_FALSE(master->isReceiver);
    EXPECT_EQ(master->host.stemBus.load(), nullptr);
    EXPECT_FALSE(StemBus::instance().hasReceiver());

    ASSERT_TRUE(master.load(pinsScript(2)));
    master->setSendSlot(0);
    // Turning the send off again does not restore the role when the loaded script cannot receive.
    EXPECT_FALSE(master->isReceiver) << "a script with two pins cannot receive";
}

TEST_F(ProcessorStemTest, TheFirstMasterKeepsTheRoleAndTheSecondTakesOverOnceItIsFree)
{
    // The conflict line is checked in Spanish and then in English, since getStemStatusText builds
    // the text in the current language.
    UiLanguage::process().setEnglish(false);
    auto first = std::make_unique<Instance>();
    ASSERT_TRUE(first->load(masterScript()));
    Instance second;
    ASSERT_TRUE(second.load(masterScript()));

    EXPECT_TRUE((*first)->isReceiver);
    EXPECT_FALSE(second->isReceiver);
    EXPECT_TRUE(second->receiverConflict);
    EXPECT_EQ(second->host.stemBus.load(), nullptr);
    const StemStatusLine conflict = second->getStemStatusText();
    EXPECT_EQ(conflict.text, "Otro VELK ya recibe las stems");
    EXPECT_TRUE(conflict.warning);
    UiLanguage::process().setEnglish(true);
    EXPECT_EQ(statusOf(*second), "Another VELK is already receiving the stems");
    EXPECT_EQ(statusOf(**first), "NET: waiting for stems");

    first.reset();
    // Destroying the first master frees the role, and the test pumps the message thread until a
    // timer in the second instance takes it over.
    ASSERT_TRUE(pumpUntil([&] { return second->isReceiver; })) << "the timer takes the free role over";
    EXPECT_FALSE(second->receiverConflict);
    EXPECT_NE(second->host.stemBus.load(), nullptr);
    EXPECT_EQ(statusOf(*second), "NET: waiting for stems");
}

// ---- the status line of the master ----------------------------------------------------------------------

TEST_F(ProcessorStemTest, SendersProcessedFirstAreOnTimeAndAfterTheMasterLate)
{
    Instance master;
    ASSERT_TRUE(master.load(masterScript()));
    Instance one;
    Instance two;
    one->setSendSlot(1);
    two->setSendSlot(2);
    TestPlayHead masterHead, oneHead, twoHead;
    master->setPlayHead(&masterHead);
    one->setPlayHead(&oneHead);
    two->setPlayHead(&twoHead);
    const int n = 256;
    master.process(n, { 0.0f, 0.0f });  // adopts the effect
    // Reading the status here discards anything counted so far, because each read reports only
    // what moved since the previous read (see the check after the first loop).
    statusOf(*master);

    // The host runs both senders before the master.
    for (int block = 0; block < 4; ++block) {
        // All three heads get the same position, so each sender block lines up with the master
        // block of the same time.
        masterHead.position = oneHead.position = twoHead.position = block * n;
        one.process(n, { 1.0f, 1.0f });
        two.process(n, { 2.0f, 2.0f });
        // Stem 1 at 1.0 plus stem 2 at 2.0 gives 3.0 on top of the master's silent input.
        EXPECT_EQ(master.process(n, { 0.0f, 0.0f })[0], constant(n, 3.0f)) << block;
    }
    EXPECT_EQ(statusOf(*master), "NET: stems 1 2");
    EXPECT_FALSE(master->getStemStatusText().warning);
    EXPECT_EQ(statusOf(*master), "NET: waiting for stems") << "nothing moved since the last look";

    // Now stem 2 runs after the master: each block the master mixes its previous one (none the first
    // time).
    for (int block = 4; block < 8; ++block) {
        masterHead.position = oneHead.position = twoHead.position = block * n;
        one.process(n, { 1.0f, 1.0f });
        // In block 4, stem 2 has nothing for the master yet, so only stem 1's 1.0 is heard. From
        // block 5 on, stem 2's previous block is mixed in, and because its level is constant the
        // sum is again 3.0.
        EXPECT_EQ(master.process(n, { 0.0f, 0.0f })[0], constant(n, block == 4 ? 1.0f : 3.0f)) << block;
        two.process(n, { 2.0f, 2.0f });
    }
    const StemStatusLine late = master->getStemStatusText();
    // Blocks of stem 2 written after the master had read the bus are counted as late, which turns
    // the status line into this warning.
    EXPECT_EQ(late.text, "Stem 2 arrives late (the DAW processed it after the master)");
    EXPECT_TRUE(late.warning);
}

// ---- real threads ---------------------------------------------------------------------------------------

// Four senders and the master on their own audio threads with different (and, for one sender,
// changing) block sizes. The senders are kept at most 2048 frames ahead of the master and never
// behind it, the way a host runs them in real time: then every master block holds every stem whole.
TEST_F(ProcessorStemTest, SendersOnTheirOwnThreadsReachTheMasterWholeAndOnTime)
{
    struct Plan {
        int stem;
        float level;
        std::vector<int> blocks;
    };
    // The levels 1, 2, 4 and 8 sum to 15 on the left, and the negated right channel sums to −15.
    // Stem 6 cycles through four block sizes, including the odd 13.
    const std::vector<Plan> plans = {
        { 1, 1.0f, { 64 } }, { 3, 2.0f, { 256 } }, { 6, 4.0f, { 480, 13, 1024, 256 } }, { 8, 8.0f, { 1024 } }
    };
    const int masterBlock = 512;
    const int masterBlocks = 300;

    Instance master;
    ASSERT_TRUE(master.load(masterScript()));
    master.process(masterBlock, { 0.0f, 0.0f });  // adopts the effect before the clock starts
    std::vector<std::unique_ptr<Instance>> senders;
    for (const Plan& plan : plans) {
        senders.push_back(std::make_unique<Instance>());
        (*senders.back())->setSendSlot(plan.stem);
    }
    std::array<int, 9> onTimeBefore {}, lateBefore {};
    // StemBus is one shared instance for the whole process, so the counters are compared as
    // differences from this snapshot.
    StemBus::instance().copyCounters(onTimeBefore, lateBefore);

    std::atomic<std::int64_t> masterFrames { 0 };
    std::vector<std::atomic<std::int64_t>> senderFrames(plans.size());
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        threads.emplace_back([&, i] {
            for (std::size_t round = 0; !stop.load(); ++round) {
                const int frames = plans[i].blocks[round % plans[i].blocks.size()];
                // A sender waits while its next block would put it more than 2048 frames ahead of
                // the master.
                while (!stop.load() && senderFrames[i].load() + frames > masterFrames.load() + 2048)
                    std::this_thread::yield();
                if (stop.load())
                    break;
                const auto out = senders[i]->process(frames, { plans[i].level, -plans[i].level });
                EXPECT_EQ(out[0], constant(frames, 0.0f));
                senderFrames[i].fetch_add(frames);
            }
        });
    }

    int wrongBlocks = 0;
    threads.emplace_back([&] {
        for (int block = 0; block < masterBlocks; ++block) {
            // The master runs a block only when every sender has written at least up to the end of
            // that block.
            auto sendersAhead = [&] {
                for (auto& frames : senderFrames)
                    if (frames.load() < masterFrames.load() + masterBlock)
                        return false;
                return true;
            };
            while (!sendersAhead())
                std::this_thread::yield();
            const auto out = master.process(masterBlock, { 0.0f, 0.0f });
            // A master block is wrong if any sample differs from the full sum of 15 and −15.
            if (out[0] != constant(masterBlock, 15.0f) || out[1] != constant(masterBlock, -15.0f))
                ++wrongBlocks;
            masterFrames.fetch_add(masterBlock);
        }
        stop.store(true);
    });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(wrongBlocks, 0);
    std::array<int, 9> onTime {}, late {};
    StemBus::instance().copyCounters(onTime, late);
    for (const Plan& plan : plans) {
        // Each stem must be counted on time once per master block, 300 times, and never late.
        EXPECT_EQ(onTime[plan.stem] - onTimeBefore[plan.stem], masterBlocks) << "stem " << plan.stem;
        EXPECT_EQ(late[plan.stem] - lateBefore[plan.stem], 0) << "stem " << plan.stem;
    }
    EXPECT_EQ(statusOf(*master), "NET: stems 1 3 6 8");
}

// Senders come and go while the master's thread keeps running: the master's output only ever holds
// sums of the levels that were sent, and the bus is left clean.
TEST_F(ProcessorStemTest, SendersDestroyedWhileTheMasterRunsLeaveTheBusClean)
{
    Instance master;
    ASSERT_TRUE(master.load(masterScript()));
    std::atomic<bool> stop { false };
    std::atomic<int> strangeSamples { 0 };
    std::thread masterThread([&] {
        while (!stop.load()) {
            const auto out = master.process(300, { 0.0f, 0.0f });
            for (float v : out[0])
                if (v != std::floor(v) || v < 0.0f || v > 3.0f)
                    strangeSamples.fetch_add(1);
        }
    });

    for (int round = 0; round < 20; ++round) {
        // Two senders (levels 1 and 2 on stem 4) run for a while on their own threads, stop, and are
        // destroyed on this thread, as a host does.
        std::vector<std::unique_ptr<Instance>> senders;
        for (int i = 0; i < 2; ++i) {
            senders.push_back(std::make_unique<Instance>());
            (*senders.back())->setSendSlot(4);
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                for (int block = 0; block < 20; ++block) {
                    // Sender 0 sends blocks of 64 frames at level 1 and sender 1 sends blocks of
                    // 164 frames at level 2, both on stem 4 and both with silence on the right.
                    senders[(size_t) i]->process(64 + 100 * i, { 1.0f + (float) i, 0.0f });
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
        for (auto& thread : threads)
            thread.join();
        // The senders are destroyed on the test thread only after their audio threads have been
        // joined.
        senders.clear();
    }
    stop.store(true);
    masterThread.join();

    EXPECT_EQ(strangeSamples.load(), 0);
    // Once every sender is gone, no slot on the bus may still be marked as used.
    for (const StemSlot& slot : StemBus::instance().slots)
        EXPECT_FALSE(slot.used.load());
}

// The user picks stems from the send menu during playback: the message thread changes the send
// while the sender's and the master's audio threads run. The master hears the sender's level or
// silence, nothing else.
TEST_F(ProcessorStemTest, TheSendStemChangesWhileBothInstancesPlay)
{
    Instance master;
    ASSERT_TRUE(master.load(masterScript()));
    Instance sender;
    std::atomic<bool> stop { false };
    std::atomic<int> strangeSamples { 0 };
    std::atomic<int> heard { 0 };
    std::thread senderThread([&] {
        while (!stop.load()) {
            const auto out = sender.process(200, { 5.0f, -5.0f });
            // The sender's own output may be 0 while it sends or its input of 5 while its send is
            // 0. Any other value counts as strange.
            if (out[0][0] != 0.0f && out[0][0] != 5.0f)
                strangeSamples.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    std::thread masterThread([&] {
        while (!stop.load()) {
            const auto out = master.process(256, { 0.0f, 0.0f });
            for (float v : out[0]) {
                if (v != 0.0f && v != 5.0f)
                    strangeSamples.fetch_add(1);
                if (v == 5.0f)
                    heard.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int round = 0; round < 200; ++round) {
        // The send cycles through 0..8, where 0 turns sending off.
        sender->setSendSlot(round % 9);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // On a loaded machine the threads may not have met on a stem yet: the last send stays until heard.
    sender->setSendSlot(3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The wait for a heard sample is bounded at 60 seconds so a stalled run fails rather than
    // hangs.
    while (heard.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    senderThread.join();
    masterThread.join();

    EXPECT_EQ(strangeSamples.load(), 0);
    // The master must have heard the sender's level at least once, and never any other nonzero
    // value.
    EXPECT_GT(heard.load(), 0);
}

}  // namespace
