// Size limits: generated and hand-written code of the sizes scripts use compiles and runs the same on
// both backends; nesting past what the compile stack holds is a compile error, on every thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "eel/Compiler.h"
#include "tests/eel/BackendPair.h"
#include "tests/eel/EelTestSupport.h"

namespace {

using eeltest::Backend;
using eeltest::BackendPair;
using eeltest::repeat;

// "prefix0 sep prefix1 sep ... prefix<n-1>"
std::string numbered(const std::string& prefix, int n, const std::string& separator) {
    // Puts the separator before every item but the first: numbered("h", 3, " ") gives "h0 h1 h2",
    // and an n of 0 gives nothing.
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += separator;
        out += prefix + std::to_string(i);
    }
    return out;
}

// ThreadSanitizer stops at call stacks of 65,536 frames, which these sizes pass.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "call stacks too deep for ThreadSanitizer"
#else
// Expands to a no-op expression, so the macro call still ends in a semicolon like a statement when
// the sanitizer is off.
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

// The smallest sizes every build takes (the README's table).
constexpr int kChain = 10000;
constexpr int kNesting = 1000;
constexpr int kTerms = 100000;
// Far past what the compile stack holds in any build, and past the program size in chains.
constexpr int kFarPast = 2000000;

// One script run on both backends, with the value y must hold afterwards; name labels the failure
// messages.
struct SizedCase {
    const char* name;
    std::string code;
    double y;
};

std::vector<SizedCase> guaranteedSizes() {
    // Builds f0 to f(kMaxInlineDepth-1), each passing x + 1 to the one below, so the last applied
    // to 0 yields kMaxInlineDepth: with a depth of 3, f2(0) = f1(1) = f0(2) = 3.
    std::string chainedFunctions = "function f0(x) ( x + 1; );\n";
    for (int i = 1; i < eel::detail::kMaxInlineDepth; ++i)
        chainedFunctions += "function f" + std::to_string(i) + "(x) ( f" + std::to_string(i - 1) + "(x + 1); );\n";
    // The chain sets every h to 7, overwriting o.h5000 = 3, so 7 + 7 + 7 = 21; the parentheses add
    // kNesting + 1 copies of x = 1; each block adds 1 to x, which the test expects to start at 0;
    // the nested while loops share i, so after the innermost sets it to 1 every outer test fails
    // after one pass; each mixed term is 2 * 2 - 3 = 1; g's extra arguments leave x = 100000,
    // adding 0.1 to 3; the parameters get 0 to kTerms - 1.
    return {
        // The idiom of oversampling filters that clear their state.
        {"assignment chain in an instance function",
         "function clear() instance(" + numbered("h", kChain, " ") + ") ( " + numbered("h", kChain, " = ") +
             " = 7; );\n o.h5000 = 3; o.clear(); y = o.h0 + o.h5000 + o.h" + std::to_string(kChain - 1) + ";",
         21},
        {"parentheses", "x = 1; y = " + repeat("(", kNesting) + "x" + repeat(" + x)", kNesting) + ";", kNesting + 1},
        {"blocks", "y = " + repeat("(x += 1; ", kNesting) + "x" + repeat(")", kNesting) + ";", kNesting},
        {"conditions, then", "x = 1; y = " + repeat("x ? ", kNesting) + "5" + repeat(" : 2", kNesting) + ";", 5},
        {"conditions, else", "x = 0; y = " + repeat("x ? 1 : ", kNesting) + "9;", 9},
        {"loops", repeat("loop(1, ", kNesting) + "y += 1" + repeat(")", kNesting) + ";", 1},
        {"while loops", repeat("i = 0; while(i < 1) ( i += 1; ", kNesting) + "y += 1" + repeat(")", kNesting) + ";",
         1},
        {"indexes", "y = 1 + " + repeat("x[", kNesting) + "0" + repeat("]", kNesting) + ";", 1},
        {"functions calling functions", chainedFunctions + "y = f" + std::to_string(eel::detail::kMaxInlineDepth - 1) + "(0);",
         eel::detail::kMaxInlineDepth},
        {"sum", "x = 1; y = x" + repeat(" + x", kTerms - 1) + ";", kTerms},
        {"mixed sum", "x = 2; y = 1" + repeat(" + x * x - 3", kTerms) + ";", 1 + kTerms},
        {"and chain", "x = 1; y = x" + repeat(" && x", kTerms) + ";", 1},
        {"arguments beyond the parameters", "function g(a b) ( a + b; ); y = g(1, 2" + repeat(", x += 1", kTerms) +
                                                "); y += x / 1000000;",
         3.1},
        {"parameters", "function g(" + numbered("a", kTerms, " ") + ") ( a0 + a" + std::to_string(kTerms - 1) +
                           "; ); y = g(" + numbered("", kTerms, ", ") + ");",
         kTerms - 1},
        {"host function arguments", "sprintf(#s, \"%d\", 5" + repeat(", x", kTerms) + "); y = str_getchar(#s, 0);",
         '5'},
    };
}

