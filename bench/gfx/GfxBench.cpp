// The time of one @gfx frame of each corpus effect whose @gfx compiles, at 1x and 2x scale, against the
// least a frame can cost the view: one copy of a full frame of the same size, measured in the same run.
// At 2x the effect is asked for frames in device pixels (gfx_ext_retina = 1), so it draws four times
// the pixels, as a retina-aware script does.

#include "bench/support/RatioReporter.h"
#include "tests/support/CorpusListing.h"
#include "tools/jsfx/GfxRun.h"
#include "jsfx/MergedScript.h"
#if VELK_GFX_BENCH_WITH_JUCE
#include "lice/juce/JuceFontSystem.h"
#include "plugin/JuceImageLoader.h"
#endif

#include <benchmark/benchmark.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velk::tools::GfxRunOptions;

const fs::path kCorpus = fs::path(VELK_SHARED_DIR) / "corpus";
constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 400;

jsfx::GfxFrameInput viewAt(double scale)
{
    jsfx::GfxFrameInput input;
    input.width = kWidth;
    input.height = kHeight;
    input.scale = scale;
    input.mouseX = kWidth / 3;
    input.mouseY = kHeight / 2;
    return input;
}

struct GfxEffect {
    jsfx::InstancePtr instance;
    double scale = 1.0;
};

void frameOf(benchmark::State& state, GfxEffect* effect)
{
    const jsfx::GfxFrameInput input = viewAt(effect->scale);
    std::int32_t width = 0, height = 0, rowSpan = 0;
    for (auto _ : state) {
        const std::uint32_t* rows = effect->instance->runGfxFrame(input, width, height, rowSpan);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

// What the view does with every frame at least: its rows copied into an image of its own.
void fullFrameCopy(benchmark::State& state, double scale)
{
    const auto width = static_cast<std::int32_t>(kWidth * scale), height = static_cast<std::int32_t>(kHeight * scale);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0x102030u);
    lice::MemBitmap copy(width, height);
    for (auto _ : state) {
        velk::tools::copyFrameInto(copy, frame.data(), width);
        benchmark::DoNotOptimize(copy.bits());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

std::vector<std::unique_ptr<GfxEffect>>& effects()
{
    static std::vector<std::unique_ptr<GfxEffect>> loaded;
    return loaded;
}

// A scope and meter of the usual kind, drawn in full every frame: a grid, a trace of 512 segments,
// filled bars and a few circles. Stands beside the corpus, whose effects often redraw only on change.
constexpr const char* kScope = R"(desc:scope
@init
gfx_ext_retina = 0;
@sample
buffer[pos] = spl0; pos = (pos + 1) & 511;
@gfx 640 400
gfx_clear = 0x101010;
gfx_set(0.2, 0.3, 0.2);
i = 0; loop(16, gfx_line(i * gfx_w / 16, 0, i * gfx_w / 16, gfx_h); gfx_line(0, i * gfx_h / 16, gfx_w, i * gfx_h / 16); i += 1);
gfx_set(0.3, 1, 0.5, 0.9);
gfx_x = 0; gfx_y = gfx_h / 2;
i = 0; loop(512, gfx_lineto(i * gfx_w / 512, gfx_h / 2 - buffer[i] * gfx_h / 3); i += 1);
i = 0; loop(24, gfx_set(i / 24, 1 - i / 24, 0.2, 0.7); gfx_rect(20 + i * 24, gfx_h - 100, 18, 80 - i * 2); i += 1);
gfx_set(1, 1, 1, 0.5); gfx_circle(gfx_w / 2, gfx_h / 2, gfx_h / 3, 0); gfx_circle(gfx_w / 2, gfx_h / 2, 20, 1);
gfx_gradrect(0, 0, gfx_w, 30, 0, 0, 0.3, 1, 0.001, 0, 0, 0);
)";

// An interface of pictures and text, drawn in full every frame: forty tiles blitted from one image, a
// scaled and turned copy, a half-transparent overlay, and rows of formatted text in two fonts with
// alignment.
constexpr const char* kImagesAndText = R"(desc:images and text
@init
gfx_setimgdim(1, 64, 64); gfx_dest = 1; gfx_a = 1;
gfx_gradrect(0, 0, 64, 64, 1, 0, 0, 1, -0.015, 0.015, 0, 0, 0, 0, 0.015, 0);
gfx_set(1, 1, 1, 1, 0, 1); gfx_circle(32, 32, 20, 0); gfx_dest = -1;
@gfx 640 400
gfx_clear = 0x202020;
i = 0; loop(40, gfx_x = (i % 10) * 64; gfx_y = floor(i / 10) * 64; gfx_blit(1, 1, 0); i += 1);
gfx_a = 0.6; gfx_blit(1, 3, 0.3, 0, 0, 64, 64, 200, 60, 192, 192); gfx_a = 1;
gfx_set(0, 0, 0, 0.5); gfx_rect(0, 256, gfx_w, 144);
gfx_setfont(1, "Arial", 14); gfx_set(1, 1, 0.8);
i = 0; loop(10, gfx_x = 8; gfx_y = 260 + i * 14; gfx_printf("Parameter %d: %.2f dB", i + 1, i * 0.37 - 2); i += 1);
gfx_setfont(2, "Courier New", 12, 'b'); gfx_set(0.6, 1, 0.6);
i = 0; loop(10, gfx_x = 320; gfx_y = 260 + i * 14; gfx_drawstr("right aligned value", 2, 632, 274 + i * 14); i += 1);
gfx_setfont(0); gfx_x = 8; gfx_y = 392; gfx_drawstr("built-in font footer line");
)";

// Shapes drawn the way heavy interfaces draw them, each beside the same pixels drawn as rectangles, so that
// their ratio is the cost per pixel of the shape against gfx_rect. None clears its frame (gfx_clear = -1),
// so a frame is the shapes alone; all blend at alpha 0.6.
// A spectrum filled as 600 quads one pixel wide (gfx_triangle with four points), as spectrum analysers and
// multi-band effects fill theirs; each row of a quad is two pixels, so the rectangles are two wide.
constexpr const char* kSpectrumQuads = R"(desc:spectrum quads
@gfx 640 400
gfx_clear = -1; gfx_set(0.3, 0.8, 0.5, 0.6);
x = 20; loop(600, a = floor(90 + 60 * sin(x * 0.05) + 30 * sin(x * 0.31)); b = floor(90 + 60 * sin((x + 1) * 0.05) + 30 * sin((x + 1) * 0.31));
gfx_triangle(x, a, x + 1, b, x + 1, 380, x, 380); x += 1);
)";
constexpr const char* kSpectrumRects = R"(desc:spectrum rectangles
@gfx 640 400
gfx_clear = -1; gfx_set(0.3, 0.8, 0.5, 0.6);
x = 20; loop(600, a = floor(90 + 60 * sin(x * 0.05) + 30 * sin(x * 0.31)); b = floor(90 + 60 * sin((x + 1) * 0.05) + 30 * sin((x + 1) * 0.31));
gfx_rect(x, min(a, b), 2, 381 - min(a, b)); x += 1);
)";
// The frame tiled with 40 x 40 cells, each two triangles that cover it exactly, against one rectangle each.
constexpr const char* kTriangleTiles = R"(desc:triangle tiles
@gfx 640 400
gfx_clear = -1; gfx_set(0.8, 0.5, 0.3, 0.6);
y = 0; loop(10, x = 0; loop(16, gfx_triangle(x, y, x + 39, y, x, y + 39); gfx_triangle(x + 39, y + 1, x + 39, y + 39, x + 1, y + 39); x += 40); y += 40);
)";
constexpr const char* kRectangleTiles = R"(desc:rectangle tiles
@gfx 640 400
gfx_clear = -1; gfx_set(0.8, 0.5, 0.3, 0.6);
y = 0; loop(10, x = 0; loop(16, gfx_rect(x, y, 40, 40); x += 40); y += 40);
)";

