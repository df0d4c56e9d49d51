#pragma once

// Reading the numbers of command-line options.

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <utility>

namespace velk::tools {

// The whole text as a finite number.
inline bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// The whole text as a whole number from lowest to highest.
inline bool parseWholeNumber(const std::string& text, double lowest, double highest, int& value)
{
    double number = 0.0;
    if (!parseNumber(text, number) || number < lowest || number > highest || number != std::floor(number))
        return false;
    value = static_cast<int>(number);
    return true;
}

// N=V with N a slider number 1..256.
inline bool parseSliderValue(const std::string& text, std::pair<std::int32_t, double>& slider)
{
    const std::size_t equals = text.find('=');
    int number = 0;
    if (equals == std::string::npos || !parseWholeNumber(text.substr(0, equals), 1.0, 256.0, number) ||
        !parseNumber(text.substr(equals + 1), slider.second))
        return false;
    slider.first = number;
    return true;
}

} // namespace velk::tools