// Executes each of the backend's compiled pieces in order, appending each result to the backend's
// results; handed to runAndCompare as the run step.
void runAll(Backend& b) {
    for (eel::Code* c : b.codes) b.results.push_back(b.vm.execute(c));
}

TEST(Limits, GeneratedCodeOfTheGuaranteedSizesRunsOnBothBackends) {
    SKIP_UNDER_THREAD_SANITIZER();
    for (const SizedCase& c : guaranteedSizes()) {
        // A fresh pair per case, so variables left by one case cannot change the next case's
        // expected y.
        BackendPair pair(true);
        ASSERT_TRUE(pair.compile(c.code)) << c.name << ": " << pair.interpreted().vm.lastError();
        // The test expects runAndCompare to report nothing for every case; y is then checked on
        // the interpreted backend only.
        EXPECT_EQ(pair.runAndCompare(runAll), "") << c.name;
        const double* y = pair.interpreted().vm.findVariable("y");
        ASSERT_NE(y, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(*y, c.y) << c.name;
    }
}

// A script too deep or too large to compile, with the exact error text expected, led by the line
// the error is reported on.
struct FarCase {
    const char* name;
    std::string code;
    std::string error;
};

std::vector<FarCase> farPastTheStack() {
    return {
        {"parentheses", "y = " + repeat("(", kFarPast) + "1" + repeat(")", kFarPast) + ";", "1: nesting too deep"},
        {"blocks", "y = " + repeat("(x; ", kFarPast) + "1" + repeat(")", kFarPast), "1: nesting too deep"},
        {"conditions", "y = " + repeat("1 ? ", kFarPast) + "1", "1: nesting too deep"},
        {"assignment chain", "y = " + repeat("x = ", kFarPast) + "1", "1: nesting too deep"},
        {"assignment chain in an instance function",
         "x = 1;\nfunction clear() instance(h) ( h" + repeat(" = h", kFarPast) + " = 0; );", "2: nesting too deep"},
        {"unary operators", "y = " + repeat("-!", kFarPast) + "x", "1: nesting too deep"},
        {"negations", "y = " + repeat("-(", kFarPast) + "1" + repeat(")", kFarPast), "1: nesting too deep"},
        {"loops", repeat("loop(1, ", kFarPast / 2) + "y" + repeat(")", kFarPast / 2), "1: nesting too deep"},
        {"indexes", repeat("a[", kFarPast) + "0" + repeat("]", kFarPast), "1: nesting too deep"},
        {"unclosed calls", repeat("f(", kFarPast), "1: nesting too deep"},
        // Chains of one operator cost no stack: program size bounds them.
        {"and chain", "y = x" + repeat(" && x", kFarPast), "1: code too large"},
    };
}

TEST(Limits, CodeFarPastTheLimitsIsACompileError) {
    SKIP_UNDER_THREAD_SANITIZER();
    for (const FarCase& c : farPastTheStack()) {
        eeltest::Script s;
        EXPECT_EQ(s.error(c.code), c.error) << c.name;
    }
}

// Runs f on a new thread with the given stack size.
void onThreadWithStack(std::size_t stackBytes, const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
    pthread_t thread;
    // A captureless lambda converts to the plain function pointer pthread_create needs; f travels
    // through the void* argument and is called through a const pointer, so the const_cast only
    // fits that signature.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    // The attributes may go once the thread exists; the join then keeps f and everything it
    // captures alive until it has run.
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
}

TEST(Limits, EveryThreadCompilesTheSame) {
    SKIP_UNDER_THREAD_SANITIZER();
    // A plug-in's or host's worker thread may have a small stack; the compile does not use it.
    const std::string chain = "y = " + repeat("x = ", kChain) + "4;";
    const std::string parentheses = "y = " + repeat("(", kNesting) + "3" + repeat(")", kNesting) + ";";
    const std::string tooDeep = "y = " + repeat("(", kFarPast) + "1" + repeat(")", kFarPast) + ";";
    // Compiles two accepted scripts and one too deep, joining the y values and the error text into
    // one string so a single comparison covers all three.
    auto results = [&] {
        eeltest::Script s;
        return std::to_string(s.y(chain)) + " " + std::to_string(s.y(parentheses)) + " " + s.error(tooDeep);
    };
    const std::string here = results();
    EXPECT_EQ(here, "4.000000 3.000000 1: nesting too deep");
    std::string small;
    // 256 << 10 bytes is 256 KiB; the test expects the same three results there as on the calling
    // thread, the nesting error included rather than a crash.
    onThreadWithStack(std::size_t{256} << 10, [&] { small = results(); });
    EXPECT_EQ(small, here);
}

}  // namespace
