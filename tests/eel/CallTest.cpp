// User functions compiled once per binding and called give what inlining every call gives: the cases
// where a call differs from pasting the body in (argument order against the callee's writes, parameters
// the body writes, namespaces, locals that persist, a call in the argument of a call of the same
// function), with every call inlined, every call a real one, and as the compiler chooses. Also the
// size of called code and the separate locals of separately compiled sections.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "eel/Compiler.h"
#include "tests/eel/EelTestSupport.h"

namespace {

using eel::detail::CallPolicy;
using eeltest::Script;

const CallPolicy kPolicies[] = {CallPolicy::InlineAll, CallPolicy::CallAll, CallPolicy::Measured};

struct WithPolicy {
    explicit WithPolicy(CallPolicy p) { eel::detail::setCallPolicy(p); }
    ~WithPolicy() { eel::detail::setCallPolicy(CallPolicy::Measured); }
};

struct CallCase {
    const char* code;
    double expected;
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.code; }

class Calls : public ::testing::TestWithParam<CallCase> {};

TEST_P(Calls, GiveWhatInliningGives) {
    for (const CallPolicy policy : kPolicies) {
        const WithPolicy with(policy);
        Script s;
        EXPECT_EQ(s.y(GetParam().code), GetParam().expected)
            << GetParam().code << " (policy " << static_cast<int>(policy) << ") " << s.vm.lastError();
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, Calls, ::testing::ValuesIn(std::vector<CallCase>{
    // arguments are evaluated left to right before the body writes the global they read
    {"function f(a b) ( g = 10; a * 100 + b; ); g = 1; y = f(g, (g += 1)) + g;", 102 + 10},
    {"function f(a) ( g *= 3; a + g; ); g = 2; y = f(g) + f(g);", (2 + 6) + (6 + 18)},
    // a parameter the body writes is the body's own: the argument's variable keeps its value
    {"function f(x) ( x += 1; x * 2; ); a = 1; y = f(a) * 10 + a;", 41},
    {"function f(x) ( x = x * 3; ); function g(x) ( f(x) + x; ); y = g(2);", 8},
    // missing parameters start at 0 on every call; extra arguments are evaluated and dropped
    {"function f(a b) ( a + b; ); f(1, 2); y = f(5);", 5},
    {"function f(a) ( a; ); y = f(1, g = 7) * 10 + g;", 17},
    // a call in the argument of a call of the same function (and of the same namespace)
    {"function f(x y) ( x * 10 + y; ); y = f(f(1, 2), f(3, 4));", 154},
    {"function f(x) instance(n) ( n += 1; x * 2; ); y = o.f(o.f(o.f(1))) * 10 + o.n;", 83},
    {"function f(x y) ( x - y; ); function g(x) ( f(x, f(x, 1)); ); y = g(5) * 100 + g(g(3));", 100 + 1},
    // namespaces: this., instance(), namespace parameters, this.. and calls through them
    {"function inc() instance(n) ( n += 1; ); function two() ( this.a.inc(); this.b.inc(); );"
     "x.two(); x.two(); x.a.inc(); y = x.a.n * 10 + x.b.n;", 32},
    {"function set(o* v) ( o.val = v; ); function both(p* q*) ( set(p, 3); set(q, 4); );"
     "both(m, n); both(k, m); y = m.val * 100 + n.val * 10 + k.val;", 443},
    {"function put(v) ( this..up = v; this.own = v + 1; ); a.b.put(5); y = a.up * 10 + a.b.own;", 56},
    {"function g() instance(v) ( v += 1; ); function f(o*) ( o.g(); o.g(); ); f(z); f(z); y = z.v;", 4},
    // locals persist between calls and belong to the function, whatever namespace calls it
    {"function cnt() local(n) ( n += 1; ); cnt(); a.cnt(); b.cnt(); y = cnt();", 4},
    {"function acc(x) local(s) ( s += x; ); function twice(x) ( acc(x); acc(x); ); twice(1); twice(2); y = acc(0);", 6},
    {"function k() local(t) ( t = 4; t; ); k(); y = t;", 0},
    // statics are shared by every binding; globals() makes other names local
    {"function s() static(n) ( n += 1; ); a.s(); b.s(); y = s();", 3},
    {"function f() global(g) ( g += 1; h = 5; ); f(); f(); y = g * 10 + h;", 20},
    // a call's value is a value: a by-reference callee sees it, not the local the body ended with
    {"function f() local(t) ( t += 1; t; ); x = 0; stack_push(f()); stack_push(f()); y = stack_pop() * 10 + stack_pop();", 21},
    {"function f() local(t) ( t += 1; t; ); mem_set_values(0, f(), f()); y = 0[0] * 10 + 0[1];", 12},
    // a call in a loop and a call whose body loops
    {"function f(x) ( x * 2; ); i = 0; loop(5, i = f(i) + 1); y = i;", 31},
    {"function sum(n) local(i s) ( i = 0; s = 0; loop(n, s += i; i += 1); s; ); y = sum(4) * 100 + sum(3);", 603},
}));

// A body used from many call sites is there once, so the code grows with the text, not with the
// number of paths through the calls.
TEST(CalledBodies, AppearOncePerBinding) {
    std::string code = "function f0(x) ( x * 0.5 + 1; );\n";
    for (int i = 1; i <= 12; ++i)
        code += "function f" + std::to_string(i) + "(x) ( f" + std::to_string(i - 1) + "(x) + f" + std::to_string(i - 1) +
                "(x + 1) + f" + std::to_string(i - 1) + "(x + 2) + f" + std::to_string(i - 1) + "(x + 3); );\n";
    code += "y = f12(1); z = o.f12(2);";
    Script s;
    eel::Code* c = s.vm.compile(code);
    ASSERT_NE(c, nullptr) << s.vm.lastError();
    EXPECT_LT(c->program.code.size(), 500u);
    // f1..f11 once each; f0 is small, and each of the two calls of f12 is written once, so both inline
    EXPECT_EQ(c->program.bodyCount, 11u);
}

// Sections compiled separately keep separate locals, also for functions defined in another section.
TEST(CalledBodies, SeparateSectionsHaveSeparateLocals) {
    for (const CallPolicy policy : kPolicies) {
        const WithPolicy with(policy);
        Script s;
        eel::Code* init = s.vm.compile("function cnt() local(n) ( n += 1; n; );", 0, eel::kCompileCommonFunctions);
        eel::Code* a = s.vm.compile("ya = cnt();");
        eel::Code* b = s.vm.compile("yb = cnt();");
        ASSERT_TRUE(init && a && b);
        s.vm.execute(init);
        for (int i = 0; i < 3; ++i) s.vm.execute(a);
        s.vm.execute(b);
        EXPECT_EQ(s.get("ya"), 3);
        EXPECT_EQ(s.get("yb"), 1);
    }
}

}  // namespace
