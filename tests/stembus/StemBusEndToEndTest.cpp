// Several instances of the built VELK.vst3 in one process, hosted through JUCE's VST3 hosting as
// velk-host hosts them: three level senders, one sender without an effect and the summing master
// script exchange stems through the real plug-in interface.

#include "plugin/PluginState.h"
#include "tools/velk-host/PluginSession.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readSource(const std::string& name)
{
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/stembus/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A saved project's state for one instance: the stem it sends to and, optionally, a script whose
// first slider starts at slider1.
juce::MemoryBlock stateFor(int send, const std::string& scriptFile, double slider1)
{
    PluginStateRecord record;
    record.send = send;
    if (!scriptFile.empty()) {
        SavedEffect effect;
        effect.bundle.path = std::string(VELK_SOURCE_DIR) + "/tests/stembus/" + scriptFile;
        effect.bundle.text = readSource(scriptFile);
        effect.sliderValues[0] = slider1;
        record.effect = effect;
    }
    juce::MemoryBlock bytes;
    writePluginState(record, bytes);
    return bytes;
}

// The host-visible name of the first parameter.
juce::String firstParameterName(velkhost::PluginSession& session)
{
    return session.plugin().getParameters()[0]->getName(64);
}

bool waitForFirstParameter(velkhost::PluginSession& session, const juce::String& name)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (firstParameterName(session) != name) {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

struct Block {
    explicit Block(int frames, float left, float right) : audio(2, frames)
    {
        std::fill_n(audio.getWritePointer(0), frames, left);
        std::fill_n(audio.getWritePointer(1), frames, right);
    }
    bool isConstant(int channel, float value) const
    {
        for (int k = 0; k < audio.getNumSamples(); ++k)
            if (audio.getSample(channel, k) != value)
                return false;
        return true;
    }
    juce::AudioBuffer<float> audio;
};

TEST(StemBusEndToEndTest, SendersReachTheSummingMasterThroughTheVst3Interface)
{
    const juce::File bundle(VELK_BUNDLE);
    if (!bundle.exists())
        GTEST_SKIP() << "no VELK.vst3 at " << VELK_BUNDLE;
    const double rate = 48000.0;
    const int n = 256;

    velkhost::PluginLoader loader(VELK_BUNDLE);
    auto open = [&](const juce::MemoryBlock& state) {
        std::string error;
        auto instance = loader.create(rate, n, error);
        EXPECT_NE(instance, nullptr) << error;
        auto session = std::make_unique<velkhost::PluginSession>(std::move(instance), 2, rate, n);
        EXPECT_TRUE(session->prepare(error)) << error;
        session->restoreState(state);
        return session;
    };

    struct Sender {
        std::unique_ptr<velkhost::PluginSession> session;
        float level;  // a level sender's output, or 0 for the sender without an effect
    };
    auto master = open(stateFor(0, "stem_master.jsfx", 1.0));
    std::vector<Sender> senders;
    senders.push_back({ open(stateFor(1, "stem_tone.jsfx", 1.0)), 1.0f });
    senders.push_back({ open(stateFor(3, "stem_tone.jsfx", 2.0)), 2.0f });
    senders.push_back({ open(stateFor(8, "stem_tone.jsfx", 4.0)), 4.0f });
    senders.push_back({ open(stateFor(5, "", 0.0)), 0.0f });  // sends its input unchanged
    ASSERT_TRUE(waitForFirstParameter(*master, "1: Own input"));
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(waitForFirstParameter(*senders[i].session, "1: Level")) << i;

    // Block k: the master's own input is (0.5, 0.25); the sender without an effect gets
    // (16 + k, -(16 + k)), so the master's output tells which of its blocks arrived.
    auto runSenders = [&](int k) {
        for (Sender& sender : senders) {
            Block block(n, 16.0f + (float) k, -(16.0f + (float) k));
            sender.session->processBlock(block.audio);
            EXPECT_TRUE(block.isConstant(0, 0.0f) && block.isConstant(1, 0.0f)) << "a sender is silent";
        }
    };
    auto runMaster = [&] {
        Block block(n, 0.5f, 0.25f);
        master->processBlock(block.audio);
        return block;
    };

    // The host runs the senders before the master: each block the master mixes the same block.
    for (int k = 0; k < 20; ++k) {
        runSenders(k);
        const Block out = runMaster();
        EXPECT_TRUE(out.isConstant(0, 0.5f + 7.0f + 16.0f + (float) k)) << "block " << k << ": "
                                                                          << out.audio.getSample(0, 0);
        EXPECT_TRUE(out.isConstant(1, 0.25f - 7.0f - 16.0f - (float) k)) << "block " << k << ": "
                                                                           << out.audio.getSample(1, 0);
    }
    // Now it runs the master first: the master mixes the senders' previous block, and nothing in the
    // first block after the switch.
    for (int k = 20; k < 40; ++k) {
        const Block out = runMaster();
        const float expected = k == 20 ? 0.5f : 0.5f + 7.0f + 16.0f + (float) (k - 1);
        EXPECT_TRUE(out.isConstant(0, expected)) << "block " << k << ": " << out.audio.getSample(0, 0);
        runSenders(k);
    }

    // A sender taken out of the project: its stem is gone at once, the others play on.
    senders.pop_back();
    runSenders(40);
    EXPECT_TRUE(runMaster().isConstant(0, 0.5f + 7.0f));
}

}  // namespace
