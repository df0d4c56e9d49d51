#include "plugin/Settings.h"

#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "platform/Paths.h"

namespace {

juce::PropertiesFile::Options settingsOptions(bool mayBeSaved)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velk";
    options.filenameSuffix = ".settings";
    options.folderName = "Yarnowelt";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = !mayBeSaved;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

// Keeps the bytes of a settings file we cannot understand, so that replacing it loses nothing for good.
// True when a copy with the same contents is in place.
bool keepCopyOfUnreadableSettings(const juce::File& file)
{
    const juce::File copy = file.getSiblingFile(file.getFileName() + ".corrupt");
    if (copy.existsAsFile() && copy.hasIdenticalContentTo(file))
        return true;
    return file.copyFileTo(copy);
}

// Whether the file a PropertiesFile failed to load may be written over.
bool mayReplace(const juce::File& file)
{
    if (file.isDirectory())
        return false;
    juce::FileInputStream input(file);
    if (!input.openedOk())
        return false; // its keys are there, we just cannot see them
    return keepCopyOfUnreadableSettings(file);
}

}

juce::File settingsFileLocation()
{
    const std::filesystem::path appData = velk::platform::userAppDataFolder();
    if (appData.empty())
        return {};
    const std::filesystem::path path = appData / "Yarnowelt" / "Velk.settings";
    return juce::File(juce::String::fromUTF8(velk::platform::utf8FromPath(path).c_str()));
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile()
{
    const juce::File file = settingsFileLocation();
    auto settings = std::make_unique<juce::PropertiesFile>(file, settingsOptions(true));
    if (settings->isValidFile() || mayReplace(file))
        return settings;
    return std::make_unique<juce::PropertiesFile>(file, settingsOptions(false));
}

juce::StringArray loadListSetting(const juce::String& key)
{
    juce::StringArray lines;
    lines.addLines(openSettingsFile()->getValue(key, {}));
    lines.removeEmptyStrings(true);
    return lines;
}

void saveListSetting(const juce::String& key, const juce::StringArray& list)
{
    saveSetting(key, list.joinIntoString("\n"));
}

void saveSetting(const juce::String& key, const juce::String& value)
{
    // Another instance, maybe in another process, may be changing another key right now; without the
    // lock one of the two writes would put back the file as it was before the other.
    const juce::File file = settingsFileLocation();
    if (file == juce::File())
        return; // nowhere to keep it
    file.getParentDirectory().createDirectory();
    const velk::platform::FileLock lock(
        velk::platform::pathFromUtf8(file.getSiblingFile(file.getFileName() + ".lock").getFullPathName().toStdString()),
        std::chrono::milliseconds(2000));

    auto settings = openSettingsFile();
    settings->setValue(key, value);
    settings->saveIfNeeded();
}
