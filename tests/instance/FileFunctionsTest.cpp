// The file functions as scripts see them: opening "filename:" entries and file-slider files by
// number, the 16 handles, reading values and memory, and handle 0 as the @serialize stream. Broken
// and missing files only ever make file_open fail.

#include "jsfx/FileFunctions.h"
#include "tests/instance/InstanceTestSupport.h"
#include "tests/jsfxdata/DataTestSupport.h"

#include <cmath>
#include <limits>

namespace jsfx {
namespace {

using jsfxdata::test::TemporaryFolder;
using jsfxdata::test::WavBuilder;
using jsfxdata::test::int16Samples;
using testing::evaluate;
using testing::variable;

// There are nine "filename:" entries, numbered 0 to 8, and their trailing notes describe what
// SetUp writes. Slider 1 is a file slider over /waves with b.txt as its default, and slider 2 is a
// plain slider used as a contrast.
constexpr const char* kFileScript =
    "desc:files\n"
    "filename:0,numbers.txt\n"      // 1, 2.5, -300
    "filename:1,/ten.txt\n"         // 0..9
    "filename:2,stereo.wav\n"       // 2 channels, 44100 Hz, 4 samples
    "filename:3,empty.txt\n"        // 0 bytes: text without values
    "filename:4,broken.wav\n"       // RIFF that is no readable WAV
    "filename:5,missing.txt\n"
    "filename:6,picture.png\n"
    "filename:7,garbage.txt\n"      // garbage around one number
    "filename:8,huge.txt\n"         // one byte over the size limit
    "slider1:/waves:b.txt:Wave\n"
    "slider2:0<0,10>Plain\n";

class FileFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The text reader skips "abc" and accepts the exponent, which gives 1, 2.5 and -300.
        folder.makeFile("numbers.txt", "1, 2.5 abc -3e2");
        folder.makeFile("ten.txt", "0 1 2 3 4 5 6 7 8 9");
        folder.makeFile("stereo.wav",
                        WavBuilder().fmt(1, 2, 44100, 16).data(int16Samples({16384, -16384, 0, 32767})).bytes());
        folder.makeFile("empty.txt", "");
        // The file is a valid WAV header cut to its first 30 bytes. It is expected to load as
        // nothing.
        folder.makeFile("broken.wav", WavBuilder().fmt(1, 2, 44100, 16).bytes().substr(0, 30));
        // The content is a readable number, yet entry 6 stays null. A .png entry is left to the
        // gfx side whatever it holds.
        folder.makeFile("picture.png", "42");
        // The explicit length keeps the embedded NUL and the " 77" after it. Only the hex 0x10,
        // which is 16, is expected to be read.
        folder.makeFile("garbage.txt", std::string("x\x01y 0x10 zz\0 77", 16));
        // resize_file grows the file to one byte past kMaxDataFileBytes without writing the data.
        // The size alone must make the entry fail.
        std::filesystem::resize_file(folder.makeFile("huge.txt", "1"), kMaxDataFileBytes + 1);  // sparse
        folder.makeFile("waves/a.txt", "10");
        folder.makeFile("waves/b.txt", "20 21");
        folder.makeFile("waves/c.txt", "30");

        // The instance is created, its entries are loaded and their paths resolved, then the
        // slider files are set, and prepare comes last.
        CreateResult created = Instance::create(testing::mergedFrom(kFileScript));
        ASSERT_TRUE(created.ok()) << created.error().message;
        instance = std::move(created).value();
        const PathList folders{folder.path()};
        instance->loadDataFiles(folders);
        // resolveDataFilePaths gives one path per entry and an empty one when the file is not
        // found. EntriesAreLoadedOrLeftEmpty expects entry 5, missing.txt, to be empty.
        instance->setDataFilePaths(resolveDataFilePaths(instance->script().filenames, folders), folder.path());
        // b.txt lands at index 1, which matches the slider's default file.
        instance->setFileSliderFiles(
            1, {folder.path() / "waves/a.txt", folder.path() / "waves/b.txt", folder.path() / "waves/c.txt"});
        instance->prepare(48000, 64, 2);
    }

    double eval(const std::string& code) { return evaluate(*instance, code); }

    TemporaryFolder folder;
    InstancePtr instance;
};

