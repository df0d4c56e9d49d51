// The header check that finds the picture size of PNG, JPEG and GIF data before any decoder allocates.

#include "plugin/EncodedImageSize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies each character of text as one byte, so string literals can supply the GIF signature and
// the BMP sample below.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Builds only the first 24 bytes of a PNG: the 8-byte signature, the IHDR chunk's length (13) and
// type, then width and height, each big-endian. For example, 640 becomes 00 00 02 80. No further
// IHDR bytes follow, so a found size shows the check reads no more than these 24.
Bytes pngHeader(std::uint32_t width, std::uint32_t height)
{
    Bytes data = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(std::uint8_t(v >> shift));
    return data;
}

// SOI, an APP0 segment of 16 bytes, then a baseline frame header.
Bytes jpegHeader(int width, int height)
{
    Bytes data = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    // Appends the frame marker FF C0, segment length 17, precision 8, then height and width, each
    // with the high byte first (300 gives 0x01, 0x2C), then the component count. The component
    // entries the length promises are absent, so the size must come from the first fields alone.
    for (int v : {0xFF, 0xC0, 0x00, 0x11, 0x08, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 0x03})
        data.push_back(std::uint8_t(v));
    return data;
}

// A screen of 1 x 1 with a two-colour table, a graphic control extension, then an image descriptor.
Bytes gifHeader(int width, int height)
{
    Bytes data = bytesOf("GIF89a");
    // GIF sizes are little-endian, so the descriptor stores the low byte first. The logical screen
    // is only 1 x 1, so an answer of 40 x 30 shows the check takes the size from the image
    // descriptor, past the extension, and not from the screen.
    const Bytes rest = {1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 0,       // screen and colour table
                        '!', 0xF9, 4, 0, 0, 0, 0, 0,                      // graphic control extension
                        ',', 0, 0, 0, 0, std::uint8_t(width), std::uint8_t(width >> 8), std::uint8_t(height),
                        std::uint8_t(height >> 8), 0};
    data.insert(data.end(), rest.begin(), rest.end());
    return data;
}

// One table row: the bytes and the expected answer. Format, width and height are compared only
// when found is true.
struct SizeCase {
    std::string name;
    Bytes data;
    bool found;
    EncodedImageFormat format;
    int width;
    int height;
};

class EncodedImageSizeCases : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EncodedImageSizeCases, ReadsTheHeaderOrRefuses)
{
    const SizeCase& c = GetParam();
    // For the empty case, data() may be null with a size of 0, and the check must still refuse.
    const std::optional<EncodedImageSize> size = encodedImageSize(c.data.data(), c.data.size());
    // ASSERT ends the case when presence differs, so size is dereferenced only when it holds a
    // value.
    ASSERT_EQ(size.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(size->format, c.format);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

// Takes data by value, so trimming the builder's result reads as one expression.
Bytes truncated(Bytes data, std::size_t size)
{
    data.resize(size);
    return data;
}

// 0x80000000 is one past the largest 32-bit int, so such a width must be refused rather than read
// as negative. png_truncated keeps 20 of 24 bytes, dropping the height. jpeg_truncated_frame keeps
// 25 of 30 bytes, ending just before the height. gif_truncated keeps 28 of 37 bytes, stopping
// right after the descriptor's separator. A scan marker before any frame header gives no size, and
// so does a segment length of 0.
INSTANTIATE_TEST_SUITE_P(
    Headers, EncodedImageSizeCases,
    ::testing::Values(
        SizeCase{"png", pngHeader(640, 480), true, EncodedImageFormat::Png, 640, 480},
        SizeCase{"png_huge", pngHeader(100000, 100000), true, EncodedImageFormat::Png, 100000, 100000},
        SizeCase{"png_beyond_int", pngHeader(0x80000000u, 1), false, EncodedImageFormat::Png, 0, 0},
        SizeCase{"png_truncated", truncated(pngHeader(10, 10), 20), false, EncodedImageFormat::Png, 0, 0},
        SizeCase{"jpeg", jpegHeader(300, 200), true, EncodedImageFormat::Jpeg, 300, 200},
        SizeCase{"jpeg_truncated_frame", truncated(jpegHeader(300, 200), 25), false, EncodedImageFormat::Jpeg, 0, 0},
        SizeCase{"jpeg_scan_before_frame", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, false, EncodedImageFormat::Jpeg, 0, 0},
        SizeCase{"jpeg_zero_length_segment", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0}, false,
                 EncodedImageFormat::Jpeg, 0, 0},
        SizeCase{"gif", gifHeader(40, 30), true, EncodedImageFormat::Gif, 40, 30},
        SizeCase{"gif_large", gifHeader(65535, 65535), true, EncodedImageFormat::Gif, 65535, 65535},
        SizeCase{"gif_truncated", truncated(gifHeader(40, 30), 28), false, EncodedImageFormat::Gif, 0, 0},
        SizeCase{"bmp", bytesOf("BM\x10\0\0\0"), false, EncodedImageFormat::Png, 0, 0},
        SizeCase{"empty", Bytes{}, false, EncodedImageFormat::Png, 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

} // namespace
} // namespace velk
