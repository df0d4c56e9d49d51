#include "ui/ParamControl.h"

#include "plugin/VelkParam.h"
#include "ui/Palette.h"

ParamControl::ParamControl(VelkParam& p, const jsfx::Slider& s, std::vector<std::string> files)
    : param(&p), slider(s), fileNames(std::move(files))
{
    setInterceptsMouseClicks(false, false);
}

void ParamControl::refresh()
{
    const float v = param->getValue();
    if (v == lastValue)
        return;
    lastValue = v;
    repaint();
}

void ParamControl::paint(juce::Graphics& g)
{
    const auto inner = getLocalBounds().reduced(4);
    g.setColour(ui::Palette::dim);
    g.setFont(makeBoldFont(10.0f));
    g.drawFittedText(controlTitle(slider.label), inner.withHeight(std::min(inner.getHeight(), 18)),
                     juce::Justification::centred, 1, 0.8f);
    g.setColour(ui::Palette::text);
    g.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    g.drawText(param->getText(param->getValue(), 24), inner, juce::Justification::centred, true);
}

juce::String controlTitle(const std::string& label)
{
    const juce::String text = juce::String::fromUTF8(label.c_str());
    const int bracket = text.indexOfChar('(');
    if (bracket < 0)
        return text.toUpperCase();
    return text.substring(0, bracket).toUpperCase() + text.substring(bracket);
}