// Knobs, meters and a backdrop of the kind reverb and synth interfaces draw every frame: a picture
// stretched over the frame, antialiased rings and arcs, filled circles, dots set pixel by pixel and lines.
constexpr const char* kKnobs = R"(desc:knobs
@init
gfx_setimgdim(1, 160, 100); gfx_dest = 1;
gfx_gradrect(0, 0, 160, 100, 0.1, 0.1, 0.2, 1, 0.002, 0, 0.003, 0, 0, 0.004, 0, 0);
gfx_dest = -1;
@gfx 640 400
gfx_clear = 0x181818; gfx_a = 1;
gfx_x = gfx_y = 0; gfx_blit(1, 4, 0);
k = 0; loop(12, cx = 60 + (k % 6) * 100; cy = 110 + floor(k / 6) * 160; v = 0.1 + k * 0.07;
  gfx_set(0.2, 0.2, 0.25, 1); gfx_circle(cx, cy, 32, 1, 1);
  gfx_set(0.5, 0.5, 0.55, 1); gfx_circle(cx, cy, 36, 0, 1);
  gfx_set(0.3, 0.8, 1, 1); r = 38; loop(4, gfx_arc(cx, cy, r, -2.4, -2.4 + 4.8 * v, 1); r += 1);
  gfx_set(1, 1, 1, 1); gfx_line(cx, cy, cx + 28 * sin(-2.4 + 4.8 * v), cy - 28 * cos(-2.4 + 4.8 * v), 1);
  k += 1);
gfx_set(1, 0.9, 0.6, 0.8); i = 0; loop(3000, gfx_x = (i * 37) % 640; gfx_y = 340 + (i * 11) % 56; gfx_setpixel(1, 0.9, 0.6); i += 1);
)";

