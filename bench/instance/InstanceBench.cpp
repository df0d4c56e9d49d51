// The cost of running effects and the size of an instance.
//
// Render: each corpus effect that compiles runs stereo noise at 48 kHz in 512-sample blocks. Counters:
//   rt_factor     processing time / audio time (below 1 is faster than real time)
//   vs_reference  block time / block time of a one-line gain script measured in the same process
// Footprint: heap bytes an instance holds (glibc's allocator statistics), against a bare VM.
//   An instance of a trivial script must stay under 1 MB until its script touches memory; the
//   benchmark reports an error when it does not.
//
// Corpus effects render twice, as native code and through the interpreter (Render/<effect>/native and
// /interpreter); a table of both real-time factors and the speed-up follows the usual report.
//
// Run: instance_bench [--benchmark_filter=Render/...]

#include "eel/Eel.h"
#include "jsfx/EffectLoader.h"
#include "jsfx/MergedScript.h"
#include "jsfx/SourceLoader.h"
#include "tests/support/CorpusListing.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace jsfx;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const fs::path kCorpus = fs::path(VELK_SHARED_DIR) / "corpus";

struct NoiseBlock {
    NoiseBlock()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (auto* channel : {&left, &right})
            for (float& sample : *channel)
                sample = noise(random);
    }
    std::array<float, kBlock> left{};
    std::array<float, kBlock> right{};
};

// Runs one block of fresh noise; the copy keeps feedback effects from drifting to silence.
void runBlock(Instance& instance, const NoiseBlock& noise, NoiseBlock& work, const Transport& transport)
{
    work.left = noise.left;
    work.right = noise.right;
    float* channels[2] = {work.left.data(), work.right.data()};
    instance.processBlock(channels, 2, kBlock, transport);
}

InstancePtr compile(const std::string& text)
{
    ParseResult<MergedScript> merged = buildScript(SourceBundle{"/bench/effect.jsfx", text, {}});
    if (!merged)
        return nullptr;
    CreateResult created = Instance::create(merged.value());
    return created ? std::move(created).value() : nullptr;
}

// Seconds per block of the reference script, measured once.
double referenceBlockSeconds()
{
    static const double seconds = [] {
        InstancePtr instance = compile("desc:gain\nslider1:0.5<0,1>Gain\n@sample\nspl0 *= slider1; spl1 *= slider1;\n");
        instance->prepare(kRate, kBlock, 2);
        const NoiseBlock noise;
        NoiseBlock work;
        const Transport transport;
        for (int i = 0; i < 200; ++i)
            runBlock(*instance, noise, work, transport);
        const int blocks = 3000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < blocks; ++i)
            runBlock(*instance, noise, work, transport);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / blocks;
    }();
    return seconds;
}

void reportRenderCounters(benchmark::State& state, double seconds, std::int64_t blocks)
{
    const double perBlock = seconds / static_cast<double>(blocks);
    state.counters["rt_factor"] = perBlock / (kBlock / kRate);
    state.counters["vs_reference"] = perBlock / referenceBlockSeconds();
}

void renderEffect(benchmark::State& state, Instance* instance)
{
    const NoiseBlock noise;
    NoiseBlock work;
    Transport transport;
    transport.playState = 1;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        runBlock(*instance, noise, work, transport);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(work.left[0]);
    }
    reportRenderCounters(state, seconds, state.iterations());
}

void BM_ReferenceGain(benchmark::State& state)
{
    InstancePtr instance = compile("desc:gain\nslider1:0.5<0,1>Gain\n@sample\nspl0 *= slider1; spl1 *= slider1;\n");
    instance->prepare(kRate, kBlock, 2);
    renderEffect(state, instance.get());
}
BENCHMARK(BM_ReferenceGain);

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void measureFootprint(benchmark::State& state, const std::string& text, bool limitToOneMegabyte)
{
    std::size_t instanceBytes = 0;
    std::size_t vmBytes = 0;
    for (auto _ : state) {
        std::size_t before = heapInUse();
        auto vm = std::make_unique<eel::Vm>();
        vmBytes = heapInUse() - before;

        before = heapInUse();
        InstancePtr instance = compile(text);
        instance->prepare(kRate, kBlock, 2);
        instanceBytes = heapInUse() - before;
        benchmark::DoNotOptimize(instance.get());
    }
    state.counters["instance_bytes"] = static_cast<double>(instanceBytes);
    state.counters["bare_vm_bytes"] = static_cast<double>(vmBytes);
    state.counters["vs_bare_vm"] = vmBytes ? static_cast<double>(instanceBytes) / static_cast<double>(vmBytes) : 0.0;
    if (limitToOneMegabyte && instanceBytes >= 1024 * 1024)
        state.SkipWithError("a trivial script's instance holds 1 MB or more");
}

