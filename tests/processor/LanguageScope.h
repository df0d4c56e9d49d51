#pragma once

#include "plugin/Language.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace processor_test {

// Gives the test process a settings folder of its own (never the user's) and sets the interface
// language for as long as it lives.
class LanguageScope {
public:
    explicit LanguageScope(bool english)
    {
        ownSettingsFolder();
        UiLanguage::process().setEnglish(english);
    }
    ~LanguageScope() { UiLanguage::process().setEnglish(true); }

    static void ownSettingsFolder()
    {
        static const std::string folder = [] {
            std::string pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                      .getChildFile("velk-processor-XXXXXX")
                                      .getFullPathName()
                                      .toStdString();
            if (mkdtemp(pattern.data()) == nullptr)
                return std::string();
            setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
            return pattern;
        }();
        (void) folder;
    }
};

} // namespace processor_test
