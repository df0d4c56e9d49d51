/*
 * Loads PNG, JPEG and GIF files into raster-layer bitmaps through JUCE. A file is read whole and
 * its encoded size checked against the raster layer's limit. The matching trial decode then runs
 * before JUCE's own decoder, and the picture is converted to ARGB and copied pixel by pixel into
 * the target bitmap. registerJuceImageLoader puts this loader's record into the raster layer's
 * list.
 */
#include "plugin/JuceImageLoader.h"

#include "lice/ImageLoader.h"
#include "plugin/EncodedImageSize.h"
#include "plugin/ImageDataCheck.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace velk {

namespace {

lice::ImageLoader juceLoaderRecord{juceImageLoader, juceImageLoaderExtensions, nullptr};

bool hasOwnExtension(const juce::File& file)
{
    return file.hasFileExtension("png;jpg;jpeg;gif");
}

// The whole file, or false when it is missing, a folder, too large, or shorter than its size when read.
bool readWholeFile(const juce::File& file, juce::MemoryBlock& bytes)
{
    if (!file.existsAsFile())
        return false;
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return false;
    const juce::int64 size = stream.getTotalLength();
    // An empty file is refused too. The limit keeps the int casts below in range, since 536870912
    // is under INT_MAX.
    if (size <= 0 || size > kMaxImageFileBytes)
        return false;
    bytes.setSize(static_cast<size_t>(size));
    // A short read, such as from a file that shrank after its length was taken, fails.
    return stream.read(bytes.getData(), static_cast<int>(size)) == static_cast<int>(size);
}

juce::Image decode(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes.getData());
    const std::optional<EncodedImageSize> encoded = encodedImageSize(data, bytes.getSize());
    // The size comes from the encoded header before any decode, so oversized pictures are refused
    // before JUCE allocates them.
    if (!encoded || encoded->width < 1 || encoded->height < 1 || encoded->width > lice::maxBitmapSize ||
        encoded->height > lice::maxBitmapSize)
        return {};
    // Reads the block in place, with no copy.
    juce::MemoryInputStream stream(bytes, false);
    switch (encoded->format) {
    case EncodedImageFormat::Png:
        // Each JUCE decoder runs only after the trial decode of the same bytes has passed.
        if (!pngDecodesCleanly(data, bytes.getSize()))
            return {};
        return juce::PNGImageFormat().decodeImage(stream);
    case EncodedImageFormat::Jpeg:
        if (!jpegDecodesCleanly(data, bytes.getSize()))
            return {};
        return juce::JPEGImageFormat().decodeImage(stream);
    case EncodedImageFormat::Gif:
        if (!gifDecodesCleanly(data, bytes.getSize()))
            return {};
        return juce::GIFImageFormat().decodeImage(stream);
    }
    // Reached for any format the switch does not return from.
    return {};
}

} // namespace

lice::Bitmap* juceImageLoader(const char* fileName, bool checkExtension, lice::Bitmap* target)
{
    if (fileName == nullptr)
        return nullptr;
    const juce::File file(juce::String::fromUTF8(fileName));
    if (checkExtension && !hasOwnExtension(file))
        return nullptr;
    juce::MemoryBlock bytes;
    if (!readWholeFile(file, bytes))
        return nullptr;
    juce::Image picture = decode(bytes);
    if (!picture.isValid())
        return nullptr;
    // ARGB gives every source format the same alpha handling in the copy below.
    picture = picture.convertedToFormat(juce::Image::ARGB);
    const int width = picture.getWidth();
    const int height = picture.getHeight();

    // made owns a new bitmap only until success, so any early return frees it.
    std::unique_ptr<lice::Bitmap> made;
    if (target == nullptr) {
        made = std::make_unique<lice::MemBitmap>(0, 0, 4);
        target = made.get();
    }
    // A failed resize still counts as success when the bitmap already has the wanted size.
    if (!target->resize(width, height) && (target->width() != width || target->height() != height))
        return nullptr;

    const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y) {
        lice::Pixel* row = target->row(y);
        for (int x = 0; x < width; ++x) {
            const juce::Colour colour = pixels.getPixelColour(x, y);
            row[x] = lice::makePixel(colour.getRed(), colour.getGreen(), colour.getBlue(), colour.getAlpha());
        }
    }
    // Ownership of a new bitmap passes to the caller.
    made.release();
    return target;
}

const char* juceImageLoaderExtensions()
{
    static const char filter[] = "Im\xC3\xA1genes (*.png;*.jpg;*.gif)\0*.png;*.jpg;*.jpeg;*.gif\0";
    return filter;
}

void registerJuceImageLoader()
{
    // The static-initialisation guard rather than std::call_once, whose pthread_once can surface as a
    // std::system_error.
    static const bool registered = (lice::insertImageLoader(juceLoaderRecord), true);
    (void) registered;
}

} // namespace velk
