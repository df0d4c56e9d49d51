// Our complex transform against FFTW's at 1,024 and 32,768 points, in one run. After the benchmarks the
// program prints each size's time ratio (ours / FFTW); the aim is at most 2. On a busy machine run with
// --benchmark_repetitions=9 so the ratios use medians.
#include "fft/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<double> testSignal(std::size_t n)
{
    std::vector<double> data(2 * n);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = double((i * 7919) % 1000) / 1000.0 - 0.5;
    return data;
}

void ourForward(benchmark::State& state)
{
    const int log2n = int(state.range(0));
    std::vector<double> data = testSignal(std::size_t(1) << log2n);
    if (!velk::fft::prepareTables()) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        velk::fft::forwardComplex(data.data(), log2n);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void ourForwardNaturalOrder(benchmark::State& state)
{
    const int log2n = int(state.range(0));
    std::vector<double> data = testSignal(std::size_t(1) << log2n);
    if (!velk::fft::prepareTables()) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        velk::fft::forwardComplex(data.data(), log2n);
        velk::fft::permute(data.data(), log2n);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void ourInverse(benchmark::State& state)
{
    const int log2n = int(state.range(0));
    std::vector<double> data = testSignal(std::size_t(1) << log2n);
    if (!velk::fft::prepareTables()) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        velk::fft::inverseComplex(data.data(), log2n);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void fftwForward(benchmark::State& state)
{
    const int n = 1 << int(state.range(0));
    auto* data = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(n)));
    fftw_plan plan = fftw_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    const std::vector<double> signal = testSignal(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        data[i][0] = signal[2 * std::size_t(i)];
        data[i][1] = signal[2 * std::size_t(i) + 1];
    }
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
}

BENCHMARK(fftwForward)->Arg(10)->Arg(15);
BENCHMARK(ourForward)->Arg(10)->Arg(15);
BENCHMARK(ourForwardNaturalOrder)->Arg(10)->Arg(15);
BENCHMARK(ourInverse)->Arg(10)->Arg(15);

// Prints the usual table, then every benchmark's time relative to FFTW's at the same size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark, else its single run.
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
        for (const char* size : {"10", "15"}) {
            const auto reference = times_.find(std::string("fftwForward/") + size);
            if (reference == times_.end() || reference->second <= 0)
                continue;
            for (const char* name : {"ourForward", "ourForwardNaturalOrder", "ourInverse"}) {
                const auto ours = times_.find(std::string(name) + "/" + size);
                if (ours != times_.end())
                    std::printf("%s/%s vs FFTW: %.2fx the time\n", name, size, ours->second / reference->second);
            }
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
