// The raster layer against memset and memcpy of the same bytes in the same run: opaque fills, copy blits,
// alpha-blended blits (by the source's own alpha both over a picture of every alpha and over one of opaque
// shapes on a transparent ground, as interface pictures are) and the 3 x 3 blur; bilinear scaled blits and
// antialiased circles in pixels per second; polygon fills against a rectangle fill per pixel.

#include "bench/support/RatioReporter.h"

#include "lice/Blit.h"
#include "lice/Draw.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lice;

constexpr int side = 512;

struct Pictures {
    SysBitmap dest{side, side};
    MemBitmap source{side, side};
    MemBitmap shapes{side, side};
    MemBitmap blurred{side, side};
    Pictures()
    {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                source.row(y)[x] = makePixel(x, y, x ^ y, (x + y) & 255);
        clear(dest, makePixel(10, 20, 30));
        clear(shapes, makePixel(0, 0, 0, 0));
        for (int i = 0; i < 8; ++i) {
            fillRect(shapes, 10 + i * 62, 20, 40, 200, makePixel(i * 30, 200, 90), 1.0f, blendCopy);
            fillCircle(shapes, 40.0f + float(i) * 62.0f, 380.0f, 27.5f, makePixel(250, i * 30, 40), 1.0f, blendCopy,
                       true);
        }
        blit(blurred, source, 0, 0, 0, 0, side, side, 1.0f, blendCopy);
    }
};

Pictures& pictures()
{
    static Pictures p;
    return p;
}

void bytesProcessed(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * int64_t(sizeof(Pixel)));
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * side * side, benchmark::Counter::kIsRate);
}

void memsetReference(benchmark::State& state)
{
    std::vector<Pixel> buffer(std::size_t(side) * side);
    for (auto _ : state) {
        std::memset(buffer.data(), 0x5A, buffer.size() * sizeof(Pixel));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    bytesProcessed(state);
}

void memcpyReference(benchmark::State& state)
{
    std::vector<Pixel> from(std::size_t(side) * side, 0x12345678u);
    std::vector<Pixel> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(Pixel));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    bytesProcessed(state);
}

void fillWithAlpha(benchmark::State& state, float alpha)
{
    Bitmap& dest = pictures().dest;
    for (auto _ : state) {
        fillRect(dest, 0, 0, side, side, makePixel(200, 100, 50), alpha, blendCopy);
        benchmark::ClobberMemory();
    }
    bytesProcessed(state);
}

void opaqueFill(benchmark::State& state) { fillWithAlpha(state, 1.0f); }
void blendedFill(benchmark::State& state) { fillWithAlpha(state, 0.5f); }

void blitFrom(benchmark::State& state, const Bitmap& source, float alpha, int mode)
{
    Bitmap& dest = pictures().dest;
    for (auto _ : state) {
        blit(dest, source, 0, 0, 0, 0, side, side, alpha, mode);
        benchmark::ClobberMemory();
    }
    bytesProcessed(state);
}

void blitWithMode(benchmark::State& state, float alpha, int mode) { blitFrom(state, pictures().source, alpha, mode); }

void copyBlit(benchmark::State& state) { blitWithMode(state, 1.0f, blendCopy); }
void alphaBlit(benchmark::State& state) { blitWithMode(state, 0.5f, blendCopy); }
void sourceAlphaBlit(benchmark::State& state) { blitWithMode(state, 1.0f, blendCopy | blitUseSourceAlpha); }
void sourceAlphaBlitOfShapes(benchmark::State& state)
{
    blitFrom(state, pictures().shapes, 1.0f, blendCopy | blitUseSourceAlpha);
}
void additiveBlit(benchmark::State& state) { blitWithMode(state, 0.7f, blendAdd); }

