/*
 * Matches a pattern against text and writes what its captures take into script variables or
 * strings. The pattern knows '?' for any one byte, '*' and '+' for runs of zero or more and one or
 * more, and '%' directives that capture a run by conversion or match a literal '%', '*', '+' or
 * '?'. Matcher walks pattern and text together and recurses at each wildcard or capture to try the
 * rest of the pattern at every length it allows. A capture stores its value only once the rest has
 * matched, except %c, which stores at once. Unnamed captures fill values in order; named ones are
 * looked up in the string table.
 */
#include "jsfx/Match.h"

#include "jsfx/Parser.h"
#include "jsfx/StringContext.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace jsfx {

namespace {

// Every wildcard and capture recurses for the rest of the pattern; past this depth the attempt
// fails instead of running the thread out of stack.
constexpr int kMaxDepth = 2000;
// Named captures longer than this are cut to this many bytes before lookup.
constexpr std::size_t kMaxCaptureName = 127;
// Numeric captures and non-'s' captures into named strings read at most this many bytes.
constexpr std::size_t kMaxCaptureText = 127;

unsigned char upperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads leading digits in base 10 or 16 and stops at the first other byte, so "12z" in base 10
// gives 12 and "1A" in base 16 gives 26; empty text gives 0.
std::uint32_t readUnsigned(std::string_view text, int base)
{
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (isDigit(c))
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull)
            return 0xFFFFFFFFu;  // saturates, as a 32-bit strtoul does
    }
    return static_cast<std::uint32_t>(value);
}

// Where one capture goes.
struct CaptureTarget {
    // For a '#' name this holds a string number that writableString resolves, not a numeric
    // result.
    double* variable = nullptr;  // a variable, or the holder of a named string's number
    bool namedString = false;
    double numberHolder = 0.0;
};

// A capture directive read from the pattern.
struct Capture {
    // Defaults to 1, so a capture takes at least one byte unless written with a minimum of 0, as
    // in "%0-s".
    std::uint16_t minimum = 1;
    std::uint16_t maximum = 0;  // 0: no maximum
    bool hasName = false;
    std::string_view name;
    char conversion = 0;       // lower case
    bool shortestFirst = false;
    const char* rest = nullptr;  // the pattern behind the directive
};

class Matcher {
public:
    Matcher(StringContext& table, const MatchSubject& subject, int valueCount, double* const* values)
        : table_(table), s_(subject), valueCount_(valueCount), values_(values)
    {
    }

    // Every recursive step goes through here so the depth count covers all of them.
    bool match(const char* p, const char* t, int k)
    {
        if (depth_ >= kMaxDepth)
            return false;
        ++depth_;
        const bool result = matchHere(p, t, k);
        --depth_;
        return result;
    }

private:
    bool matchHere(const char* p, const char* t, int k)
    {
        for (;;) {
            if (p >= s_.patternEnd)
                return t >= s_.textEnd;
            const char c = *p;
            // With the text used up, only '*' or a '%' directive can still match nothing; '+' and
            // '?' need a byte.
            if (t >= s_.textEnd && c != '*' && c != '%')
                return false;
            if (c == '*' || c == '+')
                return wildcard(p, t, k);
            if (c == '%') {
                Capture capture;
                if (!readCapture(p, capture))
                    return false;
                const char conv = capture.conversion;
                // These four conversions match the named character literally and capture nothing.
                if (conv == '%' || conv == '*' || conv == '+' || conv == '?') {
                    if (t >= s_.textEnd || *t != conv)
                        return false;
                    p = capture.rest;
                    ++t;
                    continue;
                }
                if (conv != 'c')
                    return captureRun(capture, t, k);
                // One byte, stored at once, before the rest of the pattern is tried.
                CaptureTarget target;
                const bool hasTarget = findTarget(capture, k, target);
                if (t >= s_.textEnd)
                    return false;
                if (hasTarget)
                    storeByte(target, static_cast<unsigned char>(*t));
                p = capture.rest;
                ++t;
                // Only unnamed captures use up a slot in values; named ones leave k for the next
                // one.
                if (!capture.hasName)
                    ++k;
                continue;
            }
            // '?' matches any one byte, so only other characters are compared.
            if (c != '?') {
                unsigned char a = static_cast<unsigned char>(c);
                unsigned char b = static_cast<unsigned char>(*t);
                // Case folding covers ASCII letters only; other bytes must be equal.
                if (s_.ignoreCase) {
                    a = upperAscii(a);
                    b = upperAscii(b);
                }
                if (a != b)
                    return false;
            }
            ++p;
            ++t;
        }
    }

