#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui {

// The look and feel of the plug-in window: LookAndFeel_V4 recoloured with the palette, flat rounded
// buttons whose text is either plain or led by a status dot, flat combo boxes, bold fonts.
//
// A button draws a dot when it toggles its state on click or its property "dot" is true; a plain
// button takes its text colour from its property "colour" (hexadecimal ARGB) when it has one.
class DezazezuRaduZivArud : public juce::LookAndFeel_V4 {
public:
    DezazezuRaduZivArud();

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool pressed) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool pressed) override;

    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;

    juce::Font getPopupMenuFont() override;

    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;
};

} // namespace ui
