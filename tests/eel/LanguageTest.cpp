// Language rules beyond the conformance table: the project's decisions where public documentation
// is silent, and the compile errors.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/eel/EelTestSupport.h"

namespace {

using eeltest::Script;

// One snippet and the value y must hold after it runs; a NaN expectation is met when the snippet
// fails to compile or leaves y NaN.
struct ValueCase {
    const char* code;
    double expected;
};

// Lets gtest print a failing case as its code instead of the struct's raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.code; }

class Values : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Values, Evaluate) {
    Script s;
    const double got = s.y(GetParam().code);
    // NaN never equals itself, so NaN expectations are checked with isnan instead of EXPECT_EQ.
    if (std::isnan(GetParam().expected)) EXPECT_TRUE(std::isnan(got)) << GetParam().code;
    else EXPECT_EQ(got, GetParam().expected) << GetParam().code << " -> " << s.vm.lastError();
}

// Traced examples: 2^3^2 is 64 because ^ groups from the left as (2^3)^2 = 8^2; 3 > 2 > 1 is 0
// because (3 > 2) gives 1 and 1 > 1 is false; a = 1; a ? b = 4 : c = 5 gives 40 because only the
// chosen branch assigns; (x += 2) + x gives 10 because the assignment makes x 5 before x is read.
INSTANTIATE_TEST_SUITE_P(Decisions, Values, ::testing::ValuesIn(std::vector<ValueCase>{
    // compound assignment to memory whose right side also reads memory
    {"x = 0; h = 100; x[1] = 11; h[2] = 102; x[1] += h[2]; y = x[1];", 113},
    {"x = 0; h = 100; x[1] = 11; h[2] = 102; x[1] -= h[2] * 2; y = x[1];", -193},
    {"x = 0; h = 100; x[1] = 3; h[2] = 5; y = (x[1] *= h[2] + h[2]);", 30},
    // operators and numbers
    {"y = 7 % 0;", 0},
    {"y = 1/0 > 1e300;", 1},
    {"y = 2^3^2;", 64},
    {"y = 10 - 4 - 3;", 3},
    {"y = 3 > 2 > 1;", 0},
    {"y = -8 >> 1;", -4},
    {"y = 1 << 33;", 2},
    {"y = 1e300 | 0;", 9223372036854775807.0},
    {"y = $X1f + 0X10 + $PI * 0;", 47},
    {"y = 5.;", 5},
    {"y = 2.5E-1;", 0.25},
    {"y = $~64 > 1e19;", 1},
    {"y = '\\n';", 10},
    {"y = 'abcd';", 1633837924},
    {"y = 0/0; y = y ? 1 : 2;", 1},
    {"y = 0.000001 || 0;", 0},
    {"y = 3 && 7;", 1},
    // conditionals and assignment
    {"a = 1; a ? b = 4 : c = 5; y = b * 10 + c;", 40},
    {"y = 0 ? 5;", 0},
    {"(0 ? a : b) = 3; y = a * 10 + b;", 3},
    {"(1 ? a) = 3; y = a;", 3},
    {"a = b = c = 2; y = a + b + c;", 6},
    {"x = 3; y = (x += 2) + x;", 10},
    // the place of a write is read before its value, also when a math call's argument or a user
    // function named like a math builtin changes it
    {"i = 1; w[i] = 5 + sin(i += 1) * 0; y = w[1] * 10 + w[2];", 50},
    {"function sin(x) (i += 1; x); i = 1; w[i] = 5 + sin(0.5); y = w[1] * 10 + w[2];", 55},
    {"0[4] = 2; 0[4] += 5; y = 0[4];", 7},
    {"0[4] = 3; y = (0[4] *= 2);", 6},
    {"gmem[9] = 5; gmem[9] -= 1; y = gmem[9];", 4},
    // an assignment right after an assignable operand inside a wider expression, as published scripts write it
    {"n = 55; a = 0; n == 49 || n = 55 || n == 57 ? (a = 1); y = a * 100 + n;", 101},
    {"n = 50; a = 0; n == 49 || n = 0 || n == 57 ? (a = 1); y = a * 100 + n;", 0},
    {"function f(a b c) ( a + b + c ); total = 1; f0 = 3; y = f(1, 2 + 12 / total += f0, 6) * 10 + total;",
     124},
    {"x = 0; 0[5] = 3; y = 1 + x[5] *= 2; y = y * 10 + 0[5];", 76},
    {"y = 1 + gmem[3] = 4; y = y * 10 + gmem[3];", 54},
    {"stack_push(1); y = 2 * stack_peek(0) = 3; y = y * 10 + stack_pop();", 63},
    {"y = 2 ^ x = 3; y = y * 10 + x;", 83},
    {"c = 0; y = 1 + c ? a = 4 : b = 5; y = y * 100 + a * 10 + b;", 440},
    {"a = 1; b = 2; y = (a + b = 7) * 10 + b;", 87},
    {"y = '' + $'';", 0},
    {"y = 'a' + '';", 97},
    // loops
    {"i = 0; y = loop(3, i += 2);", 6},
    {"y = loop(0, 5);", 0},
    {"i = 0; loop(-1e300, i += 1); y = i;", 0},
    {"i = 0; loop(0/0, i += 1); y = i;", 0},
    {"i = 0; loop(1e300, i += 1); y = i;", 1048576},
    {"i = 0; while(i += 1; 1); y = i;", 1048576},
    {"i = 0; while(1) (i += 1); y = i;", 1048576},
    {"i = 0; loop(3, loop(4, i += 1)); y = i;", 12},
    // memory
    {"y = -1[0];", 0},
    {"(-5)[0] = 3; y = 0[0];", 0},
    {"8388608[0] = 3; y = 8388608[0];", 0},
    {"y = (0/0)[0];", 0},
    {"y = 1e30[0];", 0},
    {"65535[0] = 1; 65536[0] = 2; y = 65535[0] * 10 + 65536[0];", 12},
    {"memset(-3, 5, 4); y = 0[0] + 1[0] + 2[0];", 10},
    {"memset(8388606, 1, 10); y = 8388607[0];", 1},
    {"0[0] = 1; 0[1] = 2; 0[2] = 3; memcpy(0, 1, 2); y = 0[0] * 100 + 1[0] * 10 + 2[0];", 233},
    {"y = memset(5, 1, 2);", 5},
    {"0[0] = 3; 0[1] = -4; y = mem_multiply_sum(0, -1, 2) * 100 + mem_multiply_sum(0, -2, 2);", 2507},
    {"y = stack_pop();", 0},
    {"stack_push(1); stack_peek(0) = 9; y = stack_pop();", 9},
    {"stack_push(1); stack_push(2); y = stack_peek() * 10 + stack_peek(1);", 21},
    {"loop(4097, stack_push(7)); n = 0; loop(5000, stack_pop() == 7 ? n += 1); y = n;", 4096},
    // functions
    {"function f(a, b c) local(t) static(s) ( s += a; t += b + c; s * 100 + t; ); f(1, 1, 1); y = f(1, 2, 3);", 207},
    {"function c() static(n) ( n += 1; ); a.c(); b.c(); y = c();", 3},
    {"function g() global(x) ( x = 4; z = 5; ); g(); y = x * 10 + z;", 40},
    {"function g() global() ( x = 4; ); g(); y = x;", 0},
    {"function g() globals(a.*) ( a.b = 3; a = 2; q = 1; ); g(); y = a.b * 100 + a * 10 + q;", 320},
    {"function set(o*, v) ( o.val = v; o = v + 1; ); set(thing, 5); y = thing.val * 10 + thing;", 56},
    {"function inner() ( this.v = 7; ); function outer() ( inner(); this.inner(); ); a.outer(); y = inner.v + a.v;", 14},
    {"this.x = 3; y = this.x;", 3},
    {"function f() instance(k) ( k += 1; ); p.f(); p.f(); y = p.k;", 2},
    {"function F(X) ( X * 2 ); y = f(3);", 6},
    {"function f(x) ( x ); y = f((a = 3; a + 1));", 4},
    {"function f(a b) ( a += 1; a * 10 + b ); f(5, 5); y = f();", 10},
    {"r = rand(); y = r >= 0 && r < 1;", 1},
    {"function f(a) ( a * 2 ); y = f(3, b = 4) + b;", 10},
    {"function a(x y z) instance(n) ( n = z; x + y ); function a(x y) ( this.a(x, y, 1) ); y = o.a(2, 3) * 10 + o.n;", 51},
    {"function g() ( 1 ); function g() ( g() + 1 ); y = g();", 2},
    {"function h() ( 1 ); function h() ( 2 ); y = h();", 2},
    {"function k(a) ( 1 ); function k(a b) ( 2 ); y = k(1) * 100 + k(1, 2) * 10 + k();", 122},
    {"function f(a b) ( a * 10 + b ); x = 1; y = f(x, x = 5);", 15},
    {"function f() ( 0[0] ); 0[0] = 7; y = f();", 7},
    // this..f() calls f in the parent namespace, as this..x names the parent's x
    {"function g() ( this.v = 5 ); function f() ( this..g() ); a.b.f(); y = a.v * 10 + a.b.v;", 50},
    {"function g() ( this.v = 5 ); function f() ( this..g() ); a.f(); y = g.v * 100 + v * 10 + a.v;", 50},
    // process-wide names stay shared inside a function whose global() list leaves them out
    {"function f() global() ( _global.audit_q = 4; reg17 = 3; ); f(); y = _global.audit_q * 10 + reg17;", 43},
    {"function f() globals(x) ( _GLOBAL.audit_r = 2; ); f(); y = _global.audit_r;", 2},
    // a conditional naming places hands the chosen place to functions that write their arguments
    {"c = 1; stack_push(5); stack_pop(c ? a : b); y = a * 10 + b;", 50},
    {"c = 0; 0[0] = 7; x = 3; mem_get_values(0, c ? a : x[1]); y = 4[0] * 10 + a;", 70},
    {"c = 0; stack_push(5); stack_pop(c ? a : b); y = a * 10 + b;", 5},
    {"a = 2; y = min(1 ? a : b, 5);", 2},
    // mem_multiply_sum: only -1, -2, -3 are special; a second buffer just below 0 is slot 0
    {"0[0] = 2; 1[0] = 3; 5[0] = 4; 6[0] = 5; y = mem_multiply_sum(5, -0.000001, 2);", 23},
    {"0[0] = 2; 1[0] = 3; 5[0] = 4; 6[0] = 5; y = mem_multiply_sum(5, 0.5 - 1, 2);", 23},
    {"5[0] = 4; 6[0] = -5; y = mem_multiply_sum(5, -3, 2) * 10000 + mem_multiply_sum(5, -2, 2) * 100 + "
     "mem_multiply_sum(5, -1, 2);", -10000 + 900 + 41},
}));