    bool wildcard(const char* p, const char* t, int k)
    {
        const bool oneOrMore = *p == '+';
        const char* after = p + 1;
        const bool shortestFirst = after < s_.patternEnd && *after == '?';
        // A wildcard ending the pattern takes the rest of the text: '*' always matches, '+' only
        // when a byte is left.
        if (after >= s_.patternEnd || (shortestFirst && after + 1 >= s_.patternEnd))
            return oneOrMore ? t < s_.textEnd : true;
        if (oneOrMore)
            ++t;  // t < textEnd here: a '+' at the end of the text has already failed
        if (shortestFirst) {
            for (; t < s_.textEnd; ++t)
                if (match(after + 1, t, k))
                    return true;
            return false;
        }
        // Greedy: the longest remainder is tried first, down to zero bytes, so "*b" against "abab"
        // matches with the final 'b'.
        for (std::ptrdiff_t n = s_.textEnd - t; n >= 0; --n)
            if (match(after, t + n, k))
                return true;
        return false;
    }

    // Reads "%[min][-[max]][{name}]conv" at p. False for a malformed directive.
    bool readCapture(const char* p, Capture& capture) const
    {
        const char* q = p + 1;
        const char* const end = s_.patternEnd;
        // Leading digits set both bounds, so "%3s" takes exactly three bytes.
        if (q < end && isDigit(*q)) {
            std::uint16_t n = 0;
            for (; q < end && isDigit(*q); ++q)
                n = static_cast<std::uint16_t>(n * 10 + (*q - '0'));
            capture.minimum = n;
            capture.maximum = n;
        }
        // A '-' then sets only the maximum: "%2-5d" takes 2 to 5 bytes, "%3-s" has no maximum, and
        // "%-5s" keeps the minimum of 1.
        if (q < end && *q == '-') {
            std::uint16_t n = 0;
            for (++q; q < end && isDigit(*q); ++q)
                n = static_cast<std::uint16_t>(n * 10 + (*q - '0'));
            capture.maximum = n;
        }
        if (q < end && *q == '{') {
            const char* nameStart = q + 1;
            const char* r = nameStart;
            while (r < end && *r != '}' && *r != 0)
                ++r;
            // The name must be closed by '}' with a conversion character after it.
            if (r >= end || *r != '}' || r + 1 >= end)
                return false;
            capture.hasName = true;
            capture.name = std::string_view(nameStart, static_cast<std::size_t>(r - nameStart));
            if (capture.name.size() > kMaxCaptureName)
                capture.name = capture.name.substr(0, kMaxCaptureName);
            q = r + 1;
        }
        if (q >= end || *q == 0)
            return false;
        char conv = *q;
        // An upper-case conversion asks for the shortest run first; it is stored in lower case.
        if (conv >= 'A' && conv <= 'Z') {
            capture.shortestFirst = true;
            conv = static_cast<char>(conv - 'A' + 'a');
        }
        capture.conversion = conv;
        capture.rest = q + 1;
        return true;
    }

    // The longest run from t this conversion can take.
    std::size_t candidateLength(char conv, const char* t) const
    {
        const char* const end = s_.textEnd;
        const char* q = t;
        switch (conv) {
        case 's':
            return static_cast<std::size_t>(end - t);
        case 'x':
            while (q < end && isHexDigit(*q))
                ++q;
            break;
        case 'f':
            if (q < end && *q == '-')
                ++q;
            while (q < end && isDigit(*q))
                ++q;
            if (q < end && *q == '.') {
                ++q;
                while (q < end && isDigit(*q))
                    ++q;
            }
            break;
        case 'd':
        case 'i':
            if (q < end && *q == '-')
                ++q;
            while (q < end && isDigit(*q))
                ++q;
            break;
        case 'u':
            while (q < end && isDigit(*q))
                ++q;
            break;
        default:
            break;
        }
        return static_cast<std::size_t>(q - t);
    }

