// The cost of one gfx view refresh: the @gfx frame plus the copy of its pixels into the view's image, as
// the view's 33 ms timer does it on the message thread, for the heaviest corpus interfaces at display
// scale 1 and 2. The reference is a plain copy of the same number of pixels, measured in the same run.
//
// Before the benchmarks every corpus effect with @gfx code is loaded into a processor, fed half a second
// of noise and refreshed a few times; the three with the slowest mean frame are benchmarked, and the
// worst single frame of the whole corpus is printed (a frame blocks the host's message thread while it
// runs).
//
// Run: view_bench [--benchmark_filter=refresh/...]

#include "bench/support/RatioReporter.h"
#include "jsfx/Instance.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/CorpusListing.h"
#include "ui/GfxView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path kCorpus = fs::path(VELK_SHARED_DIR) / "corpus";
constexpr int kWarmUpFrames = 8;

bool hasGfxSection(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("\n@gfx") != std::string::npos;
}

// One corpus effect loaded into its own processor, its view sized to the script's drawing.
struct LoadedView {
    std::string name;
    std::unique_ptr<VelkAudioProcessor> processor;
    std::unique_ptr<GfxView> view;
    double meanMs = 0;
    double worstMs = 0;

    bool load(const std::string& relative, float scale)
    {
        name = relative;
        processor = std::make_unique<VelkAudioProcessor>();
        processor->host.setSearchRoots(velk::testing::corpusSearchFolders(kCorpus));
        processor->prepareToPlay(48000.0, 512);
        const std::string path = (kCorpus / relative).string();
        processor->host.loadFile(path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(processor->host.script && processor->host.bundle.path == path)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        }
        if (processor->host.uiEffect == nullptr || !processor->host.uiEffect->hasGfxCode())
            return false;
        feedNoise();
        view = std::make_unique<GfxView>(*processor);
        view->stopTimer();
        const auto size = view->getPreferredSize();
        view->setBounds(0, 0, size.x, size.y);
        view->setTransform(juce::AffineTransform::scale(scale));
        view->setVisible(true);
        return true;
    }

    // Half a second of noise, so that meters and scopes have something to draw.
    void feedNoise()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 48; ++block) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, noise(random));
            processor->processBlock(buffer, midi);
        }
    }

    double refreshMs()
    {
        const auto start = std::chrono::steady_clock::now();
        view->timerCallback();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    void warmUp()
    {
        double total = 0;
        for (int i = 0; i < kWarmUpFrames; ++i) {
            const double ms = refreshMs();
            total += ms;
            worstMs = std::max(worstMs, ms);
        }
        meanMs = total / kWarmUpFrames;
    }
};

std::vector<std::unique_ptr<LoadedView>> views; // kept for the benchmarks' whole run

void refresh(benchmark::State& state, LoadedView* loaded)
{
    for (auto _ : state)
        loaded->view->timerCallback();
    const auto& image = loaded->view->frameImage;
    state.counters["frame_w"] = image.getWidth();
    state.counters["frame_h"] = image.getHeight();
}

void plainCopy(benchmark::State& state, LoadedView* loaded)
{
    const auto& image = loaded->view->frameImage;
    const size_t pixels = (size_t) image.getWidth() * (size_t) image.getHeight();
    std::vector<std::uint32_t> from(pixels, 0x00336699u), to(pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;

    // Rank the corpus interfaces by their mean frame at scale 1.
    std::vector<std::unique_ptr<LoadedView>> ranked;
    std::string worstName;
    double worstMs = 0;
    for (const std::string& name : velk::testing::corpusScriptNames(kCorpus)) {
        if (!hasGfxSection(kCorpus / name))
            continue;
        auto loaded = std::make_unique<LoadedView>();
        if (!loaded->load(name, 1.0f))
            continue;
        loaded->warmUp();
        if (loaded->worstMs > worstMs) {
            worstMs = loaded->worstMs;
            worstName = name;
        }
        ranked.push_back(std::move(loaded));
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a->meanMs > b->meanMs; });
    std::printf("%zu corpus interfaces ran; worst single frame %.3f ms (%s)\n", ranked.size(), worstMs,
                worstName.c_str());

    std::vector<velk::bench::Ratio> ratios;
    for (size_t i = 0; i < std::min<size_t>(3, ranked.size()); ++i) {
        for (const float scale : { 1.0f, 2.0f }) {
            auto loaded = std::make_unique<LoadedView>();
            if (!loaded->load(ranked[i]->name, scale))
                continue;
            loaded->warmUp();
            const std::string suffix = ranked[i]->name + (scale == 1.0f ? "/1x" : "/2x");
            benchmark::RegisterBenchmark(("refresh/" + suffix).c_str(), refresh, loaded.get());
            benchmark::RegisterBenchmark(("plainCopy/" + suffix).c_str(), plainCopy, loaded.get());
            ratios.push_back({ "refresh/" + suffix, "plainCopy/" + suffix });
            views.push_back(std::move(loaded));
        }
    }
    ranked.clear();

    velk::bench::RatioReporter reporter("a plain copy of the frame's pixels", ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    views.clear();
    return 0;
}
