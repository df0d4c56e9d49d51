#pragma once

// The picture size written in the header of PNG, JPEG and GIF data, read without decoding, so that a
// file claiming a huge picture is refused before any decoder allocates for it. JUCE-free.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velk {

enum class EncodedImageFormat { Png, Jpeg, Gif };

struct EncodedImageSize {
    EncodedImageFormat format = EncodedImageFormat::Png;
    int width = 0;
    int height = 0;
};

// The format of data, recognised by its first bytes as JUCE's decoders recognise it, and the size of the
// picture the decoder would make from it: the PNG header chunk, the first JPEG frame
// header before the scan, or the first GIF image descriptor. Nothing for other or truncated data.
std::optional<EncodedImageSize> encodedImageSize(const std::uint8_t* data, std::size_t size);

} // namespace velk
