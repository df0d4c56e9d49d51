/*
 * Tests the WAV reader. readWav turns RIFF WAVE bytes into a channel count, a sample rate and
 * float samples, or gives nothing. findWavLayout locates the samples without converting them, and
 * wavSample reads one sample through that layout. Parameterized tables cover the accepted and
 * refused sample formats, the order and number of chunks, and size fields that disagree with the
 * bytes that follow. Two loops then check every prefix of a good file and every size field
 * overwritten with a range of lies.
 */
#include "jsfx/WavReader.h"

#include "tests/jsfxdata/DataTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using jsfxdata::test::appendUint16;
using jsfxdata::test::appendUint32;
using jsfxdata::test::int16Samples;
using jsfxdata::test::WavBuilder;

// Copies each float's bit pattern into a 32-bit integer with memcpy and appends it with
// appendUint32, giving the body of a format-3 data chunk.
std::string floatSamples(std::initializer_list<float> values)
{
    std::string bytes;
    for (float value : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        appendUint32(bytes, bits);
    }
    return bytes;
}

// Lets a case spell exact byte values, such as three-byte 24-bit samples.
std::string rawBytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A plain stereo 16-bit file at 44100 Hz holding the frames (0.5, -0.5) and (0.25, -1).
std::string stereo16()
{
    // 16384 / 32768 = 0.5 and -32768 / 32768 = -1.
    return WavBuilder().fmt(1, 2, 44100, 16).data(int16Samples({16384, -16384, 8192, -32768})).bytes();
}

// channels, sampleRate and samples are only checked when readable is true, so unreadable cases
// leave them at their defaults.
struct WavCase {
    const char* name;
    std::string bytes;
    bool readable;
    std::int32_t channels = 0;
    double sampleRate = 0;
    std::vector<float> samples = {};
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const WavCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadWav : public ::testing::TestWithParam<WavCase> {};

// The ASSERT returns before any dereference when readability differs from what the case expects.
TEST_P(ReadWav, GivesTheSamplesOrNothing)
{
    const WavCase& c = GetParam();
    const std::optional<jsfx::WavData> wav = jsfx::readWav(c.bytes);
    ASSERT_EQ(wav.has_value(), c.readable) << c.name;
    if (!wav)
        return;
    EXPECT_EQ(wav->channels, c.channels) << c.name;
    EXPECT_EQ(wav->sampleRate, c.sampleRate) << c.name;
    EXPECT_EQ(wav->samples, c.samples) << c.name;
}

// One 16-bit sample that reads as 0.5.
const std::string kOneSample = int16Samples({16384});

// 24-bit traces: bytes 00 00 80 are 0x800000 = -2^23, giving -1; FF FF 7F are 2^23 - 1, giving 1 -
// 2^-23; 00 00 40 give 0.5. 32-bit: 0x7FFFFFFF / 2^31 rounds to 1.0f as a float, and 1 gives
// 2^-31. Only 16, 24 and 32-bit PCM and 32-bit float are read; 8, 40, 4 and 17-bit PCM, 16 and
// 64-bit float and format 2 are refused, while 0xFFFFFFFF is kept as a sample rate.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReadWav,
    ::testing::Values(
        WavCase{"pcm16 stereo", stereo16(), true, 2, 44100, {0.5f, -0.5f, 0.25f, -1.0f}},
        WavCase{"pcm24 extremes", WavBuilder().fmt(1, 1, 48000, 24).data(rawBytes({0, 0, 0x80, 0xFF, 0xFF, 0x7F, 0, 0, 0x40})).bytes(),
                true, 1, 48000, {-1.0f, 1.0f - 0x1p-23f, 0.5f}},
        WavCase{"pcm32 rounded to float", WavBuilder().fmt(1, 1, 8000, 32).data(rawBytes({0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 1, 0, 0, 0})).bytes(),
                true, 1, 8000, {1.0f, -1.0f, 0x1p-31f}},
        WavCase{"float32 as stored", WavBuilder().fmt(3, 1, 96000, 32).data(floatSamples({1.5f, -2.0f, 0.0f})).bytes(),
                true, 1, 96000, {1.5f, -2.0f, 0.0f}},
        WavCase{"extensible float", WavBuilder().extensibleFmt(3, 2, 44100, 32).data(floatSamples({0.75f, -0.75f})).bytes(),
                true, 2, 44100, {0.75f, -0.75f}},
        WavCase{"extensible pcm", WavBuilder().extensibleFmt(1, 1, 44100, 16).data(kOneSample).bytes(), true, 1, 44100, {0.5f}},
        WavCase{"extensible without sub-format", WavBuilder().chunk("fmt ", WavBuilder::fmtBody(0xFFFE, 1, 44100, 16) + "\0\0\0\0\0\0\0\0").data(kOneSample).bytes(), false},
        WavCase{"extensible of an unknown kind", WavBuilder().extensibleFmt(2, 1, 44100, 16).data(kOneSample).bytes(), false},
        WavCase{"pcm8", WavBuilder().fmt(1, 1, 44100, 8).data("\x80\x80").bytes(), false},
        WavCase{"pcm40", WavBuilder().fmt(1, 1, 44100, 40).data(std::string(10, '\0')).bytes(), false},
        WavCase{"float64", WavBuilder().fmt(3, 1, 44100, 64).data(std::string(16, '\0')).bytes(), false},
        WavCase{"float16", WavBuilder().fmt(3, 1, 44100, 16).data(kOneSample).bytes(), false},
        WavCase{"pcm with 4 bits", WavBuilder().fmt(1, 1, 44100, 4).data(kOneSample).bytes(), false},
        WavCase{"adpcm", WavBuilder().fmt(2, 1, 44100, 16).data(kOneSample).bytes(), false},
        WavCase{"odd bit count rounds nowhere", WavBuilder().fmt(1, 1, 44100, 17).data(kOneSample).bytes(), false},
        WavCase{"largest sample rate field", WavBuilder().fmt(1, 1, 0xFFFFFFFFu, 16).data(kOneSample).bytes(), true, 1, 4294967295.0, {0.5f}},
        WavCase{"zero channels skip every data chunk", WavBuilder().fmt(1, 0, 44100, 16).data(kOneSample).bytes(), false},
        WavCase{"65535 channels", WavBuilder().fmt(1, 65535, 44100, 16).data(kOneSample).bytes(), true, 65535, 44100, {0.5f}}),
    [](const ::testing::TestParamInfo<WavCase>& info) { return velk::testing::testNameFrom(info.param.name); });

