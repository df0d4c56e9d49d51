#pragma once

#include <filesystem>
#include <vector>

// The per-user folders the plug-in keeps its settings in and finds effects in.
namespace velk::platform {

// The user's home folder: $HOME when it is an absolute path, else the one the user database gives.
// Empty when neither names one.
std::filesystem::path userHomeFolder();

// The per-user application-data folder, where programs keep their settings: $XDG_CONFIG_HOME when it is
// an absolute path, else ".config" in the home folder. Empty when there is no home folder. The folder
// is not created.
std::filesystem::path userAppDataFolder();

// The folders where REAPER may be installed, the user's own installation first: "opt/REAPER" in the
// home folder, then "/opt/REAPER". They need not exist.
std::vector<std::filesystem::path> reaperInstallFolders();

// The effect folders among REAPER's own that exist as folders: "REAPER/Effects" in the application-data
// folder, then "InstallData/Effects" in each installation folder, in that order. An empty application-data
// folder is skipped rather than taken relative to the working folder, and a folder is listed once.
std::vector<std::filesystem::path> existingEffectFolders(const std::filesystem::path& appDataFolder,
                                                         const std::vector<std::filesystem::path>& installFolders);

// existingEffectFolders of this user's application-data folder and REAPER's installation folders.
std::vector<std::filesystem::path> defaultEffectFolders();

}
