#pragma once

// Bitmaps of 32-bit pixels (lice/Pixel.h). Every bitmap is a block of rows: row y starts at
// topRow() + y * rowStride() pixels, whatever the memory order (bottom-up bitmaps have a negative stride).
// Sizes are 0..maxBitmapSize on each side; larger or negative sizes are refused.

#include "lice/Pixel.h"

namespace lice {

inline constexpr int maxBitmapSize = 8192;

class Bitmap {
public:
    virtual ~Bitmap() = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Distance between rows in memory, in pixels (never negative; see isBottomUp).
    int rowSpan() const { return rowSpan_; }
    // The lowest address of the pixels (the top row of a top-down bitmap, the bottom row of a bottom-up
    // one); null when the bitmap is empty.
    Pixel* bits() { return bits_; }
    const Pixel* bits() const { return bits_; }
    // True when the rows are stored last row first.
    bool isBottomUp() const { return bottomUp_; }

    // Row access independent of the memory order.
    Pixel* topRow() { return bottomUp_ && height_ > 0 ? bits_ + long(height_ - 1) * rowSpan_ : bits_; }
    const Pixel* topRow() const { return const_cast<Bitmap*>(this)->topRow(); }
    long rowStride() const { return bottomUp_ ? -long(rowSpan_) : long(rowSpan_); }
    Pixel* row(int y) { return topRow() + y * rowStride(); }
    const Pixel* row(int y) const { return topRow() + y * rowStride(); }

    // Changes the size; returns true when the size changed, false when it is the same or the new size is
    // refused (negative, above maxBitmapSize, out of memory, or a bitmap that cannot resize). A bitmap
    // that owns its pixels starts every new size with all pixels 0 (transparent black) and keeps them
    // when the size stays the same.
    virtual bool resize(int width, int height) = 0;

protected:
    Bitmap() = default;

    Pixel* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int rowSpan_ = 0;
    bool bottomUp_ = false;
};

// A bitmap that owns its pixels, rows lineAlign pixels aligned (the row span is the width rounded up to a
// multiple of lineAlign; 0 or 1 means no rounding).
class MemBitmap : public Bitmap {
public:
    explicit MemBitmap(int width = 0, int height = 0, int lineAlign = 0, bool bottomUp = false);
    ~MemBitmap() override;
    bool resize(int width, int height) override;
    int lineAlign() const { return lineAlign_; }

private:
    int lineAlign_;
};

// The framebuffer a gfx frame draws into and the editor copies from: top-down, rows aligned for fast copies.
class SysBitmap : public MemBitmap {
public:
    explicit SysBitmap(int width = 0, int height = 0);
};

// A window into another bitmap: the rectangle (x, y, width, height) cut to what lies inside the parent.
// It shares the parent's pixels and must not outlive them, nor be used after the parent is resized.
class SubBitmap : public Bitmap {
public:
    SubBitmap(Bitmap& parent, int x, int y, int width, int height);
    // Moves or resizes the window; true when the size changed.
    bool setPosition(int x, int y);
    bool resize(int width, int height) override;
    int x() const { return x_; }
    int y() const { return y_; }

private:
    void place(int x, int y, int width, int height);
    Bitmap& parent_;
    int x_ = 0;
    int y_ = 0;
};

} // namespace lice
