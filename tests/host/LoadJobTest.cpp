// One load on its own: the status texts of success and of each failure, data files, file sliders and
// initial slider values. The load job runs here on the test's thread; nothing else uses the Host.

#include "HostTestSupport.h"

namespace host_test {
namespace {

// Collects the out-parameters that Host::loadJob fills, so each case can check them all.
struct LoadOutcome {
    std::unique_ptr<jsfx::Instance> effect;
    jsfx::SourceBundle bundle;
    SliderFileLists fileLists;
    juce::String status;
    bool error = false;
};

class EffectHostLoadJobTest : public HostTest {
protected:
    // Calls loadJob directly on the test's thread, skipping submit and the message loop. It also
    // checks on every call that an error always comes with no effect, and a success always comes
    // with one.
    LoadOutcome run(const HostRequest& request)
    {
        LoadOutcome outcome;
        // Starts false, so a failure shows up only if loadJob sets the flag.
        outcome.error = false;
        outcome.effect = host->loadJob(request, outcome.bundle, outcome.fileLists, outcome.status, outcome.error);
        EXPECT_EQ(outcome.error, outcome.effect == nullptr);
        return outcome;
    }

    // Sets only filePath and leaves the bundle empty, so loadJob must read the file and its
    // imports from disk.
    LoadOutcome runFile(const std::filesystem::path& file)
    {
        HostRequest request;
        request.filePath = file.string();
        return run(request);
    }

