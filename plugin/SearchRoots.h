#pragma once

#include <filesystem>
#include <vector>

#include <juce_core/juce_core.h>

// REAPER's effect folders that exist: its per-user Effects folder, then its installation's
// InstallData/Effects. Zero to two folders.
std::vector<std::filesystem::path> defaultEffectRoots();

// The effect search folders: the default folders first, then the user's folders from the "roots"
// setting, one per line (CR, LF or CR LF), empty and all-blank lines dropped, the others kept exactly
// as written. Duplicates stay.
std::vector<std::filesystem::path> searchRootsFrom(std::vector<std::filesystem::path> defaults,
                                                   const juce::String& rootsSetting);

// The plug-in's effect search folders as the settings file names them now: the default folders, then
// the user's own.
std::vector<std::filesystem::path> configuredSearchRoots();
