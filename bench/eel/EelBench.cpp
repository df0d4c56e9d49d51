// Per-sample DSP kernels run as scripts through the interpreter and through native code, as C++ -O2 in
// the same process and as LuaJIT (kernels.lua, run by the luajit program), with the ratios printed at the
// end (and their geometric means); and compile speed on large scripts.
//
// What each measures: a script runs once per sample (vm.execute per sample, as a JSFX host runs
// @sample), its state going through memory from one sample to the next. The C++ and LuaJIT kernels
// loop over the whole block and may keep their state in registers across it (the LuaJIT trace covers
// the block). The *_CppPerSample runs are the same C++ called once per sample through a function
// pointer with the state in memory, as the host calls a script. Every kernel computes the same
// arithmetic in the same order (the script's grouping where the language's precedence differs from
// C's, e.g. its "-" binding tighter than "+"); the bench checks script and C++ outputs bit for bit
// before timing. Block kernels (BlockLoop, Fir: a 64-tap FIR in nested loop()s over memory) run their
// script once per block over data in the script's memory, as @block code would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/eel/CppKernels.h"
#include "eel/Eel.h"
#include "tests/eel/CorpusScripts.h"

namespace {

using eelbench::kBlock;

std::vector<double> inputBlock() {
    std::vector<double> in(kBlock);
    for (int i = 0; i < kBlock; ++i) in[i] = std::sin(i * 0.05) * 0.5;
    return in;
}

// Which engine runs a kernel written as a script.
enum class Engine { Interpreter, Native };

// A VM with @init-like set-up code run once and @sample-like code run per sample on spl0.
struct VmKernel {
    eel::Vm vm;
    eel::Code* sample = nullptr;
    double* spl0 = nullptr;

    VmKernel(Engine engine, const char* init, const char* perSample) {
        spl0 = vm.registerVariable("spl0");
        eel::Code* initCode = compile(vm, engine, init);
        sample = compile(vm, engine, perSample);
        if (!initCode || !sample) std::fprintf(stderr, "kernel does not compile: %s\n", vm.lastError().c_str());
        vm.execute(initCode);
    }

    static eel::Code* compile(eel::Vm& vm, Engine engine, const char* text) {
        if (engine == Engine::Interpreter) ::setenv("VELK_EEL_INTERPRET", "1", 1);
        eel::Code* code = vm.compile(text, 0, eel::kCompileCommonFunctions);
        ::unsetenv("VELK_EEL_INTERPRET");
        return code;
    }