// Pairs code with the exact text lastError must give, a line number, a colon and then the message.
struct ErrorCase {
    const char* code;
    const char* expected;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.code; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// error() compiles without kCompileCommonFunctions and returns "(compiled)" on success, so a case
// that compiles fails showing that text.
TEST_P(Errors, Report) {
    Script s;
    EXPECT_EQ(s.error(GetParam().code), GetParam().expected) << GetParam().code;
}

// In "a = 1;\n\n y = foo(2);" the call sits on the third line, hence "3:"; the text after "near"
// is the rest of the source from where the parser stopped.
INSTANTIATE_TEST_SUITE_P(Compile, Errors, ::testing::ValuesIn(std::vector<ErrorCase>{
    {"x = 1;\ny = x +* 2;", "2: syntax error near '+* 2;'"},
    {"y = (1 + 2;", "1: missing ) or ]"},
    {"y = 0[1;", "1: missing ) or ]"},
    {"a = 1;\n\n y = foo(2);", "3: unknown function 'foo'"},
    {"y = sin(1, 2);", "1: wrong number of arguments to 'sin'"},
    {"function f(a) ( f(a) ); y = f(1);", "1: function 'f' called recursively"},
    {"y = g(1); function g(a) ( a );", "1: unknown function 'g'"},
    {"function f() ( g() );\nfunction g() ( 1 );\ny = f();", "1: function 'g' called before its definition"},
    {"x = 1; x++;", "1: syntax error near 'x++;'"},
    {"x = 1; y = --x;", "1: syntax error near '= --x;'"},
    {"x = 1; x <<= 2;", "1: syntax error near 'x <<= 2;'"},
    {"y = ~1;", "1: syntax error near '= ~1;'"},
    {"y = 'abcde';", "1: bad character constant"},
    {"y = \"abc;", "1: unterminated string"},
    {"y = 1; /* open", "1: unterminated comment"},
    {"$pi = 3;", "1: syntax error near '$pi = 3;'"},
    {"y = (x = 1; function f() ( 1 ));", "1: function definition not allowed here near '; function f() ( 1 ));'"},
    {"3 = 4;", "1: syntax error near '3 = 4;'"},
    {"a = 1; b = 2; (a + b) = 1;", "1: syntax error near ') = 1;'"},
    {"a = 1; y = a + 3 = 1;", "1: syntax error near '3 = 1;'"},
    {"x = 1; y = 2 + -x = 3;", "1: syntax error near 'x = 3;'"},
    {"x = 1; y = !x = 3;", "1: syntax error near 'x = 3;'"},
    {"function f(o*) ( o.x ); f(1 + 2);", "1: argument for 'o' of 'f' must be a name"},
    {"y = $q;", "1: unknown $ constant"},
}));

TEST(Compile, LineOffsetIsAddedToTheReportedLine) {
    Script s;
    // An offset of 10 plus the call on the third line gives 13, so the offset counts lines that
    // come before the first one.
    EXPECT_EQ(s.vm.compile("\n\nfoo();", 10), nullptr);
    EXPECT_EQ(s.vm.lastError(), "13: unknown function 'foo'");
}

TEST(Compile, ErrorTextAlwaysStartsWithALineNumberAndAColon) {
    Script s;
    // Each fragment is cut off or malformed, so compiling it must fail; the check asks only for a
    // leading digit and a colon, not for a particular message.
    for (const char* code : {")", "(", "]", "[", "?", ":", ",", "\"", "'", "$", "function", "function f",
                             "function f(", "function f() (", "while(", "loop(1)", "a[", "f(", "1 1"}) {
        const std::string e = s.error(code);
        // A fragment that compiles stops the test here with its text, before the format check.
        ASSERT_NE(e, "(compiled)") << code;
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(e[0])) && e.find(':') != std::string::npos) << code << " -> " << e;
    }
}

