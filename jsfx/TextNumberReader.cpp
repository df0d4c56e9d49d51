#include "jsfx/TextNumberReader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace jsfx {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int digitValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// from_chars reports a number beyond the range of double without its value. This decides from the
// digits whether it was too large (else it was too small): the position of the first non-zero digit
// relative to the point, plus the exponent, says which side of 1 the magnitude lies on.
bool isOverflow(std::string_view digits, bool hex)
{
    const char exponentMark = hex ? 'p' : 'e';
    const std::int64_t digitWeight = hex ? 4 : 1;  // one hex digit is four binary places
    std::int64_t scale = 0;
    bool seenPoint = false;
    bool seenNonZero = false;
    std::size_t i = 0;
    for (; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!(hex ? isHexDigit(c) : isDigit(c)))
            break;
        if (!seenNonZero && digitValue(c) != 0)
            seenNonZero = true;
        if (seenNonZero && !seenPoint)
            scale += digitWeight;
        else if (!seenNonZero && seenPoint)
            scale -= digitWeight;
    }
    std::int64_t exponent = 0;
    if (i < digits.size() && (digits[i] == exponentMark || digits[i] == exponentMark - 32)) {
        ++i;
        bool negative = false;
        if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
            negative = digits[i++] == '-';
        for (; i < digits.size() && isDigit(digits[i]); ++i)
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (digits[i] - '0');
        if (negative)
            exponent = -exponent;
    }
    return scale + exponent > 0;
}

// The length of the hexadecimal number at the start of digits (what follows "0x"): digits with an
// optional point, then a binary exponent only where one is complete ("p", an optional sign, digits).
// from_chars is handed exactly this much, as some library versions take malformed exponents such as
// "p+-2".
std::size_t hexNumberLength(std::string_view digits)
{
    std::size_t i = 0;
    while (i < digits.size() && isHexDigit(digits[i]))
        ++i;
    if (i < digits.size() && digits[i] == '.') {
        ++i;
        while (i < digits.size() && isHexDigit(digits[i]))
            ++i;
    }
    if (i < digits.size() && (digits[i] == 'p' || digits[i] == 'P')) {
        std::size_t exponent = i + 1;
        if (exponent < digits.size() && (digits[exponent] == '+' || digits[exponent] == '-'))
            ++exponent;
        if (exponent < digits.size() && isDigit(digits[exponent])) {
            while (exponent < digits.size() && isDigit(digits[exponent]))
                ++exponent;
            i = exponent;
        }
    }
    return i;
}

// The unsigned part of a number (after any sign), or 0 bytes when none starts here.
std::size_t convertUnsigned(std::string_view text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool hex = false;
    if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')
        && (isHexDigit(text[2]) || (text[2] == '.' && text.size() >= 4 && isHexDigit(text[3])))) {
        hex = true;
        begin += 2;
        end = begin + hexNumberLength(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
    double result = 0.0;
    const auto [stop, error] =
        std::from_chars(begin, end, result, hex ? std::chars_format::hex : std::chars_format::general);
    if (error == std::errc::invalid_argument)
        return 0;
    if (error == std::errc::result_out_of_range)
        result = isOverflow(std::string_view(begin, static_cast<std::size_t>(stop - begin)), hex)
                     ? std::numeric_limits<double>::infinity()
                     : 0.0;
    value = result;
    return static_cast<std::size_t>(stop - text.data());
}

} // namespace

std::size_t convertNumber(std::string_view text, double& value)
{
    std::size_t position = 0;
    while (position < text.size() && isSpace(text[position]))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
        // from_chars would take a second minus sign itself; strtod takes no second sign.
        if (position < text.size() && (text[position] == '+' || text[position] == '-'))
            return 0;
    }
    double magnitude = 0.0;
    const std::size_t used = convertUnsigned(text.substr(position), magnitude);
    if (used == 0)
        return 0;
    value = negative ? -magnitude : magnitude;
    return position + used;
}

std::vector<double> readTextNumbers(std::string_view text)
{
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<double> values;
    std::size_t position = 0;
    while (position < text.size()) {
        double value = 0.0;
        const std::size_t used = convertNumber(text.substr(position), value);
        if (used == 0) {
            // A conversion starting anywhere in the run of white space here skips to the run's
            // end and fails there just the same: step past the run and that byte at once, so a
            // file padded with megabytes of blanks reads in linear time.
            while (position < text.size() && isSpace(text[position]))
                ++position;
            ++position;
            continue;
        }
        values.push_back(value);
        position += used;
    }
    return values;
}

} // namespace jsfx
