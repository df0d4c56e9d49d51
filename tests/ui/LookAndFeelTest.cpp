/*
 * Checks the DezazezuRaduZivArud look and feel and the Palette. It covers the fixed palette
 * colours and three derived ones, twenty-four framework colour ids mapped to palette values, and
 * the fonts for buttons, combo boxes and menus. It also checks pixels drawn for buttons, toggle
 * dots, button text, a combo box and a tooltip. Drawing tests paint into transparent ARGB images
 * and read single pixels inside a shape, so an exact ARGB match means the shape is filled with a
 * flat colour.
 */
#include "ui/DezazezuRaduZivArud.h"
#include "ui/Palette.h"

#include "tests/support/JuceMessageThread.h"

#include <gtest/gtest.h>

namespace {

using ui::DezazezuRaduZivArud;
using ui::Palette;

TEST(LookAndFeelTest, PaletteAndItsDerivedColours)
{
    EXPECT_EQ(Palette::background.getARGB(), 0xff0c1112u);
    EXPECT_EQ(Palette::accent.getARGB(), 0xff3cc8b4u);
    EXPECT_EQ(Palette::text.getARGB(), 0xffe9e4d8u);
    EXPECT_EQ(Palette::dim.getARGB(), 0xff82908fu);
    EXPECT_EQ(Palette::warning.getARGB(), 0xffff6a4du);
    EXPECT_EQ(Palette::panel.getARGB(), 0xff131a1bu);
    EXPECT_EQ(Palette::surface.getARGB(), 0xff1f2a2bu);
    // The derived colours are computed by functions, so they are checked against fixed values to
    // catch any change in how they are mixed.
    EXPECT_EQ(Palette::surfaceHighlight().getARGB(), 0xff374041u);
    EXPECT_EQ(Palette::scrollThumb().getARGB(), 0xff444d4eu);
    EXPECT_EQ(Palette::dotOff().getARGB(), 0xff596161u);
}

TEST(LookAndFeelTest, TwentyFourFrameworkColoursComeFromThePalette)
{
    // Each id is read straight from findColour and compared with a palette value or with full
    // transparency; a failure prints the id in hex.
    DezazezuRaduZivArud lnf;
    const struct {
        int id;
        juce::uint32 argb;
    } cases[] = { { 0x1005700, 0xff0c1112 }, { 0x1000100, 0xff1f2a2b }, { 0x1000102, 0xffe9e4d8 },
                  { 0x1000103, 0xffe9e4d8 }, { 0x1000B00, 0xff1f2a2b }, { 0x1000A00, 0xffe9e4d8 },
                  { 0x1000C00, 0x00000000 }, { 0x1000E00, 0xff82908f }, { 0x1000700, 0xff131a1b },
                  { 0x1000600, 0xffe9e4d8 }, { 0x1000900, 0xff1f2a2b }, { 0x1000800, 0xff3cc8b4 },
                  { 0x1000200, 0xff1f2a2b }, { 0x1000201, 0xffe9e4d8 }, { 0x1000205, 0x00000000 },
                  { 0x1000206, 0xff3cc8b4 }, { 0x1000204, 0xff3cc8b4 }, { 0x1000400, 0xff444d4e },
                  { 0x1001B00, 0xff1f2a2b }, { 0x1001C00, 0xffe9e4d8 }, { 0x1001800, 0xff131a1b },
                  { 0x1001810, 0xffe9e4d8 }, { 0x1001820, 0xff1f2a2b }, { 0x1000281, 0xffe9e4d8 } };
    for (const auto& c : cases)
        EXPECT_EQ(lnf.findColour(c.id).getARGB(), c.argb) << std::hex << c.id;
}

TEST(LookAndFeelTest, SymbolButtonsGetTheLargerBoldFont)
{
    DezazezuRaduZivArud lnf;
    const struct {
        const char* text;
        float height;
    } cases[] = { { "\xe2\x98\x85", 15.0f }, { "\xe2\x96\xbe", 15.0f }, { "?", 15.0f },
                  { "EN", 11.0f },           { "A", 11.0f },           { "LOAD", 11.0f } };
    // Every button gets a height of 28. The first three texts expect 15 and the rest 11, the
    // single letter "A" included, so the larger font depends on the text itself, not its length;
    // every font is bold.
    for (const auto& c : cases) {
        juce::TextButton button(juce::String::fromUTF8(c.text));
        const auto font = lnf.getTextButtonFont(button, 28);
        EXPECT_EQ(font.getHeight(), c.height) << c.text;
        EXPECT_TRUE(font.isBold()) << c.text;
    }
    juce::ComboBox box;
    EXPECT_EQ(lnf.getComboBoxFont(box).getHeight(), 12.0f);
    EXPECT_EQ(lnf.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_TRUE(lnf.getPopupMenuFont().isBold());
    EXPECT_EQ(makeBoldFont(18.0f).getHeight(), 18.0f);
}

// Draws a button with the look and feel into a transparent picture.
juce::Image drawButton(juce::TextButton& button, bool highlighted, bool text = true)
{
    // Each call makes its own look and feel. Red is passed as the background colour, yet the
    // checked pixels show the palette surface instead.
    DezazezuRaduZivArud lnf;
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g(image);
    lnf.drawButtonBackground(g, button, juce::Colours::red, highlighted, false);
    if (text)
        lnf.drawButtonText(g, button, highlighted, false);
    return image;
}

TEST(LookAndFeelTest, ButtonBackgroundIgnoresTheOnStateAndLightsUnderTheMouse)
{
    juce::TextButton button("X");
    button.setSize(40, 20);
    // The toggle state does not change the fill: it is surface when not highlighted and
    // surfaceHighlight under the mouse.
    for (const bool on : { false, true }) {
        button.setToggleState(on, juce::dontSendNotification);
        EXPECT_EQ(drawButton(button, false, false).getPixelAt(20, 10).getARGB(), 0xff1f2a2bu);
        EXPECT_EQ(drawButton(button, true, false).getPixelAt(20, 10).getARGB(), 0xff374041u);
    }
    // The corner pixel stays transparent because the background is inset and rounded.
    EXPECT_EQ(drawButton(button, false, false).getPixelAt(0, 0).getAlpha(), 0); // 1 px inset, rounded
}

TEST(LookAndFeelTest, ToggleButtonsLeadTheirTextWithAStateDot)
{
    juce::TextButton button("BYPASS");
    button.setClickingTogglesState(true);
    button.setSize(86, 28);
    // The text width is capped at 66, the 86 px width less 20. The test places the dot at the left
    // of a group tw + 12 wide, centred on x = 43, with the dot's centre 3 px in. For tw = 50 the
    // group spans 12 to 74 and the dot centre is at 15.
    const float tw = std::min(makeBoldFont(11.0f).getStringWidthFloat("BYPASS"), 66.0f);
    const int dotCentreX = (int) (43.0f - (tw + 12.0f) / 2.0f + 3.0f);
    EXPECT_EQ(drawButton(button, false).getPixelAt(dotCentreX, 14).getARGB(), 0xff596161u);
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(drawButton(button, false).getPixelAt(dotCentreX, 14).getARGB(), 0xff3cc8b4u);

    // The property "dot" selects the same style for a button that does not toggle by itself.
    juce::TextButton plain("BYPASS");
    plain.setSize(86, 28);
    plain.getProperties().set("dot", true);
    EXPECT_EQ(drawButton(plain, false).getPixelAt(dotCentreX, 14).getARGB(), 0xff596161u);

    // Narrower than 20 px: the dot is still drawn.
    juce::TextButton narrow("ON");
    narrow.setClickingTogglesState(true);
    narrow.setSize(16, 20);
    const auto image = drawButton(narrow, false);
    bool dotSeen = false;
    // No dot position is computed for the narrow button; any pixel of its middle row in the dotOff
    // colour counts.
    for (int x = 0; x < 16; ++x)
        dotSeen = dotSeen || image.getPixelAt(x, 10).getARGB() == 0xff596161u;
    EXPECT_TRUE(dotSeen);
}

// A full-block glyph shows the text colour undiluted in its middle.
TEST(LookAndFeelTest, PlainButtonTextTakesItsColourPropertyAndDimsWhenNotUnderTheMouse)
{
    juce::TextButton button(juce::String::fromUTF8("\xe2\x96\x88"));
    button.setSize(40, 40);
    // Renders only the text, a full-block glyph, and samples its centre, where the glyph covers
    // the pixel fully.
    const auto textAt = [&](bool highlighted) {
        juce::Image image(juce::Image::ARGB, 40, 40, true);
        juce::Graphics g(image);
        DezazezuRaduZivArud().drawButtonText(g, button, highlighted, false);
        return image.getPixelAt(20, 20);
    };
    const auto near = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2
               && std::abs(a.getBlue() - b.getBlue()) <= 2 && a.getAlpha() == b.getAlpha();
    };
    // Away from the mouse the text is drawn at alpha 217 of 255, about 85 %, and under it at full
    // alpha. The near check allows two levels per channel for rasterisation.
    EXPECT_TRUE(near(textAt(false), Palette::text.withAlpha((juce::uint8) 217))) << textAt(false).toString();
    EXPECT_TRUE(near(textAt(true), Palette::text));
    // The colour property, an ARGB hex string, replaces the text colour in both states.
    button.getProperties().set("colour", "ff3cc8b4");
    EXPECT_TRUE(near(textAt(false), Palette::accent.withAlpha((juce::uint8) 217))) << textAt(false).toString();
    EXPECT_TRUE(near(textAt(true), Palette::accent));
}

TEST(LookAndFeelTest, ComboBoxAndTooltipAreFlatSurfaces)
{
    DezazezuRaduZivArud lnf;
    juce::ComboBox box;
    box.setSize(92, 26);
    juce::Image image(juce::Image::ARGB, 92, 26, true);
    {
        juce::Graphics g(image);
        lnf.drawComboBox(g, 92, 26, false, 0, 0, 0, 0, box);
    }
    EXPECT_EQ(image.getPixelAt(20, 13).getARGB(), 0xff1f2a2bu);
    EXPECT_EQ(image.getPixelAt(80, 11).getARGB(), 0xff82908fu); // inside the arrow
    juce::Label label;
    lnf.positionComboBoxText(box, label);
    // The label starts 6 px in and ends at 74, leaving the last 18 of the 92 px for the arrow
    // sampled at x = 80.
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(6, 0, 68, 26));
    EXPECT_EQ(label.getFont().getHeight(), 12.0f);

    juce::Image tip(juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g(tip);
        lnf.drawTooltip(g, "Hint", 120, 30);
    }
    EXPECT_EQ(tip.getPixelAt(1, 1).getARGB(), 0xff1f2a2bu);
}

} // namespace
