#include "jsfx/SourceLoader.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace jsfx {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// Builds a minimal text: a desc line, one import line per name and an empty @init section, so the
// Nth import sits on line N + 1.
std::string importsOf(std::initializer_list<const char*> names) {
    std::string text = "desc:x\n";
    for (const char* name : names)
        text += std::string("import ") + name + "\n";
    return text + "@init\n";
}

class SourceLoaderTest : public ::testing::Test {
protected:
    // No search folders are passed by default, so these tests rely on imports sitting beside their
    // importer.
    ParseResult<SourceBundle> load(const fs::path& main, std::vector<fs::path> searchFolders = {}) {
        return loadSourceBundle(main, searchFolders);
    }

    void expectError(const ParseResult<SourceBundle>& result, const std::string& message) {
        ASSERT_FALSE(result.ok()) << "expected: " << message;
        EXPECT_EQ(result.error().line, 0);
        EXPECT_EQ(result.error().message, message);
    }

    ScratchFolder folder;
};

// ---- reading files ----

TEST_F(SourceLoaderTest, ReadTextFileKeepsEveryByte) {
    // CRLF, a lone CR, NUL and 0xFF show that no line-end translation or decoding happens; the
    // length 7 keeps the NUL.
    const std::string bytes("a\r\nb\0\xFF\r", 7);
    EXPECT_EQ(readTextFile(folder.write("f.jsfx", bytes)), bytes);
    EXPECT_EQ(readTextFile(folder.write("empty.jsfx", "")), std::string());
}

TEST_F(SourceLoaderTest, ReadTextFileRefusesWhatIsNoReadableFile) {
    EXPECT_FALSE(readTextFile(folder.root() / "missing"));
    EXPECT_FALSE(readTextFile(folder.folder("a folder")));
    // An embedded NUL cannot name a file, so the read fails without opening anything.
    EXPECT_FALSE(readTextFile(folder.root() / std::string("a\0b", 3)));

    const fs::path fifo = folder.root() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readTextFile(fifo));  // would block forever if it were opened

    // Two links pointing at each other never resolve to a file.
    fs::create_symlink("loop2", folder.root() / "loop1");
    fs::create_symlink("loop1", folder.root() / "loop2");
    EXPECT_FALSE(readTextFile(folder.root() / "loop1"));
}

TEST_F(SourceLoaderTest, ReadTextFileRefusesFilesAboveTheLimit) {
    const fs::path big = folder.write("big", "");
    fs::resize_file(big, kMaxTextFileBytes + 1);  // sparse: costs no disk
    EXPECT_FALSE(readTextFile(big));
}

TEST_F(SourceLoaderTest, ReadTextFileFollowsLinksToFiles) {
    folder.write("real.jsfx", "desc:real\n");
    fs::create_symlink("real.jsfx", folder.root() / "link.jsfx");
    EXPECT_EQ(readTextFile(folder.root() / "link.jsfx"), "desc:real\n");
}

// ---- loading a bundle ----

TEST_F(SourceLoaderTest, MainFileWithoutImports) {
    // path holds the main path as given, text holds its exact bytes, and with no imports the map
    // stays empty.
    const fs::path main = folder.write("fx/Main.jsfx", "desc:Main\n@init\nx=1;\n");
    const ParseResult<SourceBundle> bundle = load(main);
    ASSERT_TRUE(bundle.ok());
    EXPECT_EQ(bundle.value().path, main.string());
    EXPECT_EQ(bundle.value().text, "desc:Main\n@init\nx=1;\n");
    EXPECT_TRUE(bundle.value().imports.empty());
}

TEST_F(SourceLoaderTest, UnreadableMainFile) {
    expectError(load(folder.root() / "nothing.jsfx"), "no se puede leer el archivo");
    expectError(load(folder.folder("dir.jsfx")), "no se puede leer el archivo");
}

TEST_F(SourceLoaderTest, EmptyAndBinaryMainFilesLoad) {
    EXPECT_TRUE(load(folder.write("empty", "")).ok());
    // The main file only has to parse, so empty or non-text content is no error by itself.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary.push_back(char(i * 7919 % 256));
    EXPECT_TRUE(load(folder.write("binary", binary)).ok());
}

