/*
 * Picks the drag sensitivity anew at each press from Shift, and routes double-clicks to
 * onDoubleClick, which the destructor clears before the slider base is torn down.
 */
#include "ui/FineKnob.h"

FineKnob::FineKnob() : juce::Slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox) {}

FineKnob::~FineKnob()
{
    onDoubleClick = nullptr;
}

void FineKnob::mouseDown(const juce::MouseEvent& event)
{
    setMouseDragSensitivity(event.mods.isShiftDown() ? kFineDragPixels : kDragPixels);
    juce::Slider::mouseDown(event);
}

void FineKnob::mouseDoubleClick(const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}
