/*
 * Implements the script string functions on the instance's StringContext and registers them in the
 * EEL2 global function table. Each function finds the table from the call context, takes its
 * recursive lock and turns numeric arguments into strings through resolve. Destinations are
 * resolved with forWrite set, so literals are never modified, and sources without it. Several
 * growing operations stop once a string is longer than kMaxGrowableStringLength. parseCharType,
 * encodeCharValue and decodeCharValue map a type code to a byte width, byte order and kind for the
 * typed str_getchar and str_setchar.
 */
#include "jsfx/StringFunctions.h"

#include "eel/Eel.h"
#include "eel/FunctionSpecs.h"
#include "jsfx/Format.h"
#include "jsfx/Instance.h"
#include "jsfx/Match.h"
#include "jsfx/ScriptIntegers.h"
#include "jsfx/StringContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace jsfx {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

StringContext* tableOf(void* context)
{
    // A null context gives no table, and each function then returns its fallback value without
    // touching any string.
    return context ? static_cast<Instance*>(context)->stringContext() : nullptr;
}

// A source's bytes: the whole string when it came with its object, else up to the first zero.
std::string_view sourceBytes(const ResolvedString& source)
{
    // Every caller resolves with wantObject set and forWrite clear, so any string it names comes
    // back with its object, and the full stored length is used.
    if (source.object)
        return *source.object;
    if (!source.text)
        return {};
    return std::string_view(source.text->c_str());
}

bool tooLongToGrow(const ScriptString& s)
{
    // The check looks at the length before growth, so the bytes about to be added are not counted
    // against the limit.
    return static_cast<std::int64_t>(s.size()) > kMaxGrowableStringLength;
}

// ---- copying and appending -------------------------------------------------------------------------

double copyString(void* context, double dest, double src, const double* maxlen)
{
    StringContext* table = tableOf(context);
    if (!table)
        return dest;
    Lock lock(table->lock());
    // A literal or an unnamed number as dest gives no object, and the call then returns dest
    // unchanged.
    ScriptString* target = table->resolve(dest, true, true).object;
    // Resolving the source with wantObject set creates an unused user slot as an empty string.
    const ResolvedString source = table->resolve(src, true, false);
    if (!target || !source.text)
        return dest;

    std::int64_t limit = -1;
    // If maxlen is negative or absent, as for strcpy, limit stays at -1, which means no cap.
    if (maxlen && *maxlen >= 0)
        limit = truncateToInt32(*maxlen);
    // Copying a string onto itself can only shorten it: strncpy(s, s, 3) on "hello" leaves "hel".
    if (source.object == target) {
        if (limit >= 0 && limit < static_cast<std::int64_t>(target->size()))
            target->resize(static_cast<std::size_t>(limit));
        return dest;
    }
    std::string_view bytes = sourceBytes(source);
    // Example: maxlen 2 with source "abc" copies "ab". A maxlen of 0 leaves limit at 0 and copies
    // the whole source.
    if (limit >= 1)
        bytes = bytes.substr(0, static_cast<std::size_t>(limit));
    target->assign(bytes.data(), bytes.size());
    return dest;
}

double appendString(void* context, double dest, double src, const double* maxlen)
{
    StringContext* table = tableOf(context);
    if (!table)
        return dest;
    Lock lock(table->lock());
    ScriptString* target = table->resolve(dest, true, true).object;
    const ResolvedString source = table->resolve(src, true, false);
    // Nothing is appended when the target is a literal, the source names no string, or the target
    // is already over the growth limit.
    if (!target || !source.text || tooLongToGrow(*target))
        return dest;

    // A zero, negative or absent maxlen means no cap. strncat(d, "abcdef", 4) appends "abcd".
    const std::int64_t n = (maxlen && *maxlen > 0) ? truncateToInt32(*maxlen) : 0;
    std::string_view bytes = sourceBytes(source);
    if (n >= 1)
        bytes = bytes.substr(0, static_cast<std::size_t>(n));
    // When the source is the target, bytes views the target's own storage. Those bytes are copied
    // first, so they stay valid while append grows the target.
    if (source.object == target) {
        const std::string copy(bytes);  // appending a string to itself
        target->append(copy);
    } else {
        target->append(bytes.data(), bytes.size());
    }
    return dest;
}

