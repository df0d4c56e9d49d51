// Our complex transform against FFTW's at 1,024 and 32,768 points, in one run. After the benchmarks the
// program prints each size's time ratio (ours / FFTW); the aim is at most 2. On a busy machine run with
// --benchmark_repetitions=9 so the ratios use medians.
#include "bench/support/RatioReporter.h"
#include "fft/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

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

// Runs transform(data, log2n) over the test signal of the benchmark's size.
template <typename Transform>
void runOurs(benchmark::State& state, Transform transform)
{
    const int log2n = int(state.range(0));
    std::vector<double> data = testSignal(std::size_t(1) << log2n);
    if (!velk::fft::prepareTables()) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        transform(data.data(), log2n);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void ourForward(benchmark::State& state) { runOurs(state, velk::fft::forwardComplex); }

void ourForwardNaturalOrder(benchmark::State& state)
{
    runOurs(state, [](double* data, int log2n) {
        velk::fft::forwardComplex(data, log2n);
        velk::fft::permute(data, log2n);
    });
}

void ourInverse(benchmark::State& state) { runOurs(state, velk::fft::inverseComplex); }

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

// Every benchmark of ours against FFTW's at the same size.
std::vector<velk::bench::Ratio> ratiosToFftw()
{
    std::vector<velk::bench::Ratio> ratios;
    for (const char* size : {"10", "15"})
        for (const char* name : {"ourForward", "ourForwardNaturalOrder", "ourInverse"})
            ratios.push_back({std::string(name) + "/" + size, std::string("fftwForward/") + size});
    return ratios;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    velk::bench::RatioReporter reporter("FFTW", ratiosToFftw());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
