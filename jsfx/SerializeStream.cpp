/*
 * Holds the values of @serialize: beginWriting empties the stream for write to append to,
 * beginReading takes over a vector that read hands out in order, and the mode each begin sets
 * gates both. The byte conversions store each double as 8 little-endian bytes, whatever the host's
 * byte order.
 */
#include "jsfx/SerializeStream.h"

#include <bit>
#include <cstring>

namespace jsfx {

void SerializeStream::beginWriting()
{
    values_.clear();
    readPosition_ = 0;
    mode_ = Mode::writing;
}

void SerializeStream::beginReading(std::vector<double> values)
{
    values_ = std::move(values);
    readPosition_ = 0;
    mode_ = Mode::reading;
}

void SerializeStream::write(double value)
{
    if (mode_ == Mode::writing)
        values_.push_back(value);
}

bool SerializeStream::read(double& value)
{
    // valuesLeft is 0 whenever the mode is not reading, so read fails then too and leaves value
    // untouched.
    if (valuesLeft() == 0)
        return false;
    value = values_[static_cast<std::size_t>(readPosition_)];
    ++readPosition_;
    return true;
}

std::uint64_t SerializeStream::valuesLeft() const
{
    if (mode_ != Mode::reading || readPosition_ >= values_.size())
        return 0;
    return values_.size() - readPosition_;
}

std::vector<double> serializedValuesFromBytes(std::string_view bytes)
{
    // The division drops a partial value: 17 bytes give 2 values and the last byte is ignored.
    std::vector<double> values(bytes.size() / 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t bits = 0;
        // Bytes are taken from the last down, so byte 0 ends up in the lowest 8 bits.
        for (int b = 7; b >= 0; --b)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[i * 8 + static_cast<std::size_t>(b)]);
        values[i] = std::bit_cast<double>(bits);
    }
    return values;
}

std::string serializedValuesToBytes(const std::vector<double>& values)
{
    std::string bytes(values.size() * 8, '\0');
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(values[i]);
        for (std::size_t b = 0; b < 8; ++b) {
            // Lowest byte first, the inverse of serializedValuesFromBytes.
            bytes[i * 8 + b] = static_cast<char>(bits & 0xFF);
            bits >>= 8;
        }
    }
    return bytes;
}

} // namespace jsfx
