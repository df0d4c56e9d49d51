// Loading an effect from disk the way the plug-in does: data folders, file sliders, initial slider
// values, and the failure texts.

#include "jsfx/EffectLoader.h"
#include "tests/instance/InstanceTestSupport.h"
#include "tests/jsfxdata/DataTestSupport.h"

namespace jsfx {
namespace {

using jsfxdata::test::TemporaryFolder;

class EffectLoaderTest : public ::testing::Test {
protected:
    // Every request searches only the Effects folder under the temporary root. The test still
    // expects "/samples/far.txt" to resolve to the sibling Data folder, so the loader looks for
    // data there.
    EffectLoadRequest requestFor(const std::filesystem::path& file) const
    {
        EffectLoadRequest request;
        request.file = file;
        request.searchFolders = {folder.path() / "Effects"};
        return request;
    }

    // gtest builds a new fixture for each test, so each test starts with an empty temporary
    // folder.
    TemporaryFolder folder;
};

TEST_F(EffectLoaderTest, FindsDataBesideTheScriptAndInTheDataFolder)
{
    // The script reads from three sources: entry 0, a bare name beside the script; entry 1, a
    // rooted path under Data; and slider1, a file slider over Data/tables whose default is
    // two.txt.
    const auto script = folder.makeFile("Effects/fx/reader.jsfx",
                                        "desc:Reader\nfilename:0,near.txt\nfilename:1,/samples/far.txt\n"
                                        "slider1:/tables:two.txt:Table\nslider2:0<0,10>Plain\nslider3:0<0,10>Other\n"
                                        "@init\nh = file_open(0); file_var(h, near);\n"
                                        "g = file_open(1); file_var(g, far);\n"
                                        "t = file_open(slider1); file_var(t, table);\n");
    folder.makeFile("Effects/fx/near.txt", "11");
    folder.makeFile("Data/samples/far.txt", "22");
    // one.txt sorts before two.txt, so the default file sits at index 1. That is why slider1 reads
    // 1.0 and the table read gives 2.
    folder.makeFile("Data/tables/one.txt", "1");
    folder.makeFile("Data/tables/two.txt", "2");

    EffectLoadRequest request = requestFor(script);
    // Each pair is a slider number and a value. Slider 2 exists and takes 7.5. Slider 4 is not
    // declared, and 0 and 300 lie outside the slider numbers, so none of these three may change
    // anything.
    request.sliderValues = {{2, 7.5}, {4, 3.0}, {0, 1.0}, {300, 1.0}};
    Result<InstancePtr, EffectLoadFailure> loaded = loadEffect(request);
    // Streaming the failure text makes a failed load say why.
    ASSERT_TRUE(loaded.ok()) << loadFailureText(loaded.error());
    Instance& instance = *loaded.value();
    EXPECT_EQ(testing::variable(instance, "near"), 11.0);
    EXPECT_EQ(testing::variable(instance, "far"), 22.0);
    EXPECT_EQ(testing::variable(instance, "table"), 2.0);
    EXPECT_EQ(instance.getSliderValue(1), 1.0);
    EXPECT_EQ(instance.getSliderValue(2), 7.5);
    EXPECT_EQ(instance.getSliderValue(4), 0.0);  // not defined: ignored
    EXPECT_EQ(instance.sliderFileNames(1), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(instance.scriptFolder(), script.parent_path());
    // There is one path per "filename:" entry, in entry order. Index 1 is the match found under
    // Data.
    ASSERT_EQ(instance.dataFilePaths().size(), 2u);
    EXPECT_EQ(instance.dataFilePaths()[1], folder.path() / "Data/samples/far.txt");
    // The request leaves the rate at its default, so the loaded instance has already been prepared
    // at 48000.
    EXPECT_EQ(*instance.hostVariable(kSrateVar), 48000.0);
}

TEST_F(EffectLoaderTest, RestoresSerializedValuesAfterPreparing)
{
    // @init sets x to 1, and @serialize reads x from the stream.
    const auto script = folder.makeFile("Effects/state.jsfx", "desc:State\n@init\nx = 1;\n@serialize\nfile_var(0, x);\n");
    EffectLoadRequest request = requestFor(script);
    // x ends as 42 only if the serialized data is loaded after @init has run. In the other order
    // @init would reset x to 1.
    request.serialized = {42};
    Result<InstancePtr, EffectLoadFailure> loaded = loadEffect(request);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(testing::variable(*loaded.value(), "x"), 42.0);
}

TEST_F(EffectLoaderTest, FailuresSayWhereAndWhat)
{
    folder.makeFile("Effects/compile.jsfx", "desc:x\n@init\na = 1;\nb = 1 +* 2;\n");
    folder.makeFile("Effects/import.jsfx", "desc:x\nimport nowhere.jsfx-inc\n");
    struct Case {
        const char* file;
        const char* textStart;
        bool compileError;
    };
    // Only the compile error carries a line number. A failed import and a missing file name just
    // the file.
    const Case cases[] = {
        {"Effects/compile.jsfx", "Error in compile.jsfx, line 4: syntax error", true},
        {"Effects/import.jsfx", "Error in import.jsfx: ", false},
        {"Effects/missing.jsfx", "Error in missing.jsfx: ", false},
    };
    for (const Case& c : cases) {
        Result<InstancePtr, EffectLoadFailure> loaded = loadEffect(requestFor(folder.path() / c.file));
        ASSERT_FALSE(loaded.ok()) << c.file;
        // rfind with position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ(loadFailureText(loaded.error()).rfind(c.textStart, 0), 0u) << loadFailureText(loaded.error());
        // compileError separates script errors from failures to find or read files.
        EXPECT_EQ(loaded.error().compileError, c.compileError) << c.file;
    }
}

TEST(LoadFailureText, WritesTheLineWhenThereIsOne)
{
    // The failure is built in field order: file, optional line, message, compile flag. Any line
    // that is present is printed, including 0 and negatives. An empty file name still leaves
    // "Error in , ".
    EXPECT_EQ(loadFailureText({"lib.jsfx-inc", 0, "x", true}), "Error in lib.jsfx-inc, line 0: x");
    EXPECT_EQ(loadFailureText({"", -2, "y", true}), "Error in , line -2: y");
    EXPECT_EQ(loadFailureText({"a.jsfx", std::nullopt, "z", false}), "Error in a.jsfx: z");
}

} // namespace
} // namespace jsfx
