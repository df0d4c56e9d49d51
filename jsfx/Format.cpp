/*
 * Implements the format engine. formatText walks the format, copying literal bytes and handling
 * "%%". It parses each directive with readDirective into a Directive and takes its value either
 * from the next positional argument or through FormatValues::namedValue. The conversion is then
 * written by writePaddedText, by writeNumber, or byte by byte for c and C. Number conversions go
 * through snprintf, using a printf form rebuilt from the parsed directive with capped width and
 * precision. StringTableValues adapts an instance's StringContext to FormatValues, and
 * formatScriptString runs the engine with it and with raw bare strings on.
 */
#include "jsfx/Format.h"

#include "jsfx/Instance.h"
#include "jsfx/Parser.h"
#include "jsfx/ScriptIntegers.h"
#include "jsfx/StringContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace jsfx {

namespace {

// With the default 16384-byte buffer, output stops once 16256 bytes are written. A buffer of 128
// bytes or less gets only the terminating zero.
constexpr std::size_t kReserve = 128;          // output stops once fewer bytes than this are left
constexpr int kMaxDirectiveBytes = 125;    // flags, digits and '.' before the conversion letter
constexpr std::size_t kMaxNameLength = 127;
constexpr std::size_t kNumberOutput = 63;      // a number's conversion is cut to this many bytes

// Width and precision are capped before they reach snprintf. The caps lie beyond anything that can
// show in a number's 63 bytes (a double has at most 1,074 decimals), so results do not change, but
// widths past the int range or precisions of millions never reach the C library.
constexpr int kMaxNumberWidth = 4096;
constexpr int kMaxNumberPrecision = 1100;

bool isConversionLetter(char c)
{
    // strchr also finds the string's terminator when c is 0, so the second test is what keeps a
    // zero byte from counting as a conversion letter.
    return std::strchr("CEGSXcdefgisux", c) != nullptr && c != 0;
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '#';
}

std::string_view upToFirstZero(std::string_view text)
{
    const std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// The number the digits spell, saturated at cap.
int digitsValue(std::string_view digits, int cap)
{
    std::int64_t value = 0;
    for (char d : digits)
        value = std::min<std::int64_t>(cap, value * 10 + (d - '0'));
    return static_cast<int>(value);
}

// One conversion directive as read from the format.
struct Directive {
    char flag = 0;             // '+', '-', ' ' or none
    std::string widthDigits;   // digits before the '.'
    bool hasDot = false;
    std::string precisionDigits;
    bool hasName = false;
    std::string name;
    // Counts flag, digit and dot bytes; the {name} does not count.
    int appendedBytes = 0;
    char conversion = 0;

    // A directive with only a name, such as "%{x}s", is still bare.
    bool bare() const { return appendedBytes == 0; }
    // A leading '0' among the width digits is what selects zero padding for numbers.
    bool zeroPadded() const { return !widthDigits.empty() && widthDigits.front() == '0'; }
    int width(int cap) const { return digitsValue(widthDigits, cap); }
    int precision(int cap) const { return digitsValue(precisionDigits, cap); }

    // The printf form with capped numbers, for the conversion letter given.
    std::string printfForm(char letter) const
    {
        std::string text = "%";
        if (flag)
            text += flag;
        if (zeroPadded())
            text += '0';
        // Example: flag '-', width digits "08", a dot and precision "3" with letter f give
        // "%-08.3f". Width digits "0" alone give "%0" and no width, because w is 0.
        const int w = width(kMaxNumberWidth);
        if (w > 0)
            text += std::to_string(w);
        if (hasDot)
            text += '.' + std::to_string(precision(kMaxNumberPrecision));
        text += letter;
        return text;
    }
};

// Reads the directive after the '%' at directive. Returns the position behind the conversion letter,
// or null when the directive is malformed.
const char* readDirective(const char* directive, const char* formatEnd, Directive& out)
{
    // With formatEnd given, the directive may run up to it; without one, it runs up to the
    // format's zero byte.
    const auto atEnd = [formatEnd](const char* q) { return formatEnd ? q >= formatEnd : *q == 0; };
    bool flagOrDigitSeen = false;
    const char* q = directive + 1;
    for (;;) {
        // A zero byte inside the directive makes it malformed even when formatEnd lies further on.
        if (atEnd(q) || *q == 0)
            return nullptr;
        const char c = *q;
        if (isConversionLetter(c)) {
            out.conversion = c;
            return q + 1;
        }
        if (c == '.') {
            if (out.hasDot)
                return nullptr;
            out.hasDot = true;
            ++out.appendedBytes;
            ++q;
        } else if (c == '+' || c == '-' || c == ' ') {
            // flagOrDigitSeen is also set by a flag, so a second flag is rejected as well as a
            // flag after a digit.
            if (flagOrDigitSeen)
                return nullptr;
            out.flag = c;
            flagOrDigitSeen = true;
            ++out.appendedBytes;
            ++q;
        } else if (c >= '0' && c <= '9') {
            (out.hasDot ? out.precisionDigits : out.widthDigits) += c;
            flagOrDigitSeen = true;
            ++out.appendedBytes;
            ++q;
        } else if (c == '{') {
            if (out.hasName)
                return nullptr;
            out.hasName = true;
            ++q;
            for (;; ++q) {
                if (atEnd(q))
                    return nullptr;
                if (*q == '}')
                    break;
                // Every character allowed by isNameCharacter may appear, and the name is limited
                // to 127 characters. A zero byte is not a name character, so it ends the directive
                // as malformed.
                if (!isNameCharacter(*q) || out.name.size() >= kMaxNameLength)
                    return nullptr;
                // A name may not start with '.' or a digit.
                if (out.name.empty() && (*q == '.' || (*q >= '0' && *q <= '9')))
                    return nullptr;
                out.name += *q;
            }
            ++q;  // behind the '}'
        } else {
            return nullptr;
        }
        // A directive longer than 125 flag, digit and dot bytes is malformed, which bounds the
        // digit strings handed to digitsValue.
        if (out.appendedBytes > kMaxDirectiveBytes)
            return nullptr;
    }
}

// Writes text formatted as %s with the directive's flag, width and precision into at most
// room - 1 bytes. Returns the number of bytes written.
std::size_t writePaddedText(std::string_view text, const Directive& directive, char* out, std::size_t room)
{
    if (room == 0)
        return 0;
    const std::size_t capacity = room - 1;
    // Precision cuts the text to that many bytes, so a dot with no digits prints nothing.
    if (directive.hasDot)
        text = text.substr(0, static_cast<std::size_t>(directive.precision(INT32_MAX)));
    const std::size_t width = static_cast<std::size_t>(directive.width(INT32_MAX));
    // Example: "abc" with width 6 gets 3 spaces of padding, giving "   abc", or "abc   " with the
    // '-' flag. Strings are padded only with spaces, even with a leading '0'.
    const std::size_t padding = width > text.size() ? width - text.size() : 0;
    std::size_t written = 0;
    const auto put = [&](const char* bytes, std::size_t count) {
        count = std::min(count, capacity - written);
        if (count > 0)
            std::memcpy(out + written, bytes, count);
        written += count;
    };
    const auto pad = [&](std::size_t count) {
        // Both put and pad clamp to the capacity left, so the output never exceeds room - 1 bytes
        // and no terminator is written here.
        count = std::min(count, capacity - written);
        std::memset(out + written, ' ', count);
        written += count;
    };
    if (directive.flag == '-') {
        put(text.data(), text.size());
        pad(padding);
    } else {
        pad(padding);
        put(text.data(), text.size());
    }
    return written;
}

// A number formatted by snprintf, cut to 63 bytes. Returns the number of bytes written to out
// (which has room for 64).
template <typename Number>
std::size_t writeNumber(const Directive& directive, char letter, Number number, char* out)
{
    const std::string form = directive.printfForm(letter);
    char text[kNumberOutput + 1];
    // snprintf returns the length the full result would have, so a result longer than 63 bytes is
    // counted here as 63. The text buffer then holds its first 63 bytes.
    const int length = std::snprintf(text, sizeof text, form.c_str(), number);
    if (length <= 0)
        return 0;
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), kNumberOutput);
    std::memcpy(out, text, count);
    return count;
}

} // namespace

