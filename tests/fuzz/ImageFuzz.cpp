// Arbitrary bytes as an image file. The first byte picks the kind; the rest is the file:
//   BMP: written to a file named .bmp and loaded by name through the raster layer's loader list.
//   PNG, JPEG, GIF: the header size check and the trial decode that stand before JUCE's decoders (JUCE
//   itself is not in this build); the data also goes through the loader list under its own extension,
//   which the BMP loader must decline.

#include "lice/ImageLoader.h"
#include "plugin/EncodedImageSize.h"
#include "plugin/ImageDataCheck.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string fileNamed(const char* extension)
{
    return "/tmp/velk-image-fuzz-" + std::to_string(getpid()) + extension;
}

void loadThroughList(const std::uint8_t* data, std::size_t size, const char* extension)
{
    const std::string name = fileNamed(extension);
    if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        std::unique_ptr<lice::Bitmap> picture(lice::loadImage(name.c_str()));
        if (picture && (picture->width() < 1 || picture->height() < 1 || picture->width() > lice::maxBitmapSize))
            __builtin_trap();
        std::remove(name.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t kind = data[0] % 4;
    ++data;
    --size;
    if (kind == 0) {
        loadThroughList(data, size, ".bmp");
        return 0;
    }
    static const char* const extensions[] = {"", ".png", ".jpg", ".gif"};
    const std::optional<velk::EncodedImageSize> encoded = velk::encodedImageSize(data, size);
    if (encoded && encoded->width >= 1 && encoded->height >= 1 && encoded->width <= lice::maxBitmapSize &&
        encoded->height <= lice::maxBitmapSize) {
        if (encoded->format == velk::EncodedImageFormat::Png)
            velk::pngDecodesCleanly(data, size);
        else if (encoded->format == velk::EncodedImageFormat::Jpeg)
            velk::jpegDecodesCleanly(data, size);
        else
            velk::gifDecodesCleanly(data, size);
    }
    if (size < 64)
        loadThroughList(data, size, extensions[kind]);
    return 0;
}
