#pragma once

// The pattern matcher behind match and matchi. A pattern matches the whole text:
//   *  any run of bytes, longest first; *? shortest first
//   +  a run of one or more bytes; +? shortest first
//   ?  any one byte
//   %[min][-[max]][{name}]conv  a capture: s (bytes), d i (optional '-', digits), f (a decimal
//      number), u (digits), x (hexadecimal digits), c (one byte); an upper-case letter tries the
//      shortest length first. The capture goes to {name} (a variable, or #name for a named string)
//      or else to the next value argument. %% %* %+ %? match that byte.
// Any other byte matches itself (ignoring ASCII case for matchi).

namespace jsfx {

class StringContext;

struct MatchSubject {
    const char* pattern = nullptr;
    const char* patternEnd = nullptr;
    const char* text = nullptr;
    const char* textEnd = nullptr;
    bool ignoreCase = false;
};

// Whether the pattern matches the whole text. Captures are stored through table (which the caller
// has locked) into the values, in order from the first capture without a name. A capture never
// writes into the string that holds the text or the pattern.
bool matchPattern(StringContext& table, const MatchSubject& subject, int valueCount, double* const* values);

} // namespace jsfx