// Data chunks before any fmt are skipped and the first data chunk after a fmt is the one read; a
// complete later fmt replaces the earlier one, but a fmt of 14 or 15 bytes is ignored. An
// odd-sized chunk must be followed by its pad byte, or the following chunks are misread. A partial
// frame keeps its samples, a trailing odd byte is dropped, and the RIFF size field is not used.
INSTANTIATE_TEST_SUITE_P(
    ChunkLayout, ReadWav,
    ::testing::Values(
        WavCase{"data before fmt is skipped, a later data chunk is read",
                WavBuilder().data(int16Samples({100})).fmt(1, 1, 22050, 16).data(kOneSample).bytes(), true, 1, 22050, {0.5f}},
        WavCase{"data only before fmt", WavBuilder().data(kOneSample).fmt(1, 1, 22050, 16).bytes(), false},
        WavCase{"no data chunk", WavBuilder().fmt(1, 1, 22050, 16).bytes(), false},
        WavCase{"no chunks at all", WavBuilder().bytes(), false},
        WavCase{"only the first data chunk counts", WavBuilder().fmt(1, 1, 8000, 16).data(kOneSample).data(int16Samples({1, 2})).bytes(), true, 1, 8000, {0.5f}},
        WavCase{"later fmt replaces earlier", WavBuilder().fmt(1, 2, 8000, 24).fmt(1, 1, 11025, 16).data(kOneSample).bytes(), true, 1, 11025, {0.5f}},
        WavCase{"short fmt is no fmt", WavBuilder().chunk("fmt ", WavBuilder::fmtBody(1, 1, 8000, 16).substr(0, 14)).data(kOneSample).bytes(), false},
        WavCase{"short later fmt keeps the earlier one",
                WavBuilder().fmt(1, 1, 8000, 16).chunk("fmt ", WavBuilder::fmtBody(3, 2, 9000, 32).substr(0, 15)).data(kOneSample).bytes(), true, 1, 8000, {0.5f}},
        WavCase{"odd chunk padded", WavBuilder().fmt(1, 1, 8000, 16).chunk("LIST", "abc").data(kOneSample).bytes(), true, 1, 8000, {0.5f}},
        WavCase{"odd chunk without its pad byte", WavBuilder().fmt(1, 1, 8000, 16).chunk("LIST", 3, "abc").data(kOneSample).bytes(), false},
        WavCase{"partial frame kept", WavBuilder().fmt(1, 2, 8000, 16).data(int16Samples({16384, 8192, -16384})).bytes(), true, 2, 8000, {0.5f, 0.25f, -0.5f}},
        WavCase{"trailing half sample dropped", WavBuilder().fmt(1, 1, 8000, 16).data(kOneSample + "\x01").bytes(), true, 1, 8000, {0.5f}},
        WavCase{"empty data", WavBuilder().fmt(1, 1, 8000, 16).data("").bytes(), true, 1, 8000, {}},
        WavCase{"form is not WAVE", WavBuilder().fmt(1, 1, 8000, 16).data(kOneSample).bytes("AVI "), false},
        WavCase{"riff size field is ignored", WavBuilder().fmt(1, 1, 8000, 16).data(kOneSample).bytes("WAVE", 3), true, 1, 8000, {0.5f}},
        WavCase{"too short for a header", std::string("RIFF\0\0\0\0WAV", 11), false},
        WavCase{"header only", std::string("RIFF\0\0\0\0WAVE", 12), false},
        WavCase{"not riff", "RIFX" + stereo16().substr(4), false}),
    [](const ::testing::TestParamInfo<WavCase>& info) { return velk::testing::testNameFrom(info.param.name); });

