// The shared conformance table run through the plug-in's engine: every row becomes an effect whose
// code runs in @init (or in @sample where the row is about the sample variables), compiled and run by
// jsfx::Instance with the plug-in's script functions, and its variable is read afterwards.

#include "tests/instance/InstanceTestSupport.h"
#include "tests/support/ConformanceTable.h"

#include <cmath>
#include <map>

namespace jsfx::testing {
namespace {

using Case = velktest::ConformanceCase;

// Rows whose expectation belongs to the command-line runner's host, with the plug-in's answer.
struct PluginAnswer {
    double value;
    const char* reason;
};
const std::map<std::string, PluginAnswer> kPluginAnswers = {
    {"S25", {255, "str_getchar reads an unsigned byte unless a type such as 'c' asks for a signed one: the "
                  "effects the plug-in runs were written against that"}},
};

std::string effectFor(const Case& c)
{
    const bool inSample = c.note.find("@sample") != std::string::npos;
    return "desc:conformance " + c.id + "\n" + (inSample ? "@sample\n" : "@init\n") + c.code + "\n";
}

class ConformanceEffect : public ::testing::TestWithParam<Case> {};

TEST_P(ConformanceEffect, GivesTheExpectedValue)
{
    const Case& c = GetParam();
    if (c.id == "missing")
        GTEST_SKIP() << "no conformance table at " << velktest::conformanceTablePath();
    CreateResult created = tryCreate(effectFor(c));
    ASSERT_TRUE(created.ok()) << c.id << ": " << created.error().line << ": " << created.error().message << "\n"
                              << c.code;
    InstancePtr effect = std::move(created).value();
    effect->prepare(48000, 1, 2);
    AudioBlock block(2, 1);
    run(*effect, block);

    const double* value = effect->vm().findVariable(c.read);
    ASSERT_NE(value, nullptr) << c.id << ": variable " << c.read << " does not exist";
    double expected = c.expected;
    if (const auto answer = kPluginAnswers.find(c.id); answer != kPluginAnswers.end())
        expected = answer->second.value;
    if (c.tolerance == 0)
        EXPECT_EQ(*value, expected) << c.id << ": " << c.code << "  (" << c.note << ")";
    else
        EXPECT_NEAR(*value, expected, c.tolerance) << c.id << ": " << c.code << "  (" << c.note << ")";
}

INSTANTIATE_TEST_SUITE_P(Table, ConformanceEffect, ::testing::ValuesIn(velktest::loadConformanceTable()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.id; });

// The two forms published effects use that once kept them from loading: an assignment right after an
// operand inside a wider expression, and the empty character constant.
TEST(PublishedScriptForms, LoadAndRun)
{
    InstancePtr effect = makeInstance(
        "desc:published forms\n"
        "slider1:note=55<0,127,1>Note\n"
        "@init\n"
        "function flags() ( '' );\n"
        "function mix(a, b, c) ( a + b + c );\n"
        "total = 1; f0 = 3;\n"
        "@slider\n"
        "hits = 0;\n"
        "n = note;\n"
        "n == 49 || n = 55 || n == 57 ? (hits += 1);\n"
        "m = mix(1, 2.0 + 12 / total += f0, 6) + flags();\n"
        "@sample\n"
        "spl0 = hits;\n"
        "spl1 = m;\n");
    ASSERT_NE(effect, nullptr);
    effect->prepare(48000, 4, 2);
    AudioBlock block(2, 4);
    run(*effect, block);
    EXPECT_EQ(block.samples[0][3], 1.0f);
    EXPECT_EQ(block.samples[1][3], 12.0f);  // total += 3 gives 4, 12 / 4 = 3
    EXPECT_EQ(variable(*effect, "total"), 4.0);
}

}  // namespace
}  // namespace jsfx::testing