// A function compiled with kCompileCommonFunctions stays callable from later compiles in the same
// Vm; one compiled with kCompileDefault does not, giving an unknown-function error.
TEST(Compile, CommonFunctionsStayCallableOnlyWithTheFlag) {
    Script s;
    ASSERT_NE(s.vm.compile("function twice(x) ( x * 2 );", 0, eel::kCompileCommonFunctions), nullptr);
    ASSERT_NE(s.vm.compile("function thrice(x) ( x * 3 );", 0, eel::kCompileDefault), nullptr);
    EXPECT_TRUE(s.run("y = twice(4);"));
    EXPECT_EQ(s.get("y"), 8);
    EXPECT_EQ(s.error("y = thrice(4);"), "1: unknown function 'thrice'");
}

// Each compiled Code gets its own copy of cnt's local n: a runs twice and reaches 2, while b
// starts from 0 and gets 1.
TEST(Compile, LocalsAreSeparatePerCompiledSection) {
    Script s;
    ASSERT_NE(s.vm.compile("function cnt() local(n) ( n += 1 );", 0, eel::kCompileCommonFunctions), nullptr);
    eel::Code* a = s.vm.compile("a = cnt();");
    eel::Code* b = s.vm.compile("b = cnt();");
    s.vm.execute(a);
    s.vm.execute(a);
    s.vm.execute(b);
    EXPECT_EQ(s.get("a"), 2);
    EXPECT_EQ(s.get("b"), 1);
}

