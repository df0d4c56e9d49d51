/*
 * Tests the list settings kept in the per-user settings file: its location and XML form,
 * newline-joined lists, and loading that drops blank lines. They also cover skipping rewrites when
 * nothing changed, merging with keys written by another process, and how corrupt, folder-shaped or
 * unreadable files are handled. Each test gets an empty configuration folder from
 * SettingsFolderTest, and the folder is removed afterwards. storeRaw and valueOnDisk reach past
 * the list functions to set or inspect raw values.
 */
#include "plugin/Settings.h"

#include "tests/settings/SettingsTestSupport.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using settings_test::SettingsFolderTest;

juce::StringArray list(std::initializer_list<const char*> entries)
{
    juce::StringArray result;
    for (const char* entry : entries)
        result.add(entry);
    return result;
}

class SettingsFileTest : public SettingsFolderTest {};

TEST_F(SettingsFileTest, LivesInTheVendorFolderOfTheUsersApplicationData)
{
    // root is the folder XDG_CONFIG_HOME was set to, so the file sits at
    // root/Yarnowelt/Velk.settings and does not exist before the first save.
    EXPECT_EQ(settingsFile(), root.getChildFile("Yarnowelt").getChildFile("Velk.settings"));
    EXPECT_FALSE(settingsFile().exists());

    saveListSetting("favourites", list({"/fx/a.jsfx", "/fx/b.jsfx"}));
    ASSERT_TRUE(settingsFile().existsAsFile());
    auto xml = juce::parseXML(settingsFile());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PROPERTIES");
    // A list is stored as one value with its entries joined by "\n".
    EXPECT_EQ(valueOnDisk("favourites"), juce::String("/fx/a.jsfx\n/fx/b.jsfx"));
}

TEST_F(SettingsFileTest, ReadingAMissingFileGivesEmptyListsAndCreatesNothing)
{
    EXPECT_TRUE(loadListSetting("recents").isEmpty());
    // Reading alone must not create even the vendor folder.
    EXPECT_FALSE(root.getChildFile("Yarnowelt").exists());
}

TEST_F(SettingsFileTest, StoredListsLoadWithoutBlankLines)
{
    struct Case {
        const char* stored;
        juce::StringArray expected;
    };
    // LF, CRLF and lone CR all split entries, and empty or whitespace-only lines are dropped.
    // Other entries keep their surrounding blanks, and UTF-8 bytes come back decoded.
    const Case cases[] = {
        {"a\n\n  \nb", list({"a", "b"})},
        {"a\r\nb\rc\n", list({"a", "b", "c"})},
        {" a \n\tb", list({" a ", "\tb"})}, // entries are kept exactly as stored
        {"/fx/caf\xc3\xa9.jsfx", juce::StringArray(juce::String::fromUTF8("/fx/caf\xc3\xa9.jsfx"))},
        {"", {}},
        {"\n \r\n", {}},
    };
    for (const auto& c : cases) {
        storeRaw("roots", juce::String::fromUTF8(c.stored));
        EXPECT_EQ(loadListSetting("roots"), c.expected) << c.stored;
    }
    EXPECT_TRUE(loadListSetting("no such key").isEmpty());
}

TEST_F(SettingsFileTest, SavedListsComeBackAndKeepTheOtherKeys)
{
    storeRaw("lang", "1");
    saveListSetting("favourites", list({"/fx/one.jsfx", "/fx/two words.jsfx"}));
    saveListSetting("recents", list({"/fx/two words.jsfx"}));
    saveListSetting("roots", {});

    EXPECT_EQ(loadListSetting("favourites"), list({"/fx/one.jsfx", "/fx/two words.jsfx"}));
    EXPECT_EQ(loadListSetting("recents"), list({"/fx/two words.jsfx"}));
    EXPECT_TRUE(loadListSetting("roots").isEmpty());
    EXPECT_EQ(valueOnDisk("lang"), juce::String("1"));
    // An empty list leaves the key on disk with an empty value rather than removing it.
    EXPECT_EQ(valueOnDisk("roots"), juce::String());
}

// Paths that look like markup must come back as they went in.
TEST_F(SettingsFileTest, EntriesWithMarkupCharactersSurviveTheFile)
{
    // The entries hold &, <, >, double and single quotes, which the XML file has to escape and
    // restore.
    const auto entries = list({"/fx/<a/>.jsfx", "/fx/x&y \"q\" 'z'.jsfx", "<b/>"});
    saveListSetting("favourites", entries);
    EXPECT_EQ(loadListSetting("favourites"), entries);
}

TEST_F(SettingsFileTest, SavingTheSameListDoesNotRewriteTheFile)
{
    saveListSetting("recents", list({"/fx/a.jsfx", "/fx/b.jsfx"}));
    const juce::Time longAgo(2001, 0, 1, 0, 0);
    // The modification time is set to a fixed past moment. An identical list must leave it
    // unchanged, while the same entries in another order count as a change and rewrite the file.
    ASSERT_TRUE(settingsFile().setLastModificationTime(longAgo));

    saveListSetting("recents", list({"/fx/a.jsfx", "/fx/b.jsfx"}));
    EXPECT_EQ(settingsFile().getLastModificationTime(), longAgo);

    saveListSetting("recents", list({"/fx/b.jsfx", "/fx/a.jsfx"}));
    EXPECT_NE(settingsFile().getLastModificationTime(), longAgo);
}

