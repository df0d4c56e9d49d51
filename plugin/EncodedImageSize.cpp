/*
 * Reads the width and height stored in the header of PNG, JPEG or GIF data without decoding the
 * picture. encodedImageSize picks the format from the leading bytes and hands the buffer to one
 * parser. Each parser checks offsets against size before reading, and returns nothing for
 * truncated or unrecognised data. The byte helpers read unaligned integers in each format's byte
 * order: big-endian for PNG and JPEG, little-endian for GIF.
 */
#include "plugin/EncodedImageSize.h"

#include <cstring>

namespace velk {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

int bigEndian16(const std::uint8_t* p) { return (int(p[0]) << 8) | p[1]; }
int littleEndian16(const std::uint8_t* p) { return int(p[0]) | (int(p[1]) << 8); }

// Width sits at offset 16 and height at 20, so 24 bytes cover both fields.
std::optional<EncodedImageSize> pngSize(const std::uint8_t* data, std::size_t size)
{
    // signature, then the IHDR chunk: length, type, width, height
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const std::uint32_t width = bigEndian32(data + 16);
    const std::uint32_t height = bigEndian32(data + 20);
    // A value above the int range would turn negative once cast into the int result, so it is
    // refused.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return std::nullopt;
    return EncodedImageSize{EncodedImageFormat::Png, int(width), int(height)};
}

bool isJpegFrameMarker(std::uint8_t marker)
{
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC)
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<EncodedImageSize> jpegSize(const std::uint8_t* data, std::size_t size)
{
    // Starts just after the two-byte start-of-image marker that the caller already matched.
    std::size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF)
            return std::nullopt;
        while (at < size && data[at] == 0xFF)
            ++at;  // fill bytes
        if (at >= size)
            return std::nullopt;
        const std::uint8_t marker = data[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // markers without a segment
        if (marker == 0xD9 || marker == 0xDA || at + 2 > size)
            return std::nullopt;  // end of image or start of scan before any frame header
        const std::size_t length = std::size_t(bigEndian16(data + at));
        if (length < 2)
            return std::nullopt;
        if (isJpegFrameMarker(marker)) {
            if (at + 7 > size || length < 7)
                return std::nullopt;
            // A frame header holds length (2 bytes), precision (1), height (2) and width (2). That
            // puts height at at+3 and width at at+5, and sets the 7-byte minimum.
            return EncodedImageSize{EncodedImageFormat::Jpeg, bigEndian16(data + at + 5), bigEndian16(data + at + 3)};
        }
        // The segment length counts its own two bytes, so adding it lands on the next marker's
        // 0xFF.
        at += length;
    }
    return std::nullopt;
}

std::optional<EncodedImageSize> gifSize(const std::uint8_t* data, std::size_t size)
{
    if (size < 13)
        return std::nullopt;
    std::size_t at = 13;
    // Bit 7 of the packed flags marks a global colour table of 2 << (flags & 7) three-byte
    // entries; for example, flags & 7 = 7 gives 256 entries, 768 bytes.
    if ((data[10] & 0x80) != 0)
        at += 3 * (std::size_t(2) << (data[10] & 7));  // global colour table
    while (at < size) {
        const std::uint8_t block = data[at++];
        if (block == ';')
            return std::nullopt;
        if (block == '!') {
            ++at;  // extension label, then data sub-blocks up to an empty one
            while (at < size && data[at] != 0)
                at += std::size_t(data[at]) + 1;
            ++at;
            continue;
        }
        // Any other byte is skipped one at a time.
        if (block != ',')
            continue;
        // The descriptor's 9 bytes are left, top, width and height (two bytes each), then a flags
        // byte.
        if (at + 9 > size)
            return std::nullopt;
        return EncodedImageSize{EncodedImageFormat::Gif, littleEndian16(data + at + 4), littleEndian16(data + at + 6)};
    }
    return std::nullopt;
}

} // namespace

std::optional<EncodedImageSize> encodedImageSize(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr)
        return std::nullopt;
    // Only bytes 1 to 3 are compared here; pngSize then requires the IHDR chunk type at offset 12.
    if (size >= 4 && std::memcmp(data + 1, "PNG", 3) == 0)
        return pngSize(data, size);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return jpegSize(data, size);
    if (size >= 4 && std::memcmp(data, "GIF", 3) == 0)
        return gifSize(data, size);
    return std::nullopt;
}

} // namespace velk
