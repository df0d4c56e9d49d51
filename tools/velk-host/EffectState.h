#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkhost
{

// A VELK plug-in state that carries an effect the way a saved project does: the script's path, its
// text and the texts of its imports, no @serialize data, and each slider at its default. Built here,
// apart from the plug-in, so that loading through it tests the plug-in's reading of its own format.
struct EffectState
{
    juce::MemoryBlock bytes;
    // The host-visible name of each of the 256 slider parameters once the effect is loaded
    // ("N: label", or "N: -" for a slider the script does not define).
    juce::StringArray expectedNames;
    int definedSliders = 0;
};

// The folders an effect's imports are searched in after its own folder: the plug-in's effect search
// folders (configuredSearchRoots), then the given ones.
std::vector<std::filesystem::path> effectSearchFolders(const std::vector<std::string>& moreFolders);

// Reads the script and its imports from disk, finding the imports as the plug-in does in searchFolders;
// on failure returns nothing and sets error. The state sends to stem `sendStem` (0 = no send).
std::optional<EffectState> effectStateFromFile(const std::string& path,
                                               const std::vector<std::filesystem::path>& searchFolders,
                                               std::string& error, int sendStem = 0);

// The names a saved state's effect will give the parameters; nothing when the state carries no
// effect (or one that does not parse).
std::optional<EffectState> effectStateFromSaved(const juce::MemoryBlock& state);

} // namespace velkhost