void bilinearScaledBlit(benchmark::State& state)
{
    Pictures& p = pictures();
    for (auto _ : state) {
        scaledBlit(p.dest, p.source, 0, 0, side, side, 10.5f, 20.25f, side / 2.3f, side / 2.3f, 1.0f,
                   blendCopy | blitFilterBilinear);
        benchmark::ClobberMemory();
    }
    bytesProcessed(state);
}

void blurInPlace(benchmark::State& state)
{
    Bitmap& picture = pictures().blurred;
    for (auto _ : state) {
        blur(picture, picture, 0, 0, 0, 0, side, side);
        benchmark::ClobberMemory();
    }
    bytesProcessed(state);
}

void antialiasedCircles(benchmark::State& state)
{
    Bitmap& dest = pictures().dest;
    const float radius = 100.0f;
    for (auto _ : state) {
        fillCircle(dest, 256.3f, 256.7f, radius, makePixel(90, 200, 60), 0.8f, blendCopy, true);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(double(state.iterations()) * 3.14159 * radius * radius,
                                                    benchmark::Counter::kIsRate);
}

// Polygons against rectangles in time per blended pixel, all blended at alpha 0.6 into a frame of the size a
// gfx view has: a spectrum filled as 600 quads one pixel wide (each row of each a span of two pixels, as
// their edges run through pixel centres) against one rectangle over the frame and against the same spectrum
// as rectangles two pixels wide, and a frame tiled with 320 triangles against the one rectangle.
constexpr int frameWidth = 640;
constexpr int frameHeight = 400;
constexpr float shapeAlpha = 0.6f;
constexpr Pixel shapeColor = makePixel(60, 200, 120);

struct Polygon {
    std::vector<int> xs;
    std::vector<int> ys;
};

std::vector<Polygon> spectrumQuads()
{
    std::vector<Polygon> quads;
    auto top = [](int x) { return 90 + int(60.0 * std::sin(x * 0.05) + 30.0 * std::sin(x * 0.31)); };
    for (int x = 20; x < 620; ++x)
        quads.push_back({{x, x + 1, x + 1, x}, {top(x), top(x + 1), 380, 380}});
    return quads;
}

std::vector<Polygon> triangleTiles()
{
    std::vector<Polygon> triangles;
    for (int y = 0; y < frameHeight; y += 40)
        for (int x = 0; x < frameWidth; x += 40) {
            triangles.push_back({{x, x + 39, x}, {y, y, y + 39}});
            triangles.push_back({{x + 39, x + 39, x + 1}, {y + 1, y + 39, y + 39}});
        }
    return triangles;
}

// How many pixel blends the polygons make (pixels covered twice count twice).
long blendsOf(const std::vector<Polygon>& polygons)
{
    MemBitmap counts(frameWidth, frameHeight);
    clear(counts, 0);
    for (const Polygon& p : polygons)
        fillConvexPolygon(counts, p.xs.data(), p.ys.data(), int(p.xs.size()), 1, 1.0f, blendAdd);
    long total = 0;
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x)
            total += long(counts.row(y)[x] & 255);
    return total;
}

void polygonFill(benchmark::State& state, const std::vector<Polygon>& polygons)
{
    static SysBitmap frame(frameWidth, frameHeight);
    for (auto _ : state) {
        for (const Polygon& p : polygons)
            fillConvexPolygon(frame, p.xs.data(), p.ys.data(), int(p.xs.size()), shapeColor, shapeAlpha, blendCopy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * blendsOf(polygons));
}

void thinQuadFill(benchmark::State& state) { polygonFill(state, spectrumQuads()); }
void triangleFill(benchmark::State& state) { polygonFill(state, triangleTiles()); }

// The spectrum of spectrumQuads as rectangles two pixels wide, from the higher of each quad's top corners.
void spectrumColumnFill(benchmark::State& state)
{
    static SysBitmap frame(frameWidth, frameHeight);
    const std::vector<Polygon> quads = spectrumQuads();
    auto draw = [&](Bitmap& bitmap, Pixel color, float alpha, int mode) {
        for (const Polygon& q : quads) {
            const int top = std::min(q.ys[0], q.ys[1]);
            fillRect(bitmap, q.xs[0], top, 2, 381 - top, color, alpha, mode);
        }
    };
    for (auto _ : state) {
        draw(frame, shapeColor, shapeAlpha, blendCopy);
        benchmark::ClobberMemory();
    }
    MemBitmap counts(frameWidth, frameHeight);
    clear(counts, 0);
    draw(counts, 1, 1.0f, blendAdd);
    long total = 0;
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < frameWidth; ++x)
            total += long(counts.row(y)[x] & 255);
    state.SetItemsProcessed(int64_t(state.iterations()) * total);
}

