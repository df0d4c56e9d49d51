#pragma once

#include "jsfx/Script.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Host parameter N (1..256): stands for slider N of whatever script is running. It keeps a copy of
// that slider's description, is named after its label, shows its value in the slider's own units or
// choice words, and reads typed values back (decimal comma and the minus sign U+2212 included).
//
// The normalised value is atomic; the slider copy is guarded by `lock`, a spin lock held only for a
// copy or one conversion, so the audio thread never waits on a mutex.
class VelkParam : public juce::AudioProcessorParameterWithID
{
public:
    explicit VelkParam(int number);
    ~VelkParam() override;

    // Copies a defined slider; null or an undefined slider unbinds the parameter. The value stays.
    void bindSlider(const jsfx::Slider* slider);

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

    // The slider value for a host value, under the lock.
    double sliderValueFor(float normalised) const;
    // The host value for a slider value, under the lock.
    float normalisedFor(double sliderValue) const;
    bool isBound() const;
    jsfx::Slider boundSlider() const;

    const int index;

private:
    std::atomic<float> value { 0.0f };
    mutable juce::SpinLock lock;
    jsfx::Slider slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelkParam)
};

// A slider value as the host shows it: decimals from the step (0 for steps of 1 or more, 2 for a
// continuous slider, else enough for the step, at most 6), the given decimal separator, the minus
// sign U+2212, and never a signed zero.
juce::String formatSliderNumber(double value, double step, juce::juce_wchar separator);