TEST_F(FileFunctionsTest, EntriesAreLoadedOrLeftEmpty)
{
    const FileDataList& files = instance->dataFiles();
    // There is one slot per entry. Unreadable, missing, image and oversized files leave null
    // rather than shifting later entries.
    ASSERT_EQ(files.size(), 9u);
    EXPECT_EQ(files[0]->values, (std::vector<double>{1, 2.5, -300}));
    EXPECT_EQ(files[1]->values.size(), 10u);
    EXPECT_TRUE(files[2]->isWav());
    EXPECT_TRUE(files[3]->isText());
    EXPECT_TRUE(files[3]->values.empty());
    EXPECT_EQ(files[4], nullptr);
    EXPECT_EQ(files[5], nullptr);
    EXPECT_EQ(files[6], nullptr);  // images are the gfx state's
    EXPECT_EQ(files[7]->values, (std::vector<double>{16}));  // reading stops at the NUL
    EXPECT_EQ(files[8], nullptr);
    EXPECT_EQ(instance->dataFilePaths().size(), 9u);
    EXPECT_TRUE(instance->dataFilePaths()[5].empty());
    EXPECT_EQ(instance->scriptFolder(), folder.path());
    EXPECT_FALSE(instance->imagesLoaded());
}

// The argument rounds to the nearest entry, with halves going away from zero. So -0.4 gives entry
// 0, and 2.5 gives entry 3, empty.txt, with 0 values. -0.5 gives -1 and 8.5 gives 9, both of which
// fail, as do NaN, infinity and numbers past the last entry.
TEST_F(FileFunctionsTest, OpenPicksTheEntryByRoundedPosition)
{
    struct Case {
        const char* argument;
        double valuesOrFailure;  // values in the opened file, or -1 when file_open fails
    };
    const Case cases[] = {
        {"0", 3},   {"-0.4", 3}, {"1", 10},   {"2.5", 0},  {"2", 4},    {"4", -1},     {"5", -1},
        {"6", -1},  {"8", -1},   {"9", -1},   {"8.5", -1}, {"-0.5", -1}, {"0/0", -1}, {"10000", -1}, {"1/0", -1},
    };
    for (const Case& c : cases) {
        const double handle = eval(std::string("file_open(") + c.argument + ")");
        if (c.valuesOrFailure < 0) {
            EXPECT_EQ(handle, -1.0) << c.argument;
            continue;
        }
        // Each case closes its handle, so the next open gets handle 1 again.
        EXPECT_EQ(handle, 1.0) << c.argument;
        EXPECT_EQ(eval("file_avail(1)"), c.valuesOrFailure) << c.argument;
        EXPECT_EQ(eval("file_close(1)"), 1.0);
    }
}

// Handles run from 1 to 16, and the seventeenth open fails. Closing 5 answers 1 and closing it
// again answers 0. The next open reuses 5, the only free number.
TEST_F(FileFunctionsTest, SixteenHandlesAndNoMore)
{
    for (int i = 1; i <= 16; ++i)
        ASSERT_EQ(eval("file_open(1)"), double(i));
    EXPECT_EQ(eval("file_open(1)"), -1.0);
    EXPECT_EQ(eval("file_close(5)"), 1.0);
    EXPECT_EQ(eval("file_close(5)"), 0.0);
    EXPECT_EQ(eval("file_open(0)"), 5.0);
    EXPECT_EQ(eval("file_avail(5)"), 3.0);
    // Handles 5 and 6 both belong to files opened through entries, yet each keeps its own read
    // position.
    EXPECT_EQ(eval("file_avail(6)"), 10.0);  // handles of one file read independently
}

// file_var answers 1 while it stores a value and 0 once the file is exhausted, leaving the
// variable as it was. Rewinding restores all three values.
TEST_F(FileFunctionsTest, VarReadsValuesInOrderThenLeavesTheVariable)
{
    eval("h = file_open(0);");
    EXPECT_EQ(eval("file_var(h, x)"), 1.0);
    EXPECT_EQ(variable(*instance, "x"), 1.0);
    EXPECT_EQ(eval("file_var(h, x)"), 1.0);
    EXPECT_EQ(eval("file_var(h, x)"), 1.0);
    EXPECT_EQ(variable(*instance, "x"), -300.0);
    EXPECT_EQ(eval("file_avail(h)"), 0.0);
    EXPECT_EQ(eval("file_var(h, x)"), 0.0);
    EXPECT_EQ(variable(*instance, "x"), -300.0);
    EXPECT_EQ(eval("file_rewind(h)"), 1.0);
    EXPECT_EQ(eval("file_avail(h)"), 3.0);
    EXPECT_EQ(eval("file_var(h + 0.4, y); y"), 1.0);  // handles round to the nearest number
    EXPECT_EQ(eval("file_var(0.3, y)"), 0.0);           // names neither a handle nor the stream
    EXPECT_EQ(eval("file_close(h); file_rewind(h)"), 0.0);
    EXPECT_EQ(eval("file_var(h, y)"), 0.0);
}

