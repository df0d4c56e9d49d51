#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// JUCE's base-64 text form of a block of bytes (the form juce::MemoryBlock::toBase64Encoding writes):
// the byte count in decimal, ".", then six bits per character, least significant bit first, from the
// alphabet ".A..Za..z0..9+". Not the base64 of RFC 4648.

// The text form of the bytes.
juce::String toBase64Text(const std::string& bytes);

// The bytes of a text form. A text without "." gives no bytes. A byte count that is negative or
// larger than the characters after the "." can carry (a damaged or foreign text) gives nothing,
// so that no such count is ever allocated.
std::optional<std::string> decodeBase64Text(const juce::String& text);

// decodeBase64Text of a property value taken as text; a missing property or a damaged text gives no
// bytes.
std::string fromBase64Text(const juce::var& property);