// Chunks whose size fields do not match what follows them.
INSTANTIATE_TEST_SUITE_P(
    SizeLies, ReadWav,
    ::testing::Values(
        WavCase{"data longer than the file reads what is there",
                WavBuilder().fmt(1, 1, 8000, 16).chunk("data", 1000, int16Samples({16384, 8192})).bytes(), true, 1, 8000, {0.5f, 0.25f}},
        WavCase{"data of the largest size reads what is there",
                WavBuilder().fmt(1, 1, 8000, 16).chunk("data", 0xFFFFFFFFu, int16Samples({16384, 8192}) + "\x7f").bytes(), true, 1, 8000, {0.5f, 0.25f}},
        WavCase{"data shorter than its body reads the declared part",
                WavBuilder().fmt(1, 1, 8000, 16).chunk("data", 2, int16Samples({16384, 8192})).bytes(), true, 1, 8000, {0.5f}},
        WavCase{"data declared empty", WavBuilder().fmt(1, 1, 8000, 16).chunk("data", 0, kOneSample).bytes(), true, 1, 8000, {}},
        WavCase{"fmt of the largest size swallows the rest",
                WavBuilder().chunk("fmt ", 0xFFFFFFFFu, WavBuilder::fmtBody(1, 1, 8000, 16)).data(kOneSample).bytes(), false},
        WavCase{"fmt longer than the file", WavBuilder().chunk("fmt ", 100, WavBuilder::fmtBody(1, 1, 8000, 16)).bytes(), false},
        WavCase{"fmt declared shorter than its fields",
                WavBuilder().chunk("fmt ", 8, WavBuilder::fmtBody(1, 1, 8000, 16)).data(kOneSample).bytes(), false},
        WavCase{"skipped chunk of the largest odd size", WavBuilder().fmt(1, 1, 8000, 16).chunk("junk", 0xFFFFFFFFu, "xx").data(kOneSample).bytes(), false},
        WavCase{"skipped chunk of the largest even size", WavBuilder().fmt(1, 1, 8000, 16).chunk("junk", 0xFFFFFFFEu, "xx").data(kOneSample).bytes(), false},
        WavCase{"chunk header cut short", WavBuilder().fmt(1, 1, 8000, 16).bytes() + "data\x02\x00", false}),
    [](const ::testing::TestParamInfo<WavCase>& info) { return velk::testing::testNameFrom(info.param.name); });