// Slots 0 to 119 are first filled with 7, so any slot the call does not write still shows 7.
// ten.txt has 10 values, so file_mem(h, 5, 100) writes 0 to 9 into slots 5 to 14. It still answers
// 100, because it counts every slot visited, not every value written.
TEST_F(FileFunctionsTest, MemFillsWhatTheFileHasAndCountsEverySlotVisited)
{
    for (int i = 0; i < 120; ++i)
        *instance->vm().slotAt(i) = 7;
    EXPECT_EQ(eval("h = file_open(1); file_mem(h, 5, 100)"), 100.0);
    for (int i = 0; i < 120; ++i) {
        const double expected = i >= 5 && i < 15 ? double(i - 5) : 7.0;
        ASSERT_EQ(*instance->vm().slotAt(i), expected) << i;
    }
    struct Case {
        const char* call;
        double visited;
    };
    // The first case rewinds the handle, and the next three read nothing because their counts
    // truncate to 0 or are invalid. The -50 case therefore reads values 0 and 1 into slots 0 and
    // 1. A count past __memtop stops at the end of memory, so 10 from memtop - 3 visits 3.
    const Case cases[] = {
        {"file_rewind(h); file_mem(h, 0, 0)", 0},
        {"file_mem(h, 0, -3)", 0},
        {"file_mem(h, 0, 0/0)", 0},
        {"file_mem(h, 0, 0.9)", 0},
        {"file_mem(h, -50, 2.9)", 2},  // a negative offset counts as 0
        {"file_mem(h, __memtop() - 3, 10)", 3},
        {"file_mem(h, __memtop(), 10)", 0},
        {"file_mem(h, 1e300, 10)", 0},
        {"file_mem(99, 0, 10)", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.call), c.visited) << c.call;
    // These two values come from the -50 case after the rewind.
    EXPECT_EQ(*instance->vm().slotAt(0), 0.0);
    EXPECT_EQ(*instance->vm().slotAt(1), 1.0);
}

// For a WAV handle, file_riff stores the channel count and the sample rate and answers 1. Samples
// are read as 16-bit values over 32768, so the first sample, 16384, reads as 0.5.
TEST_F(FileFunctionsTest, RiffAndTextTellTheKind)
{
    EXPECT_EQ(eval("w = file_open(2); file_riff(w, ch, sr)"), 1.0);
    EXPECT_EQ(variable(*instance, "ch"), 2.0);
    EXPECT_EQ(variable(*instance, "sr"), 44100.0);
    EXPECT_EQ(eval("file_text(w)"), 0.0);
    EXPECT_EQ(eval("file_var(w, s); s"), 0.5);

    // For a text handle, or for a number that is not an open handle, file_riff answers 0 and
    // zeroes both output variables.
    EXPECT_EQ(eval("t = file_open(0); file_riff(t, ch, sr)"), 0.0);
    EXPECT_EQ(variable(*instance, "ch"), 0.0);
    EXPECT_EQ(variable(*instance, "sr"), 0.0);
    EXPECT_EQ(eval("file_text(t)"), 1.0);
    EXPECT_EQ(eval("ch = 5; file_riff(12, ch, sr); ch"), 0.0);
    EXPECT_EQ(eval("file_text(12)"), 0.0);
}

// Handle 0 is the serialize stream, and outside @serialize it does nothing. x keeps 3, and since
// this script has no @serialize, saving yields nothing.
TEST_F(FileFunctionsTest, TheStreamIsIdleOutsideSerialize)
{
    EXPECT_EQ(eval("x = 3; file_var(0, x)"), 0.0);
    EXPECT_EQ(variable(*instance, "x"), 3.0);
    EXPECT_EQ(eval("file_avail(0)"), 0.0);
    EXPECT_EQ(eval("file_mem(0, 0, 10)"), 0.0);
    EXPECT_TRUE(instance->saveSerialized().empty());
}

