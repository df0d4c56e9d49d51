/*
 * Checks loadFileData and fileDataFromBytes. A file is read whole. If it starts with upper-case
 * "RIFF" it must parse as a RIFF WAVE, and otherwise the load fails; any other content is scanned
 * as text for numbers. The crafted table gives the expected kind, channel count, rate and values
 * for each case. Further tests cover paths that are not readable files, unreadable permissions,
 * named pipes, symbolic links and the byte-size limit.
 */
#include "jsfx/FileData.h"

#include "tests/jsfxdata/DataTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using jsfxdata::test::int16Samples;
using jsfxdata::test::TemporaryFolder;
using jsfxdata::test::WavBuilder;

// What a crafted file is expected to load as.
struct Expected {
    bool loads;
    // The table spells the kind as 0 for text and 1 for WAV.
    std::int32_t kind = jsfx::FileData::kText;
    std::int32_t channels = 0;
    double sampleRate = 0;
    std::vector<double> values = {};
};

struct FileCase {
    const char* name;
    std::string bytes;
    Expected expected;
};

// A stereo 48000 Hz 16-bit PCM file of two frames: 12 bytes of RIFF header, a 24-byte fmt chunk
// and an 8-byte data chunk holding 8 sample bytes, 52 bytes in all.
const std::string kGoodWav = WavBuilder().fmt(1, 2, 48000, 16).data(int16Samples({16384, -8192, 1, -32768})).bytes();

// Samples divide by 32768: 16384 gives 0.5, -8192 gives -0.25, 1 gives 2^-15 and -32768 gives -1.
// Cutting at 30 bytes ends inside the fmt chunk, which runs to byte 36. Dropping 3 bytes leaves 5
// of the 8 data bytes, and the first two samples still load. In text, "-12e1" reads as -120, a NUL
// ends the text, and bytes that form no number are skipped.
const FileCase kFileCases[] = {
    {"empty", "", {true}},
    {"three bytes", "RIF", {true}},
    {"three digits", "7 8", {true, 0, 0, 0, {7, 8}}},
    {"riff alone", "RIFF", {false}},
    {"riff with numbers is no text", "RIFF 1 2 3 4 5 6 7 8", {false}},
    {"riff in lower case is text", "riff 1 2", {true, 0, 0, 0, {1, 2}}},
    {"numbers after a riff elsewhere", " RIFF 3", {true, 0, 0, 0, {3}}},
    {"good wav", kGoodWav, {true, 1, 2, 48000, {0.5, -0.25, 0x1p-15, -1.0}}},
    {"wav cut inside fmt", kGoodWav.substr(0, 30), {false}},
    {"wav cut inside data", kGoodWav.substr(0, kGoodWav.size() - 3), {true, 1, 2, 48000, {0.5, -0.25}}},
    {"text with garbage", "gain=0.5; freq:-12e1 [x] 3", {true, 0, 0, 0, {0.5, -120, 3}}},
    {"text with a NUL", std::string("1 2\0 3", 6), {true, 0, 0, 0, {1, 2}}},
    {"binary noise around a digit", std::string("\xff\xfe\x01\x80\x7f" "9\x80", 7), {true, 0, 0, 0, {9}}},
};

class LoadFileData : public ::testing::Test {
protected:
    TemporaryFolder folder;
};

TEST_F(LoadFileData, CraftedFilesLoadAsExpected)
{
    for (const FileCase& c : kFileCases) {
        // Each case gets its own file named after the case.
        const std::filesystem::path path = folder.makeFile(std::string(c.name) + ".dat", c.bytes);
        const jsfx::FileDataPtr data = jsfx::loadFileData(path);
        ASSERT_EQ(data != nullptr, c.expected.loads) << c.name;
        if (!data)
            continue;
        EXPECT_EQ(data->kind, c.expected.kind) << c.name;
        EXPECT_EQ(data->channels, c.expected.channels) << c.name;
        EXPECT_EQ(data->sampleRate, c.expected.sampleRate) << c.name;
        EXPECT_EQ(data->values, c.expected.values) << c.name;
        // The same bytes handed over directly give the same data.
        const jsfx::FileDataPtr fromBytes = jsfx::fileDataFromBytes(c.bytes);
        ASSERT_NE(fromBytes, nullptr) << c.name;
        EXPECT_EQ(fromBytes->values, data->values) << c.name;
    }
}

