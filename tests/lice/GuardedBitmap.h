#pragma once

// A bitmap with guard pixels before, after and between its rows (the row span is wider than the width),
// so that tests can see any write outside it.

#include "lice/Bitmap.h"

#include <vector>

namespace velk::testing {

class GuardedBitmap : public lice::Bitmap {
public:
    static constexpr lice::Pixel guard = 0xDEADBEEFu;
    static constexpr int margin = 64;

    GuardedBitmap(int width, int height, bool bottomUp = false, int extraSpan = 3)
        : storage_(std::size_t(width + extraSpan) * std::size_t(height) + 2 * margin, guard)
    {
        width_ = width;
        height_ = height;
        rowSpan_ = width + extraSpan;
        bottomUp_ = bottomUp;
        bits_ = storage_.data() + margin;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                row(y)[x] = 0xFF102030u;
    }

    bool resize(int, int) override { return false; }

    // True when every pixel outside the picture still holds the guard value.
    bool guardsIntact() const
    {
        for (std::size_t i = 0; i < storage_.size(); ++i) {
            const long offset = long(i) - margin;
            const bool inside = offset >= 0 && offset < long(rowSpan_) * height_ && offset % rowSpan_ < width_;
            if (!inside && storage_[i] != guard)
                return false;
        }
        return true;
    }

private:
    std::vector<lice::Pixel> storage_;
};

} // namespace velk::testing
