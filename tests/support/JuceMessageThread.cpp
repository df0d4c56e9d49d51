/*
 * Registers a global gtest environment. Before the first test it points XDG_CONFIG_HOME at a
 * fresh, randomly named temporary folder, initialises JUCE's GUI and makes the main thread the
 * message thread. After the last test it shuts JUCE down and removes the folder. pumpUntil drives
 * that message loop in 2 ms slices until its condition holds or the deadline passes.
 */
#include "tests/support/JuceMessageThread.h"

#include "tools/x11-errors/X11Errors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace velktest {

namespace {

class MessageThreadEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        settingsRoot = std::filesystem::temp_directory_path()
                       / ("velk-juce-tests-" + std::to_string(std::random_device {}()));
        std::filesystem::create_directories(settingsRoot);
        // Set before JUCE starts, so every settings file JUCE opens is under the private folder.
        setenv("XDG_CONFIG_HOME", settingsRoot.c_str(), 1);
        velk::tools::keepRunningOnXErrors();
        juce::initialiseJuce_GUI();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void TearDown() override
    {
        juce::shutdownJuce_GUI();
        std::error_code ignored;
        std::filesystem::remove_all(settingsRoot, ignored);
    }

private:
    std::filesystem::path settingsRoot;
};

// Registered during static initialisation; gtest takes ownership of the environment and runs it
// around all tests.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MessageThreadEnvironment);

}  // namespace

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The condition is checked only between slices, so the wait can run past the deadline by
        // one slice.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

}  // namespace velktest
