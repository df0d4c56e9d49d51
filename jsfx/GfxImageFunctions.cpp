/*
 * Implements the image functions of the gfx set: reading and setting image sizes, loading images,
 * and the four blit forms. Each entry point reaches the instance's gfx state through GfxCall,
 * resolves the source and destination with blitImages, and fills a BlitGeometry from its arguments
 * or from script memory. It then marks the destination dirty and hands single-precision source
 * numbers and truncated destination numbers to the raster layer. When a blit reads the image it
 * writes, the pixels it may read are first copied into the state's one blitScratch bitmap, which
 * is reused and resized across calls, and the blit reads that copy instead.
 */
#include "jsfx/GfxImageFunctions.h"

#include "eel/Eel.h"
#include "jsfx/GfxCall.h"
#include "jsfx/ScriptIntegers.h"
#include "lice/Blit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace jsfx::gfx {

namespace {

// A rotation whose magnitude is at or below this counts as none and takes the scaled path.
constexpr double kNoRotation = 1e-9;
// gfx_blitext reads this many consecutive memory slots: the source rectangle, the destination
// rectangle, then the two rotation offsets.
constexpr int kBlitListLength = 10;
// Used as the step when checking that a stretch of script memory is contiguous.
constexpr std::int64_t kMemoryBlock = eel::kMemoryBlockSize;

// The rectangles and turn of one blit, in script numbers.
struct BlitGeometry {
    double srcx = 0.0, srcy = 0.0, srcw = 0.0, srch = 0.0;
    double destx = 0.0, desty = 0.0, destw = 0.0, desth = 0.0;
    double rotation = 0.0, rotxoffs = 0.0, rotyoffs = 0.0;

