#include "ui/GfxView.h"

#include "jsfx/Instance.h"
#include "plugin/PluginProcessor.h"
#include "ui/Palette.h"

GfxView::GfxView(VelkAudioProcessor& p) : processor(&p)
{
    setOpaque(true);
    setWantsKeyboardFocus(true);
    attachEffect();
}

void GfxView::attachEffect()
{
    attachedEffect = currentEffect();
}

jsfx::Instance* GfxView::currentEffect() const
{
    auto* effect = processor->host.uiEffect;
    return effect != nullptr && effect->hasGfxCode() ? effect : nullptr;
}

juce::Point<int> GfxView::getPreferredSize() const
{
    if (const auto* effect = currentEffect(); effect != nullptr && effect->gfxWidth() > 0 && effect->gfxHeight() > 0)
        return { effect->gfxWidth(), effect->gfxHeight() };
    return { 640, 400 };
}

void GfxView::paint(juce::Graphics& g)
{
    g.fillAll(ui::Palette::background);
}
