// Reading data files written as text. Every text is 4 MiB; the reference is plain numbers, one per
// line. Counter:
//   vs_reference  time per text / time for the reference text, measured in the same process
// White space and bytes that start no number must cost about as much per byte as numbers do: a
// ratio that grows with the length of a run means some byte is looked at once per position.
//
// Run: jsfxdata_bench

#include "jsfx/TextNumberReader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr std::size_t kTextBytes = 4u << 20;

std::string repeatedTo(const std::string& piece)
{
    std::string text;
    text.reserve(kTextBytes + piece.size());
    while (text.size() < kTextBytes)
        text += piece;
    return text;
}

double secondsToRead(const std::string& text)
{
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(jsfx::readTextNumbers(text).size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double referenceSeconds()
{
    static const double seconds = [] {
        const std::string text = repeatedTo("0.125\n");
        double best = secondsToRead(text);
        for (int i = 0; i < 4; ++i) {
            const double again = secondsToRead(text);
            best = again < best ? again : best;
        }
        return best;
    }();
    return seconds;
}

void readText(benchmark::State& state, const std::string& piece)
{
    const std::string text = repeatedTo(piece);
    double seconds = 0.0;
    for (auto _ : state)
        seconds += secondsToRead(text);
    state.counters["vs_reference"] = seconds / static_cast<double>(state.iterations()) / referenceSeconds();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Numbers(benchmark::State& state) { readText(state, "0.125\n"); }
BENCHMARK(BM_Numbers)->Unit(benchmark::kMillisecond);

void BM_NumbersBetweenLongBlankRuns(benchmark::State& state) { readText(state, "1" + std::string(65536, ' ')); }
BENCHMARK(BM_NumbersBetweenLongBlankRuns)->Unit(benchmark::kMillisecond);

void BM_OnlyBlanks(benchmark::State& state) { readText(state, std::string(kTextBytes, '\n')); }
BENCHMARK(BM_OnlyBlanks)->Unit(benchmark::kMillisecond);

void BM_Garbage(benchmark::State& state) { readText(state, "abc;;--..!? "); }
BENCHMARK(BM_Garbage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
