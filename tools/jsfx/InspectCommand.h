#pragma once

#include <string>
#include <vector>

namespace velk::tools {

// jsfx inspect FILE [--root DIR]...
// Loads FILE with the given search folders, merges it and prints the merged script as JSON; on a
// load or merge error prints {line, message} and returns 1.
int runInspect(const std::vector<std::string>& arguments);

} // namespace velk::tools
