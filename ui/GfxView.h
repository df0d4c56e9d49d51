#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VelkAudioProcessor;
namespace jsfx {
class Instance;
}

// The surface on which a script's @gfx section draws its own interface. The editor owns one, keeps it
// hidden, re-attaches it after every load and shows it only when the loaded script's @gfx code compiled.
// Until the frames run here it paints the window background.
class GfxView : public juce::Component {
public:
    explicit GfxView(VelkAudioProcessor& processor);

    // (Re)binds the view to the effect the editor shows.
    void attachEffect();
    // The shown effect when its @gfx code compiled, else null.
    jsfx::Instance* currentEffect() const;
    // The script's @gfx size when it gives one, else 640 x 400.
    juce::Point<int> getPreferredSize() const;

    void paint(juce::Graphics& g) override;

private:
    VelkAudioProcessor* const processor;
    jsfx::Instance* attachedEffect = nullptr;
};
