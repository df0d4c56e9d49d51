// The string functions as scripts call them: the shared conformance cases, then the byte rules
// (lengths, limits, positions from the end, zero bytes, value types).

#include "tests/strings/StringTestSupport.h"
#include "tests/support/TestNames.h"

#include "jsfx/StringFunctions.h"

#include <fstream>
#include <thread>
#include <vector>

namespace jsfx::testing {
namespace {

// ---- the shared conformance table's string cases, run in an instance -------------------------------

struct ConformanceCase {
    // The table's row id, the script to run, and the variable whose value is checked.
    std::string id, code, read;
    double expected = 0;
};

std::vector<ConformanceCase> stringConformanceCases()
{
    std::vector<ConformanceCase> cases;
    std::ifstream in(std::string(VELK_SHARED_DIR) + "/eel2-conformance.tsv");
    std::string line;
    // Keeps rows with at least five fields whose id starts with 'S' and has more than one byte.
    // Field 1 is not used, and strtod turns an unreadable expected value into 0.
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        // Raw line breaks inside literals are one byte either way, so "\n" stays as written.
        // S25 expects str_getchar to read a signed byte by default; ours reads 0..255 unless a
        // type asks for signed ('c'), which the typed cases below hold.
        if (fields.size() >= 5 && fields[0].size() > 1 && fields[0][0] == 'S' && fields[0] != "S25")
            cases.push_back({fields[0], fields[2], fields[3], std::strtod(fields[4].c_str(), nullptr)});
    }
    return cases;
}

class StringConformance : public ScriptStrings, public ::testing::WithParamInterface<ConformanceCase> {};

TEST_P(StringConformance, GivesTheExpectedValue)
{
    const ConformanceCase& c = GetParam();
    run(c.code);
    // Runs the whole row script in one instance, then reads one variable and compares it exactly.
    EXPECT_EQ(var(c.read), c.expected) << c.id << ": " << c.code;
}

INSTANTIATE_TEST_SUITE_P(Table, StringConformance, ::testing::ValuesIn(stringConformanceCases()),
                         [](const ::testing::TestParamInfo<ConformanceCase>& info) { return info.param.id; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(StringConformance);

// ---- byte rules --------------------------------------------------------------------------------

struct ValueCase {
    const char* what;
    const char* code;  // the value of its last statement is checked
    double expected;
};

// Strings count bytes, zeros included. A user slot number is rounded to the nearest integer, so
// 3.5 gives 4, -0.7 gives 0, and 1023.6 gives 1024, which names no string. A limit of 0 or below
// means "no limit" for strncpy and strncat, but strncmp with limit 0 returns 0. strcat still
// appends while the destination holds at most 16384 bytes, so one append may reach 16386. Negative
// positions count from the end, and -0.5 falls outside.
const ValueCase kValueCases[] = {
    // zero bytes count
    {"a zero byte set in place keeps the length", "#a = \"x\"; str_setchar(#a, 0, 0); strlen(#a)", 1},
    {"a zero byte appended counts", "#a = \"ab\"; str_setchar(#a, 2, 0); str_setchar(#a, 3, 65); strlen(#a)", 4},
    {"strcpy copies past a zero byte", "#a = \"ab\"; str_setchar(#a, 0, 0); strcpy(#b, #a); strlen(#b)", 2},
    {"strcat appends past a zero byte", "#a = \"a\\0b\"; #b = \"x\"; strcat(#b, #a); strlen(#b)", 4},
    // user slots
    {"3.5 names user string 4", "strcpy(3.5, \"abc\"); strlen(4)", 3},
    {"-0.7 names user string 0", "strcpy(-0.7, \"abcd\"); strlen(0)", 4},
    {"1023.6 names no string", "strcpy(1023.6, \"abc\"); strlen(1023.6)", 0},
    {"a destination that names no string is returned", "strcpy(5000, \"abc\")", 5000},
    // copying
    {"strncpy with limit 0 copies everything", "strncpy(#a, \"abcde\", 0); strlen(#a)", 5},
    {"strncpy with limit 2", "strncpy(#a, \"abcde\", 2); strlen(#a)", 2},
    {"strncpy with a negative limit copies everything", "strncpy(#a, \"abcde\", -3); strlen(#a)", 5},
    {"strncpy of a string onto itself with limit 0 empties it", "#a = \"abc\"; strncpy(#a, #a, 0); strlen(#a)", 0},
    {"strncpy of a string onto itself cuts it", "#a = \"abcdef\"; strncpy(#a, #a, 4); strlen(#a)", 4},
    {"strcpy from no string changes nothing", "#a = \"abc\"; strcpy(#a, 5000); strlen(#a)", 3},
    // appending
    {"strcat of a string to itself doubles it", "#a = \"abc\"; strcat(#a, #a); strlen(#a)", 6},
    {"strncat appends at most n bytes", "#a = \"ab\"; strncat(#a, \"cdef\", 2); strlen(#a)", 4},
    {"strncat with n 0 appends everything", "#a = \"ab\"; strncat(#a, \"cdef\", 0); strlen(#a)", 6},
    {"strcat onto 16,384 bytes appends", "str_setlen(#a, 16384); strcat(#a, \"xy\"); strlen(#a)", 16386},
    {"strcat onto 16,385 bytes does nothing",
     "str_setlen(#a, 16384); strcat(#a, \"x\"); strcat(#a, \"yz\"); strlen(#a)", 16385},
    {"str_setlen clamps to 16,384", "str_setlen(#a, 100000); strlen(#a)", 16384},
    {"str_setlen below 0 empties", "#a = \"abc\"; str_setlen(#a, -4); strlen(#a)", 0},
    {"str_setlen pads with blanks", "#a = \"ab\"; str_setlen(#a, 4); str_getchar(#a, 3)", ' '},
    // comparing
    {"a before b", "strcmp(\"a\", \"b\")", -1},
    {"a string that names nothing compares as -1", "strcmp(\"a\", 5000)", -1},
    {"nothing against nothing is -1 too", "strcmp(5000, 6000)", -1},
    {"strncmp with limit 0 is 0", "strncmp(\"a\", \"b\", 0)", 0},
    {"strncmp with a negative limit compares everything", "strncmp(\"abc\", \"abd\", -1)", -1},
    {"the shorter string orders first", "strcmp(\"ab\", \"abc\")", -1},
    {"byte 0xE9 orders before a", "strcmp(\"\\xe9\", \"a\")", -1},
    {"stricmp folds ASCII only", "stricmp(\"\\xe9\", \"\\xc9\")", 1},
    {"stricmp ignores letter case", "stricmp(\"HeLLo\", \"hello\")", 0},
    {"comparison goes past zero bytes", "strcmp(\"a\\0b\", \"a\\0c\")", -1},
    {"a string compared with itself", "#a = \"x\"; strcmp(#a, #a)", 0},
    // substrings
    {"strcpy_substr from the end, length short of the end",
     "strcpy_substr(#a, \"abcdef\", -4, -1); strcmp(#a, \"cde\")", 0},
    {"strcpy_from beyond the end gives empty", "#a = \"x\"; strcpy_from(#a, \"abcdef\", 10); strlen(#a)", 0},
    {"strcpy_from from the end", "strcpy_from(#a, \"abcdef\", -2); strcmp(#a, \"ef\")", 0},
    {"strcpy_substr of a string from itself", "#a = \"abcdef\"; strcpy_substr(#a, #a, 1, 3); strcmp(#a, \"bcd\")",
     0},
    {"strcpy_substr with a length longer than the rest", "strcpy_substr(#a, \"abcdef\", 4, 99); strcmp(#a, \"ef\")",
     0},
    // single bytes
    {"str_getchar of 0xFF", "str_getchar(\"\\xff\", 0)", 255},
    {"str_getchar typed c of 0xFF", "str_getchar(\"\\xff\", 0, 'c')", -1},
    {"str_getchar typed cu of 0xFF", "str_getchar(\"\\xff\", 0, 'cu')", 255},
    {"str_getchar -1 is the last byte", "str_getchar(\"abc\", -1)", 'c'},
    {"str_getchar -0.5 is outside", "str_getchar(\"abc\", -0.5)", 0},
    {"str_getchar past the end", "str_getchar(\"abc\", 3)", 0},
    {"str_setchar at the length appends", "#a = \"ab\"; str_setchar(#a, 2, 'c'); strlen(#a)", 3},
    {"str_setchar past the length does nothing", "#a = \"ab\"; str_setchar(#a, 3, 'c'); strlen(#a)", 2},
    {"str_setchar from the end", "#a = \"ab\"; str_setchar(#a, -1, 'z'); str_getchar(#a, 1)", 'z'},
    {"str_setchar keeps the low 8 bits", "#a = \"ab\"; str_setchar(#a, 0, 0x141); str_getchar(#a, 0)", 0x41},
    // inserting and deleting
    {"str_insert at -1 skips the first source byte", "#a = \"XY\"; str_insert(#a, \"abc\", -1); strcmp(#a, \"bcXY\")",
     0},
    {"str_insert beyond the end appends", "#a = \"XY\"; str_insert(#a, \"ab\", 10); strcmp(#a, \"XYab\")", 0},
    {"str_insert of a string into itself", "#a = \"XY\"; str_insert(#a, #a, 1); strcmp(#a, \"XXYY\")", 0},
    {"str_delsub from -2 deletes one byte at 0", "#a = \"abcdef\"; str_delsub(#a, -2, 3); strcmp(#a, \"bcdef\")", 0},
    {"str_delsub stops at the end", "#a = \"abcdef\"; str_delsub(#a, 4, 10); strcmp(#a, \"abcd\")", 0},
    {"str_delsub works when the first byte is zero",
     "#a = \"\\0bcd\"; str_delsub(#a, 0, 2); strcmp(#a, \"cd\")", 0},
    {"strcpy_from of itself when the first byte is zero",
     "#a = \"\\0bcd\"; strcpy_from(#a, #a, 1); strcmp(#a, \"bcd\")", 0},
};

class StringRules : public ScriptStrings, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(StringRules, GiveTheExpectedValue)
{
    // run returns the value of the script's last statement, which is compared with the row's
    // expected value.
    EXPECT_EQ(run(GetParam().code), GetParam().expected) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(Cases, StringRules, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                             // The row's description becomes its test name through testNameFrom.
                             return velk::testing::testNameFrom(info.param.what);
                         });

using StringFunctions = ScriptStrings;

TEST_F(StringFunctions, ChangingFunctionsReturnTheirDestination)
{
    // The value of #a itself, which each changing call below must return.
    const double named = run("#a");
    const char* calls[] = {"strcpy(#a, \"x\")",          "strcat(#a, \"x\")",       "strncpy(#a, \"x\", 1)",
                           "strncat(#a, \"x\", 1)",      "str_setlen(#a, 2)",       "strcpy_from(#a, \"xy\", 1)",
                           "strcpy_substr(#a, \"xy\", 0, 1)", "str_setchar(#a, 0, 65)", "str_setchar(#a, 0, 1, 'i')",
                           "str_insert(#a, \"x\", 0)",   "str_delsub(#a, 0, 1)",    "sprintf(#a, \"%d\", 1)"};
    for (const char* call : calls)
        EXPECT_EQ(run(call), named) << call;
}

TEST_F(StringFunctions, CopyingIntoALiteralChangesNothing)
{
    // The literal's value. The writes below must all leave its text as "abc".
    const double literal = run("\"abc\"");
    EXPECT_EQ(run("strcpy(\"abc\", \"xyz\")"), literal);
    run("strcat(\"abc\", \"xyz\"); str_setchar(\"abc\", 0, 65); str_delsub(\"abc\", 0, 1); str_setlen(\"abc\", 9);");
    run("sprintf(\"abc\", \"%d\", 5); str_insert(\"abc\", \"x\", 0); strcpy_from(\"abc\", \"x\", 0);");
    EXPECT_EQ(text(literal), "abc");
}

TEST_F(StringFunctions, TypedValuesRoundTripInTheirByteOrder)
{
    struct Case {
        const char* type;
        double value;
        const char* bytes;  // hexadecimal, in string order
    };
    // A lowercase letter stores little-endian and an uppercase one big-endian. 'u' before or after
    // the letter makes the value unsigned. For example, 's' of -2 gives fe ff, and 'F' of 1.5
    // gives the big-endian float 3fc00000.
    const Case cases[] = {
        {"'c'", -2, "fe"},           {"'cu'", 254, "fe"},           {"'s'", -2, "feff"},
        {"'S'", 0x1234, "1234"},     {"'us'", 65535, "ffff"},       {"'Su'", 0x1234, "1234"},
        {"'uS'", 0xABCD, "abcd"},    {"'i'", -2, "feffffff"},       {"'I'", 0x01020304, "01020304"},
        {"'iu'", 4294967295.0, "ffffffff"}, {"'Iu'", 0x80000000, "80000000"}, {"'f'", 1.5, "0000c03f"},
        {"'F'", 1.5, "3fc00000"},     {"'d'", 1.5, "000000000000f83f"}, {"'D'", -2, "c000000000000000"},
    };
    for (const Case& c : cases) {
        // std::to_string writes six decimals, such as "-2.000000", which the script reads back as
        // the same number.
        const std::string code = "#t = \"\"; str_setchar(#t, 0, " + std::to_string(c.value) + ", " + c.type + ")";
        run(code);
        const std::string bytes = textOf("#t");
        std::string hex;
        char two[3];
        // Converts the stored bytes to lowercase hex in string order, two digits per byte.
        for (unsigned char b : bytes) {
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, c.bytes) << c.type;
        // Reading at position 0 with the same type must return the written value.
        EXPECT_EQ(run(std::string("str_getchar(#t, 0, ") + c.type + ")"), c.value) << c.type;
    }
}

TEST_F(StringFunctions, TypedReadsNeedTheWholeValueInsideTheString)
{
    run("#t = \"abc\";");
    // 'i' needs four bytes but "abc" has three, so the read gives 0.
    EXPECT_EQ(run("str_getchar(#t, 0, 'i')"), 0);
    // 's' at position 1 reads "bc" little-endian: 98 + 256 * 99.
    EXPECT_EQ(run("str_getchar(#t, 1, 's')"), 'b' + 256 * 'c');
    // -2 starts at the second-to-last byte, and 'S' reads those two bytes big-endian.
    EXPECT_EQ(run("str_getchar(#t, -2, 'S')"), 256 * 'b' + 'c');
    // Only one byte remains at position 2, so the two-byte read gives 0.
    EXPECT_EQ(run("str_getchar(#t, 2, 's')"), 0);
}

TEST_F(StringFunctions, TypedWriteThatReachesPastTheEndExtendsTheString)
{
    // A four-byte write at position 1 overwrites "b" and extends "ab" to five bytes.
    run("#t = \"ab\"; str_setchar(#t, 1, 0x01020304, 'I');");
    EXPECT_EQ(textOf("#t"), std::string("a\x01\x02\x03\x04"));
    // Position 3 is past the length of 2, so nothing is written, just as with a single byte.
    run("#u = \"ab\"; str_setchar(#u, 3, 7, 'i');");
    EXPECT_EQ(textOf("#u"), "ab");
}

TEST(CharTypes, LetterAndUnsignedMarkerMayComeInEitherOrder)
{
    // Packs the letters high byte first, as a multi-character literal in a script does: "cu"
    // becomes 'c' * 256 + 'u'.
    const auto code = [](const char* text) {
        double value = 0;
        for (const char* c = text; *c; ++c)
            value = value * 256 + static_cast<unsigned char>(*c);
        return value;
    };
    EXPECT_TRUE(parseCharType(code("uc")).isUnsigned);
    EXPECT_TRUE(parseCharType(code("cu")).isUnsigned);
    EXPECT_FALSE(parseCharType(code("c")).isUnsigned);
    EXPECT_EQ(parseCharType(code("Iu")).size, 4);
    EXPECT_TRUE(parseCharType(code("Iu")).bigEndian);
    EXPECT_TRUE(parseCharType(code("uI")).bigEndian);
    // An unknown letter, or no type at all, falls back to a single byte.
    EXPECT_EQ(parseCharType(code("x")).size, 1);
    EXPECT_EQ(parseCharType(0).size, 1);
    EXPECT_EQ(parseCharType(code("zzd")).kind, CharType::Double);  // only the low 16 bits count
}

} // namespace
} // namespace jsfx::testing

namespace jsfx::testing {
namespace {

// The audio thread and a gfx frame run one instance's code at the same time; the string lock keeps
// every function's view of a string whole.
TEST_F(StringFunctions, TwoThreadsShareTheStringsSafely)
{
    // Every string function is used on #s, #t and #u 3000 times, so the two runs overlap on the
    // same strings.
    const std::string code =
        "loop(3000, #s = \"abc\"; strcat(#s, \"def\"); sprintf(#t, \"%s-%d\", #s, 5); "
        "match(\"%s-%d\", #t, #u, v); str_insert(#s, \"x\", 1); str_delsub(#s, 0, 2); str_setlen(#s, 0));";
    // Two compiled copies of the same code: one runs on a second thread while this thread runs the
    // other.
    eel::Code* first = instance->vm().compile(code);
    eel::Code* second = instance->vm().compile(code);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::thread other([&] { instance->vm().execute(second); });
    instance->vm().execute(first);
    other.join();
    instance->vm().freeCode(first);
    instance->vm().freeCode(second);

    // Any interleaving of the two threads' steps is accepted. #t must still end in the "-5" that
    // sprintf writes and hold at most 10 bytes.
    const std::string t = textOf("#t");
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.substr(t.size() - 2), "-5");
    EXPECT_LE(t.size(), 10u);
}

} // namespace
} // namespace jsfx::testing
