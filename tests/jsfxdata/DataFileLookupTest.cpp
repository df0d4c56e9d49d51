/*
 * Checks how a script finds its data files. dataFolders builds the search order: the script's own
 * folder first, then each search folder followed by the Data folder beside it. Entries lose their
 * leading separators and are tried folder by folder, and image entries are skipped. A file slider
 * lists the regular files of the first data folder that holds the named folder, sorted by UTF-16
 * code units, and loadFileSliderFiles loads them and picks the default index. The DataFileFolders
 * fixture makes two folders, script then Data, so the order of `folders` is the lookup order.
 */
#include "jsfx/DataFileLookup.h"

#include "tests/jsfxdata/DataTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using jsfxdata::test::int16Samples;
using jsfxdata::test::TemporaryFolder;
using jsfxdata::test::WavBuilder;

// Turns paths into their file names as UTF-8 strings, so listings compare against plain literals,
// including names that are no valid UTF-8.
std::vector<std::string> namesOf(const jsfx::PathList& paths)
{
    std::vector<std::string> names;
    for (const std::filesystem::path& path : paths)
        names.push_back(jsfx::fileNameUtf8(path));
    return names;
}

TEST(DataFolders, MainFolderFirstThenEachSearchFolderWithItsDataFolder)
{
    // Each search folder is kept as written, trailing separators included, and its Data folder is
    // the sibling named Data. So "/users/me/jsfx/" gives "/users/me/Data" and "/other/Effects//"
    // gives "/other/Data".
    const jsfx::PathList folders =
        jsfx::dataFolders("/fx/mine/synth.jsfx", {"/reaper/Effects", "/users/me/jsfx/", "/other/Effects//"});
    EXPECT_EQ(folders, (jsfx::PathList{"/fx/mine", "/reaper/Effects", "/reaper/Data", "/users/me/jsfx/", "/users/me/Data",
                                       "/other/Effects//", "/other/Data"}));
}

TEST(DataFolders, RestoredScriptWithoutPathHasNoMainFolder)
{
    // An empty script path adds no main folder. With no search folders either, the list is empty.
    EXPECT_EQ(jsfx::dataFolders({}, {"/reaper/Effects"}), (jsfx::PathList{"/reaper/Effects", "/reaper/Data"}));
    EXPECT_TRUE(jsfx::dataFolders({}, {}).empty());
}

TEST(EntryExtension, TakesTheLastComponentFromItsLastDot)
{
    // Either slash or backslash ends a component, and the extension runs from the last dot of the
    // final component. A name whose only dot leads (".png"), "." and ".." have none, "name." gives
    // ".", and letter case is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", ".png"},     {"x.tar.gz", ".gz"},  {"dir.x/file", ""},  {"dir.x\\file", ""},
        {"a\\b.wav", ".wav"},  {".png", ""},         {"..png", ".png"},   {".", ""},
        {"..", ""},            {"dir/..", ""},       {"noext", ""},       {"name.", "."},
        {"", ""},              {"/lead/x.JPG", ".JPG"},
    };
    for (const auto& [entry, extension] : cases)
        EXPECT_EQ(jsfx::entryExtension(entry), extension) << entry;
}

TEST(IsImageEntry, OnlyTheListedSpellingsAreImages)
{
    // "a.png", "a.PNG" and the lower-case jpg, jpeg, gif and bmp spellings count as images, with
    // or without a folder in front. "png" alone and "a.png.txt" do not.
    for (const char* entry : {"a.png", "a.PNG", "a.jpg", "a.jpeg", "a.gif", "a.bmp", "/x/y.png"})
        EXPECT_TRUE(jsfx::isImageEntry(entry)) << entry;
    // Capitals other than PNG are read as data (the gfx state, comparing case-blind, loads them too).
    for (const char* entry : {"a.JPG", "a.JPEG", "a.GIF", "a.BMP", "a.Png", "a.wav", "a.txt", ".png", "png", "a.png.txt"})
        EXPECT_FALSE(jsfx::isImageEntry(entry)) << entry;
}