void BM_FootprintTrivialScript(benchmark::State& state)
{
    measureFootprint(state, "desc:trivial\nslider1:0<0,1>x\n@sample\nspl0 = spl0;\n", true);
}
BENCHMARK(BM_FootprintTrivialScript)->Iterations(20);

void BM_FootprintAfterTouchingMemory(benchmark::State& state)
{
    measureFootprint(state, "desc:memory\n@init\nbuffer[0] = 1; buffer[100000] = 1;\n@sample\nspl0 = spl0;\n", false);
}
BENCHMARK(BM_FootprintAfterTouchingMemory)->Iterations(20);

// ---- corpus ----

// Loaded once each and kept for the program's life, so every benchmark only renders.
std::vector<InstancePtr>& corpusInstances()
{
    static std::vector<InstancePtr> instances;
    return instances;
}

// Each effect is loaded twice: compiled to native code (the default) and for the interpreter.
void registerCorpusBenchmarks()
{
    if (!fs::exists(kCorpus / "MANIFEST.tsv"))
        return;
    const PathList roots = velk::testing::corpusSearchFolders(kCorpus);
    for (const std::string& name : velk::testing::corpusScriptNames(kCorpus)) {
        for (const bool interpret : {false, true}) {
            EffectLoadRequest request;
            request.file = kCorpus / name;
            request.searchFolders = roots;
            request.sampleRate = kRate;
            request.blockSize = kBlock;
            if (interpret)
                ::setenv("VELK_EEL_INTERPRET", "1", 1);
            Result<InstancePtr, EffectLoadFailure> loaded = loadEffect(request);
            ::unsetenv("VELK_EEL_INTERPRET");
            if (!loaded)
                break;
            corpusInstances().push_back(std::move(loaded).value());
            const std::string label = "Render/" + name + (interpret ? "/interpreter" : "/native");
            benchmark::RegisterBenchmark(label.c_str(), renderEffect, corpusInstances().back().get())->MinTime(0.1);
        }
    }
}

// After the usual table: each corpus effect's real-time factor with both backends and the speed-up.
class BackendReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find("rt_factor");
            if (run.error_occurred || counter == run.counters.end())
                continue;
            const std::string& name = run.run_name.function_name;
            for (const char* suffix : {"/native", "/interpreter"}) {
                const std::string s(suffix);
                if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
                    factors_[name.substr(0, name.size() - s.size())][s == "/native"] = counter->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (factors_.empty())
            return;
        std::printf("\nReal-time factor per effect (processing time / audio time):\n");
        std::printf("  %-70s %12s %10s %9s\n", "effect", "interpreter", "native", "speed-up");
        double logSum = 0;
        int count = 0;
        for (const auto& [name, pair] : factors_) {
            const double interpreter = pair[0], native = pair[1];
            if (interpreter <= 0 || native <= 0)
                continue;
            std::printf("  %-70s %12.5f %10.5f %8.2fx\n", name.c_str(), interpreter, native, interpreter / native);
            logSum += std::log(interpreter / native);
            ++count;
        }
        if (count > 0)
            std::printf("  geometric mean speed-up of native code: %.2fx over %d effects\n", std::exp(logSum / count),
                        count);
    }

private:
    std::map<std::string, std::array<double, 2>> factors_;   // [0] interpreter, [1] native
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    registerCorpusBenchmarks();
    BackendReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    corpusInstances().clear();
    return 0;
}
