// Per-sample DSP kernels run in the VM and as C++ in the same process, with the ratio VM / C++ printed
// at the end (and their geometric mean); and compile speed on large scripts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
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

// A VM with @init-like set-up code run once and @sample-like code run per sample on spl0.
struct VmKernel {
    eel::Vm vm;
    eel::Code* sample = nullptr;
    double* spl0 = nullptr;

    VmKernel(const char* init, const char* perSample) {
        spl0 = vm.registerVariable("spl0");
        eel::Code* initCode = vm.compile(init, 0, eel::kCompileCommonFunctions);
        sample = vm.compile(perSample, 0, eel::kCompileCommonFunctions);
        if (!initCode || !sample) std::fprintf(stderr, "kernel does not compile: %s\n", vm.lastError().c_str());
        vm.execute(initCode);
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

// ---- biquad ----

void Biquad_Vm(benchmark::State& state) {
    VmKernel k("b0 = 0.2; b1 = 0.4; b2 = 0.2; a1 = -0.5; a2 = 0.3;",
               "y = b0*spl0 + b1*x1 + b2*x2 - a1*y1 - a2*y2; x2 = x1; x1 = spl0; y2 = y1; y1 = y; spl0 = y;");
    runBlocks(state, [&](double* io) { k.processBlock(io); });
}
void Biquad_Cpp(benchmark::State& state) {
    eelbench::BiquadState st;
    runBlocks(state, [&](double* io) { eelbench::biquad(st, io, kBlock); });
}

// ---- one-pole smoother with exp and an LFO with sin ----

void Smoother_Vm(benchmark::State& state) {
    VmKernel k("target = 0.7; srate = 48000;",
               "coef = exp(-1 / (0.01 * srate)); s = s * coef + target * (1 - coef);"
               "spl0 = spl0 * s + 0.001 * sin(phase); phase += 0.01;");
    runBlocks(state, [&](double* io) { k.processBlock(io); });
}
void Smoother_Cpp(benchmark::State& state) {
    eelbench::SmootherState st;
    runBlocks(state, [&](double* io) { eelbench::smoother(st, io, kBlock); });
}

// ---- delay line in script memory ----

void Delay_Vm(benchmark::State& state) {
    VmKernel k("buf = 1000; len = 4800; fb = 0.5; pos = 0;",
               "d = buf[pos]; buf[pos] = spl0 + d * fb; pos += 1; pos >= len ? pos = 0; spl0 = d;");
    runBlocks(state, [&](double* io) { k.processBlock(io); });
}
void Delay_Cpp(benchmark::State& state) {
    std::vector<double> buffer(4800, 0.0);
    eelbench::DelayState st{buffer.data(), 4800};
    runBlocks(state, [&](double* io) { eelbench::delay(st, io, kBlock); });
}

// ---- namespaced objects with instance() ----

void Objects_Vm(benchmark::State& state) {
    VmKernel k("function lp(x) instance(s c) ( s += c * (x - s); );"
               "f1.c = 0.1; f2.c = 0.2; f3.c = 0.3; f4.c = 0.4;",
               "spl0 = f4.lp(f3.lp(f2.lp(f1.lp(spl0))));");
    runBlocks(state, [&](double* io) { k.processBlock(io); });
}
void Objects_Cpp(benchmark::State& state) {
    eelbench::ObjectState st;
    runBlocks(state, [&](double* io) { eelbench::objects(st, io, kBlock); });
}

// ---- loop-heavy block code ----

void BlockLoop_Vm(benchmark::State& state) {
    eel::Vm vm;
    eel::Code* block = vm.compile("i = 0; loop(1024, buf[i] = buf[i] * 0.5 + sin(i * 0.01); i += 1; );");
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

BENCHMARK(Biquad_Vm);
BENCHMARK(Biquad_Cpp);
BENCHMARK(Smoother_Vm);
BENCHMARK(Smoother_Cpp);
BENCHMARK(Delay_Vm);
BENCHMARK(Delay_Cpp);
BENCHMARK(Objects_Vm);
BENCHMARK(Objects_Cpp);
BENCHMARK(BlockLoop_Vm);
BENCHMARK(BlockLoop_Cpp);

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

// Collects the real time of every run to print VM / C++ ratios after the normal report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        double logSum = 0;
        int count = 0;
        std::printf("\nVM / C++ time ratio per kernel:\n");
        for (const auto& [name, vmTime] : times_) {
            const auto cut = name.rfind("_Vm");
            if (cut == std::string::npos) continue;
            const auto cpp = times_.find(name.substr(0, cut) + "_Cpp");
            if (cpp == times_.end() || cpp->second <= 0) continue;
            const double ratio = vmTime / cpp->second;
            std::printf("  %-12s %8.2f\n", name.substr(0, cut).c_str(), ratio);
            logSum += std::log(ratio);
            ++count;
        }
        if (count) std::printf("  geometric mean: %.2f (target: at most 5)\n", std::exp(logSum / count));
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
