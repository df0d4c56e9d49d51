#include "lice/Blit.h"

#include "lice/Blend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lice {

using detail::alphaWeight;

void blit(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight,
          float alpha, int mode)
{
    const int weight = alphaWeight(alpha);
    if (weight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    // Source columns [x0, x1) and rows [y0, y1) whose destination lies inside dest.
    const long offsetX = long(destX) - srcX;
    const long offsetY = long(destY) - srcY;
    const long x0 = std::max({long(srcX), 0L, -offsetX});
    const long y0 = std::max({long(srcY), 0L, -offsetY});
    const long x1 = std::min({long(srcX) + srcWidth, long(source.width()), long(dest.width()) - offsetX});
    const long y1 = std::min({long(srcY) + srcHeight, long(source.height()), long(dest.height()) - offsetY});
    if (x0 >= x1 || y0 >= y1)
        return;
    const int count = int(x1 - x0);
    const bool same = &dest == &source || (dest.bits() != nullptr && dest.bits() == source.bits());
    if (same || dest.bits() == nullptr || source.bits() == nullptr) {
        // Through a copy, so that overlapping rectangles read the source as it was.
        std::vector<Pixel> copy(std::size_t(count) * std::size_t(y1 - y0));
        for (long y = y0; y < y1; ++y)
            std::memcpy(copy.data() + (y - y0) * count, source.row(int(y)) + x0, std::size_t(count) * sizeof(Pixel));
        for (long y = y0; y < y1; ++y)
            detail::blendSourceSpan(dest.row(int(y + offsetY)) + (x0 + offsetX), copy.data() + (y - y0) * count, count,
                                    weight, mode);
        return;
    }
    for (long y = y0; y < y1; ++y)
        detail::blendSourceSpan(dest.row(int(y + offsetY)) + (x0 + offsetX), source.row(int(y)) + x0, count, weight,
                                mode);
}

void scaledBlit(Bitmap&, const Bitmap&, int, int, int, int, float, float, float, float, float, int)
{
}

void rotatedBlit(Bitmap&, const Bitmap&, int, int, int, int, float, float, float, float, float, bool, float, int,
                 float, float)
{
}

void deltaBlit(Bitmap&, const Bitmap&, int, int, int, int, float, float, float, float, double, double, double, double,
               double, double, bool, float, int)
{
}

void transformBlit(Bitmap&, const Bitmap&, int, int, int, int, const double*, int, int, float, int)
{
}

} // namespace lice
