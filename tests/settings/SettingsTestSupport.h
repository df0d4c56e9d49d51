#pragma once

#include "plugin/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace settings_test {

// Points the per-user application-data folder at a fresh temporary folder for one test, so the settings
// file is the test's own; puts the environment back afterwards.
class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp, not a name picked here: the cases run in parallel processes.
        std::string pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("velk-settings-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = juce::File(pattern);
        remember("XDG_CONFIG_HOME");
        remember("LC_ALL");
        remember("LANGUAGE");
        setenv("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
        unsetenv("LANGUAGE");
        setLocale("en_US.UTF-8");
    }

    void TearDown() override
    {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        root.deleteRecursively();
    }

    static void setLocale(const char* locale) { setenv("LC_ALL", locale, 1); }

    static juce::File settingsFile() { return settingsFileLocation(); }

    // Stores a raw text under a key, as another instance or an older version might have.
    static void storeRaw(const juce::String& key, const juce::String& value)
    {
        auto settings = openSettingsFile();
        settings->setValue(key, value);
        ASSERT_TRUE(settings->saveIfNeeded());
    }

    // The raw value of a key as the file on disk holds it, or nothing when the file or key is missing.
    static std::optional<juce::String> valueOnDisk(const juce::String& key)
    {
        auto xml = juce::parseXML(settingsFile());
        if (xml == nullptr)
            return std::nullopt;
        for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
            if (value->getStringAttribute("name") == key)
                return value->getStringAttribute("val");
        return std::nullopt;
    }

    juce::File root;

private:
    void remember(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}