double fStrcpy(void* c, const double* a) { return copyString(c, a[0], a[1], nullptr); }
double fStrncpy(void* c, const double* a) { return copyString(c, a[0], a[1], &a[2]); }
double fStrcat(void* c, const double* a) { return appendString(c, a[0], a[1], nullptr); }
double fStrncat(void* c, const double* a) { return appendString(c, a[0], a[1], &a[2]); }

// ---- comparing ---------------------------------------------------------------------------------------

double compareStrings(void* context, double a, double b, std::int64_t limit, bool ignoreCase)
{
    StringContext* table = tableOf(context);
    if (!table)
        return -1.0;
    Lock lock(table->lock());
    const ResolvedString left = table->resolve(a, true, false);
    const ResolvedString right = table->resolve(b, true, false);
    // A missing table, or a number naming no string, compares as -1.
    if (!left.text || !right.text)
        return -1.0;
    // A limit of 0, or two numbers naming the same string, compares equal without scanning.
    if (limit == 0 || left.text == right.text)
        return 0.0;
    const std::string_view x = sourceBytes(left);
    const std::string_view y = sourceBytes(right);
    // Example with no limit: "ab" against "abc" runs out of x at i=2 while y still has a byte, so
    // the result is -1. With limit 2, the loop returns 0 at i=2 first.
    for (std::size_t i = 0;; ++i) {
        if (limit > 0 && static_cast<std::int64_t>(i) == limit)
            return 0.0;
        if (i >= x.size())
            return i >= y.size() ? 0.0 : -1.0;
        if (i >= y.size())
            return 1.0;
        unsigned char p = static_cast<unsigned char>(x[i]);
        unsigned char q = static_cast<unsigned char>(y[i]);
        if (ignoreCase) {
            if (p >= 'a' && p <= 'z')
                p = static_cast<unsigned char>(p - 'a' + 'A');
            if (q >= 'a' && q <= 'z')
                q = static_cast<unsigned char>(q - 'a' + 'A');
        }
        // Bytes compare as signed 8-bit values: 128..255 order before 0..127.
        const signed char sp = static_cast<signed char>(p);
        const signed char sq = static_cast<signed char>(q);
        // Example: byte 0xE9 becomes -23 while 'a' is 97, so a string starting with 0xE9 compares
        // below one starting with 'a'.
        if (sp != sq)
            return sp > sq ? 1.0 : -1.0;
    }
}

double fStrcmp(void* c, const double* a) { return compareStrings(c, a[0], a[1], -1, false); }
double fStricmp(void* c, const double* a) { return compareStrings(c, a[0], a[1], -1, true); }
double fStrncmp(void* c, const double* a) { return compareStrings(c, a[0], a[1], truncateToInt32(a[2]), false); }
double fStrnicmp(void* c, const double* a) { return compareStrings(c, a[0], a[1], truncateToInt32(a[2]), true); }

// ---- length and pieces ---------------------------------------------------------------------------------

double fStrlen(void* c, const double* a)
{
    StringContext* table = tableOf(c);
    if (!table)
        return 0.0;
    Lock lock(table->lock());
    // An unused user slot is created here and reports length 0.
    return static_cast<double>(sourceBytes(table->resolve(a[0], true, false)).size());
}

double fStrSetlen(void* c, const double* a)
{
    StringContext* table = tableOf(c);
    if (!table)
        return a[0];
    Lock lock(table->lock());
    if (ScriptString* s = table->resolve(a[0], true, true).object) {
        // The length is clamped to the range 0 to kMaxGrowableStringLength. Growing pads with
        // spaces, and shrinking keeps the first bytes: length 2 on "hello" gives "he".
        const std::int64_t length = std::clamp<std::int64_t>(truncateToInt32(a[1]), 0, kMaxGrowableStringLength);
        s->resize(static_cast<std::size_t>(length), ' ');
    }
    return a[0];
}