int formatText(FormatValues& source, const FormatRules& rules, const char* format, const char* formatEnd,
               char* buffer, std::size_t bufferSize, int valueCount, double* const* values)
{
    if (!buffer || bufferSize == 0)
        return -1;
    // The limit is checked only between steps, so one conversion may run past it. It may write up
    // to room bytes, which is at least 126, since out stayed below stopAt.
    const std::size_t stopAt = bufferSize > kReserve ? bufferSize - kReserve : 0;
    const auto atEnd = [formatEnd](const char* q) { return formatEnd ? q >= formatEnd : *q == 0; };
    std::size_t out = 0;
    int nextValue = 0;
    const char* f = format;

    for (;;) {
        if (!f || atEnd(f) || out >= stopAt) {
            // Every return that follows output leaves a zero byte at buffer[out], which is not
            // counted in the result.
            buffer[out] = 0;
            return static_cast<int>(out);
        }
        if (*f != '%') {
            buffer[out++] = *f++;
            continue;
        }
        if (!atEnd(f + 1) && f[1] == '%') {
            buffer[out++] = '%';
            f += 2;
            continue;
        }

        Directive directive;
        const char* next = readDirective(f, formatEnd, directive);
        if (!next) {
            buffer[out] = 0;
            // A malformed directive discards the rest of the format, but the bytes already
            // produced stay in the buffer, followed by a zero byte.
            return -1;
        }

        double value = 0.0;
        bool valueIsStringNumber = false;
        if (directive.hasName) {
            const FormatValues::NamedValue named = source.namedValue(directive.name);
            value = named.value;
            valueIsStringNumber = named.isStringNumber;
        } else {
            // A missing or null value pointer reads 0 yet still uses up its position. Named
            // conversions take no position.
            if (nextValue < valueCount && values && values[nextValue])
                value = *values[nextValue];
            // The cap keeps the counter from overflowing on formats with very many conversions.
            if (nextValue < INT32_MAX)
                ++nextValue;
        }

        const char letter = directive.conversion;
        if (valueIsStringNumber && letter != 's' && letter != 'S')
            value = parseLeadingDouble(upToFirstZero(source.stringText(value)));

        char* const at = buffer + out;
        // out < bufferSize - 128 holds here, so room is at least 126. The 2 bytes held back leave
        // space for the terminator and for the single byte that c writes.
        const std::size_t room = bufferSize - out - 2;  // out < bufferSize - 128
        switch (letter) {
        case 's':
        case 'S': {
            const std::string_view text = source.stringText(value);
            if (rules.rawBareString && directive.bare()) {
                const std::size_t count = std::min(text.size(), room);
                if (count > 0)
                    std::memcpy(at, text.data(), count);
                // The raw copy keeps embedded zero bytes, and they count toward the returned
                // length.
                out += count;
                buffer[out] = 0;
            } else {
                out += writePaddedText(upToFirstZero(text), directive, at, room);
            }
            break;
        }
        case 'd':
        case 'i':
            out += writeNumber(directive, letter, truncateToInt32(value), at);
            break;
        case 'u':
        case 'x':
        case 'X':
            // Truncating to int32 first makes negative values wrap. Example: -1 prints as
            // 4294967295 with u and as ffffffff with x.
            out += writeNumber(directive, letter, static_cast<std::uint32_t>(truncateToInt32(value)), at);
            break;
        case 'c':
            // Only the low byte of the truncated value is written. Example: 321 writes 'A' (65). A
            // value of 0 writes a zero byte, which counts toward the result.
            buffer[out++] = static_cast<char>(truncateToInt32(value) & 0xFF);
            buffer[out] = 0;
            break;
        case 'C': {
            const std::uint32_t bits = static_cast<std::uint32_t>(truncateToInt64(value));
            int highest = 3;
            // Leading zero bytes are skipped, but the lowest byte is always written. Example:
            // 0x41420043 writes "AB C", since the zero byte inside becomes a space, and 0 writes a
            // single space.
            while (highest > 0 && ((bits >> (highest * 8)) & 0xFF) == 0)
                --highest;
            for (int i = highest; i >= 0; --i) {
                const char byte = static_cast<char>((bits >> (i * 8)) & 0xFF);
                buffer[out++] = byte == 0 ? ' ' : byte;
            }
            buffer[out] = 0;
            break;
        }
        default:  // e E f g G
            out += writeNumber(directive, letter, value, at);
            break;
        }
        f = next;
    }
}

