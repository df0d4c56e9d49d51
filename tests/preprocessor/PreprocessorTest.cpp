// Preprocessor blocks: expansion, line counting, _suppress, printf and include, errors, and what the
// loader and the merge make of expanded files.

#include "jsfx/MergedScript.h"
#include "jsfx/Preprocessor.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace jsfx {
namespace {

// Runs the preprocessor and expects it to succeed, reporting the parser's message if it fails. On
// failure it returns "<error>", so the caller's comparison also fails visibly.
std::string expanded(std::string_view text)
{
    ParseResult<std::string> result = preprocess(text);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    return result.ok() ? result.value() : std::string("<error>");
}

// The opposite of expanded(): it expects an error and shows the unexpected output otherwise. On
// success it returns a default ParseError, so later checks of line and message fail.
ParseError failure(std::string_view text)
{
    ParseResult<std::string> result = preprocess(text);
    EXPECT_FALSE(result.ok()) << "expanded to: " << (result.ok() ? result.value() : "");
    return result.ok() ? ParseError{} : result.error();
}

// One table row: what becomes the test's name through testNameFrom, text is the input, and
// expected is the exact expanded output.
struct ExpansionCase {
    const char* what;
    const char* text;
    const char* expected;
};

// Some rows encode results: "printf answers" expects 1 from a usable format and 0 from an unknown
// conversion or a number as format, giving "100". "include answers" expects -4 for a name and -2
// for an empty or numeric argument. In "formats", %05.1f of 2.25 gives "002.2", %x of 255 gives
// "ff", and %C of 0x4243 gives two characters.
const ExpansionCase kExpansions[] = {
    {"no block", "desc:x\n<not a block ?>\n", "desc:x\n<not a block ?>\n"},
    {"one byte", "<", "<"},
    {"empty", "", ""},
    {"empty block", "a<?" "?>b", "ab"},
    {"blank block", "a<?  \t?>b", "ab"},
    {"printf", "a<? printf(\"x=%d\", 5); ?>b", "ax=5b"},
    {"formats", "<? printf(\"%05.1f|%-3d|%x|%s|%c%C\", 2.25, 7, 255, \"str\", 65, 0x4243); ?>",
     "002.2|7  |ff|str|ABC"},
    {"a loop writes lines", "<? i = 1; loop(3, printf(\"slider%d:0<0,1>s%d\\n\", i, i); i += 1); ?>",
     "slider1:0<0,1>s1\nslider2:0<0,1>s2\nslider3:0<0,1>s3\n"},
    {"block line breaks are removed", "a\n<? x = 1;\ny = 2;\n?>\nb", "a\n\nb"},
    {"variables live on", "<? v = 42; ?>-<? printf(\"%d\", v); ?>", "-42"},
    {"functions live on", "<? function twice(x) (x * 2); ?><? printf(\"%d\", twice(21)); ?>", "42"},
    {"a name in braces prints 0 and takes no argument", "<? printf(\"%{v}d %d\", 7); ?>", "0 7"},
    {"a number as format prints nothing", "<? printf(5); ?>", ""},
    {"a length modifier prints nothing", "<? printf(\"a%ld\", 1); ?>", ""},
    {"a string that is not ours", "<? printf(\"[%s]\", 12); ?>", "[]"},
    {"printf answers", "<? a = printf(\"\"); b = printf(\"%q\"); c = printf(1); printf(\"%d%d%d\", a, b, c); ?>",
     "100"},
    {"include answers", "<? printf(\"%d %d %d\", include(\"x.jsfx-inc\"), include(\"\"), include(3)); ?>",
     "-4 -2 -2"},
    {"suppress drops the text up to the next block", "a<? _suppress = 1; ?>hidden<? _suppress = 0; ?>b", "ab"},
    {"suppress is read once after each block",
     "a<? _suppress = 1; printf(\"p\"); ?>h<? _suppress = 0; printf(\"q\"); ?>b", "apqb"},
    {"suppress to the end", "a<? _suppress = 1; ?>gone", "a"},
    {"the string table dedupes", "<? printf(\"%s%s\", \"ab\", \"ab\"); ?>", "abab"},
    {"%s of a bare format is formatted, zeros end it", "<? printf(\"%s|\", \"a\\0b\"); ?>", "a|"},
    // A config line gives its variable the default value before any block runs; the line itself stays.
    {"config default", "config:mode \"Text mode\" 3 0=\"MDA\" 3=\"VGA\"\n<? printf(\"%d\", mode); ?>",
     "config:mode \"Text mode\" 3 0=\"MDA\" 3=\"VGA\"\n3"},
    {"config after the block, blank after the colon, unquoted description",
     "<? printf(\"%g %g\", nch, gain); ?>\nconfig: nch Channels 8 1 2 4 8\nconfig:gain \"Gain\" -1.5\n",
     "8 -1.5\nconfig: nch Channels 8 1 2 4 8\nconfig:gain \"Gain\" -1.5\n"},
    {"config without a default or not at a line start", "x config:a \"A\" 4\nconfig:b \"B\"\n<? printf(\"%d%d\", a, b); ?>",
     "x config:a \"A\" 4\nconfig:b \"B\"\n00"},
    {"a block may change a config variable", "config:v \"V\" 2\n<? v += 1; printf(\"%d\", v); ?>", "config:v \"V\" 2\n3"},
};

class Expansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(Expansion, GivesTheText)
{
    EXPECT_EQ(expanded(GetParam().text), GetParam().expected) << GetParam().text;
}

// Test names come from each row's text, so every what must be unique after testNameFrom converts
// it.
INSTANTIATE_TEST_SUITE_P(Cases, Expansion, ::testing::ValuesIn(kExpansions),
                         [](const ::testing::TestParamInfo<ExpansionCase>& info) {
                             return velk::testing::testNameFrom(info.param.what);
                         });

TEST(Preprocessor, ZeroBytesInTheFileAreKept)
{
    // The length 24 is given explicitly because the literal holds zero bytes, and building the
    // string from a plain char pointer would stop at the first one.
    const std::string text("a\0b<? printf(\"x\"); ?>c\0d", 24);
    EXPECT_EQ(expanded(text), std::string("a\0bxc\0d", 7));
}

TEST(Preprocessor, UnterminatedBlockNamesTheLineOfItsStart)
{
    const ParseError error = failure("1\n2\n3\n4\n5\n6\n  <? printf(\"x\");\n8\n");
    EXPECT_EQ(error.line, 7);
    EXPECT_EQ(error.message, "preprocesador: 7: unterminated preprocessor <? block");
}

TEST(Preprocessor, CompileErrorsNameTheLineOfTheFile)
{
    // The second block starts on line 6 (after an earlier block spanning lines 3 to 5); its error
    // stands on its own second line, the file's line 7.
    const ParseError error = failure("a\nb\n<? x = 1;\n\n?>\nc<? y = 1;\n  z = (; ?>\n");
    EXPECT_EQ(error.line, 7);
    // rfind with position 0 only matches at the start, so this checks the message's prefix.
    EXPECT_EQ(error.message.rfind("preprocesador: 7: preprocessor: ", 0), 0u) << error.message;
}

TEST(Preprocessor, LongErrorTextsAreCut)
{
    // The run of 2000 letters followed by "(" gives a compile error whose text would be long. The
    // message may be at most 512 bytes past the prefix.
    const std::string text = "<? " + std::string(2000, 'a') + "( ?>";
    const ParseError error = failure(text);
    EXPECT_LE(error.message.size(), std::string("preprocesador: ").size() + 512);
}

TEST(Preprocessor, UnknownFunctionsAreErrorsAndEffectFunctionsAreUnknown)
{
    // Neither strlen nor sprintf is available inside a block, so each call fails the whole
    // preprocess.
    EXPECT_FALSE(preprocess("<? strlen(\"x\"); ?>").ok());
    EXPECT_FALSE(preprocess("<? sprintf(#a, \"x\"); ?>").ok());
}

TEST(Preprocessor, EveryRunStartsAfresh)
{
    // The trailing x is suppressed, so the output is empty. The next two runs show that v reads as
    // 0 and f is unknown, so nothing carries over from one call to the next.
    EXPECT_EQ(expanded("<? function f() (1); v = 3; _suppress = 1; ?>x"), "");
    EXPECT_EQ(expanded("<? printf(\"%d\", v); ?>x"), "0x");
    EXPECT_FALSE(preprocess("<? f(); ?>").ok());
}

TEST(Preprocessor, OutputStopsGrowingAtItsLimit)
{
    // 70 MB of printf output: 5,000 calls of 16,000 bytes each, cut once the limit is reached.
    const ParseResult<std::string> result =
        preprocess("<? loop(5000, printf(\"%16000s\", \"\")); ?>tail");
    ASSERT_TRUE(result.ok());
    // The output must reach the limit and stay less than one 16,000-byte call past it. The text
    // after the block must still be appended once printing is cut off.
    EXPECT_GE(result.value().size(), kPreprocessorOutputLimit);
    EXPECT_LT(result.value().size(), kPreprocessorOutputLimit + 16384);
    EXPECT_EQ(result.value().substr(result.value().size() - 4), "tail");
}

TEST(Preprocessor, RunsFromManyThreadsAtOnce)
{
    // Eight threads each preprocess their own number 20 times. A wrong digit in a slot would show
    // that runs share state.
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([i, &results] {
            for (int n = 0; n < 20; ++n) {
                ParseResult<std::string> r =
                    preprocess("<? printf(\"%d\", " + std::to_string(i) + "); ?>");
                results[i] = r.ok() ? r.value() : "error";
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], std::to_string(i));
}

// ---- through the loader's and the merge's parse ------------------------------------------------------

TEST(PreprocessedScripts, BlocksBecomeSlidersAndCode)
{
    // The loop writes slider1 with default 2 and slider2 with default 4. The second block puts 42
    // into the @init code.
    const std::string text =
        "desc:generated\n"
        "<? i = 1; loop(2, printf(\"slider%d:%d<0,10,1>Gain %d\\n\", i, i * 2, i); i += 1); ?>\n"
        "@init\n"
        "x = <? printf(\"%d\", 6 * 7); ?>;\n";
    ParseResult<MergedScript> merged = buildScript(SourceBundle{"/fx/gen.jsfx", text, {}});
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    // sliders is indexed from zero, so sliders[1] holds slider2.
    EXPECT_TRUE(merged.value().sliders[0].defined);
    EXPECT_EQ(merged.value().sliders[1].defaultValue, 4);
    EXPECT_EQ(merged.value().sections[kInitSection].code, "x = 42;\n");
}

TEST(PreprocessedScripts, LineNumbersCountTheExpandedText)
{
    // The block spans three lines and prints nothing: @init moves up by two lines.
    const std::string text = "desc:x\n<? a = 1;\nb = 2;\n?>\n@init\nx = 1;\n";
    ParseResult<MergedScript> merged = buildScript(SourceBundle{"/fx/lines.jsfx", text, {}});
    ASSERT_TRUE(merged.ok());
    // sourceMap is keyed by section name without the "@".
    const std::vector<SourceSpan>& spans = merged.value().sourceMap.at("init");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].unitFirstLine, 4);  // 6 without the block

    // A one-line block that prints one line feed moves it down by one.
    const std::string printing = "desc:x\n<? printf(\"\\n\"); ?>\n@init\nx = 1;\n";
    ParseResult<MergedScript> shifted = buildScript(SourceBundle{"/fx/lines.jsfx", printing, {}});
    ASSERT_TRUE(shifted.ok());
    EXPECT_EQ(shifted.value().sourceMap.at("init")[0].unitFirstLine, 5);  // 4 without the block
}

TEST(PreprocessedScripts, ErrorsOfImportsAndMainTextComeBackUnchanged)
{
    const SourceBundle bundle{"/fx/main.jsfx", "desc:x\nimport lib.jsfx-inc\n@init\n",
                              {{"lib.jsfx-inc", "@init\n\n<? printf(\"x\");\n"}}};
    ParseResult<MergedScript> merged = buildScript(bundle);
    ASSERT_FALSE(merged.ok());
    EXPECT_EQ(merged.error().line, 3);
    EXPECT_EQ(merged.error().message, "preprocesador: 3: unterminated preprocessor <? block");
}

} // namespace
} // namespace jsfx