TEST(WithoutLeadingSeparators, DropsEverySlashAndBackslashInFront)
{
    // The whole leading run of mixed separators goes, separators inside the name stay, and a
    // string made only of separators becomes empty.
    EXPECT_EQ(jsfx::withoutLeadingSeparators("/\\//samples/kick.wav"), "samples/kick.wav");
    EXPECT_EQ(jsfx::withoutLeadingSeparators("plain"), "plain");
    EXPECT_EQ(jsfx::withoutLeadingSeparators("//"), "");
}

// Two data folders, the first the script's own, the second a shared data folder.
class DataFileFolders : public ::testing::Test {
protected:
    TemporaryFolder root;
    // root is declared before folders, so the temporary root exists when both subfolders are made.
    // folders[0] is "script" and folders[1] is "Data".
    jsfx::PathList folders{root.makeFolder("script"), root.makeFolder("Data")};

    // Writes a file under the script folder and returns its full path. second below does the same
    // under Data.
    std::filesystem::path first(const std::string& relative, std::string_view bytes) const
    {
        return root.makeFile(std::filesystem::path("script") / relative, bytes);
    }
    std::filesystem::path second(const std::string& relative, std::string_view bytes) const
    {
        return root.makeFile(std::filesystem::path("Data") / relative, bytes);
    }
};

TEST_F(DataFileFolders, EachEntryLoadsFromTheFirstFolderWhereItLoads)
{
    first("table.txt", "1 2 3");
    second("table.txt", "9");
    second("samples/kick.wav", WavBuilder().fmt(1, 1, 44100, 16).data(int16Samples({16384})).bytes());
    // Starts with "RIFF" but holds no WAVE form, so its load fails and lookup moves on to Data's
    // "4 5".
    first("broken.wav", "RIFF but no wave");
    second("broken.wav", "4 5");
    first("picture.png", "6 7");
    first("PICTURE.JPG", "8");
    first("a folder/keep", "x");

    // The second and third entries differ only in their leading separators, which are stripped, so
    // both resolve to Data's samples/kick.wav. "a folder" names a directory and "" names nothing.
    const std::vector<std::string> entries = {"table.txt", "/samples/kick.wav", "\\\\samples/kick.wav", "broken.wav",
                                              "picture.png", "PICTURE.JPG", "missing.txt", "a folder", ""};
    // The result has one slot per entry, in entry order, and is null where no folder gives a
    // loaded file. The script folder's table.txt wins over Data's "9".
    const jsfx::FileDataList files = jsfx::loadDataFileEntries(entries, folders);
    ASSERT_EQ(files.size(), entries.size());
    ASSERT_NE(files[0], nullptr);
    EXPECT_EQ(files[0]->values, (std::vector<double>{1, 2, 3}));
    ASSERT_NE(files[1], nullptr);
    EXPECT_TRUE(files[1]->isWav());
    // The single 16-bit sample 16384 divided by 32768 gives 0.5.
    EXPECT_EQ(files[1]->values, std::vector<double>{0.5});
    ASSERT_NE(files[2], nullptr);
    EXPECT_TRUE(files[2]->isWav());
    ASSERT_NE(files[3], nullptr) << "a RIFF file that is no WAV falls through to the next folder";
    EXPECT_EQ(files[3]->values, (std::vector<double>{4, 5}));
    EXPECT_EQ(files[4], nullptr) << "image entries are left to the gfx state";
    ASSERT_NE(files[5], nullptr);
    // "PICTURE.JPG" is no image spelling, so it is read as text and gives 8.
    EXPECT_EQ(files[5]->values, std::vector<double>{8});
    EXPECT_EQ(files[6], nullptr);
    EXPECT_EQ(files[7], nullptr);
    EXPECT_EQ(files[8], nullptr);
}

TEST_F(DataFileFolders, ResolvedPathIsTheFirstRegularFileFound)
{
    const std::filesystem::path ownTable = first("table.txt", "1");
    second("table.txt", "2");
    const std::filesystem::path sharedKick = second("samples/kick.wav", "x");
    root.makeFolder("script/samples/snare.wav");  // a folder of that name is no file
    const std::filesystem::path sharedSnare = second("samples/snare.wav", "x");

    // Each entry maps to the first folder's regular file at that relative path, or to an empty
    // path. script/samples/snare.wav is a folder, so Data's snare.wav is chosen.
    EXPECT_EQ(jsfx::resolveDataFilePaths({"table.txt", "//samples/kick.wav", "samples/snare.wav", "missing.txt", ""}, folders),
              (jsfx::PathList{ownTable, sharedKick, sharedSnare, {}, {}}));
    // With no folders to search, the result is an empty path.
    EXPECT_EQ(jsfx::resolveDataFilePath("table.txt", {}), std::filesystem::path());
}

