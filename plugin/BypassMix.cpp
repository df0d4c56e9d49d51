/*
 * Keeps a ring of the dry input one second plus one block long and crossfades it into the
 * processed output while bypass is on. Each block, record copies the input in at writePos, mix
 * reads it back delayed by the latency and ramps toward dry or wet, and advance moves writePos on.
 * With zero latency mix reads what record just wrote, so record comes before mix and advance
 * follows both.
 */
#include "plugin/BypassMix.h"

void BypassMix::prepare(double sampleRate, int maximumBlockSize, int channels)
{
    const int length = std::max(0, (int) sampleRate + std::max(0, maximumBlockSize));
    const int ringChannelCount = std::max(1, channels);
    if (ring.getNumChannels() != ringChannelCount || ring.getNumSamples() != length)
        ring.setSize(ringChannelCount, length);
    ring.clear();
    writePos = 0;
}

void BypassMix::release()
{
    ring.setSize(0, 0);
    writePos = 0;
}

void BypassMix::record(const juce::AudioBuffer<float>& buffer)
{
    const int length = ringLength();
    if (length <= 0)
        return;
    const int n = buffer.getNumSamples();
    const int channels = std::min(ring.getNumChannels(), buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        float* dry = ring.getWritePointer(c);
        int pos = writePos;
        for (int k = 0; k < n; ++k)
        {
            dry[pos] = in[k];
            if (++pos == length)
                pos = 0;
        }
    }
}

void BypassMix::mix(juce::AudioBuffer<float>& buffer, bool bypassOn, int latency)
{
    const float target = bypassOn ? 1.0f : 0.0f;
    // Fully wet with bypass off leaves the processed buffer untouched and skips the loop.
    if (rampValue == target && target == 0.0f)
        return;
    const int length = ringLength();
    if (length <= 0)
        return;
    const int n = buffer.getNumSamples();
    // The delay is capped at length − n so every sample read lies within one ring length. At 48000
    // Hz with 512-sample blocks the ring holds 48512 samples, so the latency is capped at 48000.
    const int delay = std::min(std::max(0, latency), std::max(0, length - n));
    const int channels = std::min(ring.getNumChannels(), buffer.getNumChannels());
    // A block longer than the ring still reads inside it: positions are taken modulo its length.
    const int start = (int) (((juce::int64) writePos + length - delay) % length);
    float r = rampValue;
    for (int m = 0; m < n; ++m)
    {
        r = target > r ? std::min(r + kRampStep, target) : std::max(r - kRampStep, target);
        const int pos = (int) (((juce::int64) start + m) % length);
        for (int c = 0; c < channels; ++c)
        {
            const float dry = ring.getSample(c, pos);
            float* out = buffer.getWritePointer(c, m);
            *out = (dry - *out) * r + *out;
        }
    }
    rampValue = r;
}

void BypassMix::advance(int frames)
{
    const int length = ringLength();
    if (length > 0)
        writePos = (int) (((juce::int64) writePos + std::max(0, frames)) % length);
}
