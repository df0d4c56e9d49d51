// match and matchi: a table of patterns, texts and the captures they store.

#include "tests/strings/StringTestSupport.h"

#include "jsfx/Match.h"

#include <cstdio>
#include <vector>

namespace jsfx::testing {
namespace {

// One call to match or matchi. The pattern, the text and the optional targets are pasted into
// script source.
struct MatchCase {
    const char* pattern;
    const char* text;
    double result;
    const char* targets = "";              // the variables and strings after the text
    std::vector<std::string> captures = {};  // what each target holds afterwards, in order
    // True chooses matchi over match.
    bool ignoreCase = false;
};

// The pattern must consume the whole text, so "%2d" fails on "123". "%s" takes the longest run
// that still lets the rest match, and "%S" takes the shortest. So "%x%s" reads "ab" as 171, and
// "%X%s" reads "a" as 10. "%u" clamps 4294967296 to 4294967295 and rejects "-1". "%s" needs at
// least one byte, while "%0s" may be empty.
const std::vector<MatchCase> kCases = {
    {"*", "", 1},
    {"+", "", 0},
    {"+", "x", 1},
    {"?", "", 0},
    {"a?c", "abc", 1},
    {"abc", "abcd", 0},
    {"ABC", "abc", 0},
    {"ABC", "abc", 1, "", {}, true},
    {"a\\xe9", "a\\xc9", 0, "", {}, true},  // folding covers ASCII only
    {"*c", "abcabc", 1},
    {"*?c", "abcabc", 1},
    {"a*?", "a", 1},
    {"a+?", "a", 0},
    {"*?", "", 1},
    {"a*?b", "a", 0},
    {"%d", "-12", 1, "v1", {"-12"}},
    {"%2d", "123", 0},
    {"%2d%s", "123", 1, "v1, #c1", {"12", "3"}},
    {"%s%s", "abc", 1, "#c1, #c2", {"ab", "c"}},
    {"%s%0s", "abc", 1, "#c1, #c2", {"abc", ""}},
    {"%S%s", "abc", 1, "#c1, #c2", {"a", "bc"}},
    {"%-2s%s", "abcd", 1, "#c1, #c2", {"ab", "cd"}},
    {"%3-s%s", "abcd", 1, "#c1, #c2", {"abc", "d"}},
    {"%2-3S%s", "abcd", 1, "#c1, #c2", {"ab", "cd"}},
    {"%x%s", "abc", 1, "v1, #c1", {"171", "c"}},
    {"%X%s", "abc", 1, "v1, #c1", {"10", "bc"}},  // shortest first
    {"%u", "4294967296", 1, "v1", {"4294967295"}},
    {"%u", "-1", 0, "v1", {"0"}},
    {"%f", "-1.5", 1, "v1", {"-1.5"}},
    {"%f,%f", "2.,.5", 1, "v1, v2", {"2", "0.5"}},
    {"%i %d", "7 8", 1, "v1, v2", {"7", "8"}},
    {"%c%c", "ab", 1, "v1, v2", {"97", "98"}},
    {"%C", "a", 1, "v1", {"97"}},
    {"%cz", "ab", 0, "v1", {"97"}},  // a byte capture is stored at once
    {"%c", "", 0, "v1", {"0"}},
    {"%d%d", "12", 1, "v1", {"1"}},  // the second capture has no target
    {"%%%d", "%5", 1, "v1", {"5"}},
    {"%?%*%+", "?*+", 1},
    {"%%", "x", 0},
    {"%5", "abc", 0},
    {"%{abc", "abc", 0},
    {"%{abc}", "abc", 0},
    {"%q", "abc", 0},
    {"%{}d", "12", 1, "v1", {"0"}},  // an empty name stores nothing, and takes no argument
    {"x%sy", "xay", 1, "#c1", {"a"}},
    {"%s", "", 0, "#c1", {"-"}},
    {"%0s", "", 1, "#c1", {""}},
    {"*%d", "ab12", 1, "v1", {"2"}},  // the wildcard takes the longest run first
};

// Runs each row of kCases as its own test in a script-string fixture.
class Matching : public ScriptStrings, public ::testing::WithParamInterface<MatchCase> {};

// Prints a number with 17 significant digits, so 171 shows as "171" and 0.5 as "0.5", with no
// trailing zeros.
std::string shown(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

TEST_P(Matching, GivesTheResultAndCaptures)
{
    const MatchCase& c = GetParam();
    // Presets every target so a capture that was never written shows as 0 or "-". The "%s" row
    // against empty text relies on this.
    run("v1 = 0; v2 = 0; #c1 = \"-\"; #c2 = \"-\";");
    // The table's double backslashes reach the script as single ones, so "\xe9" is turned into a
    // byte by the script's own literal parser.
    std::string code = std::string("r = ") + (c.ignoreCase ? "matchi" : "match") + "(\"" + c.pattern + "\", \"" +
                       c.text + "\"" + (*c.targets ? std::string(", ") + c.targets : std::string()) + ");";
    run(code);
    EXPECT_EQ(var("r"), c.result) << code;

    std::vector<std::string> targets;
    // Splits the target list on ", ", the separator every row uses.
    for (std::string_view rest = c.targets; !rest.empty();) {
        const std::size_t comma = rest.find(", ");
        targets.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    // A row may list more targets than captures; only the first captures.size() are checked, in
    // order.
    ASSERT_LE(c.captures.size(), targets.size());
    for (std::size_t i = 0; i < c.captures.size(); ++i) {
        const std::string& target = targets[i];
        // Targets starting with '#' are strings and compared as text; the rest are variables shown
        // with shown().
        const std::string got = target[0] == '#' ? textOf(target) : shown(var(target));
        EXPECT_EQ(got, c.captures[i]) << code << " target " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Matching, ::testing::ValuesIn(kCases));

using MatchCaptures = ScriptStrings;

TEST_F(MatchCaptures, NamedTargetsCreateVariablesAndStrings)
{
    // Braced names are targets too: gain becomes a variable holding -6, and #unit a string holding
    // "left".
    EXPECT_EQ(run("match(\"%{gain}d dB, %{#unit}s\", \"-6 dB, left\")"), 1);
    ASSERT_NE(instance->vm().findVariable("gain"), nullptr);
    EXPECT_EQ(var("gain"), -6);
    EXPECT_EQ(textOf("#unit"), "left");
    // The new variable is now known to the format engine too.
    EXPECT_EQ(textOf("sprintf(#a, \"%{gain}d\")"), "-6");
}

TEST_F(MatchCaptures, NeverWriteIntoTheTextOrThePattern)
{
    run("#t = \"hello\"; #p = \"%s\";");
    // Even with the text or the pattern as the capture target, the match succeeds and that string
    // keeps its content.
    EXPECT_EQ(run("match(#p, #t, #t)"), 1);
    EXPECT_EQ(textOf("#t"), "hello");
    EXPECT_EQ(run("match(#p, #t, #p)"), 1);
    EXPECT_EQ(textOf("#p"), "%s");
    EXPECT_EQ(run("match(\"%{#t}c*\", #t)"), 1);
    EXPECT_EQ(textOf("#t"), "hello");
    EXPECT_EQ(run("match(#p, #t, #other)"), 1);
    EXPECT_EQ(textOf("#other"), "hello");
}

TEST_F(MatchCaptures, ALiteralTargetIsLeftAlone)
{
    // x holds the literal's string number, so a match whose target is x must not change the
    // literal's text.
    const double literal = run("\"keep\"");
    run("x = \"keep\"; match(\"%s\", \"new\", x);");
    EXPECT_EQ(text(literal), "keep");
}

TEST_F(MatchCaptures, TextsWithZeroBytesMatchByLength)
{
    run("#t = \"a\"; str_setchar(#t, 1, 0); str_setchar(#t, 2, 98);");
    // #t is three bytes long, so "a?b" matches across the zero byte, while "a" fails because bytes
    // remain.
    EXPECT_EQ(run("match(\"a?b\", #t)"), 1);
    EXPECT_EQ(run("match(\"a\", #t)"), 0);
    EXPECT_EQ(run("match(\"a%s\", #t, #c)"), 1);
    EXPECT_EQ(textOf("#c"), std::string("\0b", 2));
}

TEST_F(MatchCaptures, VeryDeepPatternsFailInsteadOfExhaustingTheStack)
{
    // 5,000 wildcards that can each take nothing: recursion beyond the depth limit gives 0.
    run("str_setlen(#p, 5000); i = 0; loop(5000, str_setchar(#p, i, '*'); i += 1); strcat(#p, \"x\");");
    // The two-wildcard case shows that only the depth, not the use of wildcards, causes the
    // failure.
    EXPECT_EQ(run("match(#p, \"x\")"), 0);
    EXPECT_EQ(run("match(\"**x\", \"x\")"), 1);
}

TEST(MatchEngine, NeedsPatternAndText)
{
    StringContext table;
    MatchSubject subject;
    // A null pattern gives false.
    EXPECT_FALSE(matchPattern(table, subject, 0, nullptr));
}

} // namespace
} // namespace jsfx::testing