TEST_F(DataFileFolders, FileSliderListsTheFirstFolderThatHoldsItSortedCaseSensitively)
{
    first("waves/b.txt", "1");
    first("waves/a.txt", "2");
    first("waves/A.txt", "3");
    first("waves/inner/c.txt", "4");
    second("waves/z.txt", "5");

    // The leading "/" is stripped. Only the first folder's waves is listed, so Data's z.txt is
    // left out. The inner folder and its c.txt are not listed either.
    const jsfx::PathList files = jsfx::listFileSliderFiles("/waves", folders);
    // Byte order puts "A" (0x41) before "a" (0x61).
    EXPECT_EQ(namesOf(files), (std::vector<std::string>{"A.txt", "a.txt", "b.txt"}));
    // Listed entries are full paths under the folder that held them.
    EXPECT_EQ(files[0], folders[0] / "waves" / "A.txt");
}

TEST_F(DataFileFolders, FileSliderUsesTheFirstFolderEvenWhenItIsEmpty)
{
    root.makeFolder("script/waves");
    second("waves/z.txt", "5");
    // An empty waves folder in the script folder still stops the search, so Data's z.txt is never
    // reached.
    EXPECT_TRUE(jsfx::listFileSliderFiles("/waves", folders).empty());
}

TEST_F(DataFileFolders, FileSliderFolderMustBeAFolder)
{
    first("waves", "a file, not a folder");
    second("waves/z.txt", "5");
    // A file named waves is no folder, so lookup moves on to Data/waves. A folder found nowhere
    // gives an empty list.
    EXPECT_EQ(namesOf(jsfx::listFileSliderFiles("/waves", folders)), std::vector<std::string>{"z.txt"});
    EXPECT_TRUE(jsfx::listFileSliderFiles("/nowhere", folders).empty());
}

// File names sort by UTF-16 code units, as the platform's own paths compare: a character beyond
// U+FFFF (a surrogate pair, from 0xD800) sorts before U+FF21, though its UTF-8 bytes sort after.
TEST_F(DataFileFolders, FileSliderSortsByUtf16CodeUnits)
{
    const std::string fullwidthA = "\xEF\xBC\xA1.txt";     // U+FF21
    const std::string emoji = "\xF0\x9F\x98\x80.txt";      // U+1F600
    const std::string latin = "\xC3\xA9.txt";              // U+00E9
    first("waves/" + fullwidthA, "1");
    first("waves/" + emoji, "2");
    first("waves/" + latin, "3");
    first("waves/Z.txt", "4");
    // By first code unit: "Z" is 0x005A, é is 0x00E9, the emoji starts with a high surrogate in
    // 0xD800..0xDBFF, and U+FF21 is 0xFF21.
    EXPECT_EQ(namesOf(jsfx::listFileSliderFiles("waves", folders)), (std::vector<std::string>{"Z.txt", latin, emoji, fullwidthA}));
}

// A name that is no valid UTF-8 (Latin-1 from an old archive) is listed and sorted, never dropped.
TEST_F(DataFileFolders, FileSliderListsNamesThatAreNoValidUtf8)
{
    const std::string latin1 = "\xE9t\xE9.txt";
    const std::string utf8 = "\xC3\xA9t\xC3\xA9.txt";
    first("waves/" + latin1, "1");
    first("waves/" + utf8, "2");
    first("waves/f.txt", "3");
    first("waves/\xF0\x9F.txt", "4");  // a four-byte sequence cut short
    const jsfx::PathList files = jsfx::listFileSliderFiles("waves", folders);
    // Every name is listed, the cut-short one included, in this order.
    EXPECT_EQ(namesOf(files), (std::vector<std::string>{"f.txt", utf8, latin1, "\xF0\x9F.txt"}));
    // The default name is compared with the raw name bytes, so the Latin-1 name matches at index 2
    // and its file loads as 1.
    const jsfx::FileSliderFiles slider = jsfx::loadFileSliderFiles(files, latin1);
    EXPECT_EQ(slider.defaultValue, 2);
    ASSERT_NE(slider.files[2], nullptr);
    EXPECT_EQ(slider.files[2]->values, std::vector<double>{1});
}

