#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui {

// The window's fixed colours: a dark theme with a turquoise accent.
struct Palette {
    static inline const juce::Colour background { 0xff0c1112 }; // window background
    static inline const juce::Colour accent { 0xff3cc8b4 };     // value arcs, on-dots, focus, caret
    static inline const juce::Colour text { 0xffe9e4d8 };
    static inline const juce::Colour dim { 0xff82908f };        // secondary text and titles
    static inline const juce::Colour warning { 0xffff6a4d };    // warnings and errors
    static inline const juce::Colour panel { 0xff131a1b };      // bars, menus, alerts
    static inline const juce::Colour surface { 0xff1f2a2b };    // buttons, boxes, fields, tooltips

    // Surface under the mouse or pressed, scroll bar thumbs, and the dot of a button that is off.
    static juce::Colour surfaceHighlight() { return surface.brighter(0.12f); }
    static juce::Colour scrollThumb() { return surface.brighter(0.2f); }
    static juce::Colour dotOff() { return surface.brighter(0.35f); }
};

} // namespace ui

namespace ui {

// The typeface of every text in the window: DejaVu Sans when it is installed, else the system's default
// sans-serif. JUCE's own default on Linux prefers faces (Liberation Sans among them) that lack the
// symbols the window shows (★ ▾ ▴ →), and it has no per-glyph fallback.
const juce::String& interfaceTypefaceName();

// The interface typeface at the given height, plain.
juce::Font makePlainFont(float height);

} // namespace ui

// The interface typeface in bold at the given height: the one bold-font maker of the editor.
juce::Font makeBoldFont(float height);