// Every prefix of a good file, as a download or a copy cut short leaves it: never a read past the end
// (the sanitizer build checks), and what is read is the start of the full sample list.
TEST(ReadWavTruncated, EveryPrefixGivesNothingOrTheFirstSamples)
{
    // 12-byte header, 24-byte fmt chunk, "LIST" of 8 + 3 bytes + 1 pad, an 8-byte data header,
    // then six 16-bit samples: 68 bytes.
    const std::string full = WavBuilder().fmt(1, 2, 44100, 16).chunk("LIST", "odd").data(int16Samples({1, 2, 3, 4, 5, 6})).bytes();
    const std::vector<float> all = jsfx::readWav(full)->samples;
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const std::string prefix = full.substr(0, length);
        const std::optional<jsfx::WavData> wav = jsfx::readWav(prefix);
        // The data body starts at offset 56, which is 68 - 12 because the body is the last 12
        // bytes; any shorter prefix ends before the data body starts and is unreadable.
        const std::size_t dataBody = full.size() - 12;
        if (length < dataBody + 0) {
            EXPECT_FALSE(wav.has_value()) << "length " << length;
            continue;
        }
        ASSERT_TRUE(wav.has_value()) << "length " << length;
        // Only whole 2-byte samples count: a prefix of 61 bytes gives (61 - 56) / 2 = 2 samples.
        EXPECT_EQ(wav->samples, std::vector<float>(all.begin(), all.begin() + static_cast<long>((length - dataBody) / 2)))
            << "length " << length;
    }
}

// Every chunk size field of a good file overwritten with each kind of lie.
TEST(ReadWavSizeLies, EverySizeFieldLieStaysWithinTheBytes)
{
    // 12-byte header, fmt chunk 8 + 16, LIST 8 + 4, data 8 + 30; ten stereo 24-bit samples take 30
    // bytes.
    const std::string good = WavBuilder().fmt(1, 2, 44100, 24).chunk("LIST", "abcd").data(std::string(30, '\x10')).bytes();
    // Offsets of the three size fields: fmt at 12 + 4 = 16, LIST at 16 + 4 + 16 + 4 = 40, data at
    // 40 + 4 + 4 + 4 = 52.
    const std::vector<std::size_t> sizeFields = {16, 16 + 8 + 16, 16 + 8 + 16 + 8 + 4};
    for (std::size_t field : sizeFields) {
        // The lies sit around the true sizes 16, 4 and 30, on both odd and even values, and at the
        // signed and unsigned 32-bit limits.
        for (std::uint32_t lie : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 25u, 26u, 29u, 31u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
            std::string bytes = good;
            std::string encoded;
            appendUint32(encoded, lie);
            bytes.replace(field, 4, encoded);
            const std::optional<jsfx::WavData> wav = jsfx::readWav(bytes);
            if (wav) {
                // Each 24-bit sample takes 3 bytes, so a reader that stays within the bytes can
                // return at most size / 3 samples.
                EXPECT_LE(wav->samples.size() * 3, bytes.size()) << "field " << field << " size " << lie;
            }
        }
    }
}

TEST(FindWavLayout, PointsAtTheSamplesOfTheFirstReadableDataChunk)
{
    // The one-byte LIST chunk takes 8 + 1 + 1 pad = 10 bytes, so the samples start at 12 + 24 + 10
    // + 8 = 54.
    const std::string bytes = WavBuilder().fmt(3, 2, 48000, 32).chunk("LIST", "a").data(floatSamples({0.5f, 0.25f, 1})).bytes();
    const std::optional<jsfx::WavLayout> layout = jsfx::findWavLayout(bytes);
    ASSERT_TRUE(layout.has_value());
    EXPECT_TRUE(layout->isFloat);
    EXPECT_EQ(layout->bytesPerSample, 4u);
    EXPECT_EQ(layout->sampleCount, 3u);
    EXPECT_EQ(layout->firstByte, 12u + 24u + 10u + 8u);
    // Index 1 is the second stored float.
    EXPECT_EQ(jsfx::wavSample(bytes, *layout, 1), 0.25f);
}

} // namespace
