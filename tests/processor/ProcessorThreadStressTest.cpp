// A plug-in checker's fuzzing stage, the way a busy host does it: parameters set and read from several
// threads while one thread processes blocks, states saved and restored (each restore loads an effect)
// from a worker thread, and whole instances created, run and deleted on another worker thread, while
// the main thread runs the message loop. Nothing may throw, hang or race (this program also runs under
// ThreadSanitizer), and the long-lived instance must still run its last effect afterwards.

#include "plugin/PluginProcessor.h"
#include "plugin/PluginState.h"

#include "tests/processor/LanguageScope.h"
#include "tests/support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlockSize = 128;

std::string effectScript(int number)
{
    return "desc:stress " + std::to_string(number) + "\n"
           "slider1:gain=0.5<0,1>Gain\n"
           "slider2:offset=0<0,100,1>Offset\n"
           "slider3:mode=0<0,2,1{A,B,C}>Mode\n"
           "@init\ncount = " + std::to_string(number) + ";\n"
           "@slider\ng = gain * (mode + 1) / 3;\n"
           "@block\ncount += 1;\n(count % 5) == 0 ? (offset = count % 100; sliderchange(offset););\n"
           "@serialize\nfile_var(0, count);\n"
           "@sample\nspl0 = spl0 * g + offset * 0.0001;\nspl1 = spl1 * g;\n";
}

juce::MemoryBlock stateWith(const std::string& script)
{
    PluginStateRecord record;
    SavedEffect effect;
    effect.bundle.text = script;
    effect.sliderValues[0] = 0.5;
    record.effect = effect;
    juce::MemoryBlock block;
    writePluginState(record, block);
    return block;
}

// Runs body on its own thread; an exception thrown there is counted, not lost with the thread.
class Worker {
public:
    Worker(std::atomic<int>& failures, std::function<void()> body)
        : thread([this, &failures, body = std::move(body)] {
              try {
                  body();
              } catch (...) {
                  failures.fetch_add(1);
              }
              finished.store(true);
          })
    {
    }
    ~Worker()
    {
        if (thread.joinable())
            thread.join();
    }
    bool isFinished() const { return finished.load(); }

private:
    std::atomic<bool> finished { false };
    std::thread thread;
};

bool processAndCheck(VelkAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int block)
{
    juce::MidiBuffer midi;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(c, i, 0.5f * std::sin(0.01f * float(block * kBlockSize + i)));
    processor.processBlock(buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(c, i)))
                return false;
    return true;
}

