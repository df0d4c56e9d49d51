/*
 * Starts the command with standard output and standard error captured, reads everything it prints,
 * waits up to 120 seconds and keeps the exit code; if it cannot start, the exit code stays -1 and
 * the output empty.
 */
#include "tests/support/ToolRun.h"

namespace velktest {

ToolRun runTool(const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    ToolRun run;
    if (!process.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

} // namespace velktest
