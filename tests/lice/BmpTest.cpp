/*
 * Builds BMP files in memory byte by byte and checks that decodeBmp reads each pixel depth, row
 * order and compression into the same 3 by 2 picture. It also checks that damaged or out-of-range
 * files are refused and that a given bitmap can be filled. The last test writes files to a
 * temporary folder and checks how loadImage picks a loader by extension. It then checks that
 * insertImageLoader puts a loader at the head of the list once, and that skipping the extension
 * check lets the first loader take any file.
 */
#include "lice/Draw.h"
#include "lice/ImageLoader.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace lice;
using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first, as the BMP format stores every field; put32 is two put16 calls in
// that order.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A BMP file with a 40-byte header: the palette (BGR0 entries), the bit masks and then the pixel bytes.
Bytes makeBmp(int width, int height, int bpp, const Bytes& pixels, const std::vector<Pixel>& palette = {},
              int compression = 0, const std::vector<std::uint32_t>& masks = {})
{
    Bytes b = {'B', 'M'};
    // The pixel offset adds the 14-byte file header, the 40-byte info header, and 4 bytes per mask
    // and per palette entry: 54 + 4 * 4 = 70 with a four-colour palette.
    const std::uint32_t offset = 14 + 40 + std::uint32_t(masks.size() * 4 + palette.size() * 4);
    // File size, then a zero reserved word, then where the pixels start.
    put32(b, offset + std::uint32_t(pixels.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, std::uint32_t(width));
    put32(b, std::uint32_t(height));
    put16(b, 1);
    put16(b, std::uint32_t(bpp));
    put32(b, std::uint32_t(compression));
    put32(b, std::uint32_t(pixels.size()));
    put32(b, 2835);
    put32(b, 2835);
    // The colours-used field holds the palette's length; it sits at byte 46, which a later test
    // overwrites.
    put32(b, std::uint32_t(palette.size()));
    put32(b, 0);
    for (const std::uint32_t m : masks)
        put32(b, m);
    for (const Pixel p : palette)
        put32(b, p & 0xFFFFFF);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Passes no target, so the decoder makes the bitmap and the unique_ptr owns it; a refused file
// gives a null pointer.
std::unique_ptr<Bitmap> decode(const Bytes& data)
{
    return std::unique_ptr<Bitmap>(decodeBmp(data.data(), data.size(), nullptr));
}

constexpr Pixel red = makePixel(255, 0, 0);
constexpr Pixel green = makePixel(0, 255, 0);
constexpr Pixel blue = makePixel(0, 0, 255);
constexpr Pixel white = makePixel(255, 255, 255);

struct BmpCase {
    const char* name;
    Bytes file;
    // The picture, top row first, 3 x 2.
    Pixel expected[2][3];
};

// In the RLE cases, 0, 0 ends a line, 0, 1 ends the picture, and in RLE8 0, 3 starts a literal of
// three indices followed by one pad byte.
std::vector<BmpCase> bmpCases()
{
    const std::vector<Pixel> palette = {red, green, blue, white};
    // 24-bit pixels are three bytes in blue, green, red order, so 0, 0, 255 is red, and each
    // 9-byte row is padded to 12. The 4-bit and 1-bit rows take the high nibble or bit first:
    // 0x01, 0x20 give indices 0, 1, 2, and 0xA0 gives 1, 0, 1. In 5-6-5, 0xF800 is stored as 0x00,
    // 0xF8. A 32-bit file with every alpha byte 0 comes out opaque, while one with some set keeps
    // each alpha, the blue pixel's 0 included.
    return {
        // Bottom-up: the first row in the file is the bottom one. Rows are padded to 4 bytes.
        {"24-bit bottom-up", makeBmp(3, 2, 24, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0,
                                                 0, 0, 255, 0, 0, 0}),
         {{white, makePixel(0, 0, 0), red}, {red, green, blue}}},
        {"24-bit top-down", makeBmp(3, -2, 24, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0,
                                                 0, 0, 255, 0, 0, 0}),
         {{red, green, blue}, {white, makePixel(0, 0, 0), red}}},
        {"32-bit with alpha", makeBmp(3, -2, 32, {0, 0, 255, 128, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 255, 255,
                                                  0, 0, 0, 255, 0, 0, 255, 255}),
         {{makePixel(255, 0, 0, 128), green, makePixel(0, 0, 255, 0)}, {white, makePixel(0, 0, 0), red}}},
        {"32-bit without alpha", makeBmp(3, -2, 32, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0,
                                                     0, 0, 0, 0, 0, 0, 255, 0}),
         {{red, green, blue}, {white, makePixel(0, 0, 0), red}}},
        {"8-bit", makeBmp(3, -2, 8, {0, 1, 2, 0, 3, 3, 0, 0}, palette), {{red, green, blue}, {white, white, red}}},
        {"4-bit", makeBmp(3, -2, 4, {0x01, 0x20, 0, 0, 0x33, 0x00, 0, 0}, palette),
         {{red, green, blue}, {white, white, red}}},
        {"1-bit", makeBmp(3, -2, 1, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}, {red, green}),
         {{green, red, green}, {red, green, red}}},
        {"16-bit 5-6-5", makeBmp(3, -2, 16, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0xFF, 0xFF, 0, 0, 0x00, 0xF8, 0, 0},
                                 {}, 3, {0xF800, 0x07E0, 0x001F}),
         {{red, green, blue}, {white, makePixel(0, 0, 0), red}}},
        // RLE8 (bottom-up): bottom row "3 3 0", top row "0 1 2" as a literal run.
        {"RLE8", makeBmp(3, 2, 8, {2, 3, 1, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}, palette, 1),
         {{red, green, blue}, {white, white, red}}},
        // RLE4: bottom row "3 3 0" as a run of two and a run of one; top row "0 1 2" as a run alternating 0, 1
        // then one 2.
        {"RLE4", makeBmp(3, 2, 4, {2, 0x33, 1, 0x00, 0, 0, 2, 0x01, 1, 0x22, 0, 1}, palette, 2),
         {{red, green, blue}, {white, white, red}}},
    };
}

