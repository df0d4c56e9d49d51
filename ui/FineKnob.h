#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The mouse side of a control's knob: a rotary slider without a text box, dragged left-right and
// up-down together. Shift held at the press makes the drag ten times finer; a double-click calls
// onDoubleClick instead of the slider's own double-click behaviour.
class FineKnob : public juce::Slider {
public:
    static constexpr int kDragPixels = 250;      // pixels for a full-range drag
    static constexpr int kFineDragPixels = 2500; // the same with Shift held at the press

    FineKnob();
    ~FineKnob() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    std::function<void()> onDoubleClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FineKnob)
};
