#pragma once

#include <functional>

// Linking JuceMessageThread.cpp into a test program runs JUCE's message manager on the test's main thread
// for the whole run, with the settings file in a private folder (XDG_CONFIG_HOME) so that tests neither
// read nor write the user's.
namespace velktest {

// Runs the message loop until the condition holds; false when timeoutMs passed first.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

}  // namespace velktest