// Three files give the slider a range of 0 to 2 with step 1. The default value is the index of
// b.txt.
TEST_F(FileFunctionsTest, FileSliderGetsItsFilesAsSteps)
{
    const Slider& record = instance->script().sliders[0];
    EXPECT_EQ(record.minimum, 0.0);
    EXPECT_EQ(record.maximum, 2.0);
    EXPECT_EQ(record.step, 1.0);
    EXPECT_EQ(record.defaultValue, 1.0);  // b.txt, the default file
    EXPECT_EQ(instance->getSliderValue(1), 1.0);
    EXPECT_EQ(instance->sliderFileNames(1), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    // Given as the slider's own variable, the number picks one of the slider's files.
    EXPECT_EQ(eval("h = file_open(slider1); file_avail(h)"), 2.0);
    EXPECT_EQ(eval("h = file_open(slider(1)); file_var(h, v); v"), 20.0);
    // Writing 2 to the slider's own variable picks c.txt, whose first value is 30.
    EXPECT_EQ(eval("slider1 = 2; h = file_open(slider1); file_var(h, v); v"), 30.0);
    // Any other variable or number means the "filename:" entries.
    EXPECT_EQ(eval("n = 1; h = file_open(n); file_avail(h)"), 10.0);
    // slider2 is a plain slider, so its value 1 means entry 1, ten.txt.
    EXPECT_EQ(eval("slider2 = 1; h = file_open(slider2); file_avail(h)"), 10.0);
    // Index 3 is past the slider's three files, so the open fails.
    EXPECT_EQ(eval("slider1 = 3; file_open(slider1)"), -1.0);
}

// An empty list sets the maximum and the value to 0. A list with broken files keeps null in their
// places, so indices still match the list and b.txt is index 2. Sliders 0 and 257 lie outside 1 to
// 256, so setting their files is ignored.
TEST_F(FileFunctionsTest, FileSliderWithoutFilesOrWithBrokenOnes)
{
    instance->setFileSliderFiles(1, {});
    EXPECT_EQ(instance->script().sliders[0].maximum, 0.0);
    EXPECT_EQ(instance->getSliderValue(1), 0.0);
    EXPECT_EQ(eval("file_open(slider1)"), -1.0);

    instance->setFileSliderFiles(1, {folder.path() / "broken.wav", folder.path() / "nowhere.txt",
                                     folder.path() / "waves/b.txt"});
    EXPECT_EQ(instance->sliderFiles(1).size(), 3u);
    EXPECT_EQ(instance->sliderFiles(1)[0], nullptr);
    EXPECT_EQ(instance->getSliderValue(1), 2.0);
    EXPECT_EQ(eval("slider1 = 0; file_open(slider1)"), -1.0);
    EXPECT_EQ(eval("slider1 = 2; file_open(slider1)"), 1.0);

    instance->setFileSliderFiles(0, {folder.path() / "waves/a.txt"});
    instance->setFileSliderFiles(257, {folder.path() / "waves/a.txt"});
    EXPECT_TRUE(instance->sliderFiles(0).empty());
    EXPECT_TRUE(instance->sliderFiles(257).empty());
}

// prepare runs @init again, but a handle opened before it keeps its file and position.
TEST_F(FileFunctionsTest, OpenHandlesSurviveInitRunningAgain)
{
    EXPECT_EQ(eval("h = file_open(1)"), 1.0);
    instance->prepare(44100, 64, 2);
    EXPECT_EQ(eval("file_avail(1)"), 10.0);
}

// While saving, file_avail(0) answers -1 and file_var writes a and b out in order, giving {4, 5}.
// While loading {8}, only a is filled. The second read still answers 1, leaves b at 99 and leaves
// 0 available.
TEST(SerializeStream, HandleZeroWhileSavingAndLoading)
{
    InstancePtr instance = testing::makeInstance(
        "desc:x\n@serialize\n"
        "avail_before = file_avail(0);\n"
        "r1 = file_var(0, a);\n"
        "r2 = file_var(0, b);\n"
        "avail_after = file_avail(0);\n");
    ASSERT_TRUE(instance);
    instance->prepare(48000, 64, 2);
    *instance->vm().findVariable("a") = 4;
    *instance->vm().findVariable("b") = 5;
    EXPECT_EQ(instance->saveSerialized(), (std::vector<double>{4, 5}));
    EXPECT_EQ(variable(*instance, "avail_before"), -1.0);
    EXPECT_EQ(variable(*instance, "avail_after"), -1.0);

    *instance->vm().findVariable("b") = 99;
    instance->loadSerialized({8});
    EXPECT_EQ(variable(*instance, "avail_before"), 1.0);
    EXPECT_EQ(variable(*instance, "r1"), 1.0);
    EXPECT_EQ(variable(*instance, "a"), 8.0);
    EXPECT_EQ(variable(*instance, "r2"), 1.0);  // nothing left to read still answers 1
    EXPECT_EQ(variable(*instance, "b"), 99.0);
    EXPECT_EQ(variable(*instance, "avail_after"), 0.0);
    EXPECT_EQ(evaluate(*instance, "file_avail(0)"), 0.0);
}

} // namespace
} // namespace jsfx
