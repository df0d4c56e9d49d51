/*
 * Checks how the platform layer finds per-user and installation folders from HOME and
 * XDG_CONFIG_HOME. It covers which folder serves as the application-data folder, the order of
 * install candidates, and which effect folders are reported. ScopedEnvironment sets and unsets
 * variables for a test. TemporaryFolder provides scratch folders and files. existingEffectFolders
 * takes an app-data folder and install folders and returns only effect folders that exist as
 * directories, in order and without duplicates. defaultEffectFolders applies it to the user's own
 * folders.
 */
#include "platform/Folders.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

namespace velk::platform {
namespace {

using Paths = std::vector<std::filesystem::path>;
using test::ScopedEnvironment;
using test::TemporaryFolder;

class FolderTests : public ::testing::Test {
protected:
    TemporaryFolder temp;
    ScopedEnvironment environment;
};

TEST_F(FolderTests, AppDataFolderFollowsXdgConfigHomeOnlyWhenItIsAbsolute)
{
    const auto home = temp.makeFolder("home");
    environment.set("HOME", home.string());

    struct Case {
        std::optional<std::string> xdgConfigHome;
        std::filesystem::path expected;
    };
    // Only an absolute XDG_CONFIG_HOME is used. An unset, empty or relative value falls back to
    // HOME/.config.
    const Case cases[] = {
        {temp.path().string() + "/config", temp.path() / "config"},
        {std::nullopt, home / ".config"},
        {"", home / ".config"},
        {"relative/config", home / ".config"},
    };
    for (const auto& c : cases) {
        if (c.xdgConfigHome)
            environment.set("XDG_CONFIG_HOME", *c.xdgConfigHome);
        else
            environment.unset("XDG_CONFIG_HOME");
        EXPECT_EQ(userAppDataFolder(), c.expected) << c.xdgConfigHome.value_or("(unset)");
    }
}

TEST_F(FolderTests, AHomeThatIsNotAnAbsolutePathIsReplacedByTheUserDatabase)
{
    environment.unset("XDG_CONFIG_HOME");
    // Whether HOME is empty or relative, the results must be empty or absolute, never relative to
    // the working folder.
    for (const char* home : {"", "relative/home"}) {
        environment.set("HOME", home);
        const auto appData = userAppDataFolder();
        EXPECT_TRUE(appData.empty() || appData.is_absolute()) << appData;
        EXPECT_TRUE(userHomeFolder().empty() || userHomeFolder().is_absolute());
    }
}

TEST_F(FolderTests, ReaperInstallFoldersListTheUsersOwnFirst)
{
    environment.set("HOME", temp.path().string());
    // The per-user install under HOME/opt is listed before the system-wide one under /opt.
    EXPECT_EQ(reaperInstallFolders(), (Paths{temp.path() / "opt" / "REAPER", "/opt/REAPER"}));
}

TEST_F(FolderTests, EffectFoldersAreTheExistingOnesInOrder)
{
    const auto appData = temp.path() / "config";
    const auto userInstall = temp.path() / "home-opt";
    const auto systemInstall = temp.path() / "opt";
    const Paths installs{userInstall, systemInstall};
    const auto userEffects = appData / "REAPER" / "Effects";
    const auto userInstallEffects = userInstall / "InstallData" / "Effects";
    const auto systemInstallEffects = systemInstall / "InstallData" / "Effects";

    EXPECT_EQ(existingEffectFolders(appData, installs), Paths{});

    temp.makeFolder(systemInstallEffects);
    EXPECT_EQ(existingEffectFolders(appData, installs), Paths{systemInstallEffects});

    temp.makeFolder(userEffects);
    temp.makeFolder(userInstallEffects);
    // The order is the user folder under the app-data folder, then each install's
    // InstallData/Effects in the order of the installs, whatever order they were created in.
    EXPECT_EQ(existingEffectFolders(appData, installs),
              (Paths{userEffects, userInstallEffects, systemInstallEffects}));
}

TEST_F(FolderTests, AFileNamedEffectsIsNoEffectFolder)
{
    // Regular files at the effect-folder paths must not count as folders.
    temp.makeFile("config/REAPER/Effects");
    temp.makeFile("opt/InstallData/Effects");
    EXPECT_EQ(existingEffectFolders(temp.path() / "config", {temp.path() / "opt"}), Paths{});
}

TEST_F(FolderTests, TheSameFolderIsListedOnce)
{
    const auto effects = temp.makeFolder("opt/InstallData/Effects");
    // The plain path, the trailing-slash path and the path through x/.. name one folder and must
    // yield a single entry equal to the created folder.
    const Paths installs{temp.path() / "opt", temp.path() / "opt/", temp.path() / "x" / ".." / "opt"};
    EXPECT_EQ(existingEffectFolders({}, installs), Paths{effects});
}

// Without an application-data folder the candidate is left out: "REAPER/Effects" relative to whatever the
// host's working folder happens to be is not the user's folder.
TEST_F(FolderTests, NoAppDataFolderMeansNoUserEffectFolder)
{
    temp.makeFolder("REAPER/Effects");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    const Paths found = existingEffectFolders({}, {});
    // The working folder is restored before the check, so later tests do not run inside the
    // temporary folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, Paths{});
}

TEST_F(FolderTests, DefaultEffectFoldersComeFromTheUsersFolders)
{
    const auto home = temp.makeFolder("home");
    environment.set("HOME", home.string());
    environment.set("XDG_CONFIG_HOME", (temp.path() / "config").string());
    const auto userEffects = temp.makeFolder("config/REAPER/Effects");
    const auto installEffects = temp.makeFolder("home/opt/REAPER/InstallData/Effects");
    // A folder under HOME/.config must be ignored because XDG_CONFIG_HOME names another one.
    temp.makeFolder("home/.config/REAPER/Effects"); // not used: XDG_CONFIG_HOME names another folder

    Paths expected{userEffects, installEffects};
    const std::filesystem::path systemEffects = "/opt/REAPER/InstallData/Effects";
    // The system-wide folder depends on the machine, so it is expected only when it exists.
    if (std::filesystem::is_directory(systemEffects))
        expected.push_back(systemEffects);
    EXPECT_EQ(defaultEffectFolders(), expected);
}

}
}
