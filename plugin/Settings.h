#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The per-user settings file that every instance of the plug-in shares: the interface language
// ("lang"), the favourite effects ("favourites"), the recently opened effects ("recents") and the user's
// own effect folders ("roots"). It is opened anew for each read or write and closed at once, so that
// instances, in this process or in others, see each other's changes at their next access.

// Where the settings file lives: "Yarnowelt/Velk.settings" in the user's application-data folder. The
// empty file when the system names no such folder (then nothing is ever saved).
juce::File settingsFileLocation();

// The settings file, loaded. A missing or unreadable file reads as an empty one. An existing file that
// cannot be read is never written over; one that is readable but not a settings file is copied to
// "Velk.settings.corrupt" beside it before anything may replace it.
std::unique_ptr<juce::PropertiesFile> openSettingsFile();

// The list stored under the key: one entry per line, with empty and all-blank lines dropped.
juce::StringArray loadListSetting(const juce::String& key);

// Stores the list under the key, one entry per line, keeping the other keys; saves only on a change.
void saveListSetting(const juce::String& key, const juce::StringArray& list);

// Stores a text under the key, keeping the other keys; saves only on a change. Writers take turns through
// the lock file "Velk.settings.lock" beside the settings file, so that two instances, in one process or in
// two, that change different keys at the same moment keep both changes.
void saveSetting(const juce::String& key, const juce::String& value);
