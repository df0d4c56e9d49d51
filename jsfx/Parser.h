#pragma once

// The JSFX text parser: header lines fill the script's description, sliders, pins, imports,
// data-file names and options; "@" lines split the rest into the six code sections, keeping every
// code line at its line number in the text. It never touches the disk, and its only failure is a
// slider number outside 1..256.

#include "jsfx/Script.h"

#include <string>
#include <string_view>
#include <vector>

namespace jsfx {

ParseResult<Script> parseScript(std::string_view text);

// Parses the text after the first colon of a slider line into the slider, which keeps every field
// the text does not give.
void parseSliderLine(Slider& slider, std::string_view text);

// Drops leading and trailing blanks and tabs (nothing else counts as space).
std::string trimBlanks(std::string_view text);

// The trimmed pieces between occurrences of the separator; n separators always give n + 1 pieces.
std::vector<std::string> splitTrimmed(std::string_view text, char separator);

// C's atoi and strtod without their faults: independent of the locale (the decimal point is
// always "."), and out-of-range input saturates instead of being undefined. Both read the leading
// number after white space and give 0 when there is none.
int parseLeadingInt(std::string_view text);
double parseLeadingDouble(std::string_view text);

} // namespace jsfx
