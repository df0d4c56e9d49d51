/*
 * Checks the PNG encoder and decoder. A patterned bitmap is written to a temporary file and read
 * back, and it must keep its size and every pixel. The decoder must accept the intact in-memory
 * encoding. It must refuse truncated data, a null buffer, a damaged byte and a header whose size
 * is enormous.
 */
#include "lice/Draw.h"
#include "lice/PngFile.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace lice;

TEST(Png, WrittenPictureReadsBackExactly)
{
    // The pixel formula keeps every channel within 0 to 255 across the 13x7 grid: red reaches
    // 12*19=228, green 6*37=222 and alpha falls to 255-84=171. For example, (12,6) gives 228, 222,
    // 72, 171. Alpha differs per column, so a format that dropped or premultiplied alpha would not
    // read back exactly.
    MemBitmap bitmap(13, 7, 4, true);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            bitmap.row(y)[x] = makePixel(x * 19, y * 37, (x * y) & 255, 255 - x * 7);
    velk::testing::TemporaryFolder folder;
    const std::string file = (folder.path() / "p.png").string();
    ASSERT_TRUE(writePng(file, bitmap));
    const auto back = readPng(file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 13);
    ASSERT_EQ(back->height(), 7);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            EXPECT_EQ(getPixel(*back, x, y), getPixel(bitmap, x, y)) << x << "," << y;
}

TEST(Png, DamagedDataIsRefused)
{
    MemBitmap bitmap(4, 4);
    clear(bitmap, makePixel(1, 2, 3));
    std::vector<std::uint8_t> data = encodePng(bitmap);
    ASSERT_TRUE(decodePng(data.data(), data.size()));
    EXPECT_FALSE(decodePng(data.data(), data.size() / 2)) << "truncated";
    EXPECT_FALSE(decodePng(nullptr, 0));
    std::vector<std::uint8_t> flipped = data;
    // In a PNG stream the 8-byte signature and the 25-byte header chunk end at byte 33, so byte 40
    // lies inside the next chunk, which that chunk's CRC covers.
    flipped[40] ^= 0x55;
    EXPECT_FALSE(decodePng(flipped.data(), flipped.size())) << "checksum mismatch";
    // A header claiming a huge size (with a valid checksum) is refused before any allocation.
    MemBitmap huge(1, 1);
    std::vector<std::uint8_t> big = encodePng(huge);
    // Byte 16 is the most significant byte of the header's big-endian width, so the width of 1
    // becomes 0x7F000001, about 2.1 billion pixels.
    big[16] = 0x7F;
    EXPECT_FALSE(decodePng(big.data(), big.size()));
}

} // namespace