// Deletes count bytes from start, stopping at the end.
void deleteBytes(ScriptString& s, std::int64_t start, std::int64_t count)
{
    // Nothing happens when count is not positive or start is at or past the end. Every caller
    // passes a start of at least 0.
    if (count <= 0 || start >= static_cast<std::int64_t>(s.size()))
        return;
    // Example: size 10, start 8, count 5 deletes only the 2 available bytes.
    const std::int64_t available = static_cast<std::int64_t>(s.size()) - start;
    s.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(count, available)));
}

double copySubstring(void* context, double dest, double src, double offset, const double* length)
{
    StringContext* table = tableOf(context);
    if (!table)
        return dest;
    Lock lock(table->lock());
    ScriptString* target = table->resolve(dest, true, true).object;
    const ResolvedString source = table->resolve(src, true, false);
    if (!target || !source.text)
        return dest;

    const std::string_view bytes = sourceBytes(source);
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    std::int64_t off = truncateToInt32(offset);
    // A negative offset counts from the end and stops at 0. With 10 bytes, -3 starts at 7 and -20
    // starts at 0.
    if (off < 0)
        off = std::max<std::int64_t>(0, size + off);
    std::int64_t count = size - off;
    if (length) {
        const std::int64_t l = truncateToInt32(*length);
        // A negative length trims that many bytes off the end, and a positive one caps the count.
        // Example: 10 bytes, offset 2, length -3 gives count 5, which is bytes 2 to 6.
        count = l < 0 ? count + l : std::min(count, l);
    }
    // An empty result still clears the target.
    if (count <= 0 || off >= size) {
        target->clear();
        return dest;
    }
    // A self-copy is done in place: the bytes before off are dropped, then the rest is cut to
    // count. The view into the target is not read after it changes.
    if (source.object == target) {
        deleteBytes(*target, 0, off);
        if (static_cast<std::int64_t>(target->size()) > count)
            target->resize(static_cast<std::size_t>(count));
        return dest;
    }
    target->assign(bytes.data() + off, static_cast<std::size_t>(count));
    return dest;
}

// Both functions take offset as the third argument. Only the four-argument strcpy_substr passes a
// length.
double fStrcpyFrom(void* c, const double* a) { return copySubstring(c, a[0], a[1], a[2], nullptr); }
double fStrcpySubstr(void* c, const double* a) { return copySubstring(c, a[0], a[1], a[2], &a[3]); }

double fStrInsert(void* c, const double* a)
{
    StringContext* table = tableOf(c);
    if (!table)
        return a[0];
    Lock lock(table->lock());
    ScriptString* target = table->resolve(a[0], true, true).object;
    const ResolvedString source = table->resolve(a[1], true, false);
    if (!target || !source.text)
        return a[0];
    std::string_view bytes = sourceBytes(source);
    // When source and target are the same string, bytes is redirected to this copy, since insert
    // shifts the bytes that bytes views.
    std::string copy;
    if (source.object == target) {  // inserting a string into itself
        copy.assign(bytes);
        bytes = copy;
    }
    std::int64_t p = truncateToInt32(a[2]);
    if (p < 0) {  // the first -p bytes of the source are left out
        // Example: inserting "abcd" at -2 inserts "cd" at the start. At -9, nothing is left to
        // insert.
        bytes = bytes.substr(std::min(static_cast<std::size_t>(-p), bytes.size()));
        p = 0;
    }
    if (!bytes.empty() && !tooLongToGrow(*target)) {
        // A position past the end clamps to the end, so the bytes are appended.
        const std::size_t at = std::min(static_cast<std::size_t>(p), target->size());
        target->insert(at, bytes.data(), bytes.size());
    }
    return a[0];
}

double fStrDelsub(void* c, const double* a)
{
    StringContext* table = tableOf(c);
    if (!table)
        return a[0];
    Lock lock(table->lock());
    if (ScriptString* s = table->resolve(a[0], true, true).object) {
        const std::int64_t p = truncateToInt32(a[1]);
        std::int64_t n = truncateToInt32(a[2]);
        // Example: position -2 with count 5 deletes 3 bytes from 0, the part of the range inside
        // the string.
        if (p < 0)
            n += p;
        deleteBytes(*s, std::max<std::int64_t>(p, 0), n);
    }
    return a[0];
}

// ---- single bytes and typed values -------------------------------------------------------------------

