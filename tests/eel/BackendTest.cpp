// Native code against the interpreter: the conformance table, every corpus effect over a few
// thousand samples and random programs give the same variables, memory and results bit for bit.
// Function bodies compiled once and called give what inlining every call gives: the same three
// compared with every call inlined (through the interpreter) against every call a real one (native
// code), and through the interpreter alone. Also the switch that forces the interpreter, and the
// protection and release of code pages.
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
        // out-of-line calls (first touch, integer operators on huge values) between writes to a read slot
        "i = 200000; y = f[i]; f[i] = 1; f[i] = y + 2; y = f[i] + f[i - 1];",
        "i = 300000; y = g[i]; g[i] = 1e300 | 0; g[i] = (g[i] & 1e300) + y; h = 1e300; g[i] = h << 1;",
        // a power (a call that keeps variables) between the read and the write
        "x[16] = x[16] ^ 1; x[16] = x[16] ^ 2; y = x[16];",
        "i = 5; y = v[i]; v[i] = y ^ 2; v[i] = 3; y = v[i] ^ 0.5;",
    };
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