TEST_F(DataFileFolders, FileSliderChoicesKeepTheirPositionsAndFindTheDefault)
{
    const jsfx::PathList paths = {first("w/one.txt", "1"), first("w/two.txt", "2"), first("w/three.txt", "RIFF junk")};
    // Paths keep the order given, with no re-sorting, and each choice's name is its file name.
    const jsfx::FileSliderFiles slider = jsfx::loadFileSliderFiles(paths, "two.txt");
    EXPECT_EQ(slider.names, (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
    ASSERT_EQ(slider.files.size(), 3u);
    ASSERT_NE(slider.files[1], nullptr);
    EXPECT_EQ(slider.files[1]->values, std::vector<double>{2});
    // "RIFF junk" is no WAVE, so its slot stays null and later choices keep their indices.
    EXPECT_EQ(slider.files[2], nullptr) << "a file that does not load keeps its place";
    // maximum is the last index, here 3 files minus 1.
    EXPECT_EQ(slider.maximum, 2);
    EXPECT_EQ(slider.defaultValue, 1);
}

TEST_F(DataFileFolders, FileSliderDefaultIsTheLastEqualNameAndOtherwiseZero)
{
    const std::filesystem::path a = first("x/a.txt", "1");
    const std::filesystem::path b = first("y/a.txt", "2");
    const std::filesystem::path c = first("x/c.txt", "3");
    // The names are a.txt, c.txt, a.txt. The last equal name is at index 2, the match is
    // case-sensitive so "A.txt" falls back to 0, and so does an empty default.
    EXPECT_EQ(jsfx::loadFileSliderFiles({a, c, b}, "a.txt").defaultValue, 2);
    EXPECT_EQ(jsfx::loadFileSliderFiles({a, c, b}, "A.txt").defaultValue, 0);
    EXPECT_EQ(jsfx::loadFileSliderFiles({a, c, b}, "").defaultValue, 0);

    // With no files there is nothing to choose: maximum and default are both 0.
    const jsfx::FileSliderFiles none = jsfx::loadFileSliderFiles({}, "a.txt");
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(none.maximum, 0);
    EXPECT_EQ(none.defaultValue, 0);
}

// A real script's file slider (/Tale/wavetables) finds its files in the Data folder beside the effects
// folder of the third-party collection.
TEST(DataFileCorpus, WavetableSynthFileSliderFindsItsWavetables)
{
    const std::filesystem::path legacy = std::filesystem::path(VELK_SHARED_DIR) / "corpus/TaleTN__JSFX/Legacy";
    const std::filesystem::path script = legacy / "Effects/Tale/wavetable_synth";
    // Without the shared corpus on disk there is nothing to check, so the test is skipped.
    if (!std::filesystem::exists(script))
        GTEST_SKIP() << "no corpus at " << legacy;

    // The script path itself is passed, so its parent folder comes first, then legacy/Effects,
    // then legacy/Data, where the wavetables live.
    const jsfx::PathList folders = jsfx::dataFolders(script, {legacy / "Effects"});
    const jsfx::PathList files = jsfx::listFileSliderFiles("/Tale/wavetables", folders);
    const std::vector<std::string> names = namesOf(files);
    ASSERT_EQ(names.size(), 19u);
    EXPECT_EQ(names.front(), "Circle.flac");
    EXPECT_EQ(names.back(), "Triangular Pulse.flac");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    const jsfx::FileSliderFiles slider = jsfx::loadFileSliderFiles(files, "Sawtooth.flac");
    // 19 files give a last index of 18.
    EXPECT_EQ(slider.maximum, 18);
    EXPECT_EQ(names[static_cast<std::size_t>(slider.defaultValue)], "Sawtooth.flac");
    for (const jsfx::FileDataPtr& file : slider.files) {
        ASSERT_NE(file, nullptr);  // FLAC is no RIFF file: its bytes are read as text
        EXPECT_TRUE(file->isText());
    }
}

} // namespace
