/*
 * Builds the folders searched for effects: the platform's default folders first, then each
 * non-blank line of the settings file's "roots" value as a further path.
 */
#include "plugin/SearchRoots.h"

#include "platform/Folders.h"
#include "plugin/Settings.h"

std::vector<std::filesystem::path> defaultEffectRoots()
{
    return velk::platform::defaultEffectFolders();
}

std::vector<std::filesystem::path> searchRootsFrom(std::vector<std::filesystem::path> defaults,
                                                   const juce::String& rootsSetting)
{
    juce::StringArray lines;
    lines.addLines(rootsSetting);
    for (const auto& line : lines)
    {
        // Only this blank test trims; kept lines go in untrimmed, so leading or trailing spaces
        // stay part of the path.
        if (line.trim().isEmpty())
            continue;
        // The line's UTF-8 bytes go in as a u8string, so non-ASCII folder names are not read in
        // the system's narrow encoding.
        const std::string utf8 = line.toStdString();
        defaults.emplace_back(std::u8string(utf8.begin(), utf8.end()));
    }
    return defaults;
}

std::vector<std::filesystem::path> configuredSearchRoots()
{
    juce::String roots;
    if (auto settings = openSettingsFile())
        roots = settings->getValue("roots", {});
    return searchRootsFrom(defaultEffectRoots(), roots);
}
