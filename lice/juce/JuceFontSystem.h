#pragma once

// Native fonts for lice rendered through JUCE (FreeType on Linux).

#include <string>

namespace lice {

// Makes JUCE lice's font system; once per process, later calls do nothing. Safe from any thread.
void installJuceFontSystem();

// The installed face that renders the requested one: the face itself when the machine has it, otherwise a
// monospaced, serif or sans-serif substitute chosen by the name (Liberation or DejaVu where installed).
std::string substituteFace(const std::string& requested);

} // namespace lice