    // The comparisons use <=, so rectangles that only share an edge count as touching and still
    // get a copy. For example, source x 0 w 10 and destination x 10 w 5 touch, because 10 <= 0 +
    // 10 and 0 <= 10 + 5.
    bool rectanglesTouch() const
    {
        return destx <= srcx + srcw && srcx <= destx + destw && desty <= srcy + srch && srcy <= desty + desth;
    }
};

// The source and destination of a blit; empty (false) when either names no image.
struct BlitImages {
    lice::Bitmap* dest = nullptr;
    lice::Bitmap* source = nullptr;
    bool sourceIsFramebuffer = false;
    explicit operator bool() const { return dest != nullptr && source != nullptr; }
};

BlitImages blitImages(GfxState& gfx, double sourceNumber)
{
    BlitImages images;
    images.dest = gfx.destinationImage();
    images.source = gfx.sourceImage(sourceNumber);
    // Whether the source is the framebuffer changes the mode blitMode chooses.
    images.sourceIsFramebuffer = images.source != nullptr && images.source == gfx.framebuffer.get();
    return images;
}

// blitScratch sized like source, made on first need; null when it cannot be.
lice::Bitmap* scratchLike(GfxState& gfx, const lice::Bitmap& source)
{
    // The scratch bitmap is made once, at the first source's size; later calls resize it to each
    // new source.
    if (!gfx.blitScratch)
        gfx.blitScratch = std::make_unique<lice::MemBitmap>(source.width(), source.height(), 4);
    lice::MemBitmap& scratch = *gfx.blitScratch;
    scratch.resize(source.width(), source.height());
    // A resize that does not reach the asked size counts as a failure, and no scratch is returned.
    if (scratch.width() != source.width() || scratch.height() != source.height())
        return nullptr;
    return &scratch;
}

// The source pixels a blit of the rectangle at reads, found from the numbers the raster layer gets.
lice::PixelArea readArea(const lice::Bitmap& source, const BlitGeometry& at)
{
    // The raster layer receives single-precision numbers, so the read area is worked out from the
    // same rounded values it will use.
    const double left = single(at.srcx), top = single(at.srcy);
    return lice::sourceReadArea(source, left, top, left + single(at.srcw), top + single(at.srch));
}

// A blit that reads the image it draws into reads a copy taken first of every source pixel it reads
// (area). Returns the image to read, or null when the copy cannot be made (the blit is then left out
// rather than reading pixels it is overwriting).
lice::Bitmap* copiedSource(GfxState& gfx, lice::Bitmap& source, const lice::PixelArea& area)
{
    lice::Bitmap* scratch = scratchLike(gfx, source);
    if (scratch == nullptr)
        return nullptr;
    // Only the read area is copied, at the same coordinates, so the blit's source numbers apply to
    // the scratch unchanged. The copy uses full opacity and blendCopy.
    lice::blit(*scratch, source, area.x0, area.y0, area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0, 1.0f,
               lice::blendCopy);
    return scratch;
}

// The whole source, for the blits that may read anywhere in it.
lice::PixelArea wholeArea(const lice::Bitmap& source)
{
    return lice::PixelArea{0, 0, source.width(), source.height()};
}

// The scaled or rotated blit of gfx_blit and gfx_blitext.
void scaledOrRotatedBlit(GfxState& gfx, lice::Bitmap& dest, const lice::Bitmap& source, const BlitGeometry& at,
                         int mode)
{
    const int dx = truncateToInt32(at.destx), dy = truncateToInt32(at.desty);
    const int dw = truncateToInt32(at.destw), dh = truncateToInt32(at.desth);
    // Below the threshold, the rotation offsets are not used at all.
    if (std::fabs(at.rotation) <= kNoRotation)
        lice::scaledBlit(dest, source, dx, dy, dw, dh, single(at.srcx), single(at.srcy), single(at.srcw),
                         single(at.srch), gfx.alpha(), mode);
    else
        lice::rotatedBlit(dest, source, dx, dy, dw, dh, single(at.srcx), single(at.srcy), single(at.srcw),
                          single(at.srch), single(at.rotation), true, gfx.alpha(), mode, single(at.rotxoffs),
                          single(at.rotyoffs));
}

// Draws the blit at into images, copying the source first when it is the destination and selfCopy is
// set and the rectangles touch.
void drawBlit(GfxState& gfx, const BlitImages& images, const BlitGeometry& at, bool selfCopy)
{
    // The destination is marked dirty before the copy decision, so it is marked even when the blit
    // is then dropped.
    gfx.markDirty(*images.dest);
    const lice::Bitmap* source = images.source;
    // Without selfCopy, a blit from an image into itself reads straight from the pixels it writes.
    if (selfCopy && images.source == images.dest && at.rectanglesTouch()) {
        source = copiedSource(gfx, *images.source, readArea(*images.source, at));
        if (source == nullptr)
            return;
    }
    scaledOrRotatedBlit(gfx, *images.dest, *source, at, gfx.blitMode(images.sourceIsFramebuffer));
}


// A stretch of count script memory slots from index, usable as one array; null when any part lies
// outside the memory or the stretch is not contiguous.
double* contiguousMemory(eel::Vm& vm, std::int64_t index, std::int64_t count)
{
    // Script memory is held in blocks of kMemoryBlock slots that need not lie next to each other.
    // Checking one slot per block step, plus the last slot, shows that each block the stretch
    // spans follows on from the first. For example, with a count of 2 * block + 3, the loop checks
    // index + block and index + 2 * block, and then index + count - 1 is checked.
    double* first = vm.slotAt(index);
    if (first == nullptr)
        return nullptr;
    for (std::int64_t k = kMemoryBlock; k < count - 1; k += kMemoryBlock)
        if (vm.slotAt(index + k) != first + k)
            return nullptr;
    if (vm.slotAt(index + count - 1) != first + count - 1)
        return nullptr;
    return first;
}

} // namespace

// Both outputs are zeroed first, so an unknown image number reports 0 by 0. The call stands for
// its first argument.
double* getimgdim(void* context, int, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return args[0];
    *args[1] = 0.0;
    *args[2] = 0.0;
    if (const lice::Bitmap* image = call.state().sourceImage(*args[0])) {
        *args[1] = image->width();
        *args[2] = image->height();
    }
    return args[0];
}

