#pragma once

// Lists of corpus scripts expected to fail, kept beside the tests that use them. Lines: script name, a
// tab, the failure text, a tab, the reason; empty lines and lines starting with '#' are skipped.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace velk::testing {

struct ExpectedFailure {
    std::string error;   // the failure text
    std::string reason;  // why the script fails here
};

// The list by script name; a malformed line is a test failure.
inline std::map<std::string, ExpectedFailure> readExpectedFailures(const std::filesystem::path& list)
{
    std::map<std::string, ExpectedFailure> failures;
    std::ifstream file(list);
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) {
            ADD_FAILURE() << "malformed line in the failure list: " << line;
            continue;
        }
        failures[line.substr(0, first)] = {line.substr(first + 1, second - first - 1), line.substr(second + 1)};
    }
    return failures;
}

} // namespace velk::testing