TEST_F(SourceLoaderTest, MainFileParseErrorKeepsItsLine) {
    const ParseResult<SourceBundle> result = load(folder.write("m.jsfx", "desc:x\n\nslider300:0\n"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().line, 3);
    EXPECT_EQ(result.error().message, "slider fuera de 1..256: 300");
}

TEST_F(SourceLoaderTest, ImportParseErrorKeepsTheImportsLine) {
    folder.write("fx/lib.inc", "desc:lib\nslider0:1\n");
    const ParseResult<SourceBundle> result = load(folder.write("fx/m.jsfx", importsOf({"lib.inc"})));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().line, 2);
    EXPECT_EQ(result.error().message, "slider fuera de 1..256: 0");
}

TEST_F(SourceLoaderTest, ImportsAreStoredUnderTheirNamesAsWrittenAtAnyDepth) {
    // Nested imports land in one flat map, keyed by the name written in the import line, such as
    // 'sub/b.inc', not by the resolved path.
    folder.write("fx/a.inc", importsOf({"sub/b.inc"}));
    folder.write("fx/sub/b.inc", "@init\nb=1;\n");
    const ParseResult<SourceBundle> bundle = load(folder.write("fx/m.jsfx", importsOf({"a.inc"})));
    ASSERT_TRUE(bundle.ok()) << bundle.error().message;
    ASSERT_EQ(bundle.value().imports.size(), 2u);
    EXPECT_EQ(bundle.value().imports.at("a.inc"), importsOf({"sub/b.inc"}));
    EXPECT_EQ(bundle.value().imports.at("sub/b.inc"), "@init\nb=1;\n");
}

TEST_F(SourceLoaderTest, ImportNamesResolveFromTheImportingFilesFolder) {
    // b.inc lives beside a.inc, not beside the main file.
    folder.write("fx/lib/a.inc", importsOf({"b.inc"}));
    folder.write("fx/lib/b.inc", "@init\nb=1;\n");
    const ParseResult<SourceBundle> bundle = load(folder.write("fx/m.jsfx", importsOf({"lib/a.inc"})));
    ASSERT_TRUE(bundle.ok()) << bundle.error().message;
    EXPECT_EQ(bundle.value().imports.at("b.inc"), "@init\nb=1;\n");
}

TEST_F(SourceLoaderTest, EachNameIsReadOnceAndTheFirstImportersFileServesAll) {
    // one/a.inc and two/b.inc both import shared.inc, and only the first resolution, from fx/one,
    // is read. The map therefore holds three names, with shared.inc as 'one'. Repeated imports of
    // one/a.inc and shared.inc add nothing.
    folder.write("fx/one/shared.inc", "one");
    folder.write("fx/two/shared.inc", "two");
    folder.write("fx/one/a.inc", importsOf({"shared.inc", "shared.inc"}));
    folder.write("fx/two/b.inc", importsOf({"shared.inc"}));
    const ParseResult<SourceBundle> bundle =
        load(folder.write("fx/m.jsfx", importsOf({"one/a.inc", "two/b.inc", "one/a.inc"})));
    ASSERT_TRUE(bundle.ok()) << bundle.error().message;
    EXPECT_EQ(bundle.value().imports.size(), 3u);
    EXPECT_EQ(bundle.value().imports.at("shared.inc"), "one");
}

TEST_F(SourceLoaderTest, EmptyImportFileLoadsAsEmptyText) {
    folder.write("fx/empty.inc", "");
    const ParseResult<SourceBundle> bundle = load(folder.write("fx/m.jsfx", importsOf({"empty.inc"})));
    ASSERT_TRUE(bundle.ok());
    EXPECT_EQ(bundle.value().imports.at("empty.inc"), "");
}

