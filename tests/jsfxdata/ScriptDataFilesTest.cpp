// Data files as a script sees them: an effect on disk names its files with "filename:" lines and a
// file slider, loads through the usual loader and reads them with the file functions.

#include "jsfx/EffectLoader.h"

#include "tests/jsfxdata/DataTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace {

using jsfxdata::test::int16Samples;
using jsfxdata::test::TemporaryFolder;
using jsfxdata::test::WavBuilder;

// Looks the name up in the instance's VM; -123456 stands in for a name the VM does not know, so a
// variable the script never set fails the comparison instead of passing as zero.
double variable(jsfx::Instance& instance, std::string_view name)
{
    const double* value = instance.vm().findVariable(name);
    return value ? *value : -123456.0;
}

struct ExpectedVariable {
    std::string_view name;
    double value;
};

// Each entry is its own EXPECT_EQ, so one wrong value does not hide the others; the streamed name
// tells which variable failed.
void expectVariables(jsfx::Instance& instance, std::initializer_list<ExpectedVariable> expected)
{
    for (const ExpectedVariable& each : expected)
        EXPECT_EQ(variable(instance, each.name), each.value) << each.name;
}

// An effect folder with the script and its data, and a search folder whose "Data" folder holds more.
class ScriptDataFiles : public ::testing::Test {
protected:
    // The loader is given only root/effects as a search folder; the "/samples/…" and "/waves"
    // names resolve under root/Data, as the WAV and file-slider tests show.
    TemporaryFolder root;

    void SetUp() override
    {
        root.makeFile("effects/table.txt", "1 2 3 4 5 6 7 8 9 10");
        // Two stereo frames of 16-bit PCM; 16384 / 32768 = 0.5, so the first frame reads as (0.5,
        // -0.5).
        root.makeFile("Data/samples/stereo.wav",
                      WavBuilder().fmt(1, 2, 44100, 16).data(int16Samples({16384, -16384, 8192, -8192})).bytes());
        // Sorted by name the three files are one, three, two, which puts the default two.txt at
        // index 2.
        root.makeFile("Data/waves/one.txt", "100");
        root.makeFile("Data/waves/three.txt", "300");
        root.makeFile("Data/waves/two.txt", "200 201");
    }

    jsfx::InstancePtr load(const std::string& code)
    {
        // Entry 0 exists as text, 1 as a WAV, 2 is absent and 3 names a picture; the test's code
        // is appended after "@init", so it runs during the load.
        const std::string script = "desc:data files\n"
                                   "slider1:wave=0<0,1,1>-Wave\n"
                                   "slider2:/waves:two.txt:Wave file\n"
                                   "filename:0,table.txt\n"
                                   "filename:1,/samples/stereo.wav\n"
                                   "filename:2,missing.txt\n"
                                   "filename:3,picture.png\n"
                                   "@init\n" + code;
        // The script is written beside table.txt, so entry 0 resolves in the effect's own folder.
        const std::filesystem::path file = root.makeFile("effects/effect.jsfx", script);
        jsfx::EffectLoadRequest request;
        request.file = file;
        request.searchFolders = {root.path() / "effects"};
        auto loaded = jsfx::loadEffect(request);
        // A failed load becomes a test failure carrying the loader's text, and the null result
        // stops the caller at its ASSERT_TRUE.
        if (!loaded) {
            ADD_FAILURE() << jsfx::loadFailureText(loaded.error());
            return nullptr;
        }
        return std::move(loaded).value();
    }
};

TEST_F(ScriptDataFiles, TextFileReadsValueByValueAndIntoMemory)
{
    // Trace: table.txt holds ten values, file_var takes the 1, file_mem then fills 1000[0..8] with
    // the remaining 2..10, leaves 1000[9] at zero and empties the file; file_riff on a text file
    // gives 0 and zeroes ch and sr.
    jsfx::InstancePtr instance = load(
        "h = file_open(0);\n"
        "avail = file_avail(h);\n"
        "text = file_text(h);\n"
        "file_var(h, first);\n"
        "slots = file_mem(h, 1000, 100);\n"
        "m0 = 1000[0]; m8 = 1000[8]; untouched = 1000[9];\n"
        "after = file_avail(h);\n"
        "riff = file_riff(h, ch, sr);\n");
    ASSERT_TRUE(instance);
    expectVariables(*instance, {
        {"h", 1},
        {"avail", 10},
        {"text", 1},
        {"first", 1},
        {"slots", 100},  // slots visited, not values found
        {"m0", 2},
        {"m8", 10},
        {"untouched", 0},
        {"after", 0},
        {"riff", 0},
        {"ch", 0},
        {"sr", 0},
    });
}

TEST_F(ScriptDataFiles, WavFromTheDataFolderGivesItsFormatAndSamples)
{
    // The WAV holds four samples; each file_var takes one as a float (16384 → 0.5, -16384 → -0.5),
    // leaving 2 available, and file_text is 0 for a WAV.
    jsfx::InstancePtr instance = load(
        "h = file_open(1);\n"
        "riff = file_riff(h, ch, sr);\n"
        "text = file_text(h);\n"
        "file_var(h, left); file_var(h, right);\n"
        "avail = file_avail(h);\n");
    ASSERT_TRUE(instance);
    expectVariables(*instance, {
        {"riff", 1},
        {"ch", 2},
        {"sr", 44100},
        {"text", 0},
        {"left", 0.5},
        {"right", -0.5},
        {"avail", 2},
    });
}

TEST_F(ScriptDataFiles, EntriesWithoutDataFailToOpen)
{
    // A missing file, a picture and an index with no entry all give -1; the second file_close
    // gives 0 because the handle is already closed, and file_var on a closed handle gives 0.
    jsfx::InstancePtr instance = load(
        "missing = file_open(2);\n"
        "image = file_open(3);\n"
        "beyond = file_open(4);\n"
        "rounded = file_open(0.6);\n"
        "closed = file_close(rounded); again = file_close(rounded);\n"
        "read = file_var(rounded, x);\n");
    ASSERT_TRUE(instance);
    expectVariables(*instance, {
        {"missing", -1},
        {"image", -1},
        {"beyond", -1},
        {"rounded", 1},  // 0.6 rounds to entry 1, the WAV
        {"closed", 1},
        {"again", 0},
        {"read", 0},
    });
}

TEST_F(ScriptDataFiles, FileSliderOffersItsFolderAndStartsAtTheDefaultFile)
{
    // slider2 holds the index of its file in the sorted listing, so file_open(slider2) opens
    // two.txt and reads 200.
    jsfx::InstancePtr instance = load(
        "start = slider2;\n"
        "h = file_open(slider2);\n"
        "file_var(h, value);\n"
        "byNumber = file_open(1);\n"
        "riff = file_riff(byNumber, ch, sr);\n");
    ASSERT_TRUE(instance);
    // one.txt, three.txt, two.txt: the default two.txt is the third.
    EXPECT_EQ(variable(*instance, "start"), 2);
    EXPECT_EQ(variable(*instance, "value"), 200);
    EXPECT_EQ(variable(*instance, "riff"), 1) << "a plain number opens the \"filename:\" entry";
    // sliders is zero-based, so index 1 is slider2; its range 0..2 covers the three files in the
    // folder, one step per file.
    const jsfx::Slider& slider = instance->script().sliders[1];
    EXPECT_EQ(slider.minimum, 0);
    EXPECT_EQ(slider.maximum, 2);
    EXPECT_EQ(slider.step, 1);
    EXPECT_EQ(slider.defaultValue, 2);
}

} // namespace
