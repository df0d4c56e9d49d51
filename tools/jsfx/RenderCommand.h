#pragma once

#include <string>
#include <vector>

namespace velk::tools {

// jsfx render FILE --in IN.wav|--signal noise|sine --out OUT.wav [--root DIR]... [--data DIR]...
//                  [--rate R] [--block N] [--slider N=V]... [--seconds S]
// Loads, compiles and prepares the effect as the plug-in does, runs it over the input block by block
// and writes the result as a 32-bit float WAV. Prints compile errors as the plug-in's status line
// does, then the number of invalid samples and the real-time factor.
int runRender(const std::vector<std::string>& arguments);

} // namespace velk::tools
