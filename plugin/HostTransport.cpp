/*
 * Turns JUCE's play-head position into the script's transport record and computes a smoothed
 * processing-load figure. transportFrom takes its timeline position from timelinePositionFrom,
 * which asks the play head for its position a second time.
 */
#include "plugin/HostTransport.h"

jsfx::Transport transportFrom(juce::AudioPlayHead* playHead)
{
    jsfx::Transport t;
    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm())
                t.tempo = *bpm;
            if (const auto ppq = position->getPpqPosition())
                t.beatPosition = *ppq;
            if (const auto seconds = position->getTimeInSeconds())
                t.playPosition = *seconds;
            if (const auto sig = position->getTimeSignature())
            {
                t.timeSigNumerator = sig->numerator;
                t.timeSigDenominator = sig->denominator;
            }
            // Recording wins over playing, so a host that records reports 5 even while it plays. A
            // stopped host gives 0.
            t.playState = position->getIsRecording() ? 5 : position->getIsPlaying() ? 1 : 0;
        }
    }
    t.timelinePosition = timelinePositionFrom(playHead);
    return t;
}

std::int64_t timelinePositionFrom(juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return -1;
    const auto position = playHead->getPosition();
    if (!position || !position->getIsPlaying())
        return -1;
    if (const auto samples = position->getTimeInSamples())
        return *samples;
    return -1;
}

float smoothedCpuLoad(float previous, double secondsSpent, double sampleRate, int frames)
{
    // The negated comparison makes a NaN rate keep the previous figure too.
    if (!(sampleRate > 0.0))
        return previous;
    // For example, 0.001 s spent on 512 frames at 48000 Hz gives 48 / 512 ≈ 0.094 of real time.
    // max(1, frames) keeps a frame count of 0 from dividing by zero.
    const auto load = (float) (secondsSpent * sampleRate / (double) std::max(1, frames));
    // With a previous figure of 0.5 and the example above, the result is 0.0094 + 0.45 ≈ 0.459.
    return load * 0.1f + previous * 0.9f;
}
