#pragma once

// Names for parameterised test cases made from their descriptions.

#include <cctype>
#include <string>

namespace velk::testing {

// A description as a test name: every character but an ASCII letter or digit becomes '_'.
inline std::string testNameFrom(std::string description)
{
    for (char& c : description)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return description;
}

} // namespace velk::testing