void rectangleFill(benchmark::State& state)
{
    static SysBitmap frame(frameWidth, frameHeight);
    for (auto _ : state) {
        fillRect(frame, 0, 0, frameWidth, frameHeight, shapeColor, shapeAlpha, blendCopy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * frameWidth * frameHeight);
}

// A whole picture multiplied, as scopes fade their trails: a picture of every colour by 1 (so that it keeps
// its colours from one run to the next) and a picture of one background colour with a few strokes dimmed.
void dimPicture(benchmark::State& state, Bitmap& picture, float factor)
{
    for (auto _ : state) {
        mulAddRect(picture, 0, 0, side, side, factor, factor, factor, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        benchmark::ClobberMemory();
    }
    bytesProcessed(state);
}

void dimColourful(benchmark::State& state)
{
    static MemBitmap picture(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.row(y)[x] = makePixel(x * 7 + y, y * 3 + x, (x * y) & 255);
    dimPicture(state, picture, 1.0f);
}

void dimBackground(benchmark::State& state)
{
    static MemBitmap picture(side, side);
    clear(picture, makePixel(0, 0, 0));
    for (int i = 0; i < 40; ++i)
        line(picture, 0, i * 12, side - 1, side - 1 - i * 9, makePixel(90, 255, 120), 1.0f, blendCopy, true);
    dimPicture(state, picture, 0.9f);
}

BENCHMARK(memsetReference);
BENCHMARK(memcpyReference);
BENCHMARK(opaqueFill);
BENCHMARK(blendedFill);
BENCHMARK(copyBlit);
BENCHMARK(alphaBlit);
BENCHMARK(sourceAlphaBlit);
BENCHMARK(sourceAlphaBlitOfShapes);
BENCHMARK(additiveBlit);
BENCHMARK(bilinearScaledBlit);
BENCHMARK(blurInPlace);
BENCHMARK(antialiasedCircles);
BENCHMARK(rectangleFill);
BENCHMARK(dimColourful);
BENCHMARK(dimBackground);
BENCHMARK(spectrumColumnFill);
BENCHMARK(thinQuadFill);
BENCHMARK(triangleFill);

std::vector<velk::bench::Ratio> ratios()
{
    return {
        {"opaqueFill", "memsetReference", "memset"},
        {"blendedFill", "memcpyReference", "memcpy"},
        {"copyBlit", "memcpyReference", "memcpy"},
        {"alphaBlit", "memcpyReference", "memcpy"},
        {"sourceAlphaBlit", "memcpyReference", "memcpy"},
        {"sourceAlphaBlitOfShapes", "memcpyReference", "memcpy"},
        {"additiveBlit", "memcpyReference", "memcpy"},
        {"bilinearScaledBlit", "memcpyReference", "memcpy"},
        {"blurInPlace", "memcpyReference", "memcpy"},
        {"dimColourful", "memcpyReference", "memcpy"},
        {"dimBackground", "memcpyReference", "memcpy"},
        {"thinQuadFill", "rectangleFill", "a blended rectangle", true},
        {"thinQuadFill", "spectrumColumnFill", "the same spectrum as rectangles", true},
        {"triangleFill", "rectangleFill", "a blended rectangle", true},
    };
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    velk::bench::RatioReporter reporter("memcpy", ratios());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
