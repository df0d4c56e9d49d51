// A third-party effect built on fft, convolve_c and ifft: Tale's windowed FIR low-pass filters by
// overlap-add of FFT convolutions. Tones below its cutoff pass at full level, tones well above it vanish.

#include "jsfx/EffectLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

namespace jsfx {
namespace {

namespace fs = std::filesystem;

const fs::path kTaleEffects = fs::path(VELK_SHARED_DIR) / "corpus" / "TaleTN__JSFX" / "Effects";

// The RMS level of the filter's output over the second half of one second of a unit sine at `frequency`.
double outputLevel(double frequency)
{
    constexpr double kRate = 44100.0;
    constexpr int kBlock = 441;
    EffectLoadRequest request;
    request.file = kTaleEffects / "Tale" / "examples" / "window2";
    request.searchFolders = {kTaleEffects};
    request.sliderValues = {{1, 1000.0}, {2, 1.0}};  // cut-off 1 kHz, Blackman window
    request.sampleRate = kRate;
    request.blockSize = kBlock;
    request.channels = 2;
    Result<InstancePtr, EffectLoadFailure> loaded = loadEffect(request);
    if (!loaded) {
        ADD_FAILURE() << loadFailureText(loaded.error());
        return -1.0;
    }
    Instance& instance = *loaded.value();
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    double sum = 0.0;
    int counted = 0;
    for (int b = 0; b < 100; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            const double t = (b * kBlock + i) / kRate;
            left[std::size_t(i)] = right[std::size_t(i)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * t));
        }
        instance.processBlock(channels, 2, kBlock, Transport{});
        EXPECT_EQ(instance.invalidSampleCount(), 0);
        if (b >= 50) {
            for (const float sample : left) {
                sum += double(sample) * sample;
                ++counted;
            }
        }
    }
    return std::sqrt(sum / counted);
}

TEST(CorpusFftScript, LowPassFilterPassesLowTonesAndStopsHighOnes)
{
    if (!fs::exists(kTaleEffects / "Tale" / "examples" / "window2"))
        GTEST_SKIP() << "no corpus at " << kTaleEffects;
    const double unitSineLevel = std::sqrt(0.5);
    // The script overlap-adds each block with out_buf[i] += in_buf[i*2] * scale.
    EXPECT_NEAR(outputLevel(200.0), unitSineLevel, 0.05 * unitSineLevel);
    EXPECT_LT(outputLevel(8000.0), 0.01 * unitSineLevel);
}

} // namespace
} // namespace jsfx