// The position pos names in a string of length size: counted from the end when pos is negative.
std::int64_t positionIn(double pos, std::int64_t size)
{
    std::int64_t p = truncateToInt32(pos);
    // The sign is tested on the original double. With size 10, pos -1 gives 9. Callers reject a
    // result that is still below 0.
    if (pos < 0)
        p += size;
    return p;
}

// The value decode reads from the `width` bytes at position a[1] of string a[0]; 0 unless they all lie
// inside it.
template <typename Decode>
double getBytes(void* c, const double* a, std::int64_t width, Decode decode)
{
    StringContext* table = tableOf(c);
    if (!table)
        return 0.0;
    Lock lock(table->lock());
    const ResolvedString s = table->resolve(a[0], true, false);
    if (!s.text)
        return 0.0;
    const std::string_view bytes = sourceBytes(s);
    const std::int64_t p = positionIn(a[1], static_cast<std::int64_t>(bytes.size()));
    // Example: a 4-byte read from a 6-byte string succeeds at position 2 and gives 0 at position
    // 3.
    if (p < 0 || p + width > static_cast<std::int64_t>(bytes.size()))
        return 0.0;
    return decode(reinterpret_cast<const unsigned char*>(bytes.data()) + p);
}

double fStrGetchar(void* c, const double* a)
{
    // The byte is returned as a value from 0 to 255.
    return getBytes(c, a, 1, [](const unsigned char* at) { return static_cast<double>(*at); });
}

double fStrGetcharTyped(void* c, const double* a)
{
    const CharType type = parseCharType(a[2]);
    // The width comes from the type, so a 'd' type reads 8 bytes.
    return getBytes(c, a, type.size, [&type](const unsigned char* at) { return decodeCharValue(type, at); });
}

void setBytes(void* c, const double* a, const unsigned char* bytes, int count)
{
    StringContext* table = tableOf(c);
    if (!table)
        return;
    Lock lock(table->lock());
    ScriptString* s = table->resolve(a[0], true, true).object;
    if (!s)
        return;
    const std::int64_t size = static_cast<std::int64_t>(s->size());
    const std::int64_t p = positionIn(a[1], size);
    // Only positions inside the string or exactly at its end are accepted. Any other position
    // leaves the string unchanged.
    if (p < 0 || p > size)
        return;
    // Writing exactly at the end appends all count bytes, unless the string is already over the
    // growth limit.
    if (p == size) {
        if (!tooLongToGrow(*s))
            s->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
        return;
    }
    // Bytes that reach past the end extend the string.
    const std::size_t start = static_cast<std::size_t>(p);
    if (start + static_cast<std::size_t>(count) > s->size())
        s->resize(start + static_cast<std::size_t>(count));
    std::memcpy(s->data() + start, bytes, static_cast<std::size_t>(count));
}

double fStrSetchar(void* c, const double* a)
{
    // Only the low 8 bits are stored, so 257 stores 1.
    const unsigned char byte = static_cast<unsigned char>(truncateToInt32(a[2]) & 0xFF);
    setBytes(c, a, &byte, 1);
    return a[0];
}

double fStrSetcharTyped(void* c, const double* a)
{
    // Eight bytes hold the widest type, a double.
    unsigned char bytes[8];
    const int count = encodeCharValue(parseCharType(a[3]), a[2], bytes);
    setBytes(c, a, bytes, count);
    return a[0];
}

// ---- formatting and matching -----------------------------------------------------------------------

// The format string's bounds; false when it names no string.
bool formatBounds(StringContext& table, double number, const char*& format, const char*& formatEnd)
{
    // The format is resolved with wantObject set, so its full length is known, zero bytes
    // included. formatEnd stays null only when no object comes back.
    const ResolvedString resolved = table.resolve(number, true, false);
    if (!resolved.text)
        return false;
    format = resolved.text->data();
    formatEnd = resolved.object ? format + resolved.object->size() : nullptr;
    return true;
}

