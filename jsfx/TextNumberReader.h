#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Numbers written as text, read the way C's strtod reads them in the "C" locale, whatever locale
// the host process runs in: a full stop is always the decimal point.
namespace jsfx {

// Converts the number at the start of text: leading white space, an optional sign, then decimal or
// hexadecimal ("0x") digits with an optional fraction and exponent, or the words inf, infinity and
// nan in any letter case. Returns how many bytes of text the number took, 0 when there is none (value
// is then left alone). A magnitude too large for a double gives an infinity, one too small a zero.
std::size_t convertNumber(std::string_view text, double& value);

// Every number in the text, in order: where no number starts, the byte is skipped. Reading ends at
// the first NUL byte.
std::vector<double> readTextNumbers(std::string_view text);

} // namespace jsfx