    WatchedHost host;
    ScratchFolder scratch;
};

TEST_F(EffectHostLoadJobTest, FailuresNameTheEffectAndTheLineInTheUiLanguage)
{
    // The Windows-style path in the second case still yields "Wide.jsfx", so the file name is cut
    // at a backslash as well. In English mode only the prefix is translated; the parser's detail
    // text stays Spanish.
    const struct {
        bool english;
        std::string text;
        std::string path;
        const char* status;
    } cases[] = {
        {true, "desc:x\nslider300:0<0,1>A\n", "/fx/Wide.jsfx", "Error in Wide.jsfx, line 2: slider fuera de 1..256: 300"},
        {false, "desc:x\nslider300:0<0,1>A\n", "C:\\fx\\Wide.jsfx", "Error en Wide.jsfx, l\xc3\xadnea 2: slider fuera de 1..256: 300"},
        // A file-level error has no line.
        {true, "desc:x\nimport lib.jsfx-inc\n", "/fx/Lib.jsfx", "Error in Lib.jsfx: falta el import guardado: lib.jsfx-inc"},
        // Compile errors name the unit and the line, always, and their English phrases are translated.
        {true, "desc:x\n@sample\nspl0 = ;\n", "/fx/Syn.jsfx", "Error in Syn.jsfx, line 3: syntax error near '= ;'"},
        {false, "desc:x\n@sample\nspl0 = ;\n", "/fx/Syn.jsfx", "Error en Syn.jsfx, l\xc3\xadnea 3: error de sintaxis cerca de '= ;'"},
    };
    // The language changes per case, and startsWith lets the status carry more text after the
    // expected part.
    for (const auto& c : cases) {
        useEnglish(c.english);
        const auto outcome = run(requestFor(c.text, c.path));
        EXPECT_TRUE(outcome.error);
        EXPECT_EQ(outcome.effect, nullptr);
        EXPECT_TRUE(outcome.status.startsWith(juce::String::fromUTF8(c.status)))
            << outcome.status << "\nexpected: " << c.status;
    }
}

TEST_F(EffectHostLoadJobTest, UnreadableFileGivesTheLoadersMessageWithoutALine)
{
    // The status is the loader's message prefixed with the file name, with no line part.
    const auto outcome = runFile(scratch.path() / "Missing.jsfx");
    EXPECT_TRUE(outcome.error);
    EXPECT_EQ(outcome.status, "Error in Missing.jsfx: no se puede leer el archivo");

    // A path that names a folder also fails to load.
    const auto folder = runFile(scratch.path());
    EXPECT_TRUE(folder.error);
}

TEST_F(EffectHostLoadJobTest, SuccessNamesTheDescriptionOrElseTheFile)
{
    // Without desc the file name is used, and with no path either the status is "Loaded: " with
    // nothing after it. A non-empty notice replaces the status completely.
    const struct {
        bool english;
        std::string text;
        std::string path;
        juce::String notice;
        juce::String status;
    } cases[] = {
        {true, "desc:Gain stage\n@sample\n", "/fx/g.jsfx", {}, "Loaded: Gain stage"},
        {false, "desc:Gain stage\n@sample\n", "/fx/g.jsfx", {}, "Cargado: Gain stage"},
        {true, "@sample\nspl0 = 0;\n", "/fx/NoDesc.jsfx", {}, "Loaded: NoDesc.jsfx"},
        {true, "desc:Saved\n@sample\n", "", {}, "Loaded: Saved"},
        {true, "@sample\n", "", {}, "Loaded: "},
        {true, "desc:Saved\n@sample\n", "/fx/g.jsfx", "Not found: g.jsfx (using the saved copy)",
         "Not found: g.jsfx (using the saved copy)"},
    };
    for (const auto& c : cases) {
        useEnglish(c.english);
        auto request = requestFor(c.text, c.path);
        request.notice = c.notice;
        const auto outcome = run(request);
        ASSERT_FALSE(outcome.error) << outcome.status;
        EXPECT_EQ(outcome.status, c.status);
        // On a bundle load the returned bundle equals the one requested.
        EXPECT_EQ(outcome.bundle, request.bundle);
    }
}

TEST_F(EffectHostLoadJobTest, FileLoadBringsItsImportsFromTheSearchFolders)
{
    const auto library = scratch.path() / "library";
    // The import sits two levels below the search root, so import lookup searches subfolders.
    scratch.write("library/deep/shared.jsfx-inc", "@init\nshared = 5;\n");
    const auto main = scratch.write("fx/Main.jsfx", "desc:main\nimport shared.jsfx-inc\n@sample\nspl0 = shared;\n");

    host->setSearchRoots({library});
    const auto outcome = runFile(main);
    ASSERT_FALSE(outcome.error) << outcome.status;
    EXPECT_EQ(outcome.bundle.path, main.string());
    // Imports are keyed by the name written in the import line, not by their path on disk.
    EXPECT_EQ(outcome.bundle.imports.count("shared.jsfx-inc"), 1u);

    host->setSearchRoots({});
    // With no roots the same file fails, which shows the import came from the search folder.
    EXPECT_TRUE(runFile(main).error);
}

TEST_F(EffectHostLoadJobTest, DataFilesAreFoundBesideTheScriptThenInEachSearchFolderAndItsDataFolder)
{
    scratch.write("Effects/a.txt", "1");
    scratch.write("Data/samples/kick.txt", "2");
    scratch.write("fx/near.txt", "3");
    const auto main = scratch.write("fx/Main.jsfx",
                                    "desc:data\nfilename:0,/samples/kick.txt\nfilename:1,a.txt\n"
                                    "filename:2,near.txt\nfilename:3,nowhere.txt\n@sample\n");
    // Besides the root scratch/Effects itself, its sibling scratch/Data is searched, as paths[0]
    // shows.
    host->setSearchRoots({scratch.path() / "Effects"});

    const auto outcome = runFile(main);
    ASSERT_FALSE(outcome.error) << outcome.status;
    const auto& paths = outcome.effect->dataFilePaths();
    ASSERT_EQ(paths.size(), 4u);
    // The leading "/" in "/samples/kick.txt" is dropped when it is joined to the data folder.
    EXPECT_EQ(paths[0], scratch.path() / "Data" / "samples/kick.txt");
    EXPECT_EQ(paths[1], scratch.path() / "Effects" / "a.txt");
    EXPECT_EQ(paths[2], scratch.path() / "fx" / "near.txt");
    // A data file found in no folder gets an empty path, and the load still succeeds.
    EXPECT_TRUE(paths[3].empty());
    EXPECT_EQ(outcome.effect->scriptFolder(), scratch.path() / "fx");
}

TEST_F(EffectHostLoadJobTest, FileSliderListsTheFirstDataFolderThatHoldsItsFolder)
{
    // Data folders in order: fx, one/Effects, one/Data, two/Effects, two/Data.
    scratch.write("two/Effects/waves/b.txt", "1");
    // Only files directly in the folder are listed, so sub/c.txt does not appear, and the list is
    // sorted: a.txt comes before b.txt.
    scratch.write("two/Effects/waves/a.txt", "1");
    scratch.write("two/Effects/waves/sub/c.txt", "1");
    // two/Data/waves is never listed, because two/Effects/waves comes first in the order.
    scratch.write("two/Data/waves/other.txt", "1");
    scratch.write("one/Data/only/x.txt", "1");
    // one/Effects/empty exists but holds nothing. It still wins, so slider4's list stays empty
    // even though two/Effects/empty has a file.
    std::filesystem::create_directories(scratch.path() / "one/Effects/empty");
    scratch.write("two/Effects/empty/unseen.txt", "1");
    const auto main = scratch.write("fx/Main.jsfx",
                                    "desc:files\nslider1:/waves:b.txt:Wave\nslider2://only:x.txt:Only\n"
                                    "slider3:/absent:none:Absent\nslider4:/empty:none:Empty\n@sample\n");
    host->setSearchRoots({scratch.path() / "one/Effects", scratch.path() / "two/Effects"});

    const auto outcome = runFile(main);
    ASSERT_FALSE(outcome.error) << outcome.status;
    // fileLists is indexed from 0 while slider numbers start at 1, so fileLists[0] belongs to
    // slider1.
    EXPECT_EQ(outcome.fileLists[0], (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(outcome.fileLists[1], std::vector<std::string>{"x.txt"});
    EXPECT_TRUE(outcome.fileLists[2].empty());
    EXPECT_TRUE(outcome.fileLists[3].empty()) << "only the first folder that holds it is listed";
    EXPECT_EQ(outcome.effect->sliderFileNames(1), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The value is the default file's index in the sorted list: b.txt is at index 1 of {a.txt,
    // b.txt}.
    EXPECT_EQ(outcome.effect->getSliderValue(1), 1.0) << "the default file b.txt";
}

TEST_F(EffectHostLoadJobTest, InitialValuesSetOnlyDefinedSliders)
{
    auto request = requestFor("desc:v\nslider1:0<0,10>A\nslider3:0<0,10>C\n@sample\n");
    // Values are indexed by slider number minus one, so 9.0 would go to slider2, which the script
    // does not define.
    request.sliderValues = std::vector<double>{4.0, 9.0, 6.0};
    const auto outcome = run(request);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.effect->getSliderValue(1), 4.0);
    EXPECT_EQ(outcome.effect->getSliderValue(2), 0.0);
    EXPECT_EQ(outcome.effect->getSliderValue(3), 6.0);

    // More than 256 values: the rest are ignored.
    request.sliderValues = std::vector<double>(300, 1.0);
    EXPECT_FALSE(run(request).error);
}

TEST_F(EffectHostLoadJobTest, EffectIsPreparedForTheCurrentFormatAndGetsItsSavedState)
{
    // The Host's current format is applied to the new effect during loadJob, so srate reads 32000
    // without a later prepare.
    host->prepare(32000.0, 64, 1);
    auto request = requestFor("desc:s\n@init\nv = 1;\n@serialize\nfile_var(0, v);\n@sample\nspl0 = srate + v;\n");
    // The saved 5.0 replaces the 1 that @init assigns, so spl0 = 32000 + 5.
    request.serializeData = serializeBytesFromValues({5.0});
    request.serializeData.push_back(0xff);  // a partial value is ignored
    const auto outcome = run(request);
    ASSERT_FALSE(outcome.error);
    float sample = 0.0f;
    float* channels[] = {&sample};
    outcome.effect->processBlock(channels, 1, 1, {});
    // An exact float match works because 32005 fits a float exactly.
    EXPECT_EQ(sample, 32005.0f);
}

TEST(EffectHostTranslateEelError, SpanishReplacesTheFourPhrasesEverywhere)
{
    // The translation depends on the global language, so it is set before the calls and restored
    // afterwards.
    useEnglish(false);
    const struct {
        const char* english;
        const char* spanish;
    } cases[] = {
        {"syntax error near 'x'", "error de sintaxis cerca de 'x'"},
        {"missing ) or ] near 'foo(1'", "falta ) o ] cerca de 'foo(1'"},
        {"unknown function 'nearby'", "funci\xc3\xb3n desconocida 'cerca deby'"},
        {"syntax error; syntax error", "error de sintaxis; error de sintaxis"},
        {"Syntax Error NEAR", "Syntax Error NEAR"},
        {"demasiados import anidados", "demasiados import anidados"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translateEelError(c.english), juce::String::fromUTF8(c.spanish)) << c.english;
    useEnglish(true);
    // In English mode the text comes back unchanged.
    EXPECT_EQ(translateEelError("syntax error near 'x'"), "syntax error near 'x'");
}

}  // namespace
}  // namespace host_test
