#pragma once

// The em square of an installed face as a share of JUCE's font height. JUCE sizes a FreeType face by its
// ascender plus descender and reports no em size of its own (its "points" value is the ascent), so the
// em is read from the face's file: units per em over ascender minus descender.

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace lice {

// For the face JUCE knows as family and style; none when no font file of the machine holds it. The first
// call reads every installed font file once. Not thread-safe: callers hold the font lock.
std::optional<float> emShareOfHeight(const juce::String& family, const juce::String& style);

} // namespace lice
