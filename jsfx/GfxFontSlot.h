#pragma once

// One of the 128 font slots of a gfx state (script font number n is slot n - 1).

#include "lice/Font.h"

#include <cstdint>
#include <memory>
#include <string>

namespace jsfx {

struct GfxFontSlot {
    std::unique_ptr<lice::CachedFont> font;  // made on the first face given for the slot
    std::string face;                        // the face last asked for
    std::string actualFace;                  // the face that renders it
    std::int32_t size = 0;
    std::int32_t flags = 0;
    std::int32_t height = 0;                 // 0: the slot has no usable font
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t internalLeading = 0;
};

} // namespace jsfx