double fSprintf(void* c, int count, double* const* a)
{
    // Arguments arrive by reference: a[0] is dest, a[1] is the format, and the remaining count - 2
    // are the values.
    const double dest = *a[0];
    StringContext* table = tableOf(c);
    if (!table)
        return dest;
    Lock lock(table->lock());
    ScriptString* target = table->resolve(dest, true, true).object;
    const char* format = nullptr;
    const char* formatEnd = nullptr;
    if (!target || !formatBounds(*table, *a[1], format, formatEnd))
        return dest;
    std::array<char, kFormatBufferSize> buffer;
    const int length = formatScriptString(table, format, formatEnd, buffer.data(), buffer.size(), count - 2, a + 2);
    // Formatting writes into a buffer of kFormatBufferSize. A negative length leaves the target as
    // it was.
    if (length >= 0)
        target->assign(buffer.data(), static_cast<std::size_t>(length));
    return dest;
}

double fPrintf(void* c, int count, double* const* a)
{
    StringContext* table = tableOf(c);
    if (!table)
        return 0.0;
    Lock lock(table->lock());
    const char* format = nullptr;
    const char* formatEnd = nullptr;
    if (!formatBounds(*table, *a[0], format, formatEnd))
        return 0.0;
    std::array<char, kFormatBufferSize> buffer;
    const int length = formatScriptString(table, format, formatEnd, buffer.data(), buffer.size(), count - 1, a + 1);
    // Returns 1 when formatScriptString returns a non-negative length and 0 otherwise. The buffer
    // is local to this call.
    return length >= 0 ? 1.0 : 0.0;
}

double matchStrings(void* c, int count, double* const* a, bool ignoreCase)
{
    StringContext* table = tableOf(c);
    if (!table)
        return 0.0;
    // The lock is held through matchPattern, which receives the table and the count - 2 capture
    // references that follow the pattern and the text.
    Lock lock(table->lock());
    const ResolvedString pattern = table->resolve(*a[0], true, false);
    const ResolvedString text = table->resolve(*a[1], true, false);
    if (!pattern.text || !text.text)
        return 0.0;
    const std::string_view patternBytes = sourceBytes(pattern);
    const std::string_view textBytes = sourceBytes(text);
    MatchSubject subject;
    // Explicit end pointers let both the pattern and the text contain zero bytes.
    subject.pattern = patternBytes.data();
    subject.patternEnd = patternBytes.data() + patternBytes.size();
    subject.text = textBytes.data();
    subject.textEnd = textBytes.data() + textBytes.size();
    subject.ignoreCase = ignoreCase;
    return matchPattern(*table, subject, count - 2, a + 2) ? 1.0 : 0.0;
}

double fMatch(void* c, int count, double* const* a) { return matchStrings(c, count, a, false); }
double fMatchi(void* c, int count, double* const* a) { return matchStrings(c, count, a, true); }

// ---- registration --------------------------------------------------------------------------------

void addByValue(const char* name, int argCount, eel::ValueCallee callee)
{
    // Callees registered here receive their arguments as values, while addVariadic's callees
    // receive a count and pointers to the arguments.
    eel::globalFunctions().add(eel::exactlyValues(name, argCount, callee));
}

void addVariadic(const char* name, int minimum, eel::ReferenceCallee callee)
{
    eel::globalFunctions().add(eel::atLeastReferences(name, minimum, callee));
}

} // namespace

// ---- value types ---------------------------------------------------------------------------------

CharType parseCharType(double typeValue)
{
    // Only the low 16 bits count, with the high byte first and the low byte last. Example: high
    // 'u' and low 'i' give an unsigned 4-byte little-endian type. High 'I' and low 'u' give
    // unsigned 4-byte big-endian. A lone 'S' (first 0) gives signed 2-byte big-endian.
    const std::uint32_t code = static_cast<std::uint32_t>(truncateToInt64(typeValue)) & 0xFFFF;
    const char first = static_cast<char>(code >> 8);
    const char last = static_cast<char>(code & 0xFF);
    CharType type;
    char letter = last;
    if (first == 'u' || first == 'U') {
        type.isUnsigned = true;
    } else if (first != 0 && (last == 'u' || last == 'U')) {
        type.isUnsigned = true;
        letter = first;
    }
    // An upper-case type letter selects big-endian order. letter | 0x20 then matches either case
    // in the switch.
    type.bigEndian = letter >= 'A' && letter <= 'Z';
    switch (letter | 0x20) {
    case 'd':
        type.kind = CharType::Double;
        type.size = 8;
        break;
    case 'f':
        type.kind = CharType::Float;
        type.size = 4;
        break;
    // The i and s cases set only the size, and kind keeps its default.
    case 'i':
        type.size = 4;
        break;
    case 's':
        type.size = 2;
        break;
    // Any other letter, including none, is one byte wide.
    default:
        type.size = 1;
        break;
    }
    return type;
}

