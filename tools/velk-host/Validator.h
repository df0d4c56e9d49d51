#pragma once

#include "tools/velk-host/PluginSession.h"

#include <string>
#include <vector>

namespace velkhost
{

// The checks a VST3 host makes of any plug-in before it trusts it: buses, parameters, programs, state,
// processing at several sample rates and block sizes, bypass, repeated set-up and tear-down, and parameter
// fuzzing from several threads while blocks run, effects load and other instances come and go.
// Each failed check adds a line to `failures`; the return value is true when none failed.
class Validator
{
public:
    explicit Validator(PluginLoader& loader) : loader(loader) {}

    bool run();
    const std::vector<std::string>& failures() const { return failed; }
    int checksRun() const { return checks; }

private:
    void check(bool ok, const std::string& what);
    std::unique_ptr<PluginSession> makeSession(int channels, double rate, int block);

    void checkIdentity(juce::AudioPluginInstance& plugin);
    void checkBuses();
    void checkParameters(juce::AudioPluginInstance& plugin);
    void checkPrograms(juce::AudioPluginInstance& plugin);
    void checkState();
    void checkProcessing();
    void checkBypass();
    void checkRepeatedLifecycle();
    void checkParameterFuzzingUnderLoad();

    PluginLoader& loader;
    std::vector<std::string> failed;
    int checks = 0;
};

} // namespace velkhost
