#pragma once

// A small PNG writer and reader for 8-bit RGBA pictures (also reads 8-bit grey, grey with alpha, RGB and
// palette images without interlace), used for reference pictures and tools.

#include "lice/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lice {

std::vector<std::uint8_t> encodePng(const Bitmap& bitmap);
bool writePng(const std::string& fileName, const Bitmap& bitmap);

// Null for anything that is not such a PNG, damaged data or a size above maxBitmapSize.
std::unique_ptr<MemBitmap> decodePng(const std::uint8_t* data, std::size_t size);
std::unique_ptr<MemBitmap> readPng(const std::string& fileName);

} // namespace lice