int encodeCharValue(const CharType& type, double value, unsigned char* bytes)
{
    std::uint64_t bits = 0;
    switch (type.kind) {
    case CharType::Double:
        std::memcpy(&bits, &value, 8);
        break;
    case CharType::Float: {
        const float single = static_cast<float>(value);
        std::uint32_t singleBits = 0;
        std::memcpy(&singleBits, &single, 4);
        bits = singleBits;
        break;
    }
    case CharType::Integer:
        // Unsigned 4-byte values go through a 64-bit truncation, so values from 2^31 up keep their
        // bit pattern. The other integer types go through int32.
        if (type.size == 4 && type.isUnsigned)
            bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncateToInt64(value)));
        else
            bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(truncateToInt32(value)));
        break;
    }
    // Takes the low size bytes of bits. Example: 0x1234 as big-endian 's' writes 0x12 and then
    // 0x34.
    for (int i = 0; i < type.size; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bits >> (8 * i));
        bytes[type.bigEndian ? type.size - 1 - i : i] = byte;
    }
    return type.size;
}

double decodeCharValue(const CharType& type, const unsigned char* bytes)
{
    std::uint64_t bits = 0;
    // Reassembles bits lowest byte first, undoing the order that encodeCharValue wrote.
    for (int i = 0; i < type.size; ++i) {
        const unsigned char byte = bytes[type.bigEndian ? type.size - 1 - i : i];
        bits |= static_cast<std::uint64_t>(byte) << (8 * i);
    }
    switch (type.kind) {
    case CharType::Double: {
        double value;
        std::memcpy(&value, &bits, 8);
        return value;
    }
    case CharType::Float: {
        const std::uint32_t singleBits = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &singleBits, 4);
        return value;
    }
    case CharType::Integer:
        break;
    }
    // Unsigned integers return the raw bits, so 0xFFFE gives 65534.
    if (type.isUnsigned)
        return static_cast<double>(bits);
    // Sign-extends from the top byte: size 2 with bits 0xFFFE shifts 48 bits left and back, giving
    // -2.
    const int shift = 64 - 8 * type.size;
    return static_cast<double>(static_cast<std::int64_t>(bits << shift) >> shift);
}

void registerStringFunctions()
{
    // Some names are registered with two argument counts, such as str_getchar with 2 or 3 and
    // str_setchar with 3 or 4. Each name-and-count pair gets its own callee.
    addByValue("strlen", 1, fStrlen);
    addByValue("strcat", 2, fStrcat);
    addByValue("strcpy", 2, fStrcpy);
    addByValue("strcmp", 2, fStrcmp);
    addByValue("stricmp", 2, fStricmp);
    addByValue("strncat", 3, fStrncat);
    addByValue("strncpy", 3, fStrncpy);
    addByValue("strncmp", 3, fStrncmp);
    addByValue("strnicmp", 3, fStrnicmp);
    addByValue("str_setlen", 2, fStrSetlen);
    addByValue("strcpy_from", 3, fStrcpyFrom);
    // strcpy_substr with three arguments uses fStrcpyFrom, which copies from the offset to the
    // end.
    addByValue("strcpy_substr", 3, fStrcpyFrom);
    addByValue("strcpy_substr", 4, fStrcpySubstr);
    addByValue("str_getchar", 2, fStrGetchar);
    addByValue("str_setchar", 3, fStrSetchar);
    addByValue("str_getchar", 3, fStrGetcharTyped);
    addByValue("str_setchar", 4, fStrSetcharTyped);
    addByValue("str_insert", 3, fStrInsert);
    addByValue("str_delsub", 3, fStrDelsub);
    addVariadic("sprintf", 2, fSprintf);
    addVariadic("printf", 1, fPrintf);
    addVariadic("match", 2, fMatch);
    addVariadic("matchi", 2, fMatchi);
}

} // namespace jsfx