double setimgdim(void* context, int, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return 0.0;
    GfxState& gfx = call.state();
    int width = truncateToInt32(*args[1]);
    int height = truncateToInt32(*args[2]);
    // If either side is below 1, both become 0, so 0 by 100 gives an empty image. Each side is
    // then capped at lice::maxBitmapSize.
    if (width < 1 || height < 1) {
        width = 0;
        height = 0;
    }
    width = std::min(width, lice::maxBitmapSize);
    height = std::min(height, lice::maxBitmapSize);
    const std::int32_t slotNumber = truncateToInt32(*args[0]);
    if (slotNumber < 0 || slotNumber >= static_cast<std::int32_t>(gfx.images.size()))
        return 0.0;
    GfxImageSlot& slot = gfx.images[static_cast<std::size_t>(slotNumber)];
    // A slot sharing a cached image first gets its own copy, so the resize changes only this
    // slot's bitmap. A slot with no image at all goes on to get a new bitmap.
    if (!slot.makePrivate())
        return 0.0;
    if (slot.own)
        return slot.own->resize(width, height) ? 1.0 : 0.0;
    auto made = std::make_unique<lice::SysBitmap>(width, height);
    // If the new bitmap did not reach the asked size, the slot is left as it was and the call
    // returns 0.
    if (made->width() != width || made->height() != height)
        return 0.0;
    slot.own = std::move(made);
    return 1.0;
}

double loadimg(void* context, int, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return call.failureValue(-1.0);
    return call.state().loadImage(truncateToInt32(*args[0]), *args[1]);
}

double blit(void* context, int count, double* const* args)
{
    GfxCall call(context);
    // Fewer than 3 arguments returns 0, while a missing image returns the source number with
    // nothing drawn.
    if (!call || count < 3)
        return 0.0;
    GfxState& gfx = call.state();
    const BlitImages images = blitImages(gfx, *args[0]);
    if (!images)
        return *args[0];
    const double scale = *args[1];
    BlitGeometry at;
    at.rotation = *args[2];
    at.srcx = optionalArgument(count, args, 3, 0.0);
    at.srcy = optionalArgument(count, args, 4, 0.0);
    // By default the whole source is drawn at gfx_x, gfx_y, with each side multiplied by scale.
    // For example, scale 2 on a 50 by 20 source gives 100 by 40.
    at.srcw = optionalArgument(count, args, 5, images.source->width());
    at.srch = optionalArgument(count, args, 6, images.source->height());
    at.destx = optionalArgument(count, args, 7, *gfx.gfx_x);
    at.desty = optionalArgument(count, args, 8, *gfx.gfx_y);
    at.destw = optionalArgument(count, args, 9, at.srcw * scale);
    at.desth = optionalArgument(count, args, 10, at.srch * scale);
    at.rotxoffs = optionalArgument(count, args, 11, 0.0);
    at.rotyoffs = optionalArgument(count, args, 12, 0.0);
    // Only calls that give a source position, with more than 3 arguments, copy an overlapping
    // source from the same image. The 3-argument form draws straight from the image it writes.
    drawBlit(gfx, images, at, count > 3);
    return *args[0];
}

double* blitext(void* context, int, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return args[0];
    const double list = *args[1];
    // A list start outside the memory range is rejected, and so is NaN, since both comparisons
    // fail for it. A start between -0.5 and 0 is let through.
    if (!(list >= -0.5 && list < static_cast<double>(eel::kMaxMemorySize)))
        return args[0];
    const std::int64_t p = truncateToInt64(list);
    eel::Vm& vm = call.instance().vm();
    double values[kBlitListLength];
    // All ten values are read before anything is drawn, and a slot that does not exist drops the
    // whole call.
    for (int i = 0; i < kBlitListLength; ++i) {
        const double* slot = vm.slotAt(p + i);
        if (slot == nullptr)
            return args[0];
        values[i] = *slot;
    }
    GfxState& gfx = call.state();
    const BlitImages images = blitImages(gfx, *args[0]);
    if (!images)
        return args[0];
    BlitGeometry at;
    at.srcx = values[0];
    at.srcy = values[1];
    at.srcw = values[2];
    at.srch = values[3];
    at.destx = values[4];
    at.desty = values[5];
    at.destw = values[6];
    at.desth = values[7];
    at.rotxoffs = values[8];
    at.rotyoffs = values[9];
    // The rotation comes from the third argument, not from the list.
    at.rotation = *args[2];
    drawBlit(gfx, images, at, true);
    return args[0];
}

