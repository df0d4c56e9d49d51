#pragma once

#include "tests/support/TemporaryFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace jsfxdata::test {

using velk::testing::TemporaryFolder;

inline void appendUint16(std::string& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void appendUint32(std::string& bytes, std::uint32_t value)
{
    appendUint16(bytes, value & 0xFFFF);
    appendUint16(bytes, value >> 16);
}

// Builds RIFF WAVE files chunk by chunk, including the broken ones: every size is written as given.
class WavBuilder {
public:
    // A chunk whose size field says declared, followed by body (and nothing else: no pad byte is added).
    WavBuilder& chunk(std::string_view id, std::uint32_t declared, std::string_view body)
    {
        chunks_ += id;
        appendUint32(chunks_, declared);
        chunks_ += body;
        return *this;
    }

    // A chunk whose size field is the body's true size, padded to an even length.
    WavBuilder& chunk(std::string_view id, std::string_view body)
    {
        chunk(id, static_cast<std::uint32_t>(body.size()), body);
        if (body.size() % 2 != 0)
            chunks_.push_back('\0');
        return *this;
    }

    // A 16-byte "fmt " chunk.
    WavBuilder& fmt(std::uint32_t format, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
    {
        return chunk("fmt ", fmtBody(format, channels, rate, bits));
    }

    // A 40-byte extensible "fmt " chunk whose sub-format GUID begins with subFormat.
    WavBuilder& extensibleFmt(std::uint32_t subFormat, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
    {
        std::string body = fmtBody(0xFFFE, channels, rate, bits);
        appendUint16(body, 22);        // extension size
        appendUint16(body, bits);      // valid bits
        appendUint32(body, 3);         // channel mask
        appendUint16(body, subFormat); // GUID, first two bytes
        body += std::string(14, '\x11');
        return chunk("fmt ", body);
    }

    WavBuilder& data(std::string_view samples) { return chunk("data", samples); }

    std::string bytes(std::string_view form = "WAVE", std::uint32_t riffSize = 0) const
    {
        std::string file = "RIFF";
        appendUint32(file, riffSize != 0 ? riffSize : static_cast<std::uint32_t>(4 + chunks_.size()));
        file += form;
        return file + chunks_;
    }

    static std::string fmtBody(std::uint32_t format, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
    {
        std::string body;
        appendUint16(body, format);
        appendUint16(body, channels);
        appendUint32(body, rate);
        appendUint32(body, rate * channels * (bits / 8));
        appendUint16(body, channels * (bits / 8));
        appendUint16(body, bits);
        return body;
    }

private:
    std::string chunks_;
};

inline std::string int16Samples(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        appendUint16(bytes, static_cast<std::uint32_t>(value) & 0xFFFF);
    return bytes;
}

} // namespace jsfxdata::test