// Registers a frame benchmark of the effect at the scale; false when it cannot draw.
using LoadEffect = jsfx::InstancePtr (*)(const std::string& name);

jsfx::InstancePtr loadCorpusEffect(const std::string& name)
{
    GfxRunOptions options;
    options.file = (kCorpus / name).string();
    options.roots = velk::testing::corpusSearchFolders(kCorpus);
    options.dataFolders = velk::testing::corpusDataFolders(kCorpus);
    auto loaded = velk::tools::loadGfxEffect(options);
    return loaded ? std::move(loaded).value() : nullptr;
}

jsfx::InstancePtr loadText(const char* name, const char* text)
{
    jsfx::ParseResult<jsfx::MergedScript> merged = jsfx::buildScript(jsfx::SourceBundle{name, text, {}});
    if (!merged)
        return nullptr;
    jsfx::CreateResult created = jsfx::Instance::create(merged.value());
    if (!created)
        return nullptr;
    created.value()->prepare(48000.0, 512, 2);
    return std::move(created).value();
}

jsfx::InstancePtr loadSpectrumQuads(const std::string&) { return loadText("/bench/spectrum_quads.jsfx", kSpectrumQuads); }
jsfx::InstancePtr loadSpectrumRects(const std::string&) { return loadText("/bench/spectrum_rects.jsfx", kSpectrumRects); }
jsfx::InstancePtr loadTriangleTiles(const std::string&) { return loadText("/bench/triangle_tiles.jsfx", kTriangleTiles); }
jsfx::InstancePtr loadRectangleTiles(const std::string&)
{
    return loadText("/bench/rectangle_tiles.jsfx", kRectangleTiles);
}
jsfx::InstancePtr loadKnobs(const std::string&) { return loadText("/bench/knobs.jsfx", kKnobs); }

jsfx::InstancePtr loadScope(const std::string&)
{
    return loadText("/bench/scope.jsfx", kScope);
}

jsfx::InstancePtr loadImagesAndText(const std::string&)
{
    return loadText("/bench/images_and_text.jsfx", kImagesAndText);
}

void addEffect(const std::string& name, LoadEffect load, std::vector<velk::bench::Ratio>& ratios,
               std::initializer_list<double> scales = {1.0, 2.0})
{
    for (const double scale : scales) {
        jsfx::InstancePtr instance = load(name);
        if (!instance || !instance->hasGfxCode())
            return;
        auto effect = std::make_unique<GfxEffect>();
        effect->instance = std::move(instance);
        effect->scale = scale;
        velk::tools::runTestSignal(*effect->instance, 0.5);
        if (scale > 1.0)
            *effect->instance->gfxState()->gfx_ext_retina = 1.0;
        const std::string suffix = scale > 1.0 ? "/2x" : "/1x";
        const std::string label = "Frame/" + name + suffix;
        benchmark::RegisterBenchmark(label.c_str(), frameOf, effect.get());
        ratios.push_back({label, "Copy" + suffix});
        effects().push_back(std::move(effect));
    }
}

std::vector<velk::bench::Ratio> registerBenchmarks()
{
    std::vector<velk::bench::Ratio> ratios;
    benchmark::RegisterBenchmark("Copy/1x", fullFrameCopy, 1.0);
    benchmark::RegisterBenchmark("Copy/2x", fullFrameCopy, 2.0);
    addEffect("scope", loadScope, ratios);
    addEffect("images_and_text", loadImagesAndText, ratios);
    addEffect("knobs", loadKnobs, ratios);
    addEffect("spectrum_quads", loadSpectrumQuads, ratios, {1.0});
    addEffect("spectrum_rects", loadSpectrumRects, ratios, {1.0});
    addEffect("triangle_tiles", loadTriangleTiles, ratios, {1.0});
    addEffect("rectangle_tiles", loadRectangleTiles, ratios, {1.0});
    ratios.push_back({"Frame/spectrum_quads/1x", "Frame/spectrum_rects/1x", "the same pixels as gfx_rect"});
    ratios.push_back({"Frame/triangle_tiles/1x", "Frame/rectangle_tiles/1x", "the same pixels as gfx_rect"});
    if (fs::exists(kCorpus / "MANIFEST.tsv"))
        for (const std::string& name : velk::testing::corpusScriptNames(kCorpus, "@gfx"))
            addEffect(name, loadCorpusEffect, ratios);
    return ratios;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
#if VELK_GFX_BENCH_WITH_JUCE
    // Images and fonts as the plug-in draws them.
    velk::registerJuceImageLoader();
    lice::installJuceFontSystem();
#endif
    velk::bench::RatioReporter reporter("a full-frame copy of the same size", registerBenchmarks());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    effects().clear();
    return 0;
}
