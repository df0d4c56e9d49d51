#pragma once

#include "jsfx/Script.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>
#include <string>

// The plug-in state as the host stores it: the tree "VELK" as XML inside JUCE's binary XML envelope
// ("VC2!", the text's length, the text, a zero byte). It keeps the whole effect, not a reference to
// it: the script's path and text, its imports' texts, the bytes @serialize wrote and the 256 slider
// values, beside the bypass switch and the stem the instance sends to.

// The script part of a state.
struct SavedEffect
{
    jsfx::SourceBundle bundle;
    std::string serializeBytes;           // little-endian doubles, as @serialize wrote them
    std::array<double, 256> sliderValues {}; // slider i + 1 at index i

    bool operator==(const SavedEffect&) const = default;
};

struct PluginStateRecord
{
    bool bypass = false;
    int send = 0;
    std::optional<SavedEffect> effect; // absent: nothing loaded, only bypass and send

    bool operator==(const PluginStateRecord&) const = default;
};

// The tree "VELK" of a record; the effect part only when its main text is not empty.
juce::ValueTree makeStateTree(const PluginStateRecord& record);

// The envelope with the tree's XML, replacing the destination's content.
void writePluginState(const PluginStateRecord& record, juce::MemoryBlock& destination);

// What reading a state gave: the record, or a description of why the bytes are no usable state.
struct PluginStateReading
{
    std::optional<PluginStateRecord> record;
    juce::String problem; // in the interface language; empty when the record was read whole
};

// Reads any bytes without trusting them: a wrong envelope, XML that does not parse or nests too
// deeply, a tree of another type, or a damaged script text give no record and a problem. Damaged
// fields other than the script text (serialize bytes, values) are read as empty and also named in
// the problem.
PluginStateReading readPluginState(const void* data, int sizeInBytes);

// The tree part of readPluginState.
PluginStateReading readStateTree(const juce::ValueTree& tree);

// The values text: 10 decimals each, joined by single blanks.
juce::String formatSliderValues(const std::array<double, 256>& values);
// 256 values from a values text: missing or non-numeric pieces read as 0, extra pieces are ignored.
std::array<double, 256> parseSliderValues(const juce::String& text);

// The notice a restore shows for its saved copy, after comparing it with the file at its path:
// "Not found: " + the file name + " (using the saved copy)" when the file cannot be read, the
// changed-on-disk notice when its bytes differ, else nothing (also for an empty path).
juce::String restoreNoticeFor(const jsfx::SourceBundle& bundle);