TEST(Bmp, DecodesEachKind)
{
    // The size is asserted before the pixels, so a wrong size stops the test instead of comparing
    // pixels that do not match up.
    for (const BmpCase& c : bmpCases()) {
        const auto bitmap = decode(c.file);
        ASSERT_TRUE(bitmap) << c.name;
        ASSERT_EQ(bitmap->width(), 3) << c.name;
        ASSERT_EQ(bitmap->height(), 2) << c.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(getPixel(*bitmap, x, y), c.expected[y][x]) << c.name << " at " << x << "," << y;
    }
}

TEST(Bmp, RefusesDamagedAndHostileFiles)
{
    // 24 zero bytes are exactly two padded 3-pixel rows, so this file decodes; each bad file
    // changes one thing about it or is built to break one rule.
    const Bytes good = makeBmp(3, 2, 24, Bytes(24, 0));
    ASSERT_TRUE(decode(good));
    struct Bad {
        const char* name;
        Bytes file;
    };
    Bytes truncated = good;
    // One byte short of the second row.
    truncated.resize(truncated.size() - 1);
    Bytes badMagic = good;
    badMagic[0] = 'X';
    Bytes pixelOffsetOutside = good;
    // Bytes 10 and 11 are the low half of the pixel offset; 0xFFFF points far past the 78-byte
    // file.
    pixelOffsetOutside[10] = 0xFF, pixelOffsetOutside[11] = 0xFF;
    // Cut off 20 bytes in, inside the info header's width field.
    Bytes shortHeader(good.begin(), good.begin() + 20);
    // These include a width or height far beyond the 16 data bytes, and a width one above
    // maxBitmapSize given pixel data. There is a height of -2147483648, whose negation does not
    // fit in an int, and a full 256-colour palette with no pixel bytes after it. The rest are
    // three palette colours for a 1-bit depth that allows two, RLE with a top-down height, and a
    // literal run of 200 indices backed by two bytes.
    const Bad bad[] = {
        {"truncated pixels", truncated},
        {"not a BMP", badMagic},
        {"pixel offset past the end", pixelOffsetOutside},
        {"short header", shortHeader},
        {"huge width", makeBmp(100000, 1, 24, Bytes(16, 0))},
        {"huge height", makeBmp(1, -100000, 24, Bytes(16, 0))},
        {"width above the limit with matching data", makeBmp(maxBitmapSize + 1, 1, 8, Bytes(8196, 0), {red})},
        {"zero width", makeBmp(0, 2, 24, Bytes(8, 0))},
        {"most negative height", makeBmp(1, -2147483647 - 1, 24, Bytes(8, 0))},
        {"palette past the end", makeBmp(3, 2, 8, {}, std::vector<Pixel>(256, red))},
        {"more colours than the depth allows", makeBmp(3, 2, 1, Bytes(8, 0), {red, green, blue})},
        {"unknown depth", makeBmp(3, 2, 7, Bytes(24, 0))},
        {"unknown compression", makeBmp(3, 2, 24, Bytes(24, 0), {}, 9)},
        {"RLE top-down", makeBmp(3, -2, 8, {0, 1}, {red}, 1)},
        {"RLE literal past the end", makeBmp(3, 2, 8, {0, 200, 1, 2}, {red}, 1)},
        {"empty", {}},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(decode(b.file)) << b.name;
    Bytes withPalette = makeBmp(3, 2, 8, Bytes(8, 0), {red, green});
    // Claim more colours than the file holds before the pixels.
    withPalette[46] = 200;
    // 200 colours-used entries would need 800 palette bytes, but the file holds two entries and 8
    // pixel bytes.
    EXPECT_FALSE(decode(withPalette)) << "palette cut short";
}

TEST(Bmp, MasksOfAnyWidthDecode)
{
    // A 32-bit red mask and an empty alpha mask: no shift past the word, red full where all bits are set.
    const Bytes file = makeBmp(1, 1, 32, {0xFF, 0xFF, 0xFF, 0xFF}, {}, 3, {0xFFFFFFFFu, 0, 0});
    // All four pixel bytes are 0xFF, so red sees every bit of its mask set, while green and blue,
    // masked by 0, come out 0.
    const auto bitmap = decode(file);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(getPixel(*bitmap, 0, 0), makePixel(255, 0, 0));
}

TEST(Bmp, FillsAGivenBitmap)
{
    const Bytes file = makeBmp(3, -2, 24, Bytes(24, 0xFF));
    MemBitmap target(10, 10);
    // Given a target, the decoder returns that same bitmap, resized from 10 by 10 to the file's
    // size.
    EXPECT_EQ(decodeBmp(file.data(), file.size(), &target), &target);
    EXPECT_EQ(target.width(), 3);
    EXPECT_EQ(getPixel(target, 2, 1), white);
}

// A test loader that refuses names not ending in .fake only when asked to check, and otherwise
// answers any file with a 1 by 1 red bitmap, reusing the target if one is given.
Bitmap* fakeLoad(const char* fileName, bool checkExtension, Bitmap* target)
{
    const std::string name = fileName;
    if (checkExtension && name.substr(name.size() - 5) != ".fake")
        return nullptr;
    Bitmap* out = target != nullptr ? target : new MemBitmap(1, 1);
    out->resize(1, 1);
    clear(*out, red);
    return out;
}
// A description and a pattern, each ended by a null, then one more null ending the list.
const char* fakeExtensions() { return "Fake\0*.fake\0\0"; }

TEST(ImageLoaders, AskedInOrderByExtension)
{
    velk::testing::TemporaryFolder folder;
    const Bytes file = makeBmp(3, -2, 24, Bytes(24, 0xFF));
    const std::string bmpName = (folder.path() / "picture.BMP").string();
    const std::string fakeName = (folder.path() / "picture.fake").string();
    const std::string otherName = (folder.path() / "picture.png").string();
    // The same BMP bytes go under three names, so only the extension decides which loader answers.
    for (const std::string& name : {bmpName, fakeName, otherName})
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    std::streamsize(file.size()));

    std::unique_ptr<Bitmap> bmp(loadImage(bmpName.c_str()));
    ASSERT_TRUE(bmp) << "the BMP loader takes its extension in any case";
    EXPECT_EQ(bmp->width(), 3);
    EXPECT_FALSE(std::unique_ptr<Bitmap>(loadImage(otherName.c_str()))) << "no loader claims .png";
    // Before the fake loader is inserted nothing claims .fake, even though the bytes are a valid
    // BMP.
    EXPECT_FALSE(std::unique_ptr<Bitmap>(loadImage(fakeName.c_str())));
    EXPECT_FALSE(std::unique_ptr<Bitmap>(loadImage((folder.path() / "missing.bmp").string().c_str())));
    EXPECT_FALSE(std::unique_ptr<Bitmap>(loadImage("")));

    // Static because the loader list keeps its address, as firstImageLoader shows, so it must
    // outlive this test.
    static ImageLoader fake{fakeLoad, fakeExtensions, nullptr};
    insertImageLoader(fake);
    // The second insertion must not add it again, which would make it its own next loader.
    insertImageLoader(fake);
    EXPECT_EQ(firstImageLoader(), &fake);
    EXPECT_NE(fake.next, &fake) << "inserted once";
    std::unique_ptr<Bitmap> viaFake(loadImage(fakeName.c_str()));
    ASSERT_TRUE(viaFake);
    EXPECT_EQ(getPixel(*viaFake, 0, 0), red);
    // Without the extension check the first loader (ours, which accepts anything) wins.
    std::unique_ptr<Bitmap> retried(loadImage(otherName.c_str(), nullptr, true));
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->width(), 1);
}

} // namespace
