// Name helpers shared by the lexer, the variable store and the function tables.
#pragma once

#include <string>
#include <string_view>

namespace eel::detail {

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

inline bool isIdentifierStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isIdentifierChar(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9') || c == '.'; }

inline bool isValidIdentifier(std::string_view s) {
    if (s.empty() || !isIdentifierStart(s[0])) return false;
    for (char c : s)
        if (!isIdentifierChar(c)) return false;
    return true;
}

// Names shared by every Vm of the process: "_global." followed by anything, and reg00..reg99.
inline bool isProcessWideName(std::string_view lower) {
    if (lower.size() > 8 && lower.substr(0, 8) == "_global.") return true;
    return lower.size() == 5 && lower.substr(0, 3) == "reg" && lower[3] >= '0' && lower[3] <= '9' &&
           lower[4] >= '0' && lower[4] <= '9';
}

}  // namespace eel::detail
