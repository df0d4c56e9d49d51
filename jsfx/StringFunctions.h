#pragma once

// The script's string functions (strlen .. str_delsub, sprintf, printf, match, matchi), each working
// on the instance's string table under its lock.

#include <cstdint>

namespace jsfx {

// Adds the string functions to the function table every VM shares. Called once, by registerApi.
void registerStringFunctions();

// Strings never grow past this by appending, inserting or setting bytes (copies may be longer).
inline constexpr std::int64_t kMaxGrowableStringLength = 16384;

// The value types of str_getchar and str_setchar: 'c' 'cu' 's' 'su' 'S' 'Su' 'i' 'iu' 'I' 'Iu'
// 'f' 'F' 'd' 'D' (upper case: big-endian; 'u' first or last: unsigned).
struct CharType {
    enum Kind { Integer, Float, Double };
    Kind kind = Integer;
    int size = 1;
    bool isUnsigned = false;
    bool bigEndian = false;
};
CharType parseCharType(double type);

// The bytes of value as the type stores it, in the type's byte order. Returns the byte count.
int encodeCharValue(const CharType& type, double value, unsigned char* bytes);
// The value of size bytes in the type's byte order.
double decodeCharValue(const CharType& type, const unsigned char* bytes);

} // namespace jsfx