TEST_F(SourceLoaderTest, MissingAndUnreadableImports) {
    // A name that resolves to nothing, an empty name and a folder all count as not found. An
    // existing file over the size limit is found but cannot be read, so it gets a different
    // message.
    expectError(load(folder.write("fx/m1.jsfx", importsOf({"nowhere.inc"}))),
                "no se encuentra el import: nowhere.inc");
    expectError(load(folder.write("fx/m2.jsfx", "import \n")), "no se encuentra el import: ");
    folder.folder("fx/folder.inc");
    expectError(load(folder.write("fx/m3.jsfx", importsOf({"folder.inc"}))),
                "no se encuentra el import: folder.inc");
    fs::resize_file(folder.write("fx/huge.inc", ""), kMaxTextFileBytes + 1);
    expectError(load(folder.write("fx/m4.jsfx", importsOf({"huge.inc"}))),
                "no se puede leer el import: huge.inc");
}

TEST_F(SourceLoaderTest, CircularImports) {
    // A file importing itself and a three-file ring both fail, naming the import that closes the
    // cycle.
    folder.write("fx/self.inc", importsOf({"self.inc"}));
    expectError(load(folder.write("fx/m1.jsfx", importsOf({"self.inc"}))), "import circular: self.inc");

    folder.write("fx/a.inc", importsOf({"b.inc"}));
    folder.write("fx/b.inc", importsOf({"c.inc"}));
    folder.write("fx/c.inc", importsOf({"a.inc"}));
    expectError(load(folder.write("fx/m2.jsfx", importsOf({"a.inc"}))), "import circular: a.inc");

    // The main file imported back is read once more as an import, and the cycle closes on the
    // main file's own import.
    folder.write("fx/back.inc", importsOf({"m3.jsfx"}));
    expectError(load(folder.write("fx/m3.jsfx", importsOf({"back.inc"}))), "import circular: back.inc");
}

TEST_F(SourceLoaderTest, SixteenNestedLevelsLoadASeventeenthDoesNot) {
    // main -> level1 -> ... -> levelN, each level importing the next.
    auto chainOf = [this](int levels) {
        // Each chain gets its own folder so the 16- and 17-level files do not collide. Level k
        // imports level k + 1, and the last level holds only @init.
        const std::string dir = "chain" + std::to_string(levels) + "/";
        for (int level = 1; level <= levels; ++level) {
            const std::string next = "level" + std::to_string(level + 1) + ".inc";
            folder.write(dir + "level" + std::to_string(level) + ".inc",
                         level < levels ? importsOf({next.c_str()}) : "@init\n");
        }
        return folder.write(dir + "main.jsfx", importsOf({"level1.inc"}));
    };
    // Sixteen imports nested below main load and fill 16 map entries, while a seventeenth level
    // fails.
    const ParseResult<SourceBundle> sixteen = load(chainOf(16));
    ASSERT_TRUE(sixteen.ok()) << sixteen.error().message;
    EXPECT_EQ(sixteen.value().imports.size(), 16u);

    expectError(load(chainOf(17)), "demasiados import anidados");
}

// ---- finding import files ----

class ImportSearchTest : public SourceLoaderTest {
protected:
    // Searches as if importing from root/fx, then from the search folders first and second, in
    // that order.
    std::optional<fs::path> find(std::string_view name) {
        return findImportFile(folder.root() / "fx", name, {folder.root() / "first", folder.root() / "second"});
    }
};

TEST_F(ImportSearchTest, BesideTheImporterWinsOverSearchFolders) {
    // A file beside the importer is taken even when a search folder holds one too.
    const fs::path beside = folder.write("fx/lib.inc", "");
    folder.write("first/lib.inc", "");
    EXPECT_EQ(find("lib.inc"), beside);
}

TEST_F(ImportSearchTest, SearchFoldersInOrderDirectBeforeWalking) {
    folder.write("first/deep/down/lib.inc", "");
    const fs::path direct = folder.write("second/lib.inc", "");
    // The first folder's walk finds its copy before the second folder is looked at.
    EXPECT_EQ(find("lib.inc"), folder.root() / "first/deep/down/lib.inc");
    // Once first has a direct copy, it wins over first's deeper copy.
    folder.write("first/lib.inc", "");
    EXPECT_EQ(find("lib.inc"), folder.root() / "first/lib.inc");
    EXPECT_NE(find("lib.inc"), direct);
}