// ---- the instance's string table ---------------------------------------------------------------------

namespace {

class StringTableValues final : public FormatValues {
public:
    explicit StringTableValues(StringContext* table) : table_(table) {}

    std::string_view stringText(double value) override
    {
        if (!table_)
            return {};
        // An unresolved value formats as empty text.
        const ResolvedString resolved = table_->resolve(value, true, false);
        if (!resolved.text)
            return {};
        return *resolved.text;
    }

    NamedValue namedValue(std::string_view name) override
    {
        if (!table_ || name.empty())
            return {};
        // A '#' name looks up a named string and marks its number as a string number. Any other
        // name reads a cached variable, and an unknown one reads 0.
        if (name.front() == '#') {
            const int number = table_->findNamedString(name.substr(1));
            if (number < 0)
                return {};
            return {static_cast<double>(number), true};
        }
        const double* variable = table_->findCachedVariable(name);
        return {variable ? *variable : 0.0, false};
    }

private:
    StringContext* table_;
};

} // namespace

int formatScriptString(StringContext* table, const char* format, const char* formatEnd, char* buffer,
                       std::size_t bufferSize, int valueCount, double* const* values)
{
    StringTableValues source(table);
    // A bare "%s" copies string bytes as they are, zero bytes included.
    return formatText(source, FormatRules{true}, format, formatEnd, buffer, bufferSize, valueCount, values);
}

int formatScriptString(Instance* instance, const char* format, const char* formatEnd, char* buffer,
                       std::size_t bufferSize, int valueCount, double* const* values)
{
    // A null instance passes a null table, so strings format as empty and names as 0.
    return formatScriptString(instance ? instance->stringContext() : nullptr, format, formatEnd, buffer,
                              bufferSize, valueCount, values);
}

} // namespace jsfx
