#pragma once

#include "lice/Bitmap.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/JuceMessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace controls_test {

// The path of one of our own effects in tests/support/effects.
std::string effectFixture(const std::string& name);

// Loads the file into the processor and waits until the load is applied and the parameters rebound.
bool loadEffect(VelkAudioProcessor& processor, const std::string& path);

// Sets the interface language for the rest of the test.
void useEnglish(bool english);

// What a host sees of one processor's parameters: gestures and value changes in order. A gesture begin
// is written "b", a value "v", an end "e".
class HostView : public juce::AudioProcessorListener {
public:
    explicit HostView(juce::AudioProcessor& processor);
    ~HostView() override;

    // The events of the parameter with the given index (0 for "s1"), as a string such as "bve".
    std::string eventsOf(int parameterIndex) const;
    // The value of the last change the host was told of, for that parameter; -1 when none.
    float lastValueOf(int parameterIndex) const;
    void clear() { events.clear(); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

private:
    struct Event {
        char kind;
        int index;
        float value;
    };
    juce::AudioProcessor& processor;
    std::vector<Event> events;
};

// A left-button (plus the given modifiers) mouse event at a position of the component, for a press that
// happened at pressedAt.
juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::Point<float> pressedAt,
                            juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                            int clicks = 1);

} // namespace controls_test

namespace controls_test {

// Writes the script text to a temporary file and loads it like loadEffect.
bool loadScriptText(VelkAudioProcessor& processor, const std::string& text);

// The image's pixels as a bitmap, for comparing with a reference picture.
std::unique_ptr<lice::MemBitmap> bitmapOf(const juce::Image& image);

} // namespace controls_test
