/*
 * Converts @serialize values to and from their byte form, bit for bit, with eight little-endian
 * bytes per double.
 */
#include "plugin/HostRequest.h"

#include <cstring>

std::vector<double> serializeValuesFromBytes(const SerializeBytes& bytes)
{
    // Integer division drops any trailing partial group, so 17 bytes give 2 values.
    std::vector<double> values(bytes.size() / 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t bits = 0;
        for (int b = 7; b >= 0; --b)
            bits = (bits << 8) | bytes[i * 8 + static_cast<std::size_t>(b)];
        // Copies the bits without numeric conversion.
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return values;
}

SerializeBytes serializeBytesFromValues(const std::vector<double>& values)
{
    SerializeBytes bytes(values.size() * 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        for (int b = 0; b < 8; ++b)
            bytes[i * 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    return bytes;
}
