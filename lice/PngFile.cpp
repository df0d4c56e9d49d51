/*
 * Writes bitmaps as unfiltered 8-bit RGBA PNGs and reads a subset of PNG back into a MemBitmap,
 * using zlib for deflate and for chunk CRCs. The encoder builds the raw scanlines, compresses them
 * in one call and wraps them in IHDR, IDAT and IEND chunks. The decoder first walks all chunks,
 * checking each CRC and gathering the header, palette, transparency and joined IDAT data. Only
 * then does it inflate everything at once and undo the per-row filters into pixels.
 */
#include "lice/PngFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lice {

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Big-endian read, as in every PNG length, CRC and IHDR field; put32 is its inverse.
std::uint32_t get32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The CRC covers the four type bytes and the data but not the length word, which is why start is
// taken after put32.
void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    put32(out, std::uint32_t(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0)
        out.insert(out.end(), data, data + size);
    put32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Ties go to a, then b, then c. For example, a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so c
// wins.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

std::vector<std::uint8_t> encodePng(const Bitmap& bitmap)
{
    const int w = bitmap.width();
    const int h = bitmap.height();
    // Each row: filter byte 0 (none), then R, G, B, A.
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte plus four bytes per pixel; a 3 x 2 bitmap gives 2 * 13 = 26
    // bytes.
    raw.reserve(std::size_t(h) * (std::size_t(w) * 4 + 1));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        const Pixel* row = bitmap.row(y);
        for (int x = 0; x < w; ++x) {
            raw.push_back(std::uint8_t(redOf(row[x])));
            raw.push_back(std::uint8_t(greenOf(row[x])));
            raw.push_back(std::uint8_t(blueOf(row[x])));
            raw.push_back(std::uint8_t(alphaOf(row[x])));
        }
    }
    // compressBound gives the largest possible output, so compress2 cannot run out of room;
    // packedSize then shrinks to the real length.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(packedSize);

    std::vector<std::uint8_t> out(signature, signature + 8);
    std::vector<std::uint8_t> header;
    put32(header, std::uint32_t(w));
    put32(header, std::uint32_t(h));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    putChunk(out, "IHDR", header.data(), header.size());
    putChunk(out, "IDAT", packed.data(), packed.size());
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

bool writePng(const std::string& fileName, const Bitmap& bitmap)
{
    const std::vector<std::uint8_t> data = encodePng(bitmap);
    if (data.empty())
        return false;
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(file);
}

std::unique_ptr<MemBitmap> decodePng(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < 8 || std::memcmp(data, signature, 8) != 0)
        return nullptr;
    std::uint32_t width = 0, height = 0;
    int depth = 0, colorType = -1, interlace = 0;
    std::vector<std::uint8_t> packed;
    std::vector<Pixel> palette;
    bool sawHeader = false;
    bool sawEnd = false;
    std::size_t at = 8;
    // Each chunk needs at least 12 bytes: length, type and CRC. Reading stops at IEND, ignoring
    // any bytes after it, or when too few bytes remain, even without an IEND.
    while (at + 12 <= size && !sawEnd) {
        const std::uint32_t length = get32(data + at);
        // Since at + 12 <= size here, the subtraction cannot wrap, and length + 12 cannot run past
        // the data.
        if (length > size - at - 12)
            return nullptr;
        const std::uint8_t* type = data + at + 4;
        const std::uint8_t* body = data + at + 8;
        if (std::uint32_t(crc32(0, type, uInt(length + 4))) != get32(body + length))
            return nullptr;
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
            width = get32(body);
            height = get32(body + 4);
            depth = body[8];
            colorType = body[9];
            interlace = body[12];
            // The header counts only when its compression and filter method bytes are both 0. A
            // later IHDR replaces an earlier one.
            sawHeader = body[10] == 0 && body[11] == 0;
        } else if (std::memcmp(type, "PLTE", 4) == 0 && length % 3 == 0 && length <= 768) {
            for (std::uint32_t i = 0; i < length; i += 3)
                palette.push_back(makePixel(body[i], body[i + 1], body[i + 2]));
        } else if (std::memcmp(type, "tRNS", 4) == 0 && colorType == 3) {
            for (std::uint32_t i = 0; i < length && i < palette.size(); ++i)
                palette[i] = (palette[i] & 0x00FFFFFFu) | (Pixel(body[i]) << 24);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // The joined image data is capped at 1 GiB.
            if (packed.size() + length > (std::size_t(1) << 30))
                return nullptr;
            packed.insert(packed.end(), body, body + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            sawEnd = true;
        }
        at += std::size_t(length) + 12;
    }
    if (!sawHeader || depth != 8 || interlace != 0 || width == 0 || height == 0 || width > std::uint32_t(maxBitmapSize)
        || height > std::uint32_t(maxBitmapSize))
        return nullptr;
    int channels = 0;
    switch (colorType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return nullptr;
    }
    if (colorType == 3 && palette.empty())
        return nullptr;
    // A palette image has one index byte per pixel, so it counts as one channel. For a width of 3
    // with RGB, stride is 9 and each raw row is 10 bytes.
    const std::size_t stride = std::size_t(width) * channels;
    std::vector<std::uint8_t> raw((stride + 1) * height);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return nullptr;
    stream.next_in = packed.data();
    stream.avail_in = uInt(packed.size());
    stream.next_out = raw.data();
    stream.avail_out = uInt(raw.size());
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    // The stream must end exactly when raw is full. Short data leaves avail_out above zero, and
    // surplus data keeps inflate from reporting Z_STREAM_END, so both give null.
    if (status != Z_STREAM_END || stream.avail_out != 0)
        return nullptr;

    auto bitmap = std::make_unique<MemBitmap>(int(width), int(height));
    // A bitmap that did not get the requested size gives null.
    if (bitmap->width() != int(width) || bitmap->height() != int(height))
        return nullptr;
    // The row above the first row counts as zeros, as the PNG filters require.
    std::vector<std::uint8_t> previous(stride, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* line = raw.data() + y * (stride + 1);
        const int filter = line[0];
        std::uint8_t* cur = line + 1;
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same channel of the pixel to the left, b is the byte above, and c is the
            // byte above and to the left. For example, filter 3 with a=10 and b=21 adds 15.
            const int a = i >= std::size_t(channels) ? cur[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= std::size_t(channels) ? previous[i - channels] : 0;
            switch (filter) {
            case 0: break;
            case 1: cur[i] = std::uint8_t(cur[i] + a); break;
            case 2: cur[i] = std::uint8_t(cur[i] + b); break;
            case 3: cur[i] = std::uint8_t(cur[i] + ((a + b) >> 1)); break;
            case 4: cur[i] = std::uint8_t(cur[i] + paeth(a, b, c)); break;
            default: return nullptr;
            }
        }
        Pixel* out = bitmap->row(int(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = cur + std::size_t(x) * channels;
            switch (colorType) {
            case 0: out[x] = makePixel(p[0], p[0], p[0]); break;
            case 2: out[x] = makePixel(p[0], p[1], p[2]); break;
            // An index past the palette becomes 0, transparent black.
            case 3: out[x] = p[0] < palette.size() ? palette[p[0]] : 0; break;
            case 4: out[x] = makePixel(p[0], p[0], p[0], p[1]); break;
            default: out[x] = makePixel(p[0], p[1], p[2], p[3]); break;
            }
        }
        // The unfiltered bytes, not the pixels, become the previous row for the next row's filter.
        std::copy(cur, cur + stride, previous.begin());
    }
    return bitmap;
}

std::unique_ptr<MemBitmap> readPng(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return nullptr;
    // Reads the whole file into memory before decoding.
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return decodePng(data.data(), data.size());
}

} // namespace lice