TEST_F(SettingsFileTest, ChangesReachAFileOpenedAfterThem)
{
    auto earlier = openSettingsFile();
    saveListSetting("roots", list({"/fx"}));
    auto later = openSettingsFile();
    // A settings object opened earlier does not see a later save, so each check opens the file
    // again.
    EXPECT_EQ(earlier->getValue("roots"), juce::String());
    EXPECT_EQ(later->getValue("roots"), juce::String("/fx"));
}

// Two instances in two processes change different keys at the same moment: neither change may undo the
// other.
TEST_F(SettingsFileTest, WritersInTwoProcessesKeepEachOthersKeys)
{
    constexpr int keysPerWriter = 40;
    auto writeKeys = [](const char* prefix) {
        for (int i = 0; i < keysPerWriter; ++i)
            saveListSetting(prefix + juce::String(i), juce::StringArray(juce::String(i)));
    };
    // The child process writes the keys child0..child39 while the parent writes parent0..parent39.
    // All 80 must be on disk afterwards, so no save may write back a stale copy that drops the
    // other process's keys.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        writeKeys("child");
        // _exit ends the child at once, so it does not go on to run the rest of the test, its
        // TearDown (which deletes root) or exit handlers.
        _exit(0);
    }
    writeKeys("parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    auto settings = openSettingsFile();
    for (const char* prefix : {"child", "parent"})
        for (int i = 0; i < keysPerWriter; ++i)
            EXPECT_EQ(settings->getValue(prefix + juce::String(i)), juce::String(i)) << prefix << i;
}

// A settings file we cannot make sense of reads as an empty one, and a write replaces it only after its
// bytes are kept beside it.
TEST_F(SettingsFileTest, ACorruptFileReadsAsEmptyAndIsKeptBeforeItIsReplaced)
{
    using namespace std::string_literals;
    // The contents are plain text, XML cut off mid-element, the wrong root tag, an empty file, and
    // bytes with embedded NULs. The s suffix keeps those NULs in the string.
    const std::string contents[] = {
        "this is not a settings file <<<"s,
        "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"lang\" val=\"1\""s,
        "<?xml version=\"1.0\"?>\n<SOMETHING_ELSE/>"s,
        ""s,
        "\0\0\0\0\xff\xfe binary"s,
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(settingsFile().getParentDirectory().createDirectory().wasOk());
        std::ofstream(settingsFile().getFullPathName().toStdString(), std::ios::binary) << content;
        const juce::File copy = settingsFile().getSiblingFile("Velk.settings.corrupt");
        // Any copy from the previous content is removed so that the check below sees only this
        // round's copy.
        copy.deleteFile();

        // The read happens first, then the save must copy the old bytes to Velk.settings.corrupt
        // before replacing the file with one that holds the new key.
        loadListSetting("favourites");
        saveListSetting("recents", list({"/fx/new.jsfx"}));

        EXPECT_EQ(loadListSetting("recents"), list({"/fx/new.jsfx"}));
        ASSERT_TRUE(copy.existsAsFile());
        std::ifstream kept(copy.getFullPathName().toStdString(), std::ios::binary);
        // The kept copy must match the corrupt content byte for byte, NULs included.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), content);
        settingsFile().deleteFile();
    }
}

TEST_F(SettingsFileTest, AFolderInThePlaceOfTheFileReadsAsEmptyAndStaysAFolder)
{
    // A directory sits where the file should be. Loads give empty lists, and the save neither
    // removes the folder nor stores anything that a later load could find.
    ASSERT_TRUE(settingsFile().createDirectory().wasOk());
    EXPECT_TRUE(loadListSetting("favourites").isEmpty());
    saveListSetting("favourites", list({"/fx/a.jsfx"}));
    EXPECT_TRUE(settingsFile().isDirectory());
    EXPECT_TRUE(loadListSetting("favourites").isEmpty());
}

// Writing over a file we are not allowed to read would wipe every key in it.
TEST_F(SettingsFileTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // The superuser can read a file whose mode is 0, so the test cannot stop the read.
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop the superuser from reading";
    saveListSetting("favourites", list({"/fx/kept.jsfx"}));
    storeRaw("lang", "0");
    // With mode 0 the load gives an empty list. After read access is restored, the earlier keys
    // must still be there and "recents" must be absent, which shows the save did not write the
    // file.
    ASSERT_EQ(chmod(settingsFile().getFullPathName().toRawUTF8(), 0), 0);

    EXPECT_TRUE(loadListSetting("favourites").isEmpty());
    saveListSetting("recents", list({"/fx/new.jsfx"}));

    ASSERT_EQ(chmod(settingsFile().getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ(loadListSetting("favourites"), list({"/fx/kept.jsfx"}));
    EXPECT_EQ(valueOnDisk("lang"), juce::String("0"));
    EXPECT_TRUE(loadListSetting("recents").isEmpty());
}

}