// A static exists once per Vm, so b's call sees the 1 left by a's and returns 2.
TEST(Compile, StaticsAreSharedAcrossSections) {
    Script s;
    ASSERT_NE(s.vm.compile("function cnt() static(n) ( n += 1 );", 0, eel::kCompileCommonFunctions), nullptr);
    eel::Code* a = s.vm.compile("a = cnt();");
    eel::Code* b = s.vm.compile("b = cnt();");
    s.vm.execute(a);
    s.vm.execute(b);
    EXPECT_EQ(s.get("b"), 2);
}

TEST(Compile, StaticsOfARecompiledFunctionStartAtZeroAfterTheOldCodeIsFreed) {
    // Statics live in the Vm, so freeing a Code must take its functions' statics with it; a new
    // definition must never inherit the value of one that is gone.
    Script s;
    for (int round = 0; round < 8; ++round) {
        // The definition and the call are compiled together without the common flag, so each round
        // defines cnt anew inside its own Code.
        eel::Code* c = s.vm.compile("function cnt() static(n) ( n += 1 ); y = cnt();");
        ASSERT_NE(c, nullptr) << s.vm.lastError();
        s.vm.execute(c);
        EXPECT_EQ(s.get("y"), 1) << "round " << round;
        // The old Code is freed before the next round compiles, which is the order whose static
        // reset the check above depends on.
        s.vm.freeCode(c);
    }
}

