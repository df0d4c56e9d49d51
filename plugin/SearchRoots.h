#pragma once

#include <filesystem>
#include <vector>

#include <juce_core/juce_core.h>

// The effect search folders: the default folders first, then the user's folders from the "roots"
// setting, one per line (CR, LF or CR LF), empty and all-blank lines dropped, the others kept exactly
// as written. Duplicates stay.
std::vector<std::filesystem::path> searchRootsFrom(std::vector<std::filesystem::path> defaults,
                                                   const juce::String& rootsSetting);
