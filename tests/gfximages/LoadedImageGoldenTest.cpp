// Pictures loaded by a script from PNG, JPEG, GIF and BMP files next to it, drawn at their size and scaled,
// as a reference picture.

#include "plugin/JuceImageLoader.h"
#include "tests/gfx/GfxTestSupport.h"
#include "tests/gfximages/ImageFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <string>

namespace jsfx::testing {
namespace {

namespace fs = std::filesystem;

// 24 x 16: a red to blue gradient with a white ring and a half-transparent green corner.
juce::Image picture(bool withAlpha)
{
    // Both variants share the gradient and the ring; only the alpha variant is ARGB, and the JPEG
    // below is encoded from the RGB one.
    juce::Image image(withAlpha ? juce::Image::ARGB : juce::Image::RGB, 24, 16, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colours::red, 0, 0, juce::Colours::blue, 24, 16, false));
    g.fillAll();
    g.setColour(juce::Colours::white);
    g.drawEllipse(4.0f, 2.0f, 12.0f, 12.0f, 2.0f);
    // The half-transparent corner exists only in the alpha variant, so the PNG is the one file
    // that brings transparency into the frame.
    if (withAlpha) {
        g.setColour(juce::Colours::lime.withAlpha(0.5f));
        g.fillRect(16, 8, 8, 8);
    }
    return image;
}

// The format is taken as an rvalue so a temporary format object can be passed inline; a failed
// write is recorded by the expectation, but whatever bytes were written are still returned.
std::string encoded(juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE(format.writeImageToStream(image, out));
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

TEST(LoadedImageGolden, PngJpegGifAndBmpDrawAsTheReferencePicture)
{
    // The JUCE image loader is registered before the script's @init runs its loads.
    velk::registerJuceImageLoader();
    velk::testing::TemporaryFolder folder;
    folder.makeFile("pictures/picture.png", encoded(juce::PNGImageFormat(), picture(true)));
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality(0.9f);
    folder.makeFile("pictures/picture.jpg", encoded(std::move(jpeg), picture(false)));
    folder.makeFile("pictures/picture.gif", velk::testing::fileBytes(fs::path(VELK_SOURCE_DIR) / "tests/gfximages/data/gradient.gif"));
    folder.makeFile("pictures/picture.bmp", velk::testing::bmpBytes(24, 16, lice::makePixel(200, 160, 40)));

    // Image i is drawn once at scale 1 at (2 + i * 24, 2), then again with its whole 24 x 16
    // source stretched to 22 x 40 at y 22, so each file shows at its own size and scaled.
    InstancePtr instance = makeInstance(R"(desc:pictures
@init
p = gfx_loadimg(0, "pictures/picture.png"); j = gfx_loadimg(1, "pictures/picture.jpg");
g = gfx_loadimg(2, "pictures/picture.gif"); b = gfx_loadimg(3, "pictures/picture.bmp");
@gfx 96 64
gfx_clear = 0x404040; gfx_set(0.1, 0.1, 0.1); gfx_rect(0, 32, 96, 32);
i = 0; loop(4, gfx_x = 2 + i * 24; gfx_y = 2; gfx_blit(i, 1, 0); gfx_blit(i, 1, 0, 0, 0, 24, 16, 2 + i * 24, 22, 22, 40); i += 1);
)");
    ASSERT_TRUE(instance);
    // With no filename entries, the four strings resolve against the temporary folder.
    instance->setDataFilePaths({}, folder.path());
    // prepare runs @init, where the four gfx_loadimg calls happen; each must return something
    // other than -1.
    instance->prepare(48000.0, 64, 2);
    for (const char* name : {"p", "j", "g", "b"})
        EXPECT_NE(variable(*instance, name), -1.0) << name;
    // The frame is compared at 96 x 64, the size the script's @gfx line asks for.
    EXPECT_TRUE(frameMatchesGolden(*instance, viewOf(96, 64), "tests/gfximages/goldens/loaded_images.png", 6));
}

} // namespace
} // namespace jsfx::testing
