// Native code against the interpreter: the conformance table, every corpus effect over a few
// thousand samples, random programs and tables of loops and memory patterns native code takes short
// cuts on give the same variables, memory and results bit for bit. Function bodies compiled once and
// called give what inlining every call gives: the same three compared with every call inlined (through
// the interpreter) against every call a real one (native code), and through the interpreter alone.
// Also the switch that forces the interpreter, and the protection and release of code pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "eel/VmState.h"
#include "tests/eel/BackendPair.h"
#include "tests/eel/CorpusScripts.h"
#include "tests/eel/RandomProgram.h"
#include "tests/support/ConformanceTable.h"

namespace {

using eeltest::Backend;
using eeltest::BackendPair;
using eel::detail::CallPolicy;

// The interpreter with every call inlined against every call a real one, natively or interpreted.
struct CallComparison {
    const char* name;
    CallPolicy interpreted;
    CallPolicy native;
    bool secondInterpreted;   // the "native" side interprets too
};
const CallComparison kCallComparisons[] = {
    {"InlinedAgainstCalledNative", CallPolicy::InlineAll, CallPolicy::CallAll, false},
    {"InlinedAgainstCalledInterpreted", CallPolicy::InlineAll, CallPolicy::CallAll, true},
};

BackendPair makePair(const CallComparison& c) { return BackendPair(c.interpreted, c.native, c.secondInterpreted); }

#if defined(VELK_EEL_NATIVE)
constexpr bool kNativeExpected = true;
#else
constexpr bool kNativeExpected = false;
#endif

void runAll(Backend& b) {
    for (eel::Code* c : b.codes) b.results.push_back(b.vm.execute(c));
}

// ---- the conformance table ----

class TableOnBothBackends : public ::testing::TestWithParam<velktest::ConformanceCase> {};

TEST_P(TableOnBothBackends, GivesTheSameState) {
    const velktest::ConformanceCase& c = GetParam();
    if (c.id == "missing") GTEST_SKIP() << "no conformance table at " << velktest::conformanceTablePath();
    BackendPair pair(true);
    if (!pair.compile(c.code)) GTEST_SKIP() << "does not compile: " << pair.interpreted().vm.lastError();
    EXPECT_EQ(pair.native().allNative(), kNativeExpected);
    // Clock readings differ between two runs by nature; those rows are compared on their result only.
    std::vector<std::string> ignored;
    if (c.code.find("time") != std::string::npos) ignored = {"t", "a", "b", "v"};
    EXPECT_EQ(pair.runAndCompare(runAll, ignored), "") << c.code;
}

TEST_P(TableOnBothBackends, GivesTheSameStateWithCallsAsInlined) {
    const velktest::ConformanceCase& c = GetParam();
    if (c.id == "missing") GTEST_SKIP() << "no conformance table at " << velktest::conformanceTablePath();
    std::vector<std::string> ignored;
    if (c.code.find("time") != std::string::npos) ignored = {"t", "a", "b", "v"};
    for (const CallComparison& comparison : kCallComparisons) {
        BackendPair pair = makePair(comparison);
        if (!pair.compile(c.code)) GTEST_SKIP() << "does not compile: " << pair.interpreted().vm.lastError();
        EXPECT_EQ(pair.runAndCompare(runAll, ignored), "") << comparison.name << ": " << c.code;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TableOnBothBackends, ::testing::ValuesIn(velktest::loadConformanceTable()),
                         [](const ::testing::TestParamInfo<velktest::ConformanceCase>& info) { return info.param.id; });

// ---- the corpus ----

constexpr int kCorpusSamples = 4096;
constexpr int kCorpusBlock = 512;

// @init, @slider, then @block every 512 samples and @sample on a deterministic signal.
void renderSections(Backend& b, const eeltest::CorpusScript& script) {
    double* spl0 = b.vm.registerVariable("spl0");
    double* spl1 = b.vm.registerVariable("spl1");
    *b.vm.registerVariable("srate") = 48000;
    *b.vm.registerVariable("samplesblock") = kCorpusBlock;
    *b.vm.registerVariable("num_ch") = 2;
    auto codeOf = [&](const char* name) {
        std::vector<eel::Code*> found;
        for (std::size_t i = 0; i < script.sections.size(); ++i)
            if (script.sections[i].name == name) found.push_back(b.codes[i]);
        return found;
    };
    for (eel::Code* c : codeOf("imported init")) b.results.push_back(b.vm.execute(c));
    for (eel::Code* c : codeOf("init")) b.results.push_back(b.vm.execute(c));
    for (eel::Code* c : codeOf("slider")) b.results.push_back(b.vm.execute(c));
    const auto block = codeOf("block");
    const auto sample = codeOf("sample");
    double sum = 0;
    for (int i = 0; i < kCorpusSamples; ++i) {
        if (i % kCorpusBlock == 0)
            for (eel::Code* c : block) b.results.push_back(b.vm.execute(c));
        *spl0 = 0.5 * std::sin(i * 0.031) + 0.25 * std::sin(i * 0.0021);
        *spl1 = 0.5 * std::cos(i * 0.017);
        for (eel::Code* c : sample) sum += b.vm.execute(c);
        sum += *spl0 + *spl1;
    }
    b.results.push_back(sum);
}

void compareCorpus(const CallComparison* calls) {
    const auto scripts = eeltest::loadCorpus(std::filesystem::path(VELK_SHARED_DIR) / "corpus");
    if (scripts.empty()) GTEST_SKIP() << "no corpus at " << VELK_SHARED_DIR;
    int compared = 0;
    for (const auto& script : scripts) {
        BackendPair pair = calls ? makePair(*calls) : BackendPair();
        bool compiled = true;
        for (Backend* b : {&pair.interpreted(), &pair.native()}) {
            b->vm.setFunctionTable(&eeltest::jsfxStandIns());
            for (const auto& section : script.sections) compiled = b->compile(section.code) && compiled;
        }
        if (!compiled) continue;
        if (!calls || !calls->secondInterpreted) {
            EXPECT_EQ(pair.native().allNative(), kNativeExpected) << script.path;
        }
        EXPECT_EQ(pair.runAndCompare([&](Backend& b) { renderSections(b, script); }), "") << script.path;
        ++compared;
    }
    EXPECT_GT(compared, 40);
}

TEST(CorpusOnBothBackends, EveryEffectRendersTheSameState) { compareCorpus(nullptr); }

TEST(CorpusOnBothBackends, EveryEffectRendersTheSameStateWithCallsAsInlined) {
    for (const CallComparison& comparison : kCallComparisons) compareCorpus(&comparison);
}

// ---- random programs ----

void compareRandomPrograms(std::uint64_t firstSeed, std::uint64_t lastSeed, const CallComparison* calls = nullptr) {
    for (std::uint64_t seed = firstSeed; seed <= lastSeed; ++seed) {
        eeltest::SeededChoices choices(seed);
        const std::string text = eeltest::randomProgram(choices);
        BackendPair pair = calls ? makePair(*calls) : BackendPair();
        ASSERT_TRUE(pair.compile(text)) << pair.interpreted().vm.lastError() << "\n" << text;
        if (!calls || !calls->secondInterpreted) {
            ASSERT_EQ(pair.native().allNative(), kNativeExpected);
        }
        const std::string differences = pair.runAndCompare([](Backend& b) {
            runAll(b);
            runAll(b);   // a second run starts from the state the first left
        });
        ASSERT_EQ(differences, "") << "seed " << seed << ":\n" << text;
    }
}

TEST(RandomProgramsOnBothBackends, GiveTheSameState) { compareRandomPrograms(1, 600); }

TEST(RandomProgramsOnBothBackends, GiveTheSameStateWithCallsAsInlined) {
    for (const CallComparison& comparison : kCallComparisons) compareRandomPrograms(801, 1400, &comparison);
}

// Operands far from every base register are addressed in full; here all of them are.
TEST(RandomProgramsOnBothBackends, GiveTheSameStateWithoutBaseRegisters) {
    struct NoBaseRegisters {
        NoBaseRegisters() { eel::detail::setNativeBaseRegisterLimit(0); }
        ~NoBaseRegisters() { eel::detail::setNativeBaseRegisterLimit(3); }
    } noBaseRegisters;
    compareRandomPrograms(601, 800);
}

// ---- memory patterns native code takes short cuts on ----

// Each script runs twice on both backends; the two must end in the same state.
template <std::size_t N>
void expectSameStateAfterTwoRuns(const char* const (&scripts)[N]) {
    for (const char* script : scripts) {
        BackendPair pair;
        ASSERT_TRUE(pair.compile(script)) << pair.interpreted().vm.lastError();
        EXPECT_EQ(pair.runAndCompare([](Backend& b) {
            runAll(b);
            runAll(b);
        }),
                  "")
            << script;
    }
}

TEST(MemoryOnBothBackends, ReadThenWriteOfOneSlotGivesTheSameState) {
    const char* scripts[] = {
        "i = 0; loop(70000, buf[i] = buf[i] * 0.5 + i; i += 1);",   // first touches, across a block edge
        "x[3] = x[3] + 1; x[3] = x[3] + 1; y = x[3];",
        "p = 65535; loop(4, b[p] = b[p] + p; p += 0.5);",
        "i = -1; q[i] = q[i] + 1; j = 8388607.99999; q[j] = q[j] + 2; k = 8388608; q[k] = q[k] + 3; y = q[-1];",
        "i = 5; z[i] = (i = 6; z[i] + 1); y = z[5] + z[6];",
        "a = 10; m[a] = m[a] + sin(1); m[a] = m[a] * 2; n = a; m[n] = m[a] + 1;",
        "i = 3; loop(3, t[i] = t[i] ? t[i] * 2 : 1; i = i < 5 ? i + 1 : 3); y = t[3] + t[4];",
        "s = 0; k = 0; loop(10, s += v[k] | 0; v[k] = v[k] + (k % 3); k += 1; v[k - 1] = v[k - 1] << 2);",
        // math calls between the read and the write; arguments and user functions that assign
        "i = 2; loop(3, w[i] = w[i] * cos(i) + sin(i) + max(i, 1); w[i] = w[i] + exp(-i); i += 1);",
        "i = 1; w[i] = w[i] + 5 + sin(i += 1); y = w[1] + w[2];",
        "function sin(x) (i += 1; x); i = 1; w[i] = w[i] + 5 + sin(0.5); y = w[1] + w[2];",
        "i = 1; w[i] = 7; w[i] = w[i] + min(i = 2, w[i]); y = w[1] + w[2];",
        // ^ calls out of line too (a program whose only calls are ^)
        "i = 5; m[i] = 3; m[i] = m[i] ^ 2 + 1; m[i] ^= 0.5; y = m[i];",
        "a = 9; p[a] = 2; p[a] = (p[a] ^ 3) ^ 0.5; y = p[a];",
        // out-of-line calls (first touch, integer operators on huge values) between writes to a read slot
        "i = 200000; y = f[i]; f[i] = 1; f[i] = y + 2; y = f[i] + f[i - 1];",
        "i = 300000; y = g[i]; g[i] = 1e300 | 0; g[i] = (g[i] & 1e300) + y; h = 1e300; g[i] = h << 1;",
        // a power (a call that keeps variables) between the read and the write
        "x[16] = x[16] ^ 1; x[16] = x[16] ^ 2; y = x[16];",
        "i = 5; y = v[i]; v[i] = y ^ 2; v[i] = 3; y = v[i] ^ 0.5;",
    };
    expectSameStateAfterTwoRuns(scripts);
}

// Writes that leave the fast path (a block not yet touched, an index outside the memory) share their
// out-of-line code among writes made with the same registers in use: each must still come back to its
// own place with its own registers.
TEST(MemoryOnBothBackends, WritesToNewBlocksAndOutOfRangeGiveTheSameState) {
    const char* scripts[] = {
        "a = 1; b = 2; c = 3; x[-5] = a + b; x[1e12] = c; x[0/0] = a; x[70000] = b; x[140000] = c;"
        " x[8388608] = a; y = a + b + c + x[70000] + x[140000] + x[-5];",
        "i = -1; loop(4, q[i] = i * 2; q[i + 100000] = i; i += 3e6); y = q[0] + q[100000] + q[-1] + i;",
        "function w(k, v) (m[k] = v; m[k + 70000] = v * 2; v + k); s = w(-3, 1) + w(5, 2) + w(1e15, 3);"
        " y = m[5] + m[70005] + s;",
        "i = 0; loop(5, t = i * 131072; r[t] = t + 1; r[-t - 1] = t; i += 1); y = r[131072] + r[524288];",
        "y = (q[-1] += 5); z = (q[8e6] += 2); u = (q[9e6] += 3); v = q[8e6];",
    };
    expectSameStateAfterTwoRuns(scripts);
}

// ---- loops: variables kept in registers, memory blocks kept between accesses ----

TEST(LoopsOnBothBackends, GiveTheSameState) {
    const char* scripts[] = {
        // early exits: while conditions, && chains, the iteration cap
        "i = 0; s = 0; while (i += 1; s += i; s < 50); t = i;",
        "i = 0; x[5] = 9; while (i < 100 && x[i] < 3) (x[i + 1] = i % 5; i += 1); t = i;",
        "n = 0; while (n += 1; n < 2000000); m = n;",
        "i = 0; loop(-2, i += 1); loop(0.5, i += 2); loop(3.9, i += 4); j = i;",
        // nested loops over memory across a block edge, first touches included
        "i = 65500; loop(10, j = 0; loop(10, m[i + j] = m[i + j - 1] + j; j += 1); i += 7); y = m[65530];",
        "i = 131070; loop(5, m[i] = i; s += m[i - 1]; i += 1); t = m[131072];",
        "i = 196600; loop(3, s += m[i]; i += 1); m[i] = 1; loop(3, s += m[i] + 1; i -= 1);",
        // outside the memory: 0 on reads, nowhere on writes, discard slot cleared for references
        "i = 8388600; loop(20, s += m[i] + 1; m[i] = i; i += 1); j = -3; loop(6, s += m[j]; m[j] = j; j += 1);",
        "i = 8388605; loop(6, p = m[i]; m[i] += 1; s += p + m[i]; i += 0.5);",
        "i = 0; loop(8, m[i] = i; i = i < 4 ? i + 65536 : i - 65535); s = m[1] + m[65537];",
        // calls in some paths only; host functions that read and write variables through references
        "k = 0; s = 0; loop(20, k % 3 ? s += k : stack_push(s); k += 1); t = stack_pop();",
        "x = 0; y = 0; loop(5, x += 1; y += freembuf(x));",
        "stack_push(5); x = 0; y = 0; loop(4, x += 1; stack_exch(x); y += x);",
        "i = 0; loop(10, i += 1; i & 1 ? z = sin(i) : z += sqrt(i); w += z);",
        "i = 0; loop(6, gmem[i] = i * 2; s += gmem[i - 1]; i += 1);",
        // references to variables whose target is known only at run time
        "a = b = 0; loop(10, (a < b ? a : b) += 1; c = a + b);",
        "a = 1; loop(4, x = (a > 2 ? m[a] : a) += 1; a += 1);",
        // objects: inlined functions with instance variables called in loops
        "function acc(x) instance(s n) (s += x; n += 1; s / n); y = 0; loop(16, y = o1.acc(y + 1) + o2.acc(y));",
        "function lp(x) local(t) instance(s c) (t = c * (x - s); s += t; s); a.c = 0.5; b.c = 0.25;"
        "i = 0; loop(50, v = b.lp(a.lp(m[i])); m[i + 100] = v; i += 1);",
        // reads at an index stepping by a whole number: one load when every index lies in one block,
        // the general way otherwise (fractions, block edges, ends of the memory, untouched blocks)
        "i = 0; loop(300, m[i] = i * 0.25; i += 1); m[65535] = 7; m[65536] = 8; m[8388607] = 9;"
        "j = 0; loop(10, s += m[j] * j; j += 1); t = j;",
        "j = 0.5; loop(10, s += m[j]; j += 1); p = 100.5; k = 0; loop(10, s += p[k]; k += 1);",
        "m[65530] = 1; m[65540] = 2; j = 65530; loop(20, s += m[j]; j += 1);",
        "m[65530] = 1; m[65536] = 8; j = 65526; loop(10, j += 1; s += m[j]); k = 65545; loop(10, k -= 1; s += m[k]);",
        "m[0] = 4; j = -10; loop(5, s += m[j] + 1; j += 1); k = -1; loop(1, s += m[k]; k += 1);",
        "m[8388607] = 3; j = 8388600; loop(20, s += m[j]; j += 1); k = 8388607; loop(3, s += m[k]; k -= 1);",
        "m[0] = 5; j = -5; loop(10, s += m[j] + 1; j += 1); k = -1; loop(1, s += m[k]);",
        "i = 0; loop(200, m[i] = i; i += 1); j = 150; loop(50, s += m[j]; j -= 3); t = j;",
        "m[3] = 1; j = 0; loop(10, j += 1; s += m[j]); k = 0; loop(4, s += m[k]; k += 2; s += m[k]);",
        "j = 300000; loop(10, s += m[j]; j += 1); k = 1e10; loop(3, s += m[k]; k += 1);",
        "k = 2147483646; loop(4, s += m[k - 2147483600]; k += 1); q = -2147483648; loop(2, s += m[q]; q += 1);",
        "m[0] = 1; j = -0; loop(3, s += m[j] + m[-0 + j]; j += 0.5); i = 0; loop(3.7, s += m[i + j]; i += 1; j += 1);",
        // one read failing its check sends the whole loop the general way; state on both ways out
        "i = 0; loop(120, m[i] = i + 0.5; i += 1); j = 0; p = 100.5; loop(10, s += m[j] + p[j]; j += 1); t = s + j;",
        "i = 0; loop(120, m[i] = i; i += 1); q = 7; r = 2; loop(2, j = r; loop(5, q += m[j] * r; j += 2); r += 0.5);"
        "z = q + j + r;",
        "m[1] = 2; c = 1; loop(3, a = 0; k = c; loop(4, a += m[k]; k += 1); b = a * k; c += 1); y = a + b + k;",
        "h = 0; x = 100; loop(64, h[n] = 1 / (n + 1); x[n] = n; n += 1); i = 0;"
        "loop(16, acc = 0; j = 0; p = x + i; loop(64, acc += h[j] * p[j]; j += 1); y[i] = acc; i += 1); z = y[3];",
        "i = 0; loop(100, m[i] = sin(i); i += 1); w = 10; j = 0; loop(30, a = m[j + w]; b = m[w + j] * 2; s += a - b; j += 1);",
        // a variable written in a loop and read only after it, and one written before and only read in it
        "q = 3; loop(7, r += q; q = r * 0.5); z = q + r;",
        // function bodies called in and around loops: calls and returns store what is newer in registers
        "function acc2(x) instance(s) (loop(3, s += x; x *= 0.5); s); function g(v) (v + k);"
        "k = 1; loop(5, k += o1.acc2(k) + o2.acc2(g(k)); t = k); u = g(t) + o1.s;",
    };
    // as compiled normally, and with every call a real one in native code against every call inlined
    for (const bool realCalls : {false, true}) {
        for (const char* script : scripts) {
            using eel::detail::CallPolicy;
            BackendPair pair = realCalls ? BackendPair(CallPolicy::InlineAll, CallPolicy::CallAll) : BackendPair(true);
            ASSERT_TRUE(pair.compile(script)) << pair.interpreted().vm.lastError() << "\n" << script;
            EXPECT_EQ(pair.native().allNative(), kNativeExpected) << script;
            EXPECT_EQ(pair.runAndCompare([](Backend& b) {
                runAll(b);
                runAll(b);
            }),
                      "")
                << script << (realCalls ? " (calls)" : "");
        }
    }
}

// A memory shrunk to part of a block keeps that block: reads past the new size give 0 however they
// are compiled, also where one check covers a whole loop.
TEST(LoopsOnBothBackends, ReadsPastAShrunkMemoryGiveZero) {
    BackendPair pair;
    for (Backend* b : {&pair.interpreted(), &pair.native()}) b->vm.setMemorySize(131072);
    ASSERT_TRUE(pair.compile("m[100005] = 5; m[99999] = 4;"));
    ASSERT_TRUE(pair.compile("j = 99995; loop(20, s += m[j]; j += 1); k = 99990; loop(8, k += 2; t += m[k]);"
                             "one = 1; i = 99990; loop(20, u += m[i]; i += one);"));
    EXPECT_EQ(pair.runAndCompare([](Backend& b) {
        b.results.push_back(b.vm.execute(b.codes[0]));
        b.vm.setMemorySize(100000);
        b.results.push_back(b.vm.execute(b.codes[1]));
        b.results.push_back(b.vm.execute(b.codes[1]));
    }),
              "");
}

// ---- the switch and the code pages ----

TEST(NativeSwitch, EnvironmentVariableForcesTheInterpreter) {
    const std::string script = "x = 0; loop(10, x += 2); y = x * 3;";
    auto compileAndRun = [&](bool& native) {
        eel::Vm vm;
        eel::Code* code = vm.compile(script);
        native = code->native.valid();
        vm.execute(code);
        return *vm.findVariable("y");
    };
    bool native = false;
    ::setenv("VELK_EEL_INTERPRET", "1", 1);
    EXPECT_EQ(compileAndRun(native), 60);
    EXPECT_FALSE(native);
    ::setenv("VELK_EEL_INTERPRET", "0", 1);
    EXPECT_EQ(compileAndRun(native), 60);
    EXPECT_EQ(native, kNativeExpected);
    ::unsetenv("VELK_EEL_INTERPRET");
    EXPECT_EQ(compileAndRun(native), 60);
    EXPECT_EQ(native, kNativeExpected);
}

// The permissions of the mapping that holds address, from /proc/self/maps ("" when none does).
std::string mappingPermissions(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, permissions;
        in >> range >> permissions;
        const auto dash = range.find('-');
        const auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= begin && at < end) return permissions;
    }
    return "";
}

TEST(NativeCodePages, AreExecutableButNotWritableAndGoWithTheirCode) {
    if (!kNativeExpected) GTEST_SKIP() << "no native backend in this build";
    eel::Vm vm;
    eel::Code* code = vm.compile("y = 1;");
    ASSERT_TRUE(code->native.valid());
    const void* pages = code->native.address();
    const std::string permissions = mappingPermissions(pages);
    ASSERT_GE(permissions.size(), 3u);
    EXPECT_EQ(permissions.substr(0, 3), "r-x");
    vm.freeCode(code);
    EXPECT_EQ(mappingPermissions(pages).substr(0, 3) == "r-x", false);
}

}  // namespace
