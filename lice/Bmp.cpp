/*
 * Decodes BMP data into a Bitmap. decodeBmp checks the file and info headers, reads the colour
 * masks and the palette, then either expands RLE4/RLE8 runs or converts uncompressed rows pixel by
 * pixel. Channel turns each masked field into 0..255. The result goes into a new MemBitmap, or
 * into the caller's target after it is resized. loadBmp reads the whole file into memory and hands
 * it to decodeBmp.
 */
#include "lice/ImageLoader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace lice {

namespace {

// Little-endian reads, the byte order of every BMP field.
std::uint32_t read16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::uint32_t read32(const std::uint8_t* p) { return read16(p) | (read16(p + 2) << 16); }

// A channel given by a bit mask, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    // Example: mask 0x7C00 gives shift 10 and max 31, so read maps a field of 31 to 255 and a
    // field of 16 to 16 * 255 / 31 = 131.
    explicit Channel(std::uint32_t m = 0)
        : mask(m)
    {
        if (m == 0)
            return;
        while (((m >> shift) & 1) == 0)
            ++shift;
        max = m >> shift;
        // A mask with gaps keeps its lowest run of bits.
        std::uint32_t run = 0;
        // Example: mask 0x0D is bits 1101, so shift is 0, run is 1 and max becomes 1. read then
        // uses only bit 0.
        while (run < 32 && ((max >> run) & 1) != 0)
            ++run;
        max = run >= 32 ? 0xFFFFFFFFu : (1u << run) - 1;
    }
    int read(std::uint32_t v, int missing) const
    {
        // missing is what an absent channel reads as: 0 for colour, 255 for alpha.
        if (mask == 0 || max == 0)
            return missing;
        // The product is taken in 64 bits because max can be 0xFFFFFFFF.
        return int(std::uint64_t((v >> shift) & max) * 255 / max);
    }
};

bool hasBmpExtension(const char* fileName)
{
    const std::size_t n = std::strlen(fileName);
    if (n < 4)
        return false;
    const char* e = fileName + n - 4;
    // OR with 0x20 lowercases ASCII letters, so ".BMP" and ".Bmp" match as well.
    return e[0] == '.' && (e[1] | 0x20) == 'b' && (e[2] | 0x20) == 'm' && (e[3] | 0x20) == 'p';
}

} // namespace