TEST_F(LoadFileData, WavSamplesAreRoundedToFloatBeforeWidening)
{
    // 32-bit PCM 0x00000001 is 2^-31, exact as float; 0x7FFFFFFF rounds to 1.0 in float precision.
    std::string samples;
    jsfxdata::test::appendUint32(samples, 0x7FFFFFFF);
    jsfxdata::test::appendUint32(samples, 0x12345679);
    const jsfx::FileDataPtr data =
        jsfx::loadFileData(folder.makeFile("pcm32.wav", WavBuilder().fmt(1, 1, 8000, 32).data(samples).bytes()));
    ASSERT_NE(data, nullptr);
    // The expected value repeats the conversion: multiply by 2^-31, narrow to float, then widen to
    // double.
    EXPECT_EQ(data->values, (std::vector<double>{1.0, static_cast<double>(static_cast<float>(0x12345679 * 0x1p-31))}));
}

TEST_F(LoadFileData, WhatIsNoReadableFileGivesNothing)
{
    EXPECT_EQ(jsfx::loadFileData(folder.path() / "missing.txt"), nullptr);
    EXPECT_EQ(jsfx::loadFileData(folder.makeFolder("a folder")), nullptr);
    EXPECT_EQ(jsfx::loadFileData(std::filesystem::path()), nullptr);
    // A path with an embedded NUL cannot name a file, so it gives null like a missing file, a
    // folder or an empty path.
    EXPECT_EQ(jsfx::loadFileData(std::string("bad\0name", 8)), nullptr);
}

TEST_F(LoadFileData, FileOfUnreadablePermissionGivesNothing)
{
    const std::filesystem::path path = folder.makeFile("secret.txt", "1 2 3");
    // With no permission bits the file cannot be opened, unless the process can read any file,
    // such as under root.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    if (std::ifstream(path).good())
        GTEST_SKIP() << "running with rights that read any file";
    EXPECT_EQ(jsfx::loadFileData(path), nullptr);
}

// A named pipe would block a plain read until someone writes to it; it is no data file.
TEST_F(LoadFileData, NamedPipeIsNotRead)
{
    const std::filesystem::path path = folder.path() / "pipe";
    // Creating the pipe must succeed for the check to mean anything. loadFileData must return null
    // without blocking.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(jsfx::loadFileData(path), nullptr);
}

TEST_F(LoadFileData, SymbolicLinkToAFileIsFollowed)
{
    const std::filesystem::path target = folder.makeFile("target.txt", "4 5");
    const std::filesystem::path link = folder.path() / "link.txt";
    // The link is read as the file it points to.
    std::filesystem::create_symlink(target, link);
    const jsfx::FileDataPtr data = jsfx::loadFileData(link);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->values, (std::vector<double>{4, 5}));
}

// Sparse files: the size limit is tested at its true value without writing half a gigabyte.
TEST_F(LoadFileData, FileAtTheSizeLimitIsReadAndOneByteMoreIsNot)
{
    const std::filesystem::path atLimit = folder.makeFile("at-limit.txt", "7 ");
    // resize_file fills with zero bytes, so only "7 " carries content. One file is exactly at
    // kMaxDataFileBytes and the other is one byte past it.
    std::filesystem::resize_file(atLimit, jsfx::kMaxDataFileBytes);
    const std::filesystem::path overLimit = folder.makeFile("over-limit.txt", "7 ");
    std::filesystem::resize_file(overLimit, jsfx::kMaxDataFileBytes + 1);

    EXPECT_EQ(jsfx::loadFileData(overLimit), nullptr);
    const jsfx::FileDataPtr data = jsfx::loadFileData(atLimit);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->values, std::vector<double>{7});  // the zero bytes that follow end the text
}

} // namespace
