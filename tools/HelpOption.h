#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace velk::tools {

// `-h` and `--help` ask every tool and subcommand for its usage, printed to stdout with exit status 0.
inline bool isHelpOption(std::string_view argument)
{
    return argument == "-h" || argument == "--help";
}

inline bool hasHelpOption(const std::vector<std::string>& arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) { return isHelpOption(a); });
}

} // namespace velk::tools
