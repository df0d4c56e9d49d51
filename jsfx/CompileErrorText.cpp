/*
 * Splits a VM compile error text into a line number and a message, keeping a number too large or
 * too small for 32 bits at the nearest 32-bit limit.
 */
#include "jsfx/CompileErrorText.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace jsfx {

CompileError compileErrorFromVmText(std::string_view text)
{
    CompileError error;
    const std::string copy(text);  // strtol needs a terminated string
    const char* start = copy.c_str();
    char* end = nullptr;
    errno = 0;
    const long long line = std::strtoll(start, &end, 10);
    if (end != start) {
        constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
        constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
        error.line = static_cast<std::int32_t>(line > kMax ? kMax : line < kMin ? kMin : line);
    }
    // The first colon anywhere splits the text, so "3: a: b" gives the message "a: b".
    const std::size_t colon = copy.find(':');
    if (colon == std::string::npos) {
        error.message = "error de compilación";
    } else {
        std::size_t from = colon + 1;
        if (from < copy.size() && copy[from] == ' ')
            ++from;
        error.message = copy.substr(from);
    }
    return error;
}

} // namespace jsfx