TEST(Strings, NamedStringAssignmentCopiesAndAppends) {
    Script s;
    // The two adjacent literals join into "xy", += appends to the named string, and n = #a stores
    // the string's number, which host.text maps back to its text.
    ASSERT_TRUE(s.run("#a = \"x\" \"y\"; #a += \"\\t!\"; n = #a;"));
    const std::string* text = s.host.text(s.get("n"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "xy\t!");
}

TEST(Strings, EscapesAndCommentMarkersInsideLiterals) {
    Script s;
    ASSERT_TRUE(s.run("a = \"// not a comment /* */\"; b = \"q\\\"\\\\\\x41\\z\";"));
    EXPECT_EQ(*s.host.text(s.get("a")), "// not a comment /* */");
    EXPECT_EQ(*s.host.text(s.get("b")), "q\"\\Az");
}

// Octal escapes read up to three digits as in C; scripts embed bitmap fonts this way ("\304\27...").
TEST(Strings, OctalEscapesTakeUpToThreeDigits) {
    struct Case {
        const char* literal;
        std::string bytes;
    };
    using namespace std::string_literals;
    // "\1234" takes only the three digits 123 and leaves 4 as text, "\377\400" expects the value
    // past one byte as a zero byte, and "\8", not an octal digit, keeps just the 8.
    const Case cases[] = {
        {R"("\304")", "\xC4"s},  {R"("\27x")", "\x17x"s},   {R"("\7\7")", "\x07\x07"s},      {R"("\1234")", "\x53" "4"s},
        {R"("\0")", "\0"s},     {R"("\012")", "\n"s},      {R"("\377\400")", "\xFF\0"s}, {R"("\8")", "8"s},
    };
    for (const Case& c : cases) {
        // A fresh Script for each literal, so strings from one case cannot carry into the next.
        Script s;
        ASSERT_TRUE(s.run(std::string("a = ") + c.literal + ";")) << c.literal;
        const std::string* text = s.host.text(s.get("a"));
        ASSERT_NE(text, nullptr) << c.literal;
        EXPECT_EQ(*text, c.bytes) << c.literal;
    }
    Script s;
    ASSERT_TRUE(s.run("c = '\\101\\102';"));
    // A two-character constant packs the first character into the higher byte, so \101\102 is
    // expected to equal 'A' * 256 + 'B'.
    EXPECT_EQ(s.get("c"), 'A' * 256 + 'B');
}

TEST(Strings, EqualLiteralsShareANumberAndEachBareHashIsNew) {
    Script s;
    // Equal literals map to one string number, while each bare # makes a new string, so c and d
    // differ.
    ASSERT_TRUE(s.run("a = \"same\"; b = \"same\"; c = #; d = #;"));
    EXPECT_EQ(s.get("a"), s.get("b"));
    EXPECT_NE(s.get("c"), s.get("d"));
}

}  // namespace
