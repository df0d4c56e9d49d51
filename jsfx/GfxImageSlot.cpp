/*
 * Holds one gfx image slot's bitmap, which is either owned by the slot or a shared image from
 * SharedImageCache; bitmap() prefers the owned one, and makePrivate swaps a shared image for an
 * owned copy. A shared image is handed back to the cache when it is replaced and when the slot is
 * destroyed.
 */
#include "jsfx/GfxImageSlot.h"

#include "jsfx/GfxImages.h"
#include "lice/Blit.h"

namespace jsfx {

void releaseSharedImage(SharedImage* image)
{
    SharedImageCache::instance().release(image);
}

GfxImageSlot::~GfxImageSlot()
{
    releaseSharedImage(shared);
}

lice::Bitmap* GfxImageSlot::bitmap() const
{
    if (own)
        return own.get();
    return shared ? shared->bitmap.get() : nullptr;
}

// A slot that already owns its bitmap, or has no image at all, succeeds unchanged. If the copy
// cannot be made at the full size, the slot keeps its shared image and returns false.
bool GfxImageSlot::makePrivate()
{
    if (own || !shared || !shared->bitmap)
        return true;
    const lice::Bitmap& source = *shared->bitmap;
    auto copy = std::make_unique<lice::SysBitmap>(source.width(), source.height());
    if (copy->width() != source.width() || copy->height() != source.height())
        return false;
    lice::scaledBlit(*copy, source, 0, 0, source.width(), source.height(), 0.0f, 0.0f,
                     static_cast<float>(source.width()), static_cast<float>(source.height()), 1.0f, lice::blendCopy);
    // The shared image is released only after the copy has been drawn from it, because the copy
    // reads its pixels.
    releaseSharedImage(shared);
    shared = nullptr;
    own = std::move(copy);
    return true;
}

} // namespace jsfx
