/*
 * Supplies the plug-in window's fonts and a LookAndFeel_V4 subclass whose overrides paint buttons,
 * combo boxes, popup menus and tooltips in Palette colours. Every font goes through
 * interfaceTypefaceName, which is resolved once and then shared, so all text uses one typeface at
 * sizes fixed here rather than taken from component heights. The constructor sets colour IDs for
 * the parts that LookAndFeel_V4 still draws with its own code, while the overrides read Palette
 * directly. drawButtonText picks a dotted layout or plain centred text from each button's toggle
 * flag and its "dot" and "colour" properties.
 */
#include "ui/DezazezuRaduZivArud.h"

#include "ui/Palette.h"

#include <cwctype>

// Sits outside namespace ui, hence the qualified call; each bold text of the look and feel is made
// here, and makePlainFont below is the plain-weight counterpart.
juce::Font makeBoldFont(float height)
{
    return juce::Font(ui::interfaceTypefaceName(), height, juce::Font::bold);
}

namespace ui {

const juce::String& interfaceTypefaceName()
{
    // The static lambda runs only on the first call, so the installed typefaces are listed once
    // and C++ makes that initialisation thread-safe; without DejaVu Sans the system's default
    // sans-serif name is used.
    static const juce::String name = [] {
        const juce::String preferred = "DejaVu Sans";
        return juce::Font::findAllTypefaceNames().contains(preferred) ? preferred
                                                                      : juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}

juce::Font makePlainFont(float height)
{
    return juce::Font(interfaceTypefaceName(), height, juce::Font::plain);
}

DezazezuRaduZivArud::DezazezuRaduZivArud()
{
    // Combo box and text editor outlines get this fully transparent colour, so only a focused text
    // editor shows an outline, in the accent colour.
    const juce::Colour transparent(0x00000000);
    setColour(juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour(juce::TextButton::buttonColourId, Palette::surface);
    setColour(juce::TextButton::textColourOffId, Palette::text);
    setColour(juce::TextButton::textColourOnId, Palette::text);
    setColour(juce::ComboBox::backgroundColourId, Palette::surface);
    setColour(juce::ComboBox::textColourId, Palette::text);
    setColour(juce::ComboBox::outlineColourId, transparent);
    setColour(juce::ComboBox::arrowColourId, Palette::dim);
    setColour(juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour(juce::PopupMenu::textColourId, Palette::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, Palette::surface);
    setColour(juce::PopupMenu::highlightedTextColourId, Palette::accent);
    setColour(juce::TextEditor::backgroundColourId, Palette::surface);
    setColour(juce::TextEditor::textColourId, Palette::text);
    setColour(juce::TextEditor::outlineColourId, transparent);
    setColour(juce::TextEditor::focusedOutlineColourId, Palette::accent);
    setColour(juce::CaretComponent::caretColourId, Palette::accent);
    setColour(juce::ScrollBar::thumbColourId, Palette::scrollThumb());
    setColour(juce::TooltipWindow::backgroundColourId, Palette::surface);
    setColour(juce::TooltipWindow::textColourId, Palette::text);
    setColour(juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour(juce::AlertWindow::textColourId, Palette::text);
    setColour(juce::AlertWindow::outlineColourId, Palette::surface);
    setColour(juce::Label::textColourId, Palette::text);
}

void DezazezuRaduZivArud::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool pressed)
{
    // The backgroundColour argument is ignored: surface when idle, surfaceHighlight when hovered
    // or held, inset 1 px with 4 px corners; max(0, ...) keeps the size from going negative on a
    // button under 2 px wide.
    g.setColour(highlighted || pressed ? Palette::surfaceHighlight() : Palette::surface);
    g.fillRoundedRectangle(1.0f, 1.0f, (float) std::max(0, button.getWidth() - 2),
                           (float) std::max(0, button.getHeight() - 2), 4.0f);
}

juce::Font DezazezuRaduZivArud::getTextButtonFont(juce::TextButton& button, int)
{
    // A single symbol ("★", "▾", "?") is drawn larger than words and letters.
    const juce::String text = button.getButtonText();
    // For example, "?" has length 1 and is not alphabetic, so it gets 15; "A" is alphabetic and
    // "OK" has length 2, so both get 11. The height argument plays no part.
    const bool symbol = text.length() == 1 && !std::iswalpha((wint_t) text[0]);
    return makeBoldFont(symbol ? 15.0f : 11.0f);
}

void DezazezuRaduZivArud::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    // Uses the same font the button reports, so what is measured below matches what is drawn.
    const juce::Font font = getTextButtonFont(button, button.getHeight());
    g.setFont(font);
    const int w = button.getWidth();
    const int h = button.getHeight();
    const juce::String text = button.getButtonText();

    // Toggle buttons always take the dotted layout; any other button opts in through its "dot"
    // property.
    if (button.getClickingTogglesState() || (bool) button.getProperties().getWithDefault("dot", false)) {
        // Dot and text form one group centred on the button, the dot 6 px left of the text.
        const float tw = std::min(font.getStringWidthFloat(text), (float) (w - 20));
        // The group is tw plus a 6 px dot plus a 6 px gap. With w = 100 and a 40 px text, x0 = 50
        // - 26 = 24, the dot spans 24 to 30 and the text starts at 36; tw is capped at w - 20 so
        // long texts keep the group near the centre.
        const float x0 = (float) (w / 2) - (tw + 12.0f) / 2.0f;
        const bool on = button.getToggleState();
        g.setColour(on ? Palette::accent : Palette::dotOff());
        // Integer halving: with h = 25 the dot is drawn from y = 9 to 15.
        g.fillEllipse(x0, (float) (h / 2 - 3), 6.0f, 6.0f);
        // An off, unhovered button's text is drawn at alpha 204 of 255, about 80%.
        g.setColour(on || highlighted ? Palette::text : Palette::text.withAlpha((juce::uint8) 204));
        const int u = std::min(w, (int) (x0 + 12.0f));
        // min(w, ...) keeps u inside the button; the text gets one line and may be squeezed to 70%
        // width before it is truncated.
        g.drawFittedText(text, u, 0, std::max(0, w - u - 4), h, juce::Justification::centredLeft, 1, 0.7f);
        return;
    }

    const juce::var colourProperty = button.getProperties()["colour"];
    // The property is read as hexadecimal ARGB and cut to 32 bits; a missing property gives
    // Palette::text, and a text with no hex digits gives 0, transparent black.
    juce::Colour colour = colourProperty.isVoid() ? Palette::text
                                                  : juce::Colour((juce::uint32) colourProperty.toString().getHexValue64());
    if (!highlighted)
        colour = colour.withAlpha((juce::uint8) 217);
    g.setColour(colour);
    g.drawText(text, 0, 0, w, h, juce::Justification::centred, false);
}

void DezazezuRaduZivArud::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox&)
{
    g.setColour(Palette::surface);
    // Same inset rounded surface as a button; the button-area arguments are ignored and the arrow
    // sits at a fixed distance from the right edge.
    g.fillRoundedRectangle(1.0f, 1.0f, (float) std::max(0, width - 2), (float) std::max(0, height - 2), 4.0f);
    const float w = (float) width;
    const float half = (float) height / 2.0f;
    juce::Path arrow;
    // A downward triangle 8 px wide and 5 px tall: for width 120 and height 24 its corners are
    // (104, 10), (112, 10) and (108, 15).
    arrow.addTriangle(w - 16.0f, half - 2.0f, w - 8.0f, half - 2.0f, w - 12.0f, half + 3.0f);
    g.setColour(Palette::dim);
    g.fillPath(arrow);
}

juce::Font DezazezuRaduZivArud::getComboBoxFont(juce::ComboBox&)
{
    return makeBoldFont(12.0f);
}

void DezazezuRaduZivArud::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label starts 6 px in and ends 18 px before the right edge, so it never overlaps the
    // arrow drawn 16 to 8 px from that edge.
    label.setBounds(6, 0, box.getWidth() - 24, box.getHeight());
    label.setFont(getComboBoxFont(box));
}

juce::Font DezazezuRaduZivArud::getPopupMenuFont()
{
    return makeBoldFont(13.0f);
}

void DezazezuRaduZivArud::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(Palette::surface);
    g.setColour(Palette::text);
    g.setFont(makePlainFont(13.0f));
    // The text is inset 8 px at the sides and 4 px at top and bottom and may wrap onto up to four
    // lines.
    g.drawFittedText(text, 8, 4, std::max(0, width - 16), std::max(0, height - 8), juce::Justification::centredLeft,
                     4);
}

} // namespace ui
