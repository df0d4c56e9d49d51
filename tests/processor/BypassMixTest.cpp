/*
 * Tests BypassMix, which keeps a ring of recent input so that bypass can fade from the effect's
 * output to the input delayed by the reported latency. Each block follows the order of runBlock:
 * record copies the dry input into the ring, the effect overwrites the buffer, mix blends toward
 * the delayed input as the ramp moves by kRampStep per frame, and advance moves the write
 * position. The ring holds the sample rate's whole number of frames plus one block, with at least
 * one channel.
 */
#include "plugin/BypassMix.h"

#include <gtest/gtest.h>

namespace {

// A fixture with a ring for 1000 Hz and blocks of 100 frames (ring length 1100), 2 channels.
class BypassMixTest : public ::testing::Test {
protected:
    // 1000 frames for the rate plus 100 for the block give the ring length of 1100.
    void SetUp() override { mix.prepare(1000.0, 100, 2); }

    // Input frame i of the whole run is i + 1 (channel 0) and -(i + 1) (channel 1); the effect's
    // output is 0.5. Runs one block of n frames and returns its output.
    juce::AudioBuffer<float> runBlock(int n, bool bypass, int latency)
    {
        juce::AudioBuffer<float> buffer(2, n);
        for (int k = 0; k < n; ++k) {
            // frame counts frames across the whole run, so a sample's value minus one is its
            // absolute frame index; the expected delays are read back from that.
            buffer.setSample(0, k, (float) (frame + k + 1));
            buffer.setSample(1, k, (float) -(frame + k + 1));
        }
        mix.record(buffer);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, n);
        mix.mix(buffer, bypass, latency);
        mix.advance(n);
        frame += n;
        return buffer;
    }

    BypassMix mix;
    int frame = 0;
};

TEST_F(BypassMixTest, RingSize)
{
    EXPECT_EQ(mix.ringLength(), 1100);
    EXPECT_EQ(mix.ringChannels(), 2);
    BypassMix other;
    // The rate 44100.9 counts as 44100 frames, and zero channels still give a one-channel ring.
    other.prepare(44100.9, 256, 0);
    EXPECT_EQ(other.ringLength(), 44100 + 256);
    EXPECT_EQ(other.ringChannels(), 1);
}

TEST_F(BypassMixTest, OffLeavesTheEffectsOutputUntouched)
{
    const auto out = runBlock(100, false, 0);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(out.getSample(0, k), 0.5f);
    EXPECT_EQ(mix.ramp(), 0.0f);
}

TEST_F(BypassMixTest, OnRampsOver480FramesToTheDelayedInput)
{
    const int latency = 30;
    auto out = runBlock(100, true, latency);
    const float r1 = BypassMix::kRampStep;
    // First frame: ramp 1/480, dry = input 30 frames back (silence before the run started).
    EXPECT_FLOAT_EQ(out.getSample(0, 0), (0.0f - 0.5f) * r1 + 0.5f);
    // Frame 40: dry is input frame 10 (value 11).
    const float r41 = std::min(1.0f, 41 * r1);
    // Frame 40 has taken 41 steps. Its dry sample is frame 40 - 30 = 10, whose value is 11.
    EXPECT_NEAR(out.getSample(0, 40), (11.0f - 0.5f) * r41 + 0.5f, 1e-4);
    EXPECT_NEAR(out.getSample(1, 40), (-11.0f - 0.5f) * r41 + 0.5f, 1e-4);
    for (int b = 0; b < 5; ++b)
        out = runBlock(100, true, latency);
    // Six blocks of 100 frames exceed 480 steps, so the ramp is held at 1. The output is then pure
    // delayed input: frame - 100 + k is the frame's index, plus one gives its value, and the
    // latency is subtracted.
    EXPECT_EQ(mix.ramp(), 1.0f);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(out.getSample(0, k), (float) (frame - 100 + k + 1 - latency));
}

