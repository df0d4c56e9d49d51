#include "plugin/SearchRoots.h"

std::vector<std::filesystem::path> searchRootsFrom(std::vector<std::filesystem::path> defaults,
                                                   const juce::String& rootsSetting)
{
    juce::StringArray lines;
    lines.addLines(rootsSetting);
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty())
            continue;
        const std::string utf8 = line.toStdString();
        defaults.emplace_back(std::u8string(utf8.begin(), utf8.end()));
    }
    return defaults;
}
