#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A drawable built from SVG text; null when the text is not a well-formed SVG document.
std::unique_ptr<juce::Drawable> drawableFromSvg(const char* data, int size);

// The small emblem of the top bar, from the module's resources; null when it does not parse.
std::unique_ptr<juce::Drawable> makeSmallEmblem();