TEST_F(BypassMixTest, OffRampsBackAcrossBlocks)
{
    for (int b = 0; b < 6; ++b)
        runBlock(100, true, 0);
    ASSERT_EQ(mix.ramp(), 1.0f);
    runBlock(100, false, 0);
    // One block with bypass off lowers the ramp by 100 steps. Five such blocks, 500 steps, bring
    // it to exactly 0, after which the effect's output passes through.
    EXPECT_NEAR(mix.ramp(), 1.0f - 100 * BypassMix::kRampStep, 1e-4);
    for (int b = 0; b < 4; ++b)
        runBlock(100, false, 0);
    EXPECT_EQ(mix.ramp(), 0.0f);
    const auto out = runBlock(100, false, 0);
    EXPECT_EQ(out.getSample(0, 99), 0.5f);
}

TEST_F(BypassMixTest, LatencyIsLimitedToTheRing)
{
    for (int b = 0; b < 12; ++b)
        runBlock(100, true, 5000);
    const auto out = runBlock(100, true, 5000);
    // Limited to ring length - block = 1000 frames.
    EXPECT_EQ(out.getSample(0, 0), (float) (frame - 100 + 1 - 1000));
    // A negative latency acts as no delay, so the first output frame equals its own input.
    const auto undelayed = runBlock(100, true, -20);
    EXPECT_EQ(undelayed.getSample(0, 0), (float) (frame - 100 + 1));
}

TEST_F(BypassMixTest, ExtraBufferChannelsAreNeitherRecordedNorMixed)
{
    for (int b = 0; b < 6; ++b)
        runBlock(100, true, 0);
    juce::AudioBuffer<float> wide(4, 50);
    wide.clear();
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill(wide.getWritePointer(c), 9.0f, 50);
    // The buffer has four channels but the ring only two. With ramp 1 and no latency, channel 0
    // becomes the recorded 9, while channels 2 and 3 keep the effect's 0.5.
    mix.record(wide);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill(wide.getWritePointer(c), 0.5f, 50);
    mix.mix(wide, true, 0);
    EXPECT_EQ(wide.getSample(0, 10), 9.0f);
    EXPECT_EQ(wide.getSample(2, 10), 0.5f);
    EXPECT_EQ(wide.getSample(3, 10), 0.5f);
}

TEST_F(BypassMixTest, ABlockLongerThanTheRingStaysInside)
{
    runBlock(3000, true, 10);
    // A 3000-frame block is larger than the 1100-frame ring, yet the write position must still
    // wrap inside it.
    EXPECT_LT(mix.writePosition(), mix.ringLength());
}

TEST_F(BypassMixTest, PrepareAgainClearsTheRingKeepsTheRamp)
{
    for (int b = 0; b < 6; ++b)
        runBlock(100, true, 0);
    // Preparing again resets the write position and clears the ring but keeps the ramp at 1. The
    // mix therefore returns the delayed, now silent, ring.
    mix.prepare(1000.0, 100, 2);
    EXPECT_EQ(mix.writePosition(), 0);
    EXPECT_EQ(mix.ramp(), 1.0f);
    juce::AudioBuffer<float> buffer(2, 10);
    buffer.clear();
    mix.mix(buffer, true, 50);
    EXPECT_EQ(buffer.getSample(0, 5), 0.0f); // the ring was cleared
}

// Before prepare there is no ring: record, mix and advance leave the buffer as it was.
TEST(BypassMixUnprepared, DoesNothingBeforePrepare)
{
    BypassMix mix;
    juce::AudioBuffer<float> buffer(2, 16);
    buffer.clear();
    buffer.setSample(0, 3, 1.0f);
    mix.record(buffer);
    mix.mix(buffer, true, 0);
    mix.advance(16);
    EXPECT_EQ(buffer.getSample(0, 3), 1.0f);
    EXPECT_FALSE(mix.isPrepared());
}

} // namespace