    bool captureRun(const Capture& capture, const char* t, int k)
    {
        std::size_t candidate = candidateLength(capture.conversion, t);
        if (capture.maximum > 0 && candidate > capture.maximum)
            candidate = capture.maximum;
        const int nextK = capture.hasName ? k : k + 1;
        const std::size_t minimum = capture.minimum;

        if (!capture.shortestFirst) {
            if (candidate < minimum)
                return false;
            // Greedy: tries lengths from candidate down to minimum. For "%d," against "12,",
            // candidate is 2 and length 2 matches the comma.
            for (std::size_t len = candidate + 1; len-- > minimum;) {
                if (match(capture.rest, t + len, nextK)) {
                    store(capture, k, t, len);
                    return true;
                }
            }
            return false;
        }
        // Shortest first: lengths rise from minimum, bounded by both maximum and candidate.
        std::size_t maximum = capture.maximum;
        if (maximum == 0 || maximum > candidate)
            maximum = candidate;
        for (std::size_t len = minimum; len <= maximum; ++len) {
            if (match(capture.rest, t + len, nextK)) {
                store(capture, k, t, len);
                return true;
            }
        }
        return false;
    }

    bool findTarget(const Capture& capture, int k, CaptureTarget& target)
    {
        if (capture.hasName) {
            if (capture.name.empty())
                return false;
            target.namedString = capture.name.front() == '#';
            // A '#' name is read as a string number; any other as a numeric variable.
            target.variable = table_.lookupVariable(capture.name, true, &target.numberHolder);
            return target.variable != nullptr;
        }
        // A missing slot, null array or null entry gives no target; the capture still matches but
        // stores nothing.
        if (k < 0 || k >= valueCount_ || !values_ || !values_[k])
            return false;
        target.variable = values_[k];
        return true;
    }

    // The string number names, when it may be written: never the string of the text or the pattern.
    ScriptString* writableString(double number)
    {
        ScriptString* object = table_.resolve(number, true, true).object;
        if (!object)
            return nullptr;
        const auto within = [object](const char* position) {
            const std::less_equal<const char*> lessOrEqual;
            // std::less_equal gives a total order over pointers, so comparing positions from
            // unrelated buffers stays well defined.
            return lessOrEqual(object->data(), position) && lessOrEqual(position, object->data() + object->size());
        };
        // A string whose storage holds the text's or the pattern's end is the subject itself;
        // rewriting it would move the bytes still being matched.
        if (within(s_.textEnd) || within(s_.patternEnd))
            return nullptr;
        return object;
    }

    void storeByte(CaptureTarget& target, unsigned char byte)
    {
        if (!target.namedString) {
            *target.variable = byte;
            return;
        }
        if (ScriptString* object = writableString(*target.variable)) {
            object->clear();
            // A zero byte leaves the named string empty.
            if (byte != 0)
                object->push_back(static_cast<char>(byte));
        }
    }

    void store(const Capture& capture, int k, const char* t, std::size_t len)
    {
        CaptureTarget target;
        if (!findTarget(capture, k, target))
            return;
        // 's' copies the whole run, with no length limit and NUL bytes kept.
        if (capture.conversion == 's') {
            if (ScriptString* object = writableString(*target.variable))
                object->assign(t, len);
            return;
        }
        std::string_view text(t, std::min(len, kMaxCaptureText));
        // Cuts the text at its first NUL, as a C string would end there.
        text = text.substr(0, text.find('\0') == std::string_view::npos ? text.size() : text.find('\0'));
        if (target.namedString) {
            if (ScriptString* object = writableString(*target.variable))
                object->assign(text.data(), text.size());
            return;
        }
        switch (capture.conversion) {
        case 'u':
            *target.variable = readUnsigned(text, 10);
            break;
        case 'x':
            *target.variable = readUnsigned(text, 16);
            break;
        case 'd':
        case 'i':
        case 'f':
            *target.variable = parseLeadingDouble(text);
            break;
        // A conversion such as 's' handled above, or an unknown one, writes nothing to a numeric
        // variable.
        default:
            break;
        }
    }

    StringContext& table_;
    const MatchSubject& s_;
    int valueCount_;
    double* const* values_;
    int depth_ = 0;
};

} // namespace

bool matchPattern(StringContext& table, const MatchSubject& subject, int valueCount, double* const* values)
{
    // A null pattern or text never matches, and nothing is stored.
    if (!subject.pattern || !subject.text)
        return false;
    Matcher matcher(table, subject, valueCount, values);
    // Value slots are counted from 0, filled by the unnamed captures in pattern order.
    return matcher.match(subject.pattern, subject.text, 0);
}

} // namespace jsfx
