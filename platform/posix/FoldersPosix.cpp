/*
 * Finds the POSIX user's folders from the environment and the user database. The home folder comes
 * from $HOME, else from the passwd entry of the real user id. The application-data folder comes
 * from $XDG_CONFIG_HOME, else from the home's .config. A relative or missing value gives an empty
 * path.
 */
#if !defined(_WIN32)

#include "platform/Folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velk::platform {

namespace {

// An environment variable naming an absolute path; empty when it is unset, empty or relative (a relative
// folder would depend on the host's working folder).
std::filesystem::path absolutePathFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path homeFolderFromUserDatabase()
{
    // sysconf returns -1 when there is no fixed limit, and then 16384 bytes are used. An entry too
    // long for the buffer makes getpwuid_r fail, which gives no home folder.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr)
        return {};
    std::filesystem::path path(found->pw_dir);
    return path.is_absolute() ? path : std::filesystem::path();
}

}

std::filesystem::path userHomeFolder()
{
    std::filesystem::path home = absolutePathFromEnvironment("HOME");
    return home.empty() ? homeFolderFromUserDatabase() : home;
}

std::filesystem::path userAppDataFolder()
{
    std::filesystem::path configHome = absolutePathFromEnvironment("XDG_CONFIG_HOME");
    if (!configHome.empty())
        return configHome;
    std::filesystem::path home = userHomeFolder();
    return home.empty() ? home : home / ".config";
}

std::vector<std::filesystem::path> reaperInstallFolders()
{
    std::vector<std::filesystem::path> folders;
    std::filesystem::path home = userHomeFolder();
    if (!home.empty())
        folders.push_back(home / "opt" / "REAPER");
    // The system-wide folder is listed even without a home folder.
    folders.push_back("/opt/REAPER");
    return folders;
}

}

#endif