    void processBlock(double* io) {
        for (int i = 0; i < kBlock; ++i) {
            *spl0 = io[i];
            vm.execute(sample);
            io[i] = *spl0;
        }
    }
};

template <typename Process>
void runBlocks(benchmark::State& state, Process process) {
    const std::vector<double> in = inputBlock();
    std::vector<double> io(kBlock);
    for (auto _ : state) {
        io = in;
        process(io.data());
        benchmark::DoNotOptimize(io.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// A per-sample kernel as a script (init, sample) and as C++.
struct SampleKernel {
    const char* name;
    const char* init;
    const char* sample;
};

// A bank of kBankSize triangle oscillators as objects: one inlined call per object and sample.
std::string bankText(bool init) {
    std::string s = init ? "function osc() instance(ph inc) ( ph += inc; ph >= 1 ? ph -= 1; abs(ph - 0.5) * 4; );"
                         : "s = o1.osc();";
    for (int k = init ? 0 : 1; k < eelbench::kBankSize; ++k) {
        const std::string n = std::to_string(k + 1);
        if (init) s.append("o").append(n).append(".inc = ").append(std::to_string(k + 11)).append(" * 0.0001;");
        else s.append("s += o").append(n).append(".osc();");
    }
    if (!init) s += "spl0 += s * 0.0625;";
    return s;
}
const std::string kBankInit = bankText(true), kBankSample = bankText(false);

const SampleKernel kSampleKernels[] = {
    // "-" binds tighter than "+" in the language: the parentheses give C's order
    {"Biquad", "b0 = 0.2; b1 = 0.4; b2 = 0.2; a1 = -0.5; a2 = 0.3;",
     "y = (((b0*spl0 + b1*x1) + b2*x2) - a1*y1) - a2*y2; x2 = x1; x1 = spl0; y2 = y1; y1 = y; spl0 = y;"},
    // one-pole smoother with exp and an LFO with sin
    {"Smoother", "target = 0.7; srate = 48000;",
     "coef = exp(-1 / (0.01 * srate)); s = s * coef + target * (1 - coef);"
     "spl0 = spl0 * s + 0.001 * sin(phase); phase += 0.01;"},
    // delay line in script memory
    {"Delay", "buf = 1000; len = 4800; fb = 0.5; pos = 0;",
     "d = buf[pos]; buf[pos] = spl0 + d * fb; pos += 1; pos >= len ? pos = 0; spl0 = d;"},
    // namespaced objects with instance()
    {"Objects",
     "function lp(x) instance(s c) ( s += c * (x - s); );"
     "f1.c = 0.1; f2.c = 0.2; f3.c = 0.3; f4.c = 0.4;",
     "spl0 = f4.lp(f3.lp(f2.lp(f1.lp(spl0))));"},
    {"Bank", kBankInit.c_str(), kBankSample.c_str()},
    // delay line read between two slots at a position a triangle LFO moves
    {"ModDelay", "buf = 10000; len = 4096; pos = 0; lfo = 0;",
     "buf[pos] = spl0; lfo += 0.0005; lfo >= 1 ? lfo -= 1;"
     "rp = pos - (100 + abs(lfo - 0.5) * 100); rp < 0 ? rp += len;"
     "i0 = floor(rp); fr = rp - i0; i1 = i0 + 1; i1 >= len ? i1 = 0;"
     "spl0 = buf[i0] + (buf[i1] - buf[i0]) * fr; pos += 1; pos >= len ? pos = 0;"},
};

void sampleKernel(benchmark::State& state, const SampleKernel* kernel, Engine engine) {
    VmKernel k(engine, kernel->init, kernel->sample);
    runBlocks(state, [&](double* io) { k.processBlock(io); });
}

// A C++ kernel with its own fresh state: process(io, n) runs it over n samples in place.
struct CppKernel {
    std::shared_ptr<void> state;
    std::function<void(double*, int)> process;
};

CppKernel cppKernel(const std::string& name) {
    auto make = [](auto st, auto run) {
        return CppKernel{st, [st, run](double* io, int n) { run(*st, io, n); }};
    };
    if (name == "Biquad") return make(std::make_shared<eelbench::BiquadState>(), &eelbench::biquad);
    if (name == "Smoother") return make(std::make_shared<eelbench::SmootherState>(), &eelbench::smoother);
    if (name == "Objects") return make(std::make_shared<eelbench::ObjectState>(), &eelbench::objects);
    if (name == "Bank") return make(std::make_shared<eelbench::BankState>(), &eelbench::bank);
    if (name == "ModDelay") {
        struct ModDelayLine {
            std::vector<double> buffer = std::vector<double>(4096, 0.0);
            eelbench::ModDelayState st{buffer.data(), 4096};
        };
        return make(std::make_shared<ModDelayLine>(),
                    [](ModDelayLine& d, double* io, int n) { eelbench::modDelay(d.st, io, n); });
    }
    struct DelayLine {
        std::vector<double> buffer = std::vector<double>(4800, 0.0);
        eelbench::DelayState st{buffer.data(), 4800};
    };
    return make(std::make_shared<DelayLine>(), [](DelayLine& d, double* io, int n) { eelbench::delay(d.st, io, n); });
}

void cppBlocks(benchmark::State& state, const SampleKernel* kernel) {
    CppKernel k = cppKernel(kernel->name);
    runBlocks(state, [&](double* io) { k.process(io, kBlock); });
}

// The C++ kernel called once per sample through a pointer the compiler cannot see through, as a host
// calls a script.
void cppPerSample(benchmark::State& state, const SampleKernel* kernel) {
    CppKernel k = cppKernel(kernel->name);
    const std::function<void(double*, int)>* volatile process = &k.process;
    runBlocks(state, [&](double* io) {
        for (int i = 0; i < kBlock; ++i) (*process)(io + i, 1);
    });
}

// Whether a kernel's script (through engine) and its C++ give the same output bits over a few blocks.
bool scriptMatchesCpp(const SampleKernel& kernel, Engine engine) {
    VmKernel script(engine, kernel.init, kernel.sample);
    CppKernel cpp = cppKernel(kernel.name);
    const std::vector<double> in = inputBlock();
    for (int block = 0; block < 8; ++block) {
        std::vector<double> a = in, b = in;
        script.processBlock(a.data());
        cpp.process(b.data(), kBlock);
        if (std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) != 0) return false;
    }
    return true;
}

// ---- block kernels: the script runs once per block over data in its memory ----

// A 64-tap FIR over a block in nested loops: coefficients at h, input at x, output at y.
const char* const kFirInit =
    "h = 0; x = 100; y = 2000; j = 0; loop(64, h[j] = 1 / (j + 1); j += 1);"
    "i = 0; loop(1024 + 64, x[i] = sin(i * 0.05) * 0.5; i += 1);";
const char* const kFirBlock =
    "i = 0; loop(1024, acc = 0; j = 0; p = x + i; loop(64, acc += h[j] * p[j]; j += 1); y[i] = acc; i += 1);";

struct FirScript {
    eel::Vm vm;
    eel::Code* block = nullptr;

    explicit FirScript(Engine engine) {
        eel::Code* init = VmKernel::compile(vm, engine, kFirInit);
        block = VmKernel::compile(vm, engine, kFirBlock);
        if (!init || !block) std::fprintf(stderr, "FIR does not compile: %s\n", vm.lastError().c_str());
        vm.execute(init);
    }
    std::vector<double> output() {
        std::vector<double> y(kBlock);
        for (int i = 0; i < kBlock; ++i) y[i] = *vm.slotAt(2000 + i);
        return y;
    }
};

void firScript(benchmark::State& state, Engine engine) {
    FirScript script(engine);
    for (auto _ : state) script.vm.execute(script.block);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void Fir_Cpp(benchmark::State& state) {
    auto data = std::make_unique<eelbench::FirData>();
    for (auto _ : state) {
        eelbench::fir(*data);
        benchmark::DoNotOptimize(data->y);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

bool firMatchesCpp(Engine engine) {
    FirScript script(engine);
    script.vm.execute(script.block);
    auto data = std::make_unique<eelbench::FirData>();
    eelbench::fir(*data);
    const std::vector<double> y = script.output();
    return std::memcmp(y.data(), data->y, sizeof data->y) == 0;
}

void checkScriptsMatchCpp() {
    auto warn = [](const char* name, Engine engine) {
        std::printf("WARNING: %s through the %s gives other results than its C++\n", name,
                    engine == Engine::Native ? "native code" : "interpreter");
    };
    for (Engine engine : {Engine::Interpreter, Engine::Native}) {
        for (const SampleKernel& k : kSampleKernels)
            if (!scriptMatchesCpp(k, engine)) warn(k.name, engine);
        if (!firMatchesCpp(engine)) warn("Fir", engine);
    }
}

// ---- loop-heavy block code ----

void blockLoopScript(benchmark::State& state, Engine engine) {
    eel::Vm vm;
    eel::Code* block = VmKernel::compile(vm, engine, "i = 0; loop(1024, buf[i] = buf[i] * 0.5 + sin(i * 0.01); i += 1; );");
    for (auto _ : state) vm.execute(block);
    state.SetItemsProcessed(state.iterations() * kBlock);
}
void BlockLoop_Cpp(benchmark::State& state) {
    std::vector<double> buffer(kBlock, 0.0);
    for (auto _ : state) {
        eelbench::blockLoop(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(BlockLoop_Cpp);
BENCHMARK(Fir_Cpp);

void registerScriptKernels() {
    for (const SampleKernel& k : kSampleKernels) {
        benchmark::RegisterBenchmark((std::string(k.name) + "_Cpp").c_str(), cppBlocks, &k);
        benchmark::RegisterBenchmark((std::string(k.name) + "_CppPerSample").c_str(), cppPerSample, &k);
        benchmark::RegisterBenchmark((std::string(k.name) + "_Interpreter").c_str(), sampleKernel, &k, Engine::Interpreter);
        benchmark::RegisterBenchmark((std::string(k.name) + "_Native").c_str(), sampleKernel, &k, Engine::Native);
    }
    benchmark::RegisterBenchmark("BlockLoop_Interpreter", blockLoopScript, Engine::Interpreter);
    benchmark::RegisterBenchmark("BlockLoop_Native", blockLoopScript, Engine::Native);
    benchmark::RegisterBenchmark("Fir_Interpreter", firScript, Engine::Interpreter);
    benchmark::RegisterBenchmark("Fir_Native", firScript, Engine::Native);
}

// ---- compile speed ----

// About 10,000 lines of typical effect code: functions, namespaced calls, loops, memory, conditions.
std::string syntheticScript(int lines) {
    std::string s;
    for (int n = 0, fn = 0; n < lines; n += 10, ++fn) {
        const std::string id = std::to_string(fn);
        s.append("function fn").append(id).append("(x y) local(t u) instance(state coef) (\n");
        s.append("  t = x * coef + state * (1 - coef);\n");
        s.append("  u = t > 0.5 ? sqrt(t) : -sqrt(-t + 1e-9);\n");
        s.append("  state = u + y * 0.25;\n");
        s.append("  loop(4, buf[u | 0] += 0.1; u += 1;);\n");
        s.append("  state;\n");
        s.append(");\n");
        s.append("o").append(id).append(".coef = 0.5 + ").append(std::to_string(fn % 7)).append(" * 0.01;\n");
        s.append("acc += o").append(id).append(".fn").append(id).append("(acc, ").append(id).append(");\n");
        s.append("acc > 100 ? (acc = 0; resets += 1;) : (acc *= 0.999);\n");
    }
    return s;
}

void Compile_Synthetic10kLines(benchmark::State& state) {
    const std::string script = syntheticScript(10000);
    for (auto _ : state) {
        eel::Vm vm;
        eel::Code* code = vm.compile(script);
        if (!code) state.SkipWithError(vm.lastError().c_str());
        benchmark::DoNotOptimize(code);
    }
    state.counters["lines"] = 10000;
}
BENCHMARK(Compile_Synthetic10kLines)->Unit(benchmark::kMillisecond);

void Compile_Corpus(benchmark::State& state) {
    const auto scripts = eeltest::loadCorpus(std::string(VELK_SHARED_DIR) + "/corpus");
    if (scripts.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    double lines = 0;
    for (const auto& s : scripts) lines += static_cast<double>(s.lines);
    for (auto _ : state) {
        for (const auto& script : scripts) {
            eel::Vm vm;
            vm.setFunctionTable(&eeltest::jsfxStandIns());
            for (const auto& section : script.sections)
                benchmark::DoNotOptimize(vm.compile(section.code, 0, eel::kCompileCommonFunctions));
        }
    }
    state.counters["lines"] = lines;
    state.counters["scripts"] = static_cast<double>(scripts.size());
}
BENCHMARK(Compile_Corpus)->Unit(benchmark::kMillisecond);

// Nanoseconds per block of each kernel written for LuaJIT (kernels.lua), measured by luajit itself.
std::map<std::string, double> luajitTimes() {
    std::map<std::string, double> times;
    const std::string command = std::string("\"") + VELK_LUAJIT + "\" \"" + VELK_BENCH_DIR + "/kernels.lua\" 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return times;
    char name[64];
    double ns;
    while (std::fscanf(pipe, "%63s %lf", name, &ns) == 2) times[name] = ns;
    ::pclose(pipe);
    return times;
}

// Collects the CPU time of every run to print, after the normal report, each kernel's time through the
// interpreter, through native code and in LuaJIT as ratios to C++ -O2, and native against LuaJIT.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the fastest repetition counts: the others lost time to the machine.
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const double ns = run.GetAdjustedCPUTime() * nanosecondsPer(run.time_unit);
            const auto [it, added] = times_.emplace(run.run_name.function_name, ns);
            if (!added) it->second = std::min(it->second, ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool hasKernels() const {
        for (const auto& entry : times_)
            if (entry.first.find("_Cpp") != std::string::npos) return true;
        return false;
    }

    void printRatios(const std::map<std::string, double>& luajit) const {
        std::printf("\nTime per kernel relative to C++ -O2 looping over the block (lower is faster); then native\n"
                    "against LuaJIT, C++ called per sample, and native against that:\n");
        std::printf("  %-10s %12s %8s %8s %14s %12s %16s\n", "kernel", "interpreter", "native", "LuaJIT",
                    "native/LuaJIT", "C++/sample", "native/C++sample");
        double logs[6] = {};
        int counts[6] = {};
        auto add = [&](int column, double ratio) {
            if (ratio > 0) {
                logs[column] += std::log(ratio);
                ++counts[column];
            }
        };
        for (const auto& [name, cpp] : times_) {
            const auto cut = name.rfind("_Cpp");
            if (cut == std::string::npos || cut + 4 != name.size() || cpp <= 0) continue;
            const std::string kernel = name.substr(0, cut);
            const double interpreter = ratio(kernel + "_Interpreter", cpp);
            const double native = ratio(kernel + "_Native", cpp);
            const auto lj = luajit.find(kernel);
            const double luaRatio = lj == luajit.end() ? 0 : lj->second / cpp;
            const double nativeVsLua = luaRatio > 0 && native > 0 ? native / luaRatio : 0;
            const double perSample = ratio(kernel + "_CppPerSample", cpp);
            const double nativeVsPerSample = perSample > 0 && native > 0 ? native / perSample : 0;
            std::printf("  %-10s %12.2f %8.2f %8.2f %14.2f %12.2f %16.2f\n", kernel.c_str(), interpreter, native,
                        luaRatio, nativeVsLua, perSample, nativeVsPerSample);
            add(0, interpreter);
            add(1, native);
            add(2, luaRatio);
            add(3, nativeVsLua);
            add(4, perSample);
            add(5, nativeVsPerSample);
        }
        auto mean = [&](int column) { return counts[column] ? std::exp(logs[column] / counts[column]) : 0.0; };
        std::printf("  %-10s %12.2f %8.2f %8.2f %14.2f %12.2f %16.2f\n", "geo. mean", mean(0), mean(1), mean(2),
                    mean(3), mean(4), mean(5));
        std::printf("  (targets: native within 1.3x of C++ on the mean, none above 2x; native ahead of LuaJIT)\n");
        if (luajit.empty()) std::printf("  LuaJIT column empty: %s did not run\n", VELK_LUAJIT);
    }

private:
    static double nanosecondsPer(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond: return 1e9;
            case benchmark::kMillisecond: return 1e6;
            case benchmark::kMicrosecond: return 1e3;
            default: return 1;
        }
    }
    double ratio(const std::string& name, double cpp) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second / cpp;
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerScriptKernels();
    checkScriptsMatchCpp();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.hasKernels()) reporter.printRatios(luajitTimes());
    benchmark::Shutdown();
    return 0;
}
