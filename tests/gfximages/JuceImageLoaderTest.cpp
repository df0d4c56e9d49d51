// The JUCE image loader: PNG, JPEG and GIF files decoded into raster bitmaps through the loader list, and
// every kind of bad file refused with no picture and no crash.

#include "lice/ImageLoader.h"
#include "plugin/JuceImageLoader.h"
#include "tests/gfximages/ImageFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <string>

namespace velk {
namespace {

namespace fs = std::filesystem;

// A 1 x 1 GIF whose only pixel is palette colour 0, pure red.
const std::string kRedGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                          "\x00\x02\x02\x44\x01\x00;",
                          35);

// A 3 x 2 picture: opaque red, green, blue on top; white, half-transparent grey, black below.
juce::Image testPicture()
{
    // The cleared ARGB image leaves unset pixels transparent. The grey at alpha 128 checks that
    // colours come out unpremultiplied.
    juce::Image picture(juce::Image::ARGB, 3, 2, true);
    picture.setPixelAt(0, 0, juce::Colour(255, 0, 0));
    picture.setPixelAt(1, 0, juce::Colour(0, 255, 0));
    picture.setPixelAt(2, 0, juce::Colour(0, 0, 255));
    picture.setPixelAt(0, 1, juce::Colour(255, 255, 255));
    picture.setPixelAt(1, 1, juce::Colour(juce::uint8(200), 200, 200, juce::uint8(128)));
    picture.setPixelAt(2, 1, juce::Colour(0, 0, 0));
    return picture;
}

// Encodes picture with format into memory and returns the bytes. A failed write is recorded but
// does not stop the test.
std::string encoded(juce::ImageFileFormat& format, const juce::Image& picture)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE(format.writeImageToStream(picture, out));
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

std::string pngBytes()
{
    juce::PNGImageFormat png;
    return encoded(png, testPicture());
}

// Quality 1.0 and a single flat colour keep JPEG's loss within the tolerance of 4 used later. An
// RGB image has no alpha, so the decoded alpha is 255.
std::string jpegBytes()
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(1.0f);
    juce::Image opaque(juce::Image::RGB, 16, 8, true);
    opaque.clear(opaque.getBounds(), juce::Colour(40, 120, 200));
    return encoded(jpeg, opaque);
}

// Damaged copies tried per original file.
constexpr int kDamageRounds = 300;

class JuceImageLoaderTest : public ::testing::Test {
protected:
    // Registers the JUCE loader once, before any test in the suite, since lice::loadImage picks a
    // loader from the list.
    static void SetUpTestSuite() { registerJuceImageLoader(); }

    // The unique_ptr owns and frees the returned bitmap. A null result means no picture was
    // produced.
    std::unique_ptr<lice::Bitmap> load(const fs::path& file) { return std::unique_ptr<lice::Bitmap>(lice::loadImage(file.c_str())); }

    // gtest makes a new fixture for each test, so each test writes into its own folder.
    velk::testing::TemporaryFolder folder;
};

TEST_F(JuceImageLoaderTest, PngKeepsEveryPixelUnpremultiplied)
{
    const auto picture = load(folder.makeFile("picture.png", pngBytes()));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 3);
    ASSERT_EQ(picture->height(), 2);
    EXPECT_EQ(picture->row(0)[0], lice::makePixel(255, 0, 0));
    EXPECT_EQ(picture->row(0)[1], lice::makePixel(0, 255, 0));
    EXPECT_EQ(picture->row(0)[2], lice::makePixel(0, 0, 255));
    EXPECT_EQ(picture->row(1)[0], lice::makePixel(255, 255, 255));
    EXPECT_EQ(picture->row(1)[2], lice::makePixel(0, 0, 0));
    // Premultiplying 200 by 128/255 gives about 100, and dividing back gives about 199, so the red
    // channel is checked within 4.
    const lice::Pixel grey = picture->row(1)[1];
    EXPECT_EQ(lice::alphaOf(grey), 128);
    EXPECT_NEAR(lice::redOf(grey), 200, 4);  // JUCE keeps it premultiplied in between
}

