#include "lice/ImageLoader.h"

namespace lice {

Bitmap* decodeBmp(const std::uint8_t*, std::size_t, Bitmap*)
{
    return nullptr;
}

Bitmap* loadBmp(const char*, bool, Bitmap*)
{
    return nullptr;
}

const char* bmpExtensions()
{
    return "BMP files (*.bmp)\0*.bmp\0\0";
}

} // namespace lice
