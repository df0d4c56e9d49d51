// The format engine: a table of formats and their results, the buffer bounds, and sprintf / printf
// as scripts call them.

#include "tests/strings/StringTestSupport.h"

#include "jsfx/Format.h"

#include <map>
#include <vector>

namespace jsfx::testing {
namespace {

// Strings numbered 1, 2, ... and one named string "#name"; {var} reads 7.5.
class FakeValues final : public FormatValues {
public:
    // Strings looked up by number. Index 0 can never be returned because stringText rejects it.
    // Index 2 holds three bytes with a zero in the middle. Index 3 is the text that "#num"
    // resolves to.
    std::vector<std::string> strings = {"", "abc", std::string("a\0b", 3), "12.5xyz"};

    std::string_view stringText(double value) override
    {
        // The cast truncates toward zero, so 2.9 would name string 2.
        const int i = static_cast<int>(value);
        // Any number outside 1..size-1 gives an empty view. The "%5s" row with 99 therefore pads
        // an empty string to five blanks.
        return (i >= 1 && i < static_cast<int>(strings.size())) ? std::string_view(strings[std::size_t(i)])
                                                                  : std::string_view();
    }
    NamedValue namedValue(std::string_view name) override
    {
        // The false flag marks a plain variable value, which the rows format directly, for example
        // "%{var}.2f" gives "7.50".
        if (name == "var")
            return {7.5, false};
        // The true flag makes the engine treat 3 as a string number. So "%{#num}d" formats the
        // leading number of "12.5xyz" as 12, and "%{#num}s" copies the whole text.
        if (name == "#num")
            return {3, true};
        // Any other name returns the default value, which every row formats as 0.
        return {};
    }
};

struct FormatCase {
    const char* format;
    std::vector<double> values;
    // The row's values are given to formatText in order through pointers; a conversion with no
    // value left formats as 0, as in "1 2 0".
    const char* expected;  // nullptr: malformed
    std::size_t length = 0;  // expected length when it holds zero bytes
};

// Flags are checked in a fixed order: "%-6d" and "%+d" work, but "%+-5d", "%-+5d" and a width
// before '-' are malformed. Numbers outside 32-bit int range clamp, so 1e20 gives 2147483647. "%C"
// prints up to four bytes from the high end, drops leading zero bytes and shows an inner zero as a
// blank: 0x4142 gives "AB". "%c" of 0 writes one zero byte, hence length 1.
const std::vector<FormatCase> kCases = {
    {"plain", {}, "plain"},
    {"%%", {}, "%"},
    {"100%% %d", {5}, "100% 5"},
    {"%5.2f", {3.14159}, " 3.14"},
    {"%-6d|", {42}, "42    |"},
    {"%+-5d", {1}, nullptr},
    {"%-+5d", {1}, nullptr},
    {"%5-d", {1}, nullptr},
    {"%05d", {42}, "00042"},
    {"% d", {42}, " 42"},
    {"%+d", {42}, "+42"},
    {"%d", {2.9}, "2"},
    {"%d", {-2.9}, "-2"},
    {"%i", {7}, "7"},
    {"%x", {-1}, "ffffffff"},
    {"%X", {255}, "FF"},
    {"%u", {-1}, "4294967295"},
    {"%d", {1e20}, "2147483647"},
    {"%d", {-1e20}, "-2147483648"},
    {"%e", {12345.678}, "1.234568e+04"},
    {"%.3E", {0.5}, "5.000E-01"},
    {"%g", {0.0001}, "0.0001"},
    {"%G", {1e-10}, "1E-10"},
    {"%.1.2f", {1}, nullptr},
    {"%", {}, nullptr},
    {"abc%", {}, nullptr},
    {"%ld", {1}, nullptr},
    {"%q", {1}, nullptr},
    {"%d %d %d", {1, 2}, "1 2 0"},
    {"%c", {65.9}, "A"},
    {"%c", {0}, "", 1},
    {"%5c", {66}, "B"},
    {"%C", {65 * 16777216.0 + 66 * 65536 + 67 * 256 + 68}, "ABCD"},
    {"%C", {65 * 16777216.0 + 66 * 65536 + 0 * 256 + 67}, "AB C"},
    {"%C", {0}, " "},
    {"%C", {0x4142}, "AB"},
    {"%s", {1}, "abc"},
    {"%S", {1}, "abc"},
    {"%s", {2}, "a\0b", 3},
    {"%5s|", {2}, "    a|"},
    {"%-5s|", {1}, "abc  |"},
    {"%.2s", {1}, "ab"},
    {"%5s", {99}, "     "},
    {"%s", {99}, ""},
    {"%{var}d", {}, "7"},
    {"%{var}.2f %d", {3}, "7.50 3"},
    {"%{unknown}d", {}, "0"},
    {"%{}d", {}, "0"},
    {"%{#num}d", {}, "12"},
    {"%{#num}s", {}, "12.5xyz"},
    {"%{#num}.1f", {}, "12.5"},
    {"%{1abc}d", {}, nullptr},
    {"%{.abc}d", {}, nullptr},
    {"%{a b}d", {}, nullptr},
    {"%{abc", {}, nullptr},
    {"%{a}{b}d", {}, nullptr},
    {"%{a_1.#}d", {}, "0"},
};

// Each row gets fresh FakeValues and a fresh buffer. A result of -1 means the format was rejected;
// otherwise it is the byte count written.
TEST(FormatEngine, FormatsTheTableOfCases)
{
    for (const FormatCase& c : kCases) {
        FakeValues values;
        // A mutable copy, because formatText takes pointers to non-const doubles.
        std::vector<double> storage = c.values;
        std::vector<double*> pointers;
        for (double& v : storage)
            pointers.push_back(&v);
        char buffer[512];
        const int n = formatText(values, FormatRules{}, c.format, nullptr, buffer, sizeof buffer,
                                 static_cast<int>(pointers.size()), pointers.data());
        if (!c.expected) {
            EXPECT_EQ(n, -1) << c.format;
            continue;
        }
        // c.length is needed when the expected text holds a zero byte, since the string_view size
        // from a C string would stop at that byte.
        const std::size_t length = c.length ? c.length : std::string_view(c.expected).size();
        EXPECT_EQ(std::string(buffer, n < 0 ? 0 : std::size_t(n)), std::string(c.expected, length)) << c.format;
        // Whatever the length, the output must be zero-terminated right after the last byte
        // written.
        EXPECT_EQ(buffer[n < 0 ? 0 : n], 0) << c.format;
    }
}

// Widths and precisions far beyond the buffer are not errors. Each of these formats still
// succeeds, but its output is clipped.
TEST(FormatEngine, HugeWidthsAndPrecisionsStayInsideTheBuffer)
{
    FakeValues values;
    double number = 1.5;
    double* pointers[] = {&number};
    char buffer[256];
    for (const char* format : {"%999999999999999d", "%.99999999999f", "%99999999999s", "%-99999999999s",
                               "%.99999999999e", "%0999999999999999x"}) {
        const int n = formatText(values, FormatRules{}, format, nullptr, buffer, sizeof buffer, 1, pointers);
        ASSERT_GE(n, 0) << format;
        ASSERT_LE(n, 254) << format;  // up to the last two bytes
        EXPECT_EQ(buffer[n], 0) << format;
    }
    // 126 flag, digit or '.' bytes before the letter are too many; 125 are fine.
    const std::string ok = "%" + std::string(125, '1') + "d";
    // One digit more than the accepted 125 makes the specification too long, so formatText returns
    // -1 instead of clipping.
    const std::string tooLong = "%" + std::string(126, '1') + "d";
    EXPECT_GE(formatText(values, FormatRules{}, ok.c_str(), nullptr, buffer, sizeof buffer, 1, pointers), 0);
    EXPECT_EQ(formatText(values, FormatRules{}, tooLong.c_str(), nullptr, buffer, sizeof buffer, 1, pointers), -1);
}

// Plain text is cut 128 bytes before the buffer end: 16384 gives 16256 and 4096 gives 3968.
TEST(FormatEngine, LongOutputIsCutAtAConversionBoundary128BytesBeforeTheEnd)
{
    FakeValues values;
    const std::string plain(20000, 'p');
    std::vector<char> buffer(16384, 'X');
    EXPECT_EQ(formatText(values, FormatRules{}, plain.c_str(), nullptr, buffer.data(), buffer.size(), 0, nullptr),
              16384 - 128);
    std::vector<char> gfx(4096, 'X');
    EXPECT_EQ(formatText(values, FormatRules{}, plain.c_str(), nullptr, gfx.data(), gfx.size(), 0, nullptr),
              4096 - 128);
    // The terminator sits right at the cut, at index 3968.
    EXPECT_EQ(gfx[4096 - 128], 0);

    // A raw %s may fill the buffer up to its last two bytes.
    values.strings.push_back(std::string(30000, 's'));
    double number = 4;
    double* pointers[] = {&number};
    // A raw "%s" of 30000 bytes stops at 4094, the last two bytes of the 4096-byte buffer. With a
    // width, "%5s" stops one byte earlier, at 4093.
    EXPECT_EQ(formatText(values, FormatRules{}, "ab%s", nullptr, gfx.data(), gfx.size(), 1, pointers), 4096 - 2);
    EXPECT_EQ(gfx[4096 - 2], 0);
    EXPECT_EQ(formatText(values, FormatRules{}, "ab%5s", nullptr, gfx.data(), gfx.size(), 1, pointers), 4096 - 3);

    char tiny[100];
    // A 100-byte buffer is smaller than the 128-byte margin, so not even "abc" fits. The result is
    // 0 with an empty, terminated buffer.
    EXPECT_EQ(formatText(values, FormatRules{}, "abc", nullptr, tiny, sizeof tiny, 0, nullptr), 0);
    EXPECT_EQ(tiny[0], 0);
}

TEST(FormatEngine, ABoundedFormatCopiesZeroBytesAndEndsAtItsLength)
{
    FakeValues values;
    const char format[] = {'a', 0, 'b', '%', 'd', '%'};
    double number = 9;
    double* pointers[] = {&number};
    char buffer[256];
    // With an end pointer, the zero byte in the format is copied as text. format + 5 stops after
    // "%d", which gives the four bytes "a", zero, "b", "9".
    EXPECT_EQ(formatText(values, FormatRules{}, format, format + 5, buffer, sizeof buffer, 1, pointers), 4);
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b9", 4));
    // Taking in the last byte adds a lone '%' at the end, which is malformed.
    EXPECT_EQ(formatText(values, FormatRules{}, format, format + 6, buffer, sizeof buffer, 1, pointers), -1);
    // A zero byte inside a specification rejects the whole format.
    const char zeroInSpecification[] = {'%', '5', 0, 'd'};
    EXPECT_EQ(formatText(values, FormatRules{}, zeroInSpecification, zeroInSpecification + 4, buffer, sizeof buffer,
                         1, pointers),
              -1);
}

TEST(FormatEngine, WithoutRawStringsABareSFormatsUpToTheFirstZero)
{
    FakeValues values;
    double number = 2;
    double* pointers[] = {&number};
    char buffer[256];
    // With the rules' first flag false, string 2 stops at its zero byte, so "%s!" writes "a!" and
    // returns 2.
    EXPECT_EQ(formatText(values, FormatRules{false}, "%s!", nullptr, buffer, sizeof buffer, 1, pointers), 2);
    EXPECT_EQ(std::string(buffer), "a!");
}

// ---- as scripts call them ----------------------------------------------------------------------

using Sprintf = ScriptStrings;

TEST_F(Sprintf, WritesTheDestinationOnlyForAValidFormat)
{
    EXPECT_EQ(textOf("sprintf(#a, \"%5.2f|%-6d|\", 3.14159, 42)"), " 3.14|42    |");
    // A malformed format leaves #a holding the previous call's text.
    EXPECT_EQ(textOf("sprintf(#a, \"%+-5d\", 1)"), " 3.14|42    |");  // malformed: unchanged
    EXPECT_EQ(textOf("sprintf(#a, \"\")"), "");
    // A zero byte written by "%c" still counts toward the destination's length.
    EXPECT_EQ(run("strlen(sprintf(#a, \"%c\", 0))"), 1);
    // 5000 names no string, and sprintf still returns it as its result.
    EXPECT_EQ(run("sprintf(5000, \"%d\", 1)"), 5000);
}

TEST_F(Sprintf, StringConversionsResolveStringNumbers)
{
    run("strcpy(0, \"zero\"); #n = \"named\";");
    EXPECT_EQ(textOf("sprintf(#a, \"%s\")"), "zero");  // no value: user string 0
    EXPECT_EQ(textOf("sprintf(#a, \"%s|%s\", #n, \"lit\")"), "named|lit");
    // A value that names no string formats as empty, and a width pads that empty text.
    EXPECT_EQ(textOf("sprintf(#a, \"[%s]\", 5000)"), "[]");
    EXPECT_EQ(textOf("sprintf(#a, \"[%5s]\", 5000)"), "[     ]");
    // Builds #z as "a", a zero byte, "b", by setting bytes 1 and 2 one past the current length
    // each time.
    run("#z = \"a\"; str_setchar(#z, 1, 0); str_setchar(#z, 2, 98);");
    EXPECT_EQ(textOf("sprintf(#a, \"%s\", #z)"), std::string("a\0b", 3));
    // With a width, the string stops at its zero byte, so "%3s" gives two blanks and "a".
    EXPECT_EQ(textOf("sprintf(#a, \"%3s\", #z)"), "  a");
}

TEST_F(Sprintf, NamesInBracesReadVariablesAndNamedStrings)
{
    create("desc:x\n@init\nvol = 0.5; #title = \"Hi\"; #num = \"42.5 dB\";\n");
    // Names in braces ignore letter case for variables: VOL reads vol.
    EXPECT_EQ(textOf("sprintf(#a, \"%{vol}.2f %{VOL}g\")"), "0.50 0.5");
    // Numeric conversions of a named string read its leading number, so "42.5 dB" gives 42 for
    // "%d" and 42.5 for "%.1f".
    EXPECT_EQ(textOf("sprintf(#a, \"%{#title}s %{#num}d %{#num}.1f\")"), "Hi 42 42.5");
    EXPECT_EQ(textOf("sprintf(#a, \"%{notcompiled}d %{#nostring}d\")"), "0 0");
    EXPECT_EQ(table().findNamedString("nostring"), -1);  // never created by a format
}

TEST_F(Sprintf, ADestinationMayAlsoBeItsFormat)
{
    // The format is read from #s while the output goes into #s, and the result is the fully
    // formatted text.
    run("#s = \"<%d>\"; sprintf(#s, #s, 7);");
    EXPECT_EQ(textOf("#s"), "<7>");
}

TEST_F(Sprintf, PlainTextBeyond16256BytesIsCut)
{
    // Two blank-padded strings of 16384 bytes joined give a 32768-byte format with no conversions.
    run("str_setlen(#f, 16384); str_setlen(#g, 16384); strcat(#f, #g); sprintf(#a, #f);");
    EXPECT_EQ(run("strlen(#f)"), 32768);
    // The output obeys the same cut as plain text, 16384 - 128.
    EXPECT_EQ(run("strlen(#a)"), 16384 - 128);
}

TEST_F(Sprintf, PrintfTellsWhetherTheFormatWasValid)
{
    // printf returns 1 for a valid format and 0 for a malformed one. It also returns 0 when its
    // argument names no string.
    EXPECT_EQ(run("printf(\"%d %s\", 1, \"x\")"), 1);
    EXPECT_EQ(run("printf(\"%ld\", 1)"), 0);
    EXPECT_EQ(run("printf(5000)"), 0);
}

} // namespace
} // namespace jsfx::testing
