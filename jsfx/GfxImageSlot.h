#pragma once

// One of the 1,024 image slots of a gfx state: empty, a picture of its own, or a reference to a
// decoded file that several slots (of any instance) share read-only.

#include "lice/Bitmap.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace jsfx {

// A decoded picture shared between slots; lives while some slot holds it.
struct SharedImage {
    std::unique_ptr<lice::Bitmap> bitmap;  // never drawn into
    std::atomic<std::int32_t> refs{1};
};

// Drops one slot's hold on image through the shared image cache; the last one deletes it.
void releaseSharedImage(SharedImage* image);

struct GfxImageSlot {
    std::unique_ptr<lice::Bitmap> own;  // a picture private to the slot
    SharedImage* shared = nullptr;      // holds one reference; set only while own is empty

    GfxImageSlot() = default;
    ~GfxImageSlot();
    GfxImageSlot(const GfxImageSlot&) = delete;
    GfxImageSlot& operator=(const GfxImageSlot&) = delete;

    // The slot's picture: its own, else the shared one; null when the slot is empty.
    lice::Bitmap* bitmap() const;

    // Replaces a shared picture by a private copy, so drawing into the slot changes no other slot.
    // Empty and private slots are left alone. False only when the copy cannot be made: the slot then
    // keeps its shared picture, which must not be drawn into.
    bool makePrivate();
};

} // namespace jsfx
