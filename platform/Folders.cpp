/*
 * Builds REAPER's candidate effect folders in a fixed order, the application-data one first and
 * then each installation's, and keeps those that exist, normalized and without duplicates.
 */
#include "platform/Folders.h"

#include "platform/Paths.h"

#include <algorithm>

namespace velk::platform {

std::vector<std::filesystem::path> existingEffectFolders(const std::filesystem::path& appDataFolder,
                                                         const std::vector<std::filesystem::path>& installFolders)
{
    std::vector<std::filesystem::path> candidates;
    if (!appDataFolder.empty())
        candidates.push_back(appDataFolder / "REAPER" / "Effects");
    for (const auto& installFolder : installFolders) {
        if (!installFolder.empty())
            candidates.push_back(installFolder / "InstallData" / "Effects");
    }

    std::vector<std::filesystem::path> result;
    for (auto& candidate : candidates) {
        // Normalizing before comparing makes "a/./b" and "a/b" equal, so a folder reached two ways
        // is listed once, at its first place.
        candidate = candidate.lexically_normal();
        const bool listed = std::find(result.begin(), result.end(), candidate) != result.end();
        if (!listed && isExistingFolder(candidate))
            result.push_back(candidate);
    }
    return result;
}

std::vector<std::filesystem::path> defaultEffectFolders()
{
    return existingEffectFolders(userAppDataFolder(), reaperInstallFolders());
}

}
