/*
 * Finds the sample data of a RIFF WAVE file held in memory and turns it into floats. findWavLayout
 * walks the chunk list from byte 12, keeps the format of the last usable "fmt " chunk and stops at
 * the first "data" chunk after it, where isSupported decides whether a layout is returned.
 * wavSample converts one sample of that layout, and readWav converts every sample into one vector.
 * Every multi-byte field is read little-endian.
 */
#include "jsfx/WavReader.h"

#include <algorithm>
#include <cstring>

namespace jsfx {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::size_t kMinFmtBytes = 16;
constexpr std::size_t kMinExtensibleFmtBytes = 26;

// The byte as 0..255: going through unsigned char keeps a byte above 127 from sign-extending into
// the shifted fields.
std::uint32_t byteAt(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

std::uint16_t readUint16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(byteAt(bytes, at) | (byteAt(bytes, at + 1) << 8));
}

std::uint32_t readUint32(std::string_view bytes, std::size_t at)
{
    return byteAt(bytes, at) | (byteAt(bytes, at + 1) << 8) | (byteAt(bytes, at + 2) << 16)
           | (byteAt(bytes, at + 3) << 24);
}

bool hasIdAt(std::string_view bytes, std::size_t at, std::string_view id)
{
    return bytes.substr(at, id.size()) == id;
}

struct Format {
    std::uint16_t code = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
};

// The fields sit at fixed offsets of the chunk body: format code 0, channels 2, sample rate 4,
// bits per sample 14. The only caller first checks that kMinFmtBytes are present.
Format readFormat(std::string_view bytes, std::size_t body, std::size_t available)
{
    Format format;
    format.code = readUint16(bytes, body + 0);
    format.channels = readUint16(bytes, body + 2);
    format.sampleRate = readUint32(bytes, body + 4);
    format.bits = readUint16(bytes, body + 14);
    // The extensible format names the real one in the first two bytes of its sub-format GUID.
    if (format.code == kFormatExtensible && available >= kMinExtensibleFmtBytes)
        format.code = readUint16(bytes, body + 24);
    return format;
}

// Any other code or width refuses the whole file.
bool isSupported(const Format& format)
{
    if (format.code == kFormatPcm)
        return format.bits == 16 || format.bits == 24 || format.bits == 32;
    return format.code == kFormatFloat && format.bits == 32;
}

} // namespace

std::optional<WavLayout> findWavLayout(std::string_view bytes)
{
    if (bytes.size() < 12 || !hasIdAt(bytes, 0, "RIFF") || !hasIdAt(bytes, 8, "WAVE"))
        return std::nullopt;

    Format format;
    // 64-bit offsets: a chunk that declares 4 GiB moves the offset past the end, never around it.
    std::uint64_t offset = 12;
    while (offset + kChunkHeaderBytes <= bytes.size()) {
        const std::size_t p = static_cast<std::size_t>(offset);
        const std::uint32_t declared = readUint32(bytes, p + 4);
        const std::size_t body = p + kChunkHeaderBytes;
        // A declared size past the end is cut to what is present: a chunk declaring 1000 bytes
        // with 600 left gets 600.
        const std::size_t available = std::min<std::size_t>(declared, bytes.size() - body);

        // A shorter "fmt " chunk is skipped and leaves the format it found earlier. A later one
        // replaces it.
        if (hasIdAt(bytes, p, "fmt ") && available >= kMinFmtBytes) {
            format = readFormat(bytes, body, available);
        } else if (hasIdAt(bytes, p, "data") && format.channels > 0) {
            // A data chunk before any format is passed over, since channels is still 0. The first
            // one after a format decides the result.
            if (!isSupported(format))
                return std::nullopt;
            WavLayout layout;
            layout.channels = format.channels;
            layout.sampleRate = static_cast<double>(format.sampleRate);
            layout.isFloat = format.code == kFormatFloat;
            layout.bytesPerSample = format.bits / 8u;
            layout.firstByte = body;
            // Only whole samples count: 10 bytes of 24-bit audio give 3 samples.
            layout.sampleCount = available / layout.bytesPerSample;
            return layout;
        }
        // Odd-sized bodies carry one pad byte, so a declared 7 moves the offset by 8 + 7 + 1 = 16.
        offset += kChunkHeaderBytes + declared + (declared & 1u);
    }
    return std::nullopt;
}

float wavSample(std::string_view bytes, const WavLayout& layout, std::size_t i)
{
    const std::size_t at = layout.firstByte + i * layout.bytesPerSample;
    if (layout.isFloat) {
        const std::uint32_t bits = readUint32(bytes, at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    switch (layout.bytesPerSample) {
    case 2:
        return static_cast<float>(static_cast<std::int16_t>(readUint16(bytes, at)) * 0x1p-15);
    case 3: {
        // The three bytes fill the top of a 32-bit word so their sign lands in bit 31: bytes 00 00
        // 80 become 0x80000000, which scales to -1.0.
        const std::uint32_t placed = (byteAt(bytes, at) << 8) | (byteAt(bytes, at + 1) << 16)
                                     | (byteAt(bytes, at + 2) << 24);
        return static_cast<float>(static_cast<std::int32_t>(placed) * 0x1p-31);
    }
    default:
        return static_cast<float>(static_cast<std::int32_t>(readUint32(bytes, at)) * 0x1p-31);
    }
}

std::optional<WavData> readWav(std::string_view bytes)
{
    const std::optional<WavLayout> layout = findWavLayout(bytes);
    if (!layout)
        return std::nullopt;
    WavData wav;
    wav.channels = layout->channels;
    wav.sampleRate = layout->sampleRate;
    wav.samples.resize(layout->sampleCount);
    for (std::size_t i = 0; i < layout->sampleCount; ++i)
        wav.samples[i] = wavSample(bytes, *layout, i);
    return wav;
}

} // namespace jsfx
