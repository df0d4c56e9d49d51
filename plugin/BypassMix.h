#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The bypass switch's audio: a ring of the input (the dry signal) and a mix that ramps between the
// effect's output and that dry signal, delayed by the effect's latency so that the two line up.
// The ramp takes 480 sample frames from one end to the other.
//
// prepare runs on the message thread while no audio is processed; the rest runs on the audio thread
// and allocates nothing.
class BypassMix
{
public:
    static constexpr float kRampStep = 1.0f / 480.0f;

    // Sizes the ring to (int) sampleRate + maximumBlockSize frames of max(1, channels) channels
    // (reallocated only when that differs), clears it and starts writing at 0. The ramp is kept.
    void prepare(double sampleRate, int maximumBlockSize, int channels);
    void release();

    bool isPrepared() const { return ringLength() > 0; }
    int ringLength() const { return ring.getNumSamples(); }
    int ringChannels() const { return ring.getNumChannels(); }
    int writePosition() const { return writePos; }
    float ramp() const { return rampValue; }

    // Keeps the block's input (call before the effect runs). Does not advance.
    void record(const juce::AudioBuffer<float>& buffer);

    // Mixes the dry signal, delayed by latency frames (negative counts as 0, at most ring length minus
    // the block), into the effect's output. With bypass off and the ramp at 0 the output is left
    // exactly as the effect made it.
    void mix(juce::AudioBuffer<float>& buffer, bool bypassOn, int latency);

    // Moves the write position past the block.
    void advance(int frames);

private:
    juce::AudioBuffer<float> ring;
    int writePos = 0;
    float rampValue = 0.0f;
};
