#pragma once

// Image files: a list of loaders asked in order, and our own BMP loader.

#include "lice/Bitmap.h"

#include <cstddef>
#include <cstdint>

namespace lice {

// A loader: load(fileName UTF-8, checkExtension, target) returns the picture, or null. With checkExtension it
// first declines names whose extension is not its own. With a target it resizes and fills that bitmap and
// returns it; without one it returns a new bitmap that the caller owns.
// extensions() gives a file-dialog filter: "Description\0*.ext;*.ext\0\0".
struct ImageLoader {
    Bitmap* (*load)(const char* fileName, bool checkExtension, Bitmap* target);
    const char* (*extensions)();
    ImageLoader* next;
};

// Puts a loader (a record that lives for the whole process) at the head of the list; a record already in the
// list is not added again. Safe to call from several threads.
void insertImageLoader(ImageLoader& loader);
// The first loader of the list (the BMP loader is always in it, last unless inserted before others).
ImageLoader* firstImageLoader();

// Asks each loader in order, each checking the extension; the first picture wins. With
// retryIgnoringExtension the loaders are then asked again without the extension check. Returns target or a
// new bitmap (caller owns it), or null.
Bitmap* loadImage(const char* fileName, Bitmap* target = nullptr, bool retryIgnoringExtension = false);

// BMP: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, RLE4, RLE8 and bit fields, top-down and
// bottom-up. Damaged or hostile data (sizes that do not match the data, dimensions above maxBitmapSize,
// truncated palettes) gives null. The result is a MemBitmap (or target) with alpha 255 unless the file has
// 32-bit pixels with a non-zero alpha somewhere.
Bitmap* loadBmp(const char* fileName, bool checkExtension, Bitmap* target);
Bitmap* decodeBmp(const std::uint8_t* data, std::size_t size, Bitmap* target);
const char* bmpExtensions();

} // namespace lice
