#pragma once

// The image loader that decodes PNG, JPEG and GIF files through JUCE for the raster layer's loader
// list (BMP stays with the raster layer's own loader).

#include "lice/Bitmap.h"

namespace velk {

// Files larger than this are not read.
inline constexpr long long kMaxImageFileBytes = 536870912;

// The loader's load function: the picture of the file (UTF-8 name) in target, or in a new memory bitmap
// the caller owns; null for another extension (when checkExtension is set), a folder, a missing,
// unreadable or short file, a picture larger than the raster layer allows, or data JUCE cannot decode.
lice::Bitmap* juceImageLoader(const char* fileName, bool checkExtension, lice::Bitmap* target);

// The loader's file-dialog filter: "Imágenes (*.png;*.jpg;*.gif)\0*.png;*.jpg;*.jpeg;*.gif\0\0".
const char* juceImageLoaderExtensions();

// Puts the loader at the head of the raster layer's loader list, once per process; later calls, from any
// thread, do nothing.
void registerJuceImageLoader();

} // namespace velk
