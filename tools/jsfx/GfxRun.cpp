/*
 * Loads an effect in stereo at 48 kHz with 512-sample blocks and runs a generated test signal
 * through its audio sections. It then drives its @gfx frames the way a gfx view would. Host
 * callbacks are installed before any audio or frame runs, so menus the script opens at any point
 * are recorded. Each frame first takes the mouse, key and drop events scheduled for it. Only the
 * frame call itself is timed, and the newest frame that returned pixels is kept. The changed
 * sliders are read after the last frame, and the callbacks are cleared before the result is
 * returned.
 */
#include "tools/jsfx/GfxRun.h"

#include "platform/Paths.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velk::tools {

namespace {

constexpr double kSampleRate = 48000.0;
constexpr std::int32_t kBlockSize = 512;
constexpr double kPi = 3.14159265358979323846;

} // namespace

// A stereo test signal, different on each side so meters and scopes have something to show.
void runTestSignal(jsfx::Instance& instance, double seconds)
{
    std::vector<float> left(kBlockSize), right(kBlockSize);
    float* channels[2] = {left.data(), right.data()};
    jsfx::Transport transport;
    transport.playState = 1;
    // Negative seconds clamp to zero. For example, 0.5 s gives 24000 samples: 46 full blocks plus
    // a last block of 448.
    const auto total = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * kSampleRate));
    for (std::int64_t done = 0; done < total;) {
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(kBlockSize, total - done));
        for (std::int32_t i = 0; i < count; ++i) {
            // Time comes from the absolute sample index, so both sines keep their phase across
            // block boundaries.
            const double t = static_cast<double>(done + i) / kSampleRate;
            left[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 440.0 * t));
            // The right side uses a different frequency, level and a 1-radian phase offset, so the
            // two channels never match.
            right[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * kPi * 660.0 * t + 1.0));
        }
        // Positions describe the start of the block; the beat position is derived from the
        // transport's own tempo.
        transport.playPosition = static_cast<double>(done) / kSampleRate;
        transport.beatPosition = transport.playPosition * transport.tempo / 60.0;
        transport.timelinePosition = done;
        // count is below kBlockSize only on the last block.
        instance.processBlock(channels, 2, count, transport);
        done += count;
    }
}

std::unique_ptr<lice::MemBitmap> copyFrame(const std::uint32_t* topRow, std::int32_t width, std::int32_t height,
                                           std::int32_t rowSpan)
{
    auto copy = std::make_unique<lice::MemBitmap>(width, height);
    copyFrameInto(*copy, topRow, rowSpan);
    return copy;
}

void copyFrameInto(lice::Bitmap& copy, const std::uint32_t* topRow, std::int32_t rowSpan)
{
    // The size comes from the destination bitmap, so it must have the frame's width and height;
    // rowSpan is passed through unchanged.
    jsfx::copyFrameOpaque(topRow, rowSpan, copy.width(), copy.height(), [&](int y) { return copy.row(y); });
}

jsfx::Result<jsfx::InstancePtr, jsfx::EffectLoadFailure> loadGfxEffect(const GfxRunOptions& options)
{
    jsfx::EffectLoadRequest request;
    request.file = platform::pathFromUtf8(options.file);
    request.searchFolders = options.roots;
    request.extraDataFolders = options.dataFolders;
    request.sliderValues = options.sliders;
    request.sampleRate = kSampleRate;
    request.blockSize = kBlockSize;
    request.channels = 2;
    return jsfx::loadEffect(request);
}

GfxRunResult runGfxEffect(const GfxRunOptions& options)
{
    GfxRunResult result;
    // On a load failure only loadError is filled; hasGfx stays false and frame stays null.
    jsfx::Result<jsfx::InstancePtr, jsfx::EffectLoadFailure> loaded = loadGfxEffect(options);
    if (!loaded) {
        result.loadError = jsfx::loadFailureText(loaded.error());
        return result;
    }
    jsfx::Instance& instance = *loaded.value();
    result.hasGfx = !instance.script().sections[jsfx::kGfxSection].code.empty();
    result.gfxError = instance.gfxError();

    jsfx::HostCallbacks callbacks;
    // The callback holds a reference to result; this is why the callbacks are reset before
    // returning.
    callbacks.showMenu = [&result](const std::string& menu, std::int32_t, std::int32_t) {
        result.menus.push_back(menu);
        return 0;
    };
    instance.setHostCallbacks(std::move(callbacks));
    instance.viewShowing().store(true);
    instance.viewFocused().store(true);

    runTestSignal(instance, options.seconds);

    jsfx::GfxFrameInput input;
    input.width = options.width;
    input.height = options.height;
    input.scale = options.scale;
    // Frames count from 1 to match the events' frame field.
    for (int frame = 1; frame <= options.frames; ++frame) {
        // input lives across frames, so the mouse stays put until a later event moves it. When two
        // events share a frame, the last one in the list wins.
        for (const GfxMouseEvent& event : options.mouse) {
            if (event.frame == frame) {
                input.mouseX = event.x;
                input.mouseY = event.y;
                input.mouseCap = event.cap;
            }
        }
        for (const GfxKeyEvent& event : options.keys)
            if (event.frame == frame)
                instance.queueKey(event.code);
        std::vector<std::string> dropped;
        for (const GfxDropEvent& event : options.drops)
            if (event.frame == frame)
                dropped.push_back(event.file);
        // The dropped list is only set on frames that have drops.
        if (!dropped.empty())
            instance.setDroppedFiles(dropped);

        std::int32_t width = 0, height = 0, rowSpan = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t* rows = instance.runGfxFrame(input, width, height, rowSpan);
        result.frameSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // A null frame leaves the earlier copy in place, so result.frame holds the newest frame
        // that produced pixels.
        if (rows)
            result.frame = copyFrame(rows, width, height, rowSpan);
    }

    // Slider numbers run from 1 through kSliderCount, and each changed one is reported with its
    // value after the last frame.
    for (std::int32_t n = 1; n <= jsfx::kSliderCount; ++n)
        if (instance.takeSliderChanged(n))
            result.changedSliders.emplace_back(n, instance.getSliderValue(n));
    instance.setHostCallbacks(jsfx::HostCallbacks{});
    return result;
}

} // namespace velk::tools
