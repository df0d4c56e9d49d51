#pragma once

#include "jsfx/Script.h"
#include "ui/FineKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class VelkParam;

// One cell of the controls panel: the control of one slider, bound to its host parameter. It shows the
// slider as a hand-drawn rotary knob (continuous sliders), a drop-down list (named choices or the files
// of a file slider) or a toggle (0/1 switches). Every change the user makes reaches the parameter inside
// a change gesture, so the host records it as automation; the running script picks it up from there.
//
// All four widgets exist in every control; only those of its kind are children of it.
class ParamControl : public juce::Component {
public:
    enum class Kind { Knob = 0, Choice = 1, Toggle = 2 };

    static constexpr int kCellWidth = 100;
    static constexpr int kCellHeight = 108;
    static constexpr int kMargin = 4;
    static constexpr int kTitleRow = 18;
    static constexpr int kValueRow = 18;
    // The knob's sweep: 225 degrees to 495 degrees, clockwise from twelve o'clock.
    static constexpr float kStartAngle = 3.926991f;
    static constexpr float kEndAngle = 8.63938f;
    static constexpr float kSweep = 4.7123895f;

    ParamControl(VelkParam& param, const jsfx::Slider& slider, const std::vector<std::string>& fileNames);
    ~ParamControl() override;

    static Kind kindFor(const jsfx::Slider& slider);

    // Brings the widgets up to the parameter's value; returns at once while that value is unchanged.
    void refresh();
    // One complete change gesture setting the parameter to a normalised value.
    void setValueWithGesture(float normalised);

    void paint(juce::Graphics& g) override;
    void resized() override;

    VelkParam* const param;
    const jsfx::Slider slider;
    const Kind kind;
    FineKnob knob;
    juce::ComboBox choice;
    juce::TextButton toggle;
    juce::TextEditor valueEditor;

private:
    // The rows inside the margin: inner width and height, title row, what is left under it.
    struct Rows {
        int iw, ih, th, rest;
    };
    Rows rows() const;

    void buildKnob(const juce::String& hint);
    void buildChoice(const std::vector<std::string>& fileNames);
    void buildToggle();
    void paintDial(juce::Graphics& g) const;
    // Step of the choice list: the slider's step, or 1 without one.
    double choiceStep() const;

    void openValueEntry();
    void commitValueEntry();
    void cancelValueEntry();
    void knobDragStarted();
    void knobDragEnded();
    // Ends the knob's drag gesture when one is open.
    void endKnobGesture();
    void knobValueChanged();
    void choiceChanged();
    void toggleClicked();

    float lastValue = -1.0f;
    bool updating = false;
    bool knobGestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParamControl)
};

// The title of a control: the label upper-cased up to its first "(", the rest unchanged ("Gain (dB)"
// becomes "GAIN (dB)").
juce::String controlTitle(const std::string& label);

// Upper case for any locale: à..þ (but not ÷) map to À..Þ, everything else through towupper.
juce::String toUpperLatin1(const juce::String& text);