TEST(ProcessorThreadStress, ParametersBlocksStatesAndInstancesFromManyThreadsAtOnce)
{
    processor_test::LanguageScope english { true };
    const std::vector<juce::MemoryBlock> states = { stateWith(effectScript(1)), stateWith(effectScript(2)),
                                                    stateWith(effectScript(3)) };

    auto processor = std::make_unique<VelkAudioProcessor>();
    processor->prepareToPlay(48000, kBlockSize);
    processor->setStateInformation(states[0].getData(), (int) states[0].getSize());
    ASSERT_TRUE(velktest::pumpUntil([&] { return processor->params[0]->isBound(); })) << processor->host.status;

    std::atomic<int> failures { 0 };
    std::atomic<int> badBlocks { 0 };
    std::atomic<bool> stopAudio { false };
    std::atomic<int> blocksProcessed { 0 };

    std::vector<std::unique_ptr<Worker>> workers;

    // The host's audio thread.
    Worker audio(failures, [&] {
        juce::AudioBuffer<float> buffer(2, kBlockSize);
        for (int block = 0; !stopAudio.load(); ++block) {
            if (!processAndCheck(*processor, buffer, block))
                badBlocks.fetch_add(1);
            blocksProcessed.fetch_add(1);
            std::this_thread::yield();
        }
    });

    // Parameter fuzzing from three threads: random values, some out of range or NaN, and the reads a
    // host makes for its display.
    for (int t = 0; t < 3; ++t) {
        workers.push_back(std::make_unique<Worker>(failures, [&, t] {
            std::mt19937 random(1234u + unsigned(t));
            std::uniform_int_distribution<int> which(0, (int) processor->getParameters().size() - 1);
            std::uniform_real_distribution<float> value(-0.5f, 1.5f);
            const auto& parameters = processor->getParameters();
            for (int i = 0; i < 4000; ++i) {
                auto* parameter = parameters[which(random)];
                const float v = i % 97 == 0 ? std::nanf("") : value(random);
                if (i % 2 == 0)
                    parameter->setValue(v);
                else
                    parameter->setValueNotifyingHost(v);
                (void) parameter->getValue();
                (void) parameter->getCurrentValueAsText();
                if (i % 50 == 0)
                    (void) parameter->getName(64);
            }
        }));
    }

    // Saves and restores from a worker thread; every restore loads an effect on the compile thread.
    workers.push_back(std::make_unique<Worker>(failures, [&] {
        for (int i = 0; i < 24; ++i) {
            juce::MemoryBlock saved;
            processor->getStateInformation(saved);
            const auto& state = i % 3 == 2 ? saved : states[(size_t) i % states.size()];
            processor->setStateInformation(state.getData(), (int) state.getSize());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }));

    // Whole instances created, loaded, run and deleted off the message thread.
    workers.push_back(std::make_unique<Worker>(failures, [&] {
        juce::AudioBuffer<float> buffer(2, kBlockSize);
        for (int i = 0; i < 16; ++i) {
            auto instance = std::make_unique<VelkAudioProcessor>();
            instance->prepareToPlay(44100, kBlockSize);
            const auto& state = states[(size_t) i % states.size()];
            instance->setStateInformation(state.getData(), (int) state.getSize());
            // Most instances live until their effect is in (the message thread applies the load and its
            // timers run), some prepared again meanwhile as a host does for a new sample rate; the
            // others are deleted while the load is still on its way.
            for (int wait = 0; i % 4 != 3 && wait < 2000 && !instance->params[0]->isBound(); ++wait) {
                if (i % 2 == 1)
                    instance->prepareToPlay(wait % 2 == 0 ? 48000 : 44100, kBlockSize);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (int block = 0; block < 20 + 10 * (i % 3); ++block) {
                instance->params[(size_t) block % 3]->setValue(float(block % 7) / 6.0f);
                if (!processAndCheck(*instance, buffer, block))
                    badBlocks.fetch_add(1);
                if (block % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            instance.reset();
        }
    }));

    const bool finished = velktest::pumpUntil(
        [&] {
            for (const auto& worker : workers)
                if (!worker->isFinished())
                    return false;
            return true;
        },
        120000);
    // The audio thread keeps going until the loads still on their way are in.
    velktest::pumpUntil([&] { return !processor->host.pendingRestore.has_value(); });
    stopAudio.store(true);
    velktest::pumpUntil([&] { return audio.isFinished(); });
    workers.clear();

    ASSERT_TRUE(finished) << "the workers did not finish";
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(badBlocks.load(), 0);
    EXPECT_GT(blocksProcessed.load(), 0);

    // The long-lived instance still runs the effect of its last restore, at the host's gain.
    EXPECT_FALSE(processor->host.errorFlag) << processor->host.status;
    processor->params[0]->setValueNotifyingHost(1.0f);
    processor->params[2]->setValueNotifyingHost(1.0f);
    juce::AudioBuffer<float> buffer(2, kBlockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block) {
        buffer.clear();
        buffer.setSample(1, 5, 1.0f);
        processor->processBlock(buffer, midi);
    }
    EXPECT_NEAR(buffer.getSample(1, 5), 1.0f, 1e-6f);

    processor.reset();
}

// A host that deletes an instance on its own thread while the message thread is inside one of the
// instance's callbacks: the deletion waits until the callback has returned.
TEST(ProcessorThreadStress, DeletionOnAWorkerThreadWaitsForACallbackOnTheMessageThread)
{
    processor_test::LanguageScope english { true };
    auto processor = std::make_unique<VelkAudioProcessor>();
    processor->prepareToPlay(48000, kBlockSize);

    std::atomic<bool> callbackRunning { false };
    std::atomic<bool> deleted { false };
    bool deletedDuringCallback = false;
    processor->onScriptChanged = [&] {
        callbackRunning.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        deletedDuringCallback = deleted.load();
        callbackRunning.store(false);
    };
    const auto state = stateWith(effectScript(7));
    processor->setStateInformation(state.getData(), (int) state.getSize());

    std::atomic<int> failures { 0 };
    Worker host(failures, [&] {
        while (!callbackRunning.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        processor.reset();
        deleted.store(true);
    });
    ASSERT_TRUE(velktest::pumpUntil([&] { return host.isFinished(); }));
    EXPECT_FALSE(deletedDuringCallback);
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
