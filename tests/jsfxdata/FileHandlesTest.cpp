/*
 * Checks the handle layer over loaded data files. classifyHandle maps a script's double to the
 * serialize stream, a numbered file handle or nothing. fileListIndex maps a double to an index
 * into the data file list. A FileHandles table opens handles onto shared FileData, each keeping
 * its own read position, and answers queries about format, kind and values left. fileMemSlotCount
 * and fileMemFirstSlot truncate and saturate file_mem arguments.
 */
#include "jsfx/FileHandles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a text FileData holding only the given values, without reading any file.
jsfx::FileDataPtr textData(std::vector<double> values)
{
    auto data = std::make_shared<jsfx::FileData>();
    data->values = std::move(values);
    return data;
}

// Values 1..count, so a read's result shows how far a handle has advanced.
jsfx::FileDataPtr numbersUpTo(int count)
{
    std::vector<double> values;
    for (int i = 1; i <= count; ++i)
        values.push_back(i);
    return textData(values);
}

TEST(ClassifyHandle, OnlyExactZeroIsTheStreamAndOtherValuesRoundToAHandle)
{
    struct Case {
        double h;
        jsfx::HandleKind kind;
        int number;
    };
    // Only exact zero, signed or not, is the stream. 0.3 rounds to 0 but is not zero, so it is
    // nothing. Other values round half away from zero, so 0.5 gives 1 and 2.5 gives 3, and results
    // from 1 to 16 are handles. 16.5 rounds to 17 and is out of range, as are negatives, NaN,
    // infinities and huge values.
    const Case cases[] = {
        {0.0, jsfx::HandleKind::serializeStream, 0},
        {-0.0, jsfx::HandleKind::serializeStream, 0},
        {0.3, jsfx::HandleKind::none, 0},
        {-0.3, jsfx::HandleKind::none, 0},
        {0.5, jsfx::HandleKind::fileHandle, 1},
        {1.0, jsfx::HandleKind::fileHandle, 1},
        {1.49, jsfx::HandleKind::fileHandle, 1},
        {2.5, jsfx::HandleKind::fileHandle, 3},
        {16.49, jsfx::HandleKind::fileHandle, 16},
        {16.5, jsfx::HandleKind::none, 0},
        {-1.0, jsfx::HandleKind::none, 0},
        {kNan, jsfx::HandleKind::none, 0},
        {kInf, jsfx::HandleKind::none, 0},
        {-kInf, jsfx::HandleKind::none, 0},
        {1e300, jsfx::HandleKind::none, 0},
    };
    for (const Case& c : cases) {
        const jsfx::HandleArgument argument = jsfx::classifyHandle(c.h);
        EXPECT_EQ(argument.kind, c.kind) << c.h;
        EXPECT_EQ(argument.number, c.number) << c.h;
    }
}

