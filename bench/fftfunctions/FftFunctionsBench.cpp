// What a script pays on top of the transform itself: fft, mdct and convolve_c called from compiled script
// code against the same transform called directly, in one run. After the benchmarks the program prints each
// script call's time relative to the direct call of the same size (1.0 = no cost for the argument checks
// and the call). On a busy machine run with --benchmark_repetitions=9 so the ratios use medians.
#include "bench/support/RatioReporter.h"
#include "eel/Eel.h"
#include "fft/Fft.h"
#include "jsfx/ScriptApi.h"

#include <benchmark/benchmark.h>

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

// Runs one script call over and over.
void runScript(benchmark::State& state, const std::string& code)
{
    ScriptRunner runner(code);
    if (!runner.ok()) {
        state.SkipWithError("script does not compile");
        return;
    }
    for (auto _ : state) {
        runner.run();
        benchmark::ClobberMemory();
    }
}

void scriptFft(benchmark::State& state) { runScript(state, "fft(0, " + std::to_string(state.range(0)) + ")"); }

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

void scriptMdct(benchmark::State& state) { runScript(state, "mdct(0, " + std::to_string(state.range(0)) + ")"); }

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
    runScript(state, "convolve_c(0, 32768, " + std::to_string(state.range(0)) + ")");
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

// Each script call against the direct call of the same size.
std::vector<velk::bench::Ratio> ratiosToDirect()
{
    const struct {
        const char* script;
        const char* direct;
        const char* sizes[2];
    } pairs[] = {
        {"scriptFft", "directFft", {"16", "1024"}},
        {"scriptMdct", "directMdct", {"64", "1024"}},
        {"scriptConvolve", "directConvolve", {"8", "512"}},
    };
    std::vector<velk::bench::Ratio> ratios;
    for (const auto& pair : pairs)
        for (const char* size : pair.sizes)
            ratios.push_back({std::string(pair.script) + "/" + size, std::string(pair.direct) + "/" + size});
    return ratios;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    velk::bench::RatioReporter reporter("direct", ratiosToDirect());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
