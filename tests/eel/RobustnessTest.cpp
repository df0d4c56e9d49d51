// No input text may crash or hang the host: deep nesting, huge code, endless loops, random bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "eel/Compiler.h"
#include "tests/eel/EelTestSupport.h"

namespace {

using eeltest::repeat;
using eeltest::Script;

TEST(Robustness, ScriptsMayNestSeveralDozenLevels) {
    // Hand-written and generated scripts nest blocks, conditions and sums well past thirty levels.
    Script s;
    EXPECT_EQ(s.y("y = " + repeat("(1 + ", 60) + "1" + repeat(")", 60) + ";"), 61);
    EXPECT_EQ(s.y("x = 2; y = " + repeat("x > 1 ? (", 60) + "7" + repeat(")", 60) + ";"), 7);
    EXPECT_EQ(s.y("y = " + repeat("-(", 60) + "3" + repeat(")", 60) + ";"), 3);
}

TEST(Robustness, LongFlatExpressionsCompileOrFailCleanly) {
    Script s;
    const std::string sum = "y = 1" + repeat(" + 1", 1000) + ";";
    EXPECT_EQ(s.y(sum), 1001);
    // Generated code sums many thousand terms; a sum costs no stack however long (LimitsTest.cpp).
    const std::string huge = "y = 1" + repeat(" + 1", 200000) + ";";
    EXPECT_EQ(s.y(huge), 200001);
}

// Functions that each call the one below twice: inlined at every call the code doubles per level and
// meets the size limit; compiled once each and called, it stays small and runs.
TEST(Robustness, ExponentialInliningHitsTheCodeSizeLimit) {
    std::string code = "function f0(x) ( x + 1; );\n";
    for (int i = 1; i < 40; ++i)
        code += "function f" + std::to_string(i) + "(x) ( f" + std::to_string(i - 1) + "(x) + f" +
                std::to_string(i - 1) + "(x); );\n";
    code += "y = f39(1);";
    {
        eel::detail::setCallPolicy(eel::detail::CallPolicy::InlineAll);
        Script s;
        EXPECT_EQ(s.error(code), "41: code too large");
        eel::detail::setCallPolicy(eel::detail::CallPolicy::Measured);
    }
    Script s;
    EXPECT_EQ(s.error(code), "(compiled)");
    eel::Code* compiled = s.vm.compile(code);
    ASSERT_NE(compiled, nullptr);
    EXPECT_LT(compiled->program.code.size(), 1000u);
    const std::string call20 = code.substr(0, code.rfind('\n') + 1) + "y = f20(1);";
    EXPECT_EQ(s.y(call20), std::ldexp(2.0, 20));
}

// Calls nest as deep as inlining did, and no deeper: a chain of 64 functions compiles, 65 do not
// (inlined, the error names the innermost call; called, the call that makes the chain too long).
TEST(Robustness, FunctionChainsStopAtTheNestingLimit) {
    for (const auto policy : {eel::detail::CallPolicy::InlineAll, eel::detail::CallPolicy::CallAll,
                              eel::detail::CallPolicy::Measured}) {
        eel::detail::setCallPolicy(policy);
        for (const int length : {64, 65}) {
            std::string code = "function f0(x) ( x + 1; );\n";
            for (int i = 1; i < length; ++i)
                code += "function f" + std::to_string(i) + "(x) ( f" + std::to_string(i - 1) + "(x) * 2; );\n";
            code += "y = f" + std::to_string(length - 1) + "(0);";
            Script s;
            if (length == 64) EXPECT_EQ(s.y(code), std::ldexp(1.0, 63)) << static_cast<int>(policy);
            else EXPECT_NE(s.error(code).find(": functions nested too deeply"), std::string::npos) << static_cast<int>(policy);
        }
    }
    eel::detail::setCallPolicy(eel::detail::CallPolicy::Measured);
}

TEST(Robustness, NestedLoopsAreCappedPerLoop) {
    Script s;
    EXPECT_EQ(s.y("i = 0; loop(4, loop(1e9, i += 1)); y = i;"), 4.0 * 1048576);
    EXPECT_EQ(s.y("i = 0; loop(3, while(i += 1)); y = i;"), 3.0 * 1048576);
}

TEST(Robustness, RandomTextNeverCrashes) {
    std::mt19937 rng(1234);
    const std::string alphabet = "abxy019.$~'\"#()[];,?:!+-*/%^<>|&=~ \n\t\\function loop while local instance this";
    const char* pieces[] = {"function f(a b) (", "loop(", "while(", ")", "(", "[", "]", "a.b.", "this..", "x = ",
                            "gmem[", "stack_pop(", "memset(", ";", "?", ":", "'ab'", "\"s\"", "#s", "0[", "f(", "+="};
    for (int round = 0; round < 3000; ++round) {
        std::string code;
        const int len = static_cast<int>(rng() % 60);
        for (int i = 0; i < len; ++i) {
            if (rng() % 3 == 0) code += pieces[rng() % (sizeof pieces / sizeof *pieces)];
            else code += alphabet[rng() % alphabet.size()];
        }
        Script s;
        eel::Code* c = s.vm.compile(code);
        if (c) s.vm.execute(c);
        else EXPECT_FALSE(s.vm.lastError().empty()) << code;
    }
}

TEST(Robustness, HostileValuesReadAndWriteNowhere) {
    Script s;
    EXPECT_EQ(s.y("x = 0/0; x[0] = 1; (1/0)[0] = 2; (-1/0)[0] = 3; gmem[x] = 4; gmem[-5] = 5; y = gmem[-5] + x[0];"), 0);
    EXPECT_EQ(s.y("memcpy(0, 8388600, 1e12); memset(0/0, 1, 1/0); y = mem_get_values(-1, a, b) + a + b;"), 0);
    EXPECT_EQ(s.y("stack_peek(1e300) = 5; stack_peek(-1); y = stack_peek(0/0);"), 0);
    // numbers far outside every string range name no string
    EXPECT_EQ(s.y("y = strlen(-1e300) + strlen(1e300) + strlen(-9.2e18) + strcmp(-1e300, \"\") + 1;"), 0);
    EXPECT_EQ(s.y("#a = \"z\"; strcpy_substr(#a, \"x\", 1e300, -1e300); strcpy_substr(#b, \"xy\", 0, -1e300); "
                  "y = strlen(#a) + strlen(#b);"), 0);
}

}  // namespace
