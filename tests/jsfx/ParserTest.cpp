/*
 * Tests the JSFX parser from its text helpers up: blank trimming, splitting, and number reading
 * like atoi and strtod, then header keywords, slider lines by number, block comments and the split
 * of code into sections. Most tests go through parsed(). It turns a failed parse into a test
 * failure and hands back an empty Script, so later expectations still run. Error tests call
 * parseScript directly to read the ParseError line and message. Section checks cover both the code
 * text and firstLine, the line where a section's code starts, which is 0 when the section never
 * appears.
 */
#include "jsfx/Parser.h"

#include "tests/support/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <limits>

namespace jsfx {
namespace {

// The error message is read only when ok() is false. On failure the default Script makes the
// caller's own expectations fail instead of stopping the test.
Script parsed(std::string_view text) {
    ParseResult<Script> result = parseScript(text);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? std::move(result).value() : Script{};
}

const Section& init(const Script& script) { return script.sections[kInitSection]; }

// ---- text helpers ----

TEST(TextHelpers, TrimBlanksDropsOnlyBlanksAndTabs) {
    // Only spaces and tabs are removed; carriage returns on either side stay.
    EXPECT_EQ(trimBlanks(" \t a b \t"), "a b");
    EXPECT_EQ(trimBlanks("\ra\r"), "\ra\r");
    EXPECT_EQ(trimBlanks("   "), "");
}

TEST(TextHelpers, SplitTrimmedKeepsEmptyPieces) {
    // Empty pieces are kept, so in each case the piece count is the separator count plus one: a
    // trailing comma adds a piece, and a doubled space leaves one between.
    EXPECT_EQ(splitTrimmed("", ','), std::vector<std::string>{""});
    EXPECT_EQ(splitTrimmed(" a , b ,", ','), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(splitTrimmed("gfx  400", ' '), (std::vector<std::string>{"gfx", "", "400"}));
}

TEST(TextHelpers, LeadingIntReadsLikeAtoiAndSaturates) {
    // As with atoi, leading whitespace and one sign are read, and text without digits gives 0.
    // Unlike atoi, values beyond int clamp to INT_MAX or INT_MIN.
    const std::pair<const char*, int> cases[] = {
        {"42", 42},         {"  -7x", -7},         {"+3", 3},
        {"", 0},            {"abc", 0},            {"\t\n12", 12},
        {"99999999999999999999", INT_MAX},         {"-99999999999999999999", INT_MIN},
        {"2147483647", INT_MAX},                   {"-2147483648", INT_MIN},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseLeadingInt(text), expected) << text;
}

TEST(TextHelpers, LeadingDoubleReadsLikeStrtodWithADecimalPoint) {
    // The dot is the decimal point, so '1,5' stops at the comma and gives 1. Hex forms are read
    // too: '-0x1.8p1' is -(1.5 × 2^1) = -3.
    const std::pair<const char*, double> cases[] = {
        {"0.5", 0.5},  {" -2.25dB", -2.25}, {"+1e3", 1000.0}, {".5", 0.5},     {"5.", 5.0},
        {"", 0.0},     {"x", 0.0},          {"0x10", 16.0},   {"0x", 0.0},     {"1,5", 1.0},
        {"1e-400", 0.0}, {"-0", -0.0},     {"+-1", 0.0},     {"--1", 0.0},    {"0x-1", 0.0},
        {"0x1p-1080", 0.0}, {"-0x1.8p1", -3.0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseLeadingDouble(text), expected) << text;
    // Overflow saturates to signed infinity. 0.000001e-320 is 1e-326, below the smallest
    // subnormal, so it reads as 0.
    EXPECT_EQ(parseLeadingDouble("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseLeadingDouble("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseLeadingDouble("123456789012345678901234567890e300"),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseLeadingDouble("0.000001e-320"), 0.0);
    EXPECT_TRUE(std::isinf(parseLeadingDouble("inf")));
    EXPECT_TRUE(std::isnan(parseLeadingDouble("nan")));
}

// strtod reads the sign only as part of a number: without one it gives plain 0, and after "0x"
// only the 0 counts unless hex digits follow.
TEST(TextHelpers, LeadingDoubleWithoutANumberGivesPositiveZero) {
    const std::pair<const char*, double> cases[] = {
        {"-", 0.0},      {"-x", 0.0},     {"--1", 0.0},     {" -.", 0.0},     {"+-1", 0.0},
        {"-0x", -0.0},   {"-0x-1", -0.0}, {"-0xg", -0.0},   {"0xinf", 0.0},   {"-0xinf", -0.0},
        {"0XNaN", 0.0},  {"0x.p1", 0.0},  {"-0x.8", -0.5},  {"-0", -0.0},
    };
    for (const auto& [text, expected] : cases) {
        const double value = parseLeadingDouble(text);
        EXPECT_EQ(value, expected) << text;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared on its own. '-0x'
        // keeps the minus because its 0 is consumed, and '-0x.8' reads as -0.5.
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
}

TEST(TextHelpers, LeadingDoubleIgnoresTheProcessLocale) {
    // Under a comma locale, a locale-aware strtod would stop at the dot, so getting 0.75 shows the
    // reading ignores the process locale. An empty name means no such locale could be set, and the
    // test is skipped.
    const velk::testing::CommaDecimalLocale comma;
    if (comma.name().empty())
        GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/install-deps.sh makes es_ES.UTF-8)";
    EXPECT_EQ(parseLeadingDouble("0.75"), 0.75) << comma.name();
}

// ---- header lines ----

TEST(ParserHeader, ReadsEveryKeyword) {
    // A later desc: replaces an earlier one, and values lose surrounding blanks. Empty in_pin and
    // import values still count, and out_pin:none sets the flag with no pins. filename keeps the
    // text after the first comma and drops a line without one. options picks maxmem and gmem out
    // of blank-separated words, with trailing commas removed from the gmem name.
    const Script script = parsed(
        "desc:  First \n"
        "desc:\tChorus\t\n"
        "in_pin:Left\n"
        "in_pin:\n"
        "out_pin:none\n"
        "import  lib/a.jsfx-inc \n"
        "import \n"
        "filename:0, data/a.wav \n"
        "filename:no comma\n"
        "filename:1,b.txt,c\n"
        "options:maxmem=32000000 gmem=Shared,, other\n");
    EXPECT_EQ(script.desc, "Chorus");
    EXPECT_EQ(script.inPins, (std::vector<std::string>{"Left", ""}));
    EXPECT_FALSE(script.inPinsNone);
    EXPECT_TRUE(script.outPins.empty());
    EXPECT_TRUE(script.outPinsNone);
    EXPECT_EQ(script.imports, (std::vector<std::string>{"lib/a.jsfx-inc", ""}));
    EXPECT_EQ(script.filenames, (std::vector<std::string>{"data/a.wav", "b.txt,c"}));
    EXPECT_EQ(script.maxmem, 32000000);
    EXPECT_EQ(script.gmemName, "Shared");
}

TEST(ParserHeader, KeywordsMustStartTheLineAndMatchCase) {
    // Keywords count only at column one and in lowercase, so 'in_pin:None' is an ordinary pin.
    // import needs a following space: neither importx nor a tab works. Slider lines need digits
    // and then a colon.
    const Script script = parsed(
        " desc:indented\n"
        "Desc:capital\n"
        "in_pin:None\n"
        "importx\n"
        "import\tlib\n"
        "slider:1\n"
        "sliderA:1\n"
        "slider1 no colon\n");
    EXPECT_EQ(script.desc, "");
    EXPECT_EQ(script.inPins, std::vector<std::string>{"None"});
    EXPECT_FALSE(script.inPinsNone);
    EXPECT_TRUE(script.imports.empty());
    for (const Slider& slider : script.sliders)
        EXPECT_FALSE(slider.defined);
}

TEST(ParserHeader, GmemWithOnlyCommasGivesEmptyName) {
    // A later gmem made only of commas clears the name. An empty maxmem= leaves gmem alone but
    // replaces the default memory size with 0.
    EXPECT_EQ(parsed("options:gmem=Bus gmem=,,\n").gmemName, "");
    EXPECT_EQ(parsed("options:gmem=Bus maxmem=\n").gmemName, "Bus");
    EXPECT_EQ(parsed("options:gmem=Bus maxmem=\n").maxmem, 0);
}

TEST(ParserHeader, SliderNumberOutOfRangeFailsAtItsLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    // The third case shows the number clamped to INT_MAX before the 1..256 check.
    const Case cases[] = {
        {"desc:x\nslider0:0<0,1>A\n", 2, "slider fuera de 1..256: 0"},
        {"slider1:0\n\n\nslider257:0\n", 4, "slider fuera de 1..256: 257"},
        {"slider99999999999:0\n", 1, "slider fuera de 1..256: 2147483647"},
    };
    for (const Case& c : cases) {
        const ParseResult<Script> result = parseScript(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().line, c.line);
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(ParserHeader, SliderNumbersAtBothEndsAreAccepted) {
    const Script script = parsed("slider1:1<0,2>First\nslider256:2<0,4>Last\nslider007:7\n");
    EXPECT_EQ(script.sliders[0].label, "First");
    EXPECT_EQ(script.sliders[255].label, "Last");
    EXPECT_TRUE(script.sliders[255].defined);
    EXPECT_EQ(script.sliders[6].defaultValue, 7.0);
}

TEST(ParserHeader, BlockCommentsHideHeaderLinesOnlyWhenTheyOpenALine) {
    const Script script = parsed(
        "/* a comment\n"
        "desc:hidden\n"
        "slider1:0<0,1>Hidden\n"
        "*/ desc:also hidden\n"
        "desc:shown /* not a comment\n"
        "slider2:0<0,1>Shown\n");
    EXPECT_EQ(script.desc, "shown /* not a comment");
    EXPECT_FALSE(script.sliders[0].defined);
    EXPECT_TRUE(script.sliders[1].defined);
}

TEST(ParserHeader, BlockCommentOpenedAfterBlanksCountsToo) {
    const Script script = parsed("  /* start\ndesc:hidden\n */\ndesc:seen\n");
    EXPECT_EQ(script.desc, "seen");
}

TEST(ParserHeader, HeaderEndsAtTheFirstSectionLineEvenAnUnknownOne) {
    // Any @ line ends the header, known section or not. The unknown section's lines are dropped,
    // yet @init's firstLine of 6 shows that line counting goes on through them.
    const Script script = parsed("desc:a\n@unknown\ndesc:b\nx=1;\n@init\ny=2;\n");
    EXPECT_EQ(script.desc, "a");
    EXPECT_EQ(init(script).code, "y=2;\n");
    EXPECT_EQ(init(script).firstLine, 6);
}

// ---- sections ----

TEST(ParserSections, CodeKeepsLinesByteForByteWithTheirLineNumbers) {
    // Only the line end is removed, and only one CR before LF goes, so 'b=2;\r\r\n' keeps a CR.
    // Comments, quotes and indentation stay.
    const Script script = parsed(
        "desc:x\n"
        "@init\n"
        "  a = 1; // note\n"
        "\"quoted\";\r\n"
        "b=2;\r\r\n"
        "@sample\n"
        "spl0 *= a;\n");
    EXPECT_EQ(init(script).firstLine, 3);
    EXPECT_EQ(init(script).code, "  a = 1; // note\n\"quoted\";\nb=2;\r\n");
    EXPECT_EQ(script.sections[kSampleSection].firstLine, 7);
    EXPECT_EQ(script.sections[kSampleSection].code, "spl0 *= a;\n");
    EXPECT_EQ(script.sections[kBlockSection].firstLine, 0);
}

TEST(ParserSections, RepeatedSectionStaysLineAligned) {
    const Script script = parsed(
        "@init\n"     // 1
        "a=1;\n"      // 2
        "@block\n"    // 3
        "b=1;\n"      // 4
        "c=1;\n"      // 5
        "@init\n"     // 6
        "d=1;\n");    // 7
    EXPECT_EQ(init(script).firstLine, 2);
    EXPECT_EQ(init(script).code, "a=1;\n\n\n\n\nd=1;\n");
    EXPECT_EQ(script.sections[kBlockSection].code, "b=1;\nc=1;\n");
}

TEST(ParserSections, SectionWithoutCodeStillOccurs) {
    // @serialize on the last line, with no line feed after it, still gets firstLine 3, past the
    // end of the text.
    const Script script = parsed("@init\n@serialize");
    EXPECT_EQ(init(script).firstLine, 2);
    EXPECT_EQ(init(script).code, "");
    EXPECT_EQ(script.sections[kSerializeSection].firstLine, 3);
}

TEST(ParserSections, SectionLineRules) {
    // Only an @ at column one outside a block comment starts a section. Lines under the wrong-case
    // @Init are dropped but come back as blank lines once @init resumes, and words after @init are
    // allowed.
    const Script script = parsed(
        "@init\n"
        " @block\n"           // a blank first: code
        "/* comment\n"
        "@sample\n"           // inside a comment that began earlier: code
        "*/\n"
        "@Init\n"             // wrong case: unknown section, drops lines
        "dropped;\n"
        "@init extra words\n"
        "kept;\n");
    EXPECT_EQ(init(script).code, " @block\n/* comment\n@sample\n*/\n\n\n\nkept;\n");
    EXPECT_EQ(script.sections[kBlockSection].firstLine, 0);
    EXPECT_EQ(script.sections[kSampleSection].firstLine, 0);
}

TEST(ParserSections, QuotesAndLineCommentsHideCommentOpeners) {
    const Script script = parsed(
        "@init\n"
        "s = \"/*\";\n"
        "// /*\n"
        "@block\n");
    EXPECT_EQ(script.sections[kBlockSection].firstLine, 5);
}

TEST(ParserSections, GfxSizeComesFromTheGfxLine) {
    struct Case {
        const char* text;
        int width;
        int height;
    };
    // A double space after @gfx gives an empty width of 0 and a height of 400. A later bare @gfx
    // keeps an earlier size while a sized one replaces it, and a tab after @gfx gives no size.
    const Case cases[] = {
        {"@gfx 400 300\n", 400, 300},
        {"@gfx\n", 0, 0},
        {"@gfx  400\n", 0, 400},
        {"@gfx 640\n", 640, 0},
        {"@gfx 400 300 9\n", 400, 300},
        {"@gfx 400 300\n@gfx\n", 400, 300},
        {"@gfx 400 300\n@gfx 10 20\n", 10, 20},
        {"@init 400 300\n", 0, 0},
        {"@gfx\t400\n", 0, 0},
    };
    for (const Case& c : cases) {
        const Script script = parsed(c.text);
        EXPECT_EQ(script.gfxWidth, c.width) << c.text;
        EXPECT_EQ(script.gfxHeight, c.height) << c.text;
    }
}

TEST(ParserSections, LineEndsAndByteOrderMark) {
    const std::string lf = "desc:x\n@init\na=1;\nb=2;\n";
    const std::string crlf = "desc:x\r\n@init\r\na=1;\r\nb=2;\r\n";
    EXPECT_EQ(parsed(lf), parsed(crlf));
    EXPECT_EQ(parsed(lf), parsed("\xEF\xBB\xBF" + lf));

    // A lone CR ends no line, so everything is one desc line and @init never begins; only the
    // final CR is dropped.
    const Script crOnly = parsed("desc:x\r@init\ra=1;\r");
    EXPECT_EQ(crOnly.desc, "x\r@init\ra=1;");
    EXPECT_EQ(init(crOnly).firstLine, 0);
}

TEST(ParserSections, NoTrailingLineFeedAndEmptyText) {
    EXPECT_EQ(init(parsed("@init\nx=1;")).code, "x=1;\n");
    const Script empty = parsed("");
    // Even empty text numbers all 256 sliders, and the byte order mark alone parses to the same
    // Script.
    EXPECT_EQ(empty.sliders[255].index, 256);
    EXPECT_EQ(empty, parsed("\xEF\xBB\xBF"));
}

TEST(ParserSections, BinaryBytesNulAndHugeLinesPassThrough) {
    // The explicit length 15 keeps the NUL inside desc. NUL, high bytes and a 4 MiB line all pass
    // through unchanged.
    std::string text("desc:a\0b\n@init\n", 15);
    const std::string huge(4 * 1024 * 1024, 'x');
    text += huge + "\n";
    text += std::string("\0\xFF\xFE\x01;\n", 6);
    const Script script = parsed(text);
    EXPECT_EQ(script.desc, std::string("a\0b", 3));
    EXPECT_EQ(init(script).code, huge + "\n" + std::string("\0\xFF\xFE\x01;\n", 6));
}

} // namespace
} // namespace jsfx
