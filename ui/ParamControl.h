#pragma once

#include "jsfx/Script.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class VelkParam;

// One cell of the controls panel: the control of one slider, bound to its host parameter. For now it
// shows the slider's title and the parameter's value text; the knob, choice list and toggle forms
// build on this cell (same constructor, same refresh).
class ParamControl : public juce::Component {
public:
    static constexpr int kCellWidth = 100;
    static constexpr int kCellHeight = 108;

    ParamControl(VelkParam& param, const jsfx::Slider& slider, std::vector<std::string> fileNames);

    // Brings the control up to the parameter's value; does nothing while that value is unchanged.
    void refresh();

    void paint(juce::Graphics& g) override;

    VelkParam* const param;
    const jsfx::Slider slider;
    const std::vector<std::string> fileNames;

private:
    float lastValue = -1.0f;
};

// The title of a control: the label upper-cased up to its first "(", the rest unchanged.
juce::String controlTitle(const std::string& label);
