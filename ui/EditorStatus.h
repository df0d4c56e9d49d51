#pragma once

#include <juce_core/juce_core.h>

// A number with exactly one decimal, the magnitude rounded half up; a decimal comma in Spanish.
juce::String formatDecimal(double x);