double deltablit(void* context, int count, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return 0.0;
    GfxState& gfx = call.state();
    const BlitImages images = blitImages(gfx, *args[0]);
    if (!images)
        return 0.0;
    BlitGeometry at;
    at.srcx = *args[1];
    at.srcy = *args[2];
    at.srcw = *args[3];
    at.srch = *args[4];
    at.destx = *args[5];
    at.desty = *args[6];
    at.destw = *args[7];
    at.desth = *args[8];
    // Clipping is on unless a 16th argument is given and it is at most 0.5.
    const bool clip = !(count > 15 && *args[15] <= 0.5);
    gfx.markDirty(*images.dest);
    const lice::Bitmap* source = images.source;
    // Without clipping to the source rectangle the deltas may read anywhere in the source.
    if (images.source == images.dest && (!clip || at.rectanglesTouch())) {
        // The clipped form copies only the area it reads, while the unclipped form copies the
        // whole source.
        source = copiedSource(gfx, *images.source, clip ? readArea(*images.source, at) : wholeArea(*images.source));
        if (source == nullptr)
            return 0.0;
    }
    // Arguments 10 to 15 default to 1, 0, 0, 1, 0 and 0 when they are not given.
    lice::deltaBlit(*images.dest, *source, truncateToInt32(at.destx), truncateToInt32(at.desty),
                    truncateToInt32(at.destw), truncateToInt32(at.desth), single(at.srcx), single(at.srcy),
                    single(at.srcw), single(at.srch), optionalArgument(count, args, 9, 1.0), optionalArgument(count, args, 10, 0.0),
                    optionalArgument(count, args, 11, 0.0), optionalArgument(count, args, 12, 1.0),
                    optionalArgument(count, args, 13, 0.0), optionalArgument(count, args, 14, 0.0), clip, gfx.alpha(),
                    gfx.blitMode(images.sourceIsFramebuffer));
    return 0.0;
}

double transformblit(void* context, int, double* const* args)
{
    GfxCall call(context);
    if (!call)
        return 0.0;
    // Sizes are rounded by adding 0.5 and truncating, so 2.6 gives 3. Each side is bounded before
    // the product is taken, which keeps the multiplication in range. The product may be at most
    // half the memory size, because the table holds two values per grid point.
    const std::int64_t columns = truncateToInt64(*args[5] + 0.5);
    const std::int64_t rows = truncateToInt64(*args[6] + 0.5);
    if (columns < 1 || rows < 1 || columns > eel::kMaxMemorySize || rows > eel::kMaxMemorySize ||
        columns * rows > eel::kMaxMemorySize / 2)
        return 0.0;
    const std::int64_t tableIndex = truncateToInt64(*args[7] + 0.5);
    // The 2 * columns * rows values must be contiguous, because they are passed to the raster
    // layer as one array.
    const double* grid = contiguousMemory(call.instance().vm(), tableIndex, 2 * columns * rows);
    if (grid == nullptr)
        return 0.0;
    GfxState& gfx = call.state();
    const BlitImages images = blitImages(gfx, *args[0]);
    if (!images)
        return 0.0;
    gfx.markDirty(*images.dest);
    const lice::Bitmap* source = images.source;
    // The grid may map to any source pixel, so a source that is also the destination is always
    // copied whole, whatever the rectangles.
    if (images.source == images.dest) {
        source = copiedSource(gfx, *images.source, wholeArea(*images.source));
        if (source == nullptr)
            return 0.0;
    }
    // Unlike the other blits, the destination rectangle here is converted with floorToInt32.
    lice::transformBlit(*images.dest, *source, floorToInt32(*args[1]), floorToInt32(*args[2]),
                        floorToInt32(*args[3]), floorToInt32(*args[4]), grid, static_cast<int>(columns),
                        static_cast<int>(rows), gfx.alpha(), gfx.blitMode(images.sourceIsFramebuffer));
    return 0.0;
}

} // namespace jsfx::gfx