TEST_F(JuceImageLoaderTest, JpegAndGifDecode)
{
    const auto jpeg = load(folder.makeFile("photo.jpeg", jpegBytes()));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width(), 16);
    EXPECT_EQ(jpeg->height(), 8);
    const lice::Pixel middle = jpeg->row(4)[8];
    EXPECT_EQ(lice::alphaOf(middle), 255);
    EXPECT_NEAR(lice::redOf(middle), 40, 4);
    EXPECT_NEAR(lice::greenOf(middle), 120, 4);
    EXPECT_NEAR(lice::blueOf(middle), 200, 4);

    const auto gif = load(folder.makeFile("dot.gif", kRedGif));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->width(), 1);
    EXPECT_EQ(gif->height(), 1);
    EXPECT_EQ(gif->row(0)[0], lice::makePixel(255, 0, 0));
}

TEST_F(JuceImageLoaderTest, GifsOfEveryPaletteSizeAndInterlacedDecode)
{
    const fs::path data = fs::path(VELK_SOURCE_DIR) / "tests/gfximages/data";
    const std::tuple<const char*, int, int> files[] = {
        {"gradient.gif", 40, 30}, {"interlaced.gif", 40, 30}, {"two_colours.gif", 37, 23}};
    for (const auto& [name, width, height] : files) {
        const auto gif = load(data / name);
        ASSERT_TRUE(gif) << name;
        EXPECT_EQ(gif->width(), width) << name;
        EXPECT_EQ(gif->height(), height) << name;
    }
    const auto gradient = load(data / "gradient.gif");
    EXPECT_GT(lice::redOf(gradient->row(0)[20]), 200);   // red at the top
    EXPECT_GT(lice::blueOf(gradient->row(29)[20]), 200); // blue at the bottom
    const auto circle = load(data / "two_colours.gif");
    // Row 11, column 18 of two_colours.gif must have almost no green, while corner 0,0 is nearly
    // full green.
    EXPECT_LT(lice::greenOf(circle->row(11)[18]), 10);
    EXPECT_GT(lice::greenOf(circle->row(0)[0]), 250);
}

TEST_F(JuceImageLoaderTest, ExtensionDecidesWhichLoaderIsAskedAndDataDecidesTheFormat)
{
    // Case is ignored; a PNG named .jpg is still decoded as PNG; any other extension finds no loader.
    EXPECT_TRUE(load(folder.makeFile("UPPER.PNG", pngBytes())));
    // The .jpg extension lets the loader be asked, and the bytes are still decoded as PNG.
    EXPECT_TRUE(load(folder.makeFile("mislabelled.jpg", pngBytes())));
    EXPECT_FALSE(load(folder.makeFile("picture.dat", pngBytes())));
    EXPECT_FALSE(load(folder.makeFile("picture.bmp", pngBytes())));
    EXPECT_FALSE(load(folder.makeFile("no_extension", pngBytes())));
    // The loader itself, asked without the extension check, takes any name.
    EXPECT_TRUE(std::unique_ptr<lice::Bitmap>(juceImageLoader((folder.path() / "picture.dat").c_str(), false, nullptr)));
}

TEST_F(JuceImageLoaderTest, BadFilesGiveNoPicture)
{
    // Byte 16 is where IHDR's width starts (8 signature + 4 length + 4 type), so the copies below
    // overwrite the width and height.
    std::string huge = pngBytes();
    // width and height in the header chunk: 100,000 x 100,000 (the checksum no longer matters)
    const unsigned char big[8] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0};
    std::memcpy(huge.data() + 16, big, 8);
    std::string wide = pngBytes();
    const unsigned char tooWide[4] = {0, 0, 0x20, 0x01};  // 8,193 pixels
    std::memcpy(wide.data() + 16, tooWide, 4);
    std::string hugeGif = kRedGif;
    hugeGif[24] = hugeGif[25] = hugeGif[26] = hugeGif[27] = '\xff';  // image descriptor 65,535 x 65,535

    const std::pair<const char*, std::string> files[] = {
        {"empty.png", ""},
        {"truncated.png", pngBytes().substr(0, 40)},
        {"header_only.png", pngBytes().substr(0, 8)},
        {"huge.png", huge},
        {"too_wide.png", wide},
        {"huge.gif", hugeGif},
        {"truncated.jpg", jpegBytes().substr(0, 200)},
        {"garbage.gif", "GIF89a this is not a picture at all"},
        {"bad_chunk.png", pngBytes().substr(0, 33) + "\0\0\0\x10sBI\0" + std::string(20, 'x')},
        {"bad_marker.jpg", jpegBytes().substr(0, 2) + "\xff\xc4\x00\x03\x77" + jpegBytes().substr(2)},
        {"text.png", "hello"},
    };
    // Each file is written under its own name, so its extension routes it to the loader; none may
    // give a picture.
    for (const auto& [name, bytes] : files)
        EXPECT_FALSE(load(folder.makeFile(name, bytes))) << name;

    // A folder named like a PNG and a path that does not exist must both fail. A null filename
    // must return null.
    folder.makeFolder("folder.png");
    EXPECT_FALSE(load(folder.path() / "folder.png"));
    EXPECT_FALSE(load(folder.path() / "missing.png"));
    EXPECT_EQ(juceImageLoader(nullptr, true, nullptr), nullptr);
}