Bitmap* decodeBmp(const std::uint8_t* data, std::size_t size, Bitmap* target)
{
    // 26 bytes is the 14-byte file header plus the smallest (12-byte) info header.
    if (data == nullptr || size < 26 || data[0] != 'B' || data[1] != 'M')
        return nullptr;
    const std::uint32_t pixelOffset = read32(data + 10);
    const std::uint32_t headerSize = read32(data + 14);
    // The subtraction cannot wrap, since size is at least 26 here.
    if (headerSize < 12 || headerSize > size - 14)
        return nullptr;
    const std::uint8_t* h = data + 14;
    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = 0, colorsUsed = 0;
    bool core = headerSize < 40;
    if (core) {
        if (headerSize != 12)
            return nullptr;
        width = read16(h + 4);
        // The 12-byte header stores 16-bit sizes; the height is signed, as in the longer headers.
        height = std::int16_t(read16(h + 6));
        bpp = read16(h + 10);
    } else {
        width = std::int32_t(read32(h + 4));
        height = std::int32_t(read32(h + 8));
        bpp = read16(h + 14);
        compression = read32(h + 16);
        colorsUsed = read32(h + 32);
    }
    // A negative height marks rows stored top first.
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0 || width > maxBitmapSize || height > maxBitmapSize)
        return nullptr;
    const bool rle8 = compression == 1, rle4 = compression == 2;
    const bool bitfields = compression == 3 || compression == 6;
    if (compression > 3 && compression != 6)
        return nullptr;
    // RLE needs its matching depth and is only accepted for bottom-up files.
    if ((rle8 && bpp != 8) || (rle4 && bpp != 4) || ((rle8 || rle4) && topDown))
        return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return nullptr;
    if (bitfields && bpp != 16 && bpp != 32)
        return nullptr;

    // Colour masks: in the header from version 2 on, else after a 40-byte header.
    std::size_t after = 14 + std::size_t(headerSize);
    std::uint32_t masks[4] = {0, 0, 0, 0};
    if (bpp == 16) {
        // Default masks: 5-5-5 for 16 bits, 8-8-8 for 32. The 24-bit path reads its bytes directly
        // and does not use them.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32 || bpp == 24) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    bool alphaMask = false;
    if (bitfields) {
        // Compression 6 also carries an alpha mask.
        const int count = compression == 6 ? 4 : 3;
        const std::uint8_t* m = nullptr;
        // Headers of 52 bytes or more hold the masks at offset 40. Otherwise the masks follow the
        // header, and after moves past them so the palette and pixel-offset checks start behind
        // them.
        if (headerSize >= 52) {
            m = h + 40;
        } else {
            if (after + std::size_t(count) * 4 > size)
                return nullptr;
            m = data + after;
            after += std::size_t(count) * 4;
        }
        for (int i = 0; i < count; ++i)
            masks[i] = read32(m + 4 * i);
        if (headerSize >= 56)
            masks[3] = read32(h + 52);
        alphaMask = masks[3] != 0;
    } else if (headerSize >= 56 && bpp == 32) {
        masks[3] = read32(h + 52);
        alphaMask = masks[3] != 0;
    }

    std::vector<Pixel> palette;
    if (bpp <= 8) {
        // The palette is always padded with black to 1 << bpp entries, so every index a pixel can
        // hold is in range. For example, 4 bpp with three colours used gives 16 entries, 13 of
        // them black.
        const std::uint32_t maxColors = 1u << bpp;
        const std::uint32_t count = colorsUsed == 0 ? maxColors : colorsUsed;
        if (count > maxColors)
            return nullptr;
        // Core palettes have 3-byte entries in blue, green, red order; longer headers add a
        // fourth, unused byte.
        const std::size_t entry = core ? 3 : 4;
        if (after + count * entry > size || (pixelOffset != 0 && after + count * entry > pixelOffset))
            return nullptr; // a palette cut short
        palette.resize(maxColors, makePixel(0, 0, 0));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* e = data + after + i * entry;
            palette[i] = makePixel(e[2], e[1], e[0]);
        }
    }
    if (pixelOffset < after || pixelOffset >= size)
        return nullptr;
    const std::uint8_t* pixels = data + pixelOffset;
    const std::size_t available = size - pixelOffset;
    // Rows are padded to 4 bytes: width 3 at 24 bpp is 72 bits, (72 + 31) / 32 * 4 = 12 bytes.
    const std::size_t stride = (std::size_t(width) * bpp + 31) / 32 * 4;
    // RLE data has no fixed size; its reads are bounds-checked as they go.
    if (!(rle8 || rle4) && stride * std::size_t(height) > available)
        return nullptr; // the size does not match the data

    // made owns a bitmap created here, so every early return frees it; release hands it to the
    // caller on success.
    std::unique_ptr<Bitmap> made;
    Bitmap* out = target;
    if (out == nullptr) {
        made = std::make_unique<MemBitmap>(int(width), int(height));
        out = made.get();
    } else {
        out->resize(int(width), int(height));
    }
    // The target may not take the requested size, so it is checked after the resize.
    if (out->width() != width || out->height() != height)
        return nullptr;
    // Row y of the file is picture row y for top-down files, the mirror for bottom-up ones.
    auto pictureRow = [&](std::int64_t fileRow) { return out->row(int(topDown ? fileRow : height - 1 - fileRow)); };

    if (rle8 || rle4) {
        // Skips, short lines and an early end leave pixels unwritten, so the picture is first
        // filled with palette entry 0.
        for (std::int64_t y = 0; y < height; ++y)
            std::fill(out->row(int(y)), out->row(int(y)) + width, palette[0]);
        std::size_t at = 0;
        std::int64_t x = 0, y = 0;
        auto put = [&](unsigned index) {
            if (x < width && y < height)
                pictureRow(y)[x] = palette[index & (palette.size() - 1)];
            ++x;
        };
        // Data comes in byte pairs. A nonzero first byte repeats the second byte as a run. A zero
        // first byte is an escape: 0 ends the line, 1 ends the picture, 2 is a delta move, and any
        // larger value starts an absolute run of that many pixels.
        while (at + 1 < available && y < height) {
            const unsigned count = pixels[at];
            const unsigned value = pixels[at + 1];
            at += 2;
            if (count > 0) {
                for (unsigned i = 0; i < count && x < width; ++i)
                    put(rle8 ? value : (i % 2 == 0 ? value >> 4 : value & 15));
                continue;
            }
            if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (at + 1 >= available)
                    return nullptr;
                x += pixels[at];
                y += pixels[at + 1];
                at += 2;
            } else {
                const std::size_t bytes = rle8 ? value : (value + 1) / 2;
                if (at + bytes > available)
                    return nullptr;
                for (unsigned i = 0; i < value && x < width; ++i)
                    put(rle8 ? pixels[at + i] : (i % 2 == 0 ? pixels[at + i / 2] >> 4 : pixels[at + i / 2] & 15));
                // Absolute runs are padded to an even byte count: an RLE8 run of 3 takes 4 bytes.
                at += (bytes + 1) & ~std::size_t(1);
            }
        }
        made.release();
        return out;
    }

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    bool anyAlpha = false;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + std::size_t(y) * stride;
        Pixel* row = pictureRow(y);
        for (std::int64_t x = 0; x < width; ++x) {
            switch (bpp) {
            case 1: row[x] = palette[(in[x / 8] >> (7 - x % 8)) & 1]; break;
            case 4: row[x] = palette[(in[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15]; break;
            case 8: row[x] = palette[in[x]]; break;
            case 16: {
                const std::uint32_t v = read16(in + x * 2);
                row[x] = makePixel(red.read(v, 0), green.read(v, 0), blue.read(v, 0), alpha.read(v, 255));
                break;
            }
            case 24: row[x] = makePixel(in[x * 3 + 2], in[x * 3 + 1], in[x * 3]); break;
            default: {
                const std::uint32_t v = read32(in + x * 4);
                // With no alpha mask, the top byte of a 32-bit pixel is used as alpha.
                const int a = alphaMask ? alpha.read(v, 255) : int(v >> 24);
                anyAlpha = anyAlpha || a != 0;
                row[x] = makePixel(red.read(v, 0), green.read(v, 0), blue.read(v, 0), a);
                break;
            }
            }
        }
    }
    // 32-bit files whose fourth byte is zero everywhere mean it as padding, not transparency.
    if (bpp == 32 && !anyAlpha)
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x)
                out->row(int(y))[x] |= 0xFF000000u;
    made.release();
    return out;
}

Bitmap* loadBmp(const char* fileName, bool checkExtension, Bitmap* target)
{
    if (fileName == nullptr || (checkExtension && !hasBmpExtension(fileName)))
        return nullptr;
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr)
        return nullptr;
    // The largest picture with its headers and palette.
    constexpr long limit = long(maxBitmapSize) * maxBitmapSize * 4 + 65536;
    std::vector<std::uint8_t> data;
    // size stays -1 if seeking fails. A size of zero or above limit reads nothing, so the call
    // returns nullptr.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size > 0 && size <= limit && std::fseek(file, 0, SEEK_SET) == 0) {
        data.resize(std::size_t(size));
        // A short read empties data, which also leads to nullptr.
        if (std::fread(data.data(), 1, data.size(), file) != data.size())
            data.clear();
    }
    std::fclose(file);
    if (data.empty())
        return nullptr;
    return decodeBmp(data.data(), data.size(), target);
}

const char* bmpExtensions()
{
    // A description and a pattern, each ended by NUL, with one more NUL closing the list.
    return "BMP files (*.bmp)\0*.bmp\0\0";
}

} // namespace lice
