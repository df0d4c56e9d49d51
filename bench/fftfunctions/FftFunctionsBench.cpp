// What a script pays on top of the transform itself: fft, mdct and convolve_c called from compiled script
// code against the same transform called directly, in one run. After the benchmarks the program prints each
// script call's time relative to the direct call of the same size (1.0 = no cost for the argument checks
// and the call). On a busy machine run with --benchmark_repetitions=9 so the ratios use medians.
#include "eel/Eel.h"
#include "fft/Fft.h"
#include "jsfx/ScriptApi.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

void fillSignal(double* data, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        data[i] = double((i * 7919) % 1000) / 1000.0 - 0.5;
}

// A VM with the script functions and a signal in its first memory block.
class ScriptRunner {
public:
    explicit ScriptRunner(const std::string& code)
    {
        jsfx::ensureApiRegistered();
        std::int64_t available = 0;
        double* block = vm_.slotAt(0, &available);
        fillSignal(block, static_cast<std::size_t>(available));
        code_ = vm_.compile(code);
    }
    ~ScriptRunner() { vm_.freeCode(code_); }
    bool ok() const { return code_ != nullptr; }
    void run() { vm_.execute(code_); }

private:
    eel::Vm vm_;
    eel::Code* code_ = nullptr;
};

void scriptFft(benchmark::State& state)
{
    ScriptRunner runner("fft(0, " + std::to_string(state.range(0)) + ")");
    if (!runner.ok()) {
        state.SkipWithError("script does not compile");
        return;
    }
    for (auto _ : state) {
        runner.run();
        benchmark::ClobberMemory();
    }
}

void directFft(benchmark::State& state)
{
    std::vector<double> data(2 * static_cast<std::size_t>(state.range(0)));
    fillSignal(data.data(), data.size());
    int log2 = 0;
    while ((std::int64_t(1) << log2) < state.range(0))
        ++log2;
    if (!velk::fft::prepareTables()) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        velk::fft::forwardComplex(data.data(), log2);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void scriptMdct(benchmark::State& state)
{
    ScriptRunner runner("mdct(0, " + std::to_string(state.range(0)) + ")");
    if (!runner.ok()) {
        state.SkipWithError("script does not compile");
        return;
    }
    for (auto _ : state) {
        runner.run();
        benchmark::ClobberMemory();
    }
}

void directMdct(benchmark::State& state)
{
    std::vector<double> data(static_cast<std::size_t>(state.range(0)));
    fillSignal(data.data(), data.size());
    int log2 = 0;
    while ((std::int64_t(1) << log2) < state.range(0))
        ++log2;
    const velk::fft::MdctContext* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(jsfx::eelHostMutex());
        context = velk::fft::prepareTables() ? velk::fft::mdctContexts().findOrCreate(log2) : nullptr;
    }
    if (!context) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        velk::fft::mdct(*context, data.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void scriptConvolve(benchmark::State& state)
{
    ScriptRunner runner("convolve_c(0, 32768, " + std::to_string(state.range(0)) + ")");
    if (!runner.ok()) {
        state.SkipWithError("script does not compile");
        return;
    }
    for (auto _ : state) {
        runner.run();
        benchmark::ClobberMemory();
    }
}

void directConvolve(benchmark::State& state)
{
    const std::size_t pairs = static_cast<std::size_t>(state.range(0));
    std::vector<double> dest(2 * pairs), src(2 * pairs);
    fillSignal(dest.data(), dest.size());
    fillSignal(src.data(), src.size());
    for (auto _ : state) {
        velk::fft::multiplyComplex(dest.data(), src.data(), static_cast<int>(pairs));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(directFft)->Arg(16)->Arg(1024);
BENCHMARK(scriptFft)->Arg(16)->Arg(1024);
BENCHMARK(directMdct)->Arg(64)->Arg(1024);
BENCHMARK(scriptMdct)->Arg(64)->Arg(1024);
BENCHMARK(directConvolve)->Arg(8)->Arg(512);
BENCHMARK(scriptConvolve)->Arg(8)->Arg(512);

// Prints the usual table, then each script call's time relative to the direct call of the same size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                times_[name] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : medians_)
            times_[name] = time;
        const struct {
            const char* script;
            const char* direct;
            const char* sizes[2];
        } pairs[] = {
            {"scriptFft", "directFft", {"16", "1024"}},
            {"scriptMdct", "directMdct", {"64", "1024"}},
            {"scriptConvolve", "directConvolve", {"8", "512"}},
        };
        for (const auto& pair : pairs) {
            for (const char* size : pair.sizes) {
                const auto script = times_.find(std::string(pair.script) + "/" + size);
                const auto direct = times_.find(std::string(pair.direct) + "/" + size);
                if (script != times_.end() && direct != times_.end() && direct->second > 0)
                    std::printf("%s/%s vs direct: %.2fx the time\n", pair.script, size, script->second / direct->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
