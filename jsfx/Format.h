#pragma once

// The format engine behind sprintf, printf and gfx_printf, and (with its own rules for strings and
// names) behind the preprocessor's printf.
//
// A format is copied byte by byte; "%%" writes '%'; a conversion directive is '%', then in any
// order at most one flag ('+', '-' or ' ', before any digit), digits, one '.', and once a {name},
// and ends at one of C E G S X c d e f g i s u x. Anything else makes the format malformed (-1).
// Output stops at a conversion boundary once fewer than 128 bytes of the buffer are left; the buffer
// always gets a terminating zero byte, and nothing is ever written outside it.

#include <cstddef>
#include <string_view>

namespace jsfx {

class Instance;
class StringContext;

// Where the engine gets the text of an s conversion and the value of a {name}.
class FormatValues {
public:
    struct NamedValue {
        double value = 0.0;
        bool isStringNumber = false;  // value numbers a string: other conversions read its text
    };

    virtual ~FormatValues() = default;
    // The bytes of the string value numbers (empty when it names none). Valid until the next call.
    virtual std::string_view stringText(double value) = 0;
    virtual NamedValue namedValue(std::string_view name) = 0;
};

struct FormatRules {
    // A bare "%s" copies the string's bytes as they are, zero bytes included; otherwise every s
    // conversion formats the text up to its first zero byte.
    bool rawBareString = true;
};

// Formats into buffer. The format ends at formatEnd, or at its first zero byte when formatEnd is
// null. A conversion without a name takes the next of the values (a missing one reads 0). Returns
// the number of bytes produced (zero bytes included), or -1 for a malformed format.
int formatText(FormatValues& source, const FormatRules& rules, const char* format, const char* formatEnd,
               char* buffer, std::size_t bufferSize, int valueCount, double* const* values);

// formatText with the instance's string table: s conversions take string numbers, {#name} names a
// named string and {name} a variable. The caller holds the table's lock; a null instance (or one
// without a table) formats every string as empty and every name as 0.
int formatScriptString(Instance* instance, const char* format, const char* formatEnd, char* buffer,
                       std::size_t bufferSize, int valueCount, double* const* values);
int formatScriptString(StringContext* table, const char* format, const char* formatEnd, char* buffer,
                       std::size_t bufferSize, int valueCount, double* const* values);

// Size of the work buffer of sprintf and printf.
inline constexpr std::size_t kFormatBufferSize = 16384;

} // namespace jsfx