TEST(FileListIndex, RoundsHalvesAwayFromZeroAndStaysInTheList)
{
    struct Case {
        double x;
        std::size_t size;
        std::optional<std::size_t> index;
    };
    // Rounding is half away from zero, and the result must lie in [0, size). -0.4 gives 0, but
    // -0.5 gives -1 and 3.5 gives 4, both out of a 4-entry list. An empty list accepts nothing,
    // and 10000 is valid only when the list has more than 10000 entries.
    const Case cases[] = {
        {0, 4, 0},         {2.5, 4, 3},        {-0.4, 4, 0},       {-0.5, 4, std::nullopt},
        {3.49, 4, 3},      {3.5, 4, std::nullopt}, {4, 4, std::nullopt}, {0, 0, std::nullopt},
        {kNan, 4, std::nullopt}, {kInf, 4, std::nullopt}, {-kInf, 4, std::nullopt},
        {10000, 4, std::nullopt}, {10000, 10001, 10000}, {1e300, 4, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsfx::fileListIndex(c.x, c.size), c.index) << c.x << " in " << c.size;
}

class FileHandlesTest : public ::testing::Test {
protected:
    jsfx::FileHandles handles;
    // Entry 0 holds 1..10, entry 1 did not load, and entry 2 holds the single value 7.
    jsfx::FileDataList list{numbersUpTo(10), nullptr, textData({7})};
};

TEST_F(FileHandlesTest, OpenTakesTheLowestFreeHandleAndFailsOnTheSeventeenth)
{
    // Each open takes the lowest free handle, counting up from 1, whatever entry it opens.
    for (int expected = 1; expected <= jsfx::kFileHandleCount; ++expected)
        EXPECT_EQ(handles.open(list, 0), expected);
    EXPECT_EQ(handles.open(list, 0), -1);

    EXPECT_TRUE(handles.close(5));
    // Closing 5 frees it, and the next open reuses it even for another entry; then all handles are
    // taken again.
    EXPECT_EQ(handles.open(list, 2), 5);
    EXPECT_EQ(handles.open(list, 2), -1);
}

TEST_F(FileHandlesTest, OpenFailsWithoutAFileAndUsesNoHandle)
{
    EXPECT_EQ(handles.open(list, 1), -1);     // the entry did not load
    EXPECT_EQ(handles.open(list, 3), -1);     // past the end
    EXPECT_EQ(handles.open(list, -1), -1);
    EXPECT_EQ(handles.open(list, kNan), -1);
    EXPECT_EQ(handles.open(list, 10000), -1);  // a string's number
    // -0.4 rounds to entry 0, so this is the only open here that succeeds, and it takes handle 1.
    EXPECT_EQ(handles.open(list, -0.4), 1);
}

TEST_F(FileHandlesTest, TwoHandlesOnOneFileReadIndependently)
{
    // Both handles open entry 0 but keep separate positions: after two reads and one read, 8 and 9
    // values are left.
    const int first = handles.open(list, 0);
    const int second = handles.open(list, 0);
    double value = 0;
    ASSERT_TRUE(handles.find(first)->readNext(value));
    ASSERT_TRUE(handles.find(first)->readNext(value));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(handles.find(second)->readNext(value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(handles.find(first)->valuesLeft(), 8u);
    EXPECT_EQ(handles.find(second)->valuesLeft(), 9u);
}

TEST_F(FileHandlesTest, ReadNextStopsAtTheEndAndLeavesTheValue)
{
    const int h = handles.open(list, 2);
    double value = 0;
    EXPECT_TRUE(handles.find(h)->readNext(value));
    EXPECT_EQ(value, 7);
    value = -3;
    // At the end readNext returns false, leaves the output alone and does not move the position
    // past the value count.
    EXPECT_FALSE(handles.find(h)->readNext(value));
    EXPECT_EQ(value, -3);
    EXPECT_EQ(handles.find(h)->valuesLeft(), 0u);
    EXPECT_EQ(handles.find(h)->position, 1u);
}

TEST_F(FileHandlesTest, ReadIntoFillsWhatTheFileHoldsAndLeavesTheRest)
{
    const int h = handles.open(list, 0);
    std::vector<double> slots(100, -1.0);
    // readInto copies at most the values left and advances the position. Slots past the file's 10
    // values keep their -1.
    handles.find(h)->readInto(slots.data(), 4);  // memory handed over in two pieces
    handles.find(h)->readInto(slots.data() + 4, 96);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(slots[static_cast<std::size_t>(i)], i + 1);
    for (std::size_t i = 10; i < slots.size(); ++i)
        ASSERT_EQ(slots[i], -1.0) << i;
    EXPECT_EQ(handles.find(h)->valuesLeft(), 0u);
}

TEST_F(FileHandlesTest, CloseAndRewindNeedAnOpenHandle)
{
    EXPECT_FALSE(handles.close(1));
    EXPECT_FALSE(handles.rewind(1));
    const int h = handles.open(list, 0);
    double value = 0;
    handles.find(h)->readNext(value);
    // The handle argument is rounded, so h + 0.4 names h. Rewinding sets the position back to 0.
    EXPECT_TRUE(handles.rewind(h + 0.4));
    EXPECT_EQ(handles.find(h)->position, 0u);
    // Zero is the serialize stream, and 17 is past the 16 handles.
    EXPECT_FALSE(handles.close(0.0));  // the stream is no file handle
    EXPECT_FALSE(handles.close(17));
    EXPECT_TRUE(handles.close(h));
    EXPECT_EQ(handles.find(h), nullptr);
    // After closing, find gives null, and the slot reads as closed with its position reset to 0.
    EXPECT_FALSE(handles.at(h).isOpen());
    EXPECT_EQ(handles.at(h).position, 0u);
    EXPECT_FALSE(handles.close(h));
}

TEST_F(FileHandlesTest, OpenHandleKeepsItsFileWhenTheListLetsGo)
{
    // The handle holds its own FileDataPtr, so the data outlives the list's reference.
    const int h = handles.open(list, 2);
    list.clear();
    double value = 0;
    ASSERT_NE(handles.find(h), nullptr);
    EXPECT_TRUE(handles.find(h)->readNext(value));
    EXPECT_EQ(value, 7);
}

TEST_F(FileHandlesTest, FormatQueriesAnswerOnlyForOpenHandles)
{
    // A WAV entry built by hand, appended as entry 3.
    auto wav = std::make_shared<jsfx::FileData>();
    wav->kind = jsfx::FileData::kWav;
    wav->channels = 2;
    wav->sampleRate = 44100;
    wav->values = {0.5, -0.5, 0.25};
    list.push_back(wav);
    const int text = handles.open(list, 0);
    const int sound = handles.open(list, 3);

    double channels = -1;
    double rate = -1;
    // For a WAV handle, wavFormat returns true and fills in the channel count and rate.
    EXPECT_TRUE(handles.wavFormat(sound, channels, rate));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_FALSE(handles.isText(sound));
    EXPECT_EQ(handles.valuesLeft(sound), 3u);

    channels = rate = -1;
    // For a text handle, wavFormat returns false and writes 0 to both outputs.
    EXPECT_FALSE(handles.wavFormat(text, channels, rate));
    EXPECT_EQ(channels, 0);
    EXPECT_EQ(rate, 0);
    EXPECT_TRUE(handles.isText(text));
    EXPECT_EQ(handles.valuesLeft(text), 10u);

    // The stream, an unopened handle, handle 17 and NaN all answer false, zero outputs and no
    // values left.
    for (double free : {0.0, 3.0, 17.0, kNan}) {
        channels = rate = -1;
        EXPECT_FALSE(handles.wavFormat(free, channels, rate)) << free;
        EXPECT_EQ(channels, 0) << free;
        EXPECT_EQ(rate, 0) << free;
        EXPECT_FALSE(handles.isText(free)) << free;
        EXPECT_EQ(handles.valuesLeft(free), 0u) << free;
    }
}

TEST(FileMemArguments, CountAndOffsetAreTruncatedAndBounded)
{
    struct Case {
        double argument;
        std::uint64_t count;
        std::uint64_t first;
    };
    // Arguments are truncated toward zero. Negatives, -0.5 and NaN give 0, +inf and 1e300 saturate
    // at UINT64_MAX, and 4294967296.5 gives 2^32, so nothing wraps at 32 bits. Count and first
    // slot convert alike.
    const Case cases[] = {
        {0, 0, 0},          {-1, 0, 0},     {-0.5, 0, 0},   {0.9, 0, 0},       {1, 1, 1},
        {1.9, 1, 1},        {100, 100, 100}, {kNan, 0, 0},   {-kInf, 0, 0},     {kInf, UINT64_MAX, UINT64_MAX},
        {1e300, UINT64_MAX, UINT64_MAX},     {4294967296.5, 4294967296u, 4294967296u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsfx::fileMemSlotCount(c.argument), c.count) << c.argument;
        EXPECT_EQ(jsfx::fileMemFirstSlot(c.argument), c.first) << c.argument;
    }
}

} // namespace
