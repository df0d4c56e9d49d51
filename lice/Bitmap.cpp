/*
 * Allocates owned pixel blocks and places windows into other bitmaps. MemBitmap keeps its pixels
 * in one zeroed allocation whose rows are the width rounded up to the alignment. SysBitmap is a
 * MemBitmap with rows aligned to four pixels. SubBitmap owns nothing: place cuts its rectangle to
 * the parent and points bits_ into the parent's memory.
 */
#include "lice/Bitmap.h"

#include <algorithm>
#include <cstdlib>

namespace lice {

namespace {

int rowSpanFor(int width, int lineAlign)
{
    if (lineAlign <= 1)
        return width;
    // Width 10 with lineAlign 4 gives a span of 12 pixels.
    return (width + lineAlign - 1) / lineAlign * lineAlign;
}

} // namespace

MemBitmap::MemBitmap(int width, int height, int lineAlign, bool bottomUp)
    : lineAlign_(std::clamp(lineAlign, 0, 1024))
{
    bottomUp_ = bottomUp;
    resize(width, height);
}

MemBitmap::~MemBitmap()
{
    std::free(bits_);
}

bool MemBitmap::resize(int width, int height)
{
    if (width < 0 || height < 0 || width > maxBitmapSize || height > maxBitmapSize)
        return false;
    if (width == width_ && height == height_)
        return false;
    const int span = rowSpanFor(width, lineAlign_);
    const std::size_t bytes = std::size_t(span) * std::size_t(height) * sizeof(Pixel);
    Pixel* bits = nullptr;
    // A zero width or height allocates nothing and leaves bits null.
    if (bytes > 0) {
        // Zeroed: a new size never shows memory nobody drew.
        bits = static_cast<Pixel*>(std::calloc(bytes / sizeof(Pixel), sizeof(Pixel)));
        // On failure the old pixels and size stay as they were.
        if (bits == nullptr)
            return false;
    }
    std::free(bits_);
    bits_ = bits;
    width_ = width;
    height_ = height;
    rowSpan_ = span;
    return true;
}

SysBitmap::SysBitmap(int width, int height)
    : MemBitmap(width, height, 4)
{
}

SubBitmap::SubBitmap(Bitmap& parent, int x, int y, int width, int height)
    : parent_(parent)
{
    place(x, y, width, height);
}

bool SubBitmap::setPosition(int x, int y)
{
    const int oldWidth = width_;
    const int oldHeight = height_;
    // Moves with the current, already cut size, not the size first asked for.
    place(x, y, width_, height_);
    return width_ != oldWidth || height_ != oldHeight;
}

bool SubBitmap::resize(int width, int height)
{
    if (width < 0 || height < 0 || width > maxBitmapSize || height > maxBitmapSize)
        return false;
    const int oldWidth = width_;
    const int oldHeight = height_;
    place(x_, y_, width, height);
    return width_ != oldWidth || height_ != oldHeight;
}

void SubBitmap::place(int x, int y, int width, int height)
{
    // Clamped as long so x + width cannot overflow int. In a 100-wide parent, x -10 with width 30
    // covers columns 0..20, and x 90 with width 30 covers 90..100.
    const long left = std::clamp<long>(x, 0, parent_.width());
    const long top = std::clamp<long>(y, 0, parent_.height());
    const long right = std::clamp<long>(long(x) + std::max(width, 0), left, parent_.width());
    const long bottom = std::clamp<long>(long(y) + std::max(height, 0), top, parent_.height());
    x_ = int(left);
    y_ = int(top);
    width_ = int(right - left);
    height_ = int(bottom - top);
    // Takes the parent's span and row order, so row() of the window walks the parent's rows.
    rowSpan_ = parent_.rowSpan();
    bottomUp_ = parent_.isBottomUp();
    if (width_ == 0 || height_ == 0 || parent_.bits() == nullptr) {
        bits_ = nullptr;
        width_ = 0;
        height_ = 0;
        return;
    }
    // The lowest address of the window: its top row, or its bottom row in a bottom-up parent.
    const int lowestRow = bottomUp_ ? y_ + height_ - 1 : y_;
    bits_ = parent_.row(lowestRow) + x_;
}

} // namespace lice