TEST_F(JuceImageLoaderTest, RandomlyDamagedFilesLoadOrFailButNeverCrash)
{
    // The fixed seed 17 repeats the same damage on every run.
    std::mt19937 random(17);
    const std::pair<const char*, std::string> originals[] = {
        {"damaged.png", pngBytes()},
        {"damaged.jpg", jpegBytes()},
        {"damaged.gif", kRedGif},
        {"damaged_interlaced.gif", velk::testing::fileBytes(VELK_SOURCE_DIR "/tests/gfximages/data/interlaced.gif")}};
    for (const auto& [name, original] : originals) {
        for (int round = 0; round < kDamageRounds; ++round) {
            std::string bytes = original;
            // Each round overwrites 1 to 4 random bytes. Every fifth round also cuts the data to a
            // random shorter length, possibly 0.
            const int changes = 1 + int(random() % 4);
            for (int i = 0; i < changes; ++i)
                bytes[random() % bytes.size()] = static_cast<char>(random());
            if (round % 5 == 0)
                bytes.resize(random() % bytes.size());
            const auto picture = load(folder.makeFile(name, bytes));
            // A picture that does load must still be 1 to lice::maxBitmapSize wide.
            if (picture) {
                EXPECT_GE(picture->width(), 1);
                EXPECT_LE(picture->width(), lice::maxBitmapSize);
            }
        }
    }
}

TEST_F(JuceImageLoaderTest, FillsAGivenBitmapWhateverItsRowOrder)
{
    const fs::path file = folder.makeFile("picture.png", pngBytes());
    for (bool bottomUp : {false, true}) {
        // The loader must resize the given 7 x 7 bitmap to 3 wide and return the same pointer. Row
        // 0 stays red and row 1 white in both row orders, so rows are placed by picture order and
        // not by memory layout.
        lice::MemBitmap target(7, 7, 0, bottomUp);
        EXPECT_EQ(juceImageLoader(file.c_str(), true, &target), &target);
        ASSERT_EQ(target.width(), 3);
        EXPECT_EQ(target.row(0)[0], lice::makePixel(255, 0, 0)) << bottomUp;
        EXPECT_EQ(target.row(1)[0], lice::makePixel(255, 255, 255)) << bottomUp;
    }
}

TEST_F(JuceImageLoaderTest, RegistersOnceAtTheHeadOfTheList)
{
    // With SetUpTestSuite's call, registration has now run three times, yet exactly one JUCE entry
    // must exist, at the head of the list.
    registerJuceImageLoader();
    registerJuceImageLoader();
    lice::ImageLoader* first = lice::firstImageLoader();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->load, &juceImageLoader);
    int juceLoaders = 0;
    for (lice::ImageLoader* loader = first; loader != nullptr; loader = loader->next)
        juceLoaders += loader->load == &juceImageLoader ? 1 : 0;
    EXPECT_EQ(juceLoaders, 1);

    const char* filter = juceImageLoaderExtensions();
    EXPECT_STREQ(filter, "Im\xC3\xA1genes (*.png;*.jpg;*.gif)");
    // The filter is two NUL-terminated strings back to back: a description, then the patterns,
    // which start one past the first terminator. One more NUL after the patterns ends the list.
    const char* patterns = filter + std::strlen(filter) + 1;
    EXPECT_STREQ(patterns, "*.png;*.jpg;*.jpeg;*.gif");
    EXPECT_EQ(patterns[std::strlen(patterns) + 1], '\0');
}

} // namespace
} // namespace velk
