/*
 * Checks the path helpers. isExistingFile and isExistingFolder follow symlinks and accept only
 * regular files and directories, so pipes, devices, dangling links and unusable paths count as
 * neither. pathFromUtf8 and utf8FromPath must convert UTF-8 text to a path and back unchanged, and
 * the result must name the real file on disk.
 */
#include "platform/Paths.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velk::platform {
namespace {

using test::TemporaryFolder;

class PathTests : public ::testing::Test {
protected:
    TemporaryFolder temp;
};

TEST_F(PathTests, TellsFilesFromFoldersAndEverythingElse)
{
    const auto file = temp.makeFile("effect.jsfx");
    const auto folder = temp.makeFolder("Effects");
    std::filesystem::create_symlink(file, temp.path() / "link-to-file");
    std::filesystem::create_directory_symlink(folder, temp.path() / "link-to-folder");
    std::filesystem::create_symlink(temp.path() / "gone", temp.path() / "dangling");
    // Creates a named pipe with mode 0600. A regular-file check that opened it would block.
    ASSERT_EQ(mkfifo((temp.path() / "pipe").c_str(), 0600), 0);

    struct Case {
        std::filesystem::path path;
        bool file;
        bool folder;
    };
    // A link counts as what it points to. A dangling link, a missing path, a path below a file, a
    // pipe, a character device and the empty path are neither a file nor a folder.
    const Case cases[] = {
        {file, true, false},
        {folder, false, true},
        {temp.path() / "link-to-file", true, false},
        {temp.path() / "link-to-folder", false, true},
        {temp.path() / "dangling", false, false},
        {temp.path() / "missing.jsfx", false, false},
        {file / "below-a-file", false, false},
        {temp.path() / "pipe", false, false}, // reading it would block the loader for good
        {"/dev/zero", false, false},          // and this would never end
        {std::filesystem::path(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isExistingFile(c.path), c.file) << c.path;
        EXPECT_EQ(isExistingFolder(c.path), c.folder) << c.path;
    }
}

TEST_F(PathTests, APathWithANulInsideNamesNothing)
{
    const auto file = temp.makeFile("effect.jsfx");
    // A NUL in the text must not cut the path short at the name of the real file.
    const std::string text = utf8FromPath(file) + std::string(1, '\0') + "tail";
    EXPECT_FALSE(isExistingFile(pathFromUtf8(text)));
    EXPECT_FALSE(isExistingFolder(pathFromUtf8(utf8FromPath(temp.path()) + std::string(1, '\0'))));
}

TEST_F(PathTests, Utf8TextRoundTripsAndNamesTheFileOnDisk)
{
    // The name contains a slash, so it names a folder with a file inside it, and the filename
    // check covers only the part after the slash.
    const std::string name = "Efectos \xC3\xB1" "and\xC3\xBA/comp\xE2\x80\x94r\xC3\xA9" "sor.jsfx";
    const std::string text = utf8FromPath(temp.path()) + "/" + name;
    const auto path = pathFromUtf8(text);
    EXPECT_EQ(utf8FromPath(path), text);
    EXPECT_EQ(utf8FromPath(path.filename()), "comp\xE2\x80\x94r\xC3\xA9" "sor.jsfx");

    EXPECT_FALSE(isExistingFile(path));
    // Creating the file also creates its parent folder, as the folder check below confirms.
    temp.makeFile(pathFromUtf8(name));
    EXPECT_TRUE(isExistingFile(path));
    EXPECT_TRUE(isExistingFolder(path.parent_path()));
}

}
}
