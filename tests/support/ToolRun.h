#pragma once

#include <juce_core/juce_core.h>

// Runs a command-line tool of the build (velk-host, jsfx, a script around them) and keeps what it printed.
namespace velktest {

struct ToolRun {
    int exitCode = -1;  // -1 when the tool could not be started
    juce::String output; // standard output and standard error together
};

// Waits up to two minutes for the tool to finish.
ToolRun runTool(const juce::StringArray& arguments);

} // namespace velktest