TEST_F(ImportSearchTest, WalkMatchesWholeTrailingPathComponents) {
    // The name's components must match whole trailing components of the found path.
    // cookdsp/mmath.inc matches x/cookdsp/mmath.inc, but notcookdsp does not match cookdsp, and
    // xlib.inc does not match lib.inc. A backslash separates components like a slash.
    const fs::path nested = folder.write("second/x/cookdsp/mmath.inc", "");
    folder.write("second/x/notcookdsp/buffer.inc", "");
    folder.write("second/x/xlib.inc", "");
    EXPECT_EQ(find("cookdsp/mmath.inc"), nested);
    EXPECT_EQ(find("cookdsp\\mmath.inc"), nested);
    EXPECT_FALSE(find("cookdsp/buffer.inc"));
    EXPECT_FALSE(find("lib.inc"));
    EXPECT_FALSE(find("Cookdsp/mmath.inc"));  // byte for byte, case included
    EXPECT_FALSE(find(""));
    EXPECT_FALSE(find("x"));  // a folder is no file
}

TEST_F(ImportSearchTest, AbsoluteNamesStandForThemselves) {
    // An absolute name is returned as it stands when the file exists.
    const fs::path elsewhere = folder.write("elsewhere/abs.inc", "");
    EXPECT_EQ(find(elsewhere.string()), elsewhere);
}

TEST_F(ImportSearchTest, NameWithNulByteFindsNothing) {
    // fx/a exists, but the NUL makes the name unusable, so nothing is found.
    folder.write("fx/a", "");
    EXPECT_FALSE(find(std::string("a\0b", 3)));
}

TEST_F(ImportSearchTest, MissingSearchFoldersAndLinkLoopsEndTheWalkQuietly) {
    folder.folder("first");
    // first/loop points back at first and self.inc points at itself. The walk must not go round
    // them, and it still reaches second; dangling and self-referring links are not files.
    fs::create_directory_symlink(folder.root() / "first", folder.root() / "first/loop");
    fs::create_symlink("dangling-target", folder.root() / "first/dangling.inc");
    fs::create_symlink("self.inc", folder.root() / "first/self.inc");
    const fs::path found = folder.write("second/deep/lib.inc", "");
    EXPECT_EQ(find("lib.inc"), found);
    EXPECT_FALSE(find("dangling.inc"));
    EXPECT_FALSE(find("self.inc"));
}

TEST_F(ImportSearchTest, LinksToFilesCountButLinkedFoldersAreNotWalked) {
    const fs::path target = folder.write("elsewhere/hidden/lib.inc", "");
    folder.folder("first");
    fs::create_directory_symlink(folder.root() / "elsewhere/hidden", folder.root() / "first/linked");
    // The walk does not descend through a folder link. A file link directly inside first counts,
    // and its own path is returned rather than the target's.
    EXPECT_FALSE(find("lib.inc"));
    fs::create_symlink(target, folder.root() / "first/lib-link.inc");
    EXPECT_EQ(find("lib-link.inc"), folder.root() / "first/lib-link.inc");
}

TEST_F(ImportSearchTest, UnreadableFoldersAreSkipped) {
    // Root ignores permission bits, so the lock would not hold.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold back root";
    folder.write("first/a-locked/lib.inc", "");
    const fs::path open = folder.write("first/b-open/lib.inc", "");
    // With a-locked unreadable, the walk skips it and finds the copy in b-open.
    fs::permissions(folder.root() / "first/a-locked", fs::perms::none);
    EXPECT_EQ(find("lib.inc"), open);
    // Permissions are restored so the ScratchFolder destructor can delete this folder too.
    fs::permissions(folder.root() / "first/a-locked", fs::perms::owner_all);
}

TEST_F(ImportSearchTest, SearchFolderWithAHundredThousandFiles) {
    // Writes 100,000 empty files so the walk must find a nested match in a large tree and still
    // end on a miss.
    for (int dir = 0; dir < 100; ++dir) {
        const fs::path sub = folder.folder("first/d" + std::to_string(dir));
        for (int file = 0; file < 1000; ++file)
            std::ofstream(sub / (std::to_string(file) + ".inc"));
    }
    const fs::path wanted = folder.write("first/d57/target/wanted.inc", "");
    EXPECT_EQ(find("target/wanted.inc"), wanted);
    EXPECT_FALSE(find("absent.inc"));
}

} // namespace
} // namespace jsfx
