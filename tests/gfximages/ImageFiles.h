#pragma once

// Small image files for the image tests, written by the tests themselves.

#include "lice/Pixel.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velk::testing {

// An uncompressed 24-bit BMP of width x height pixels, every pixel color (its alpha is not stored).
inline std::string bmpBytes(int width, int height, lice::Pixel color)
{
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = std::uint32_t(rowBytes * height);
    std::string data;
    auto put = [&data](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    data += "BM";
    put(54 + pixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(std::uint32_t(width), 4);
    put(std::uint32_t(height), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(pixelBytes, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            data.push_back(static_cast<char>(lice::blueOf(color)));
            data.push_back(static_cast<char>(lice::greenOf(color)));
            data.push_back(static_cast<char>(lice::redOf(color)));
        }
        data.append(std::size_t(rowBytes - width * 3), '\0');
    }
    return data;
}

// The whole content of a file (empty when it cannot be read).
inline std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace velk::testing
