/*
 * Copies source pixels into a destination bitmap, blending each row through
 * detail::blendSourceSpan at a weight from alphaWeight; a weight of 0 always returns before any
 * pixel is touched. blit copies an integer rectangle clipped by clipCopy, going through a buffer
 * when both bitmaps share pixels. scaledBlit hands exact 1:1 integer copies to blit; otherwise it
 * maps each destination column once, finds the runs that land in the source and samples row by
 * row. rotatedBlit, deltaBlit and transformBlit map every destination pixel centre to a source
 * point and read it through Sampler, whose bounds come from sourceReadArea, so no read leaves the
 * source bitmap.
 */
#include "lice/Blit.h"

#include "lice/Blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace lice {

using detail::alphaWeight;

namespace {

// Rejects NaN and both infinities, which must not reach the int conversions below.
bool finite(double v) { return std::isfinite(v); }

// The two neighbouring source pixels a bilinear sample at coordinate u mixes, and the weight of the second
// (0..256); a = -1 when u lies outside [lo, hi).
struct Tap {
    int a = -1;
    int b = -1;
    int weight = 0;
};

// Positions are pixel centres, so the pair starts at floor(u - 0.5): u = 3.75 gives f = 3.25, a =
// 3, b = 4, weight 64. Near the edges a and b are clamped into [lo, hi), so u = lo + 0.2 gives a =
// b = lo and the edge pixel repeats.
inline Tap tapFor(double u, int lo, int hi)
{
    Tap t;
    // Written as a negated test so that NaN also falls outside.
    if (!(u >= lo && u < hi))
        return t;
    const double f = u - 0.5;
    const double base = std::floor(f);
    // f - base lies in [0, 1), so the weight is 0..255 and mix() never gets a full 256.
    t.weight = int((f - base) * 256.0);
    t.a = std::max(int(base), lo);
    t.b = std::min(int(base) + 1, hi - 1);
    return t;
}

// Reads a source pixel at a point in source pixel space (pixel (x, y) covers x..x + 1), inside the bounds
// [x0, x1) x [y0, y1), which lie inside the source bitmap. Bilinear sampling repeats the edge pixels of the
// bounds rather than reading past them.
struct Sampler {
    // Held by reference: a Sampler must not outlive the bitmap it reads.
    const Bitmap& source;
    int x0, y0, x1, y1;
    bool bilinear;

    // The corners may come in either order, since sourceReadArea sorts them.
    static Sampler make(const Bitmap& source, double left, double top, double right, double bottom, bool bilinear)
    {
        const PixelArea area = sourceReadArea(source, left, top, right, bottom);
        return Sampler{source, area.x0, area.y0, area.x1, area.y1, bilinear};
    }
    bool empty() const { return x0 >= x1 || y0 >= y1; }

    bool sample(double u, double v, Pixel& out) const
    {
        // Outside the bounds the pixel is not written and false tells the caller to leave the
        // destination as it is.
        if (!(u >= x0 && u < x1 && v >= y0 && v < y1))
            return false;
        if (!bilinear) {
            // u and v are at least x0 and y0, which are never negative, so int() truncation is the
            // floor.
            out = source.row(int(v))[int(u)];
            return true;
        }
        const Tap tu = tapFor(u, x0, x1);
        const Tap tv = tapFor(v, y0, y1);
        const Pixel* rowA = source.row(tv.a);
        const Pixel* rowB = source.row(tv.b);
        // Mixes across within the two rows, then down between the results by the vertical weight.
        out = detail::mix(detail::mix(rowA[tu.a], rowA[tu.b], tu.weight), detail::mix(rowB[tu.a], rowB[tu.b], tu.weight),
                          tv.weight);
        return true;
    }
};

} // namespace

PixelArea sourceReadArea(const Bitmap& source, double left, double top, double right, double bottom)
{
    PixelArea area;
    if (!finite(left) || !finite(top) || !finite(right) || !finite(bottom))
        return area;
    // Example: left 2.5, right -1 gives x0 = floor(-1) clamped to 0 and x1 = ceil(2.5) = 3. x1 is
    // clamped to at least x0, so the area is never inverted.
    area.x0 = int(std::clamp(std::floor(std::min(left, right)), 0.0, double(source.width())));
    area.x1 = int(std::clamp(std::ceil(std::max(left, right)), double(area.x0), double(source.width())));
    area.y0 = int(std::clamp(std::floor(std::min(top, bottom)), 0.0, double(source.height())));
    area.y1 = int(std::clamp(std::ceil(std::max(top, bottom)), double(area.y0), double(source.height())));
    return area;
}

void blit(Bitmap& dest, const Bitmap& source, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight,
          float alpha, int mode)
{
    // Negative alphas give a negative weight only in the additive mode; any other mode gets 0 and
    // returns below.
    const int weight = alphaWeight(alpha, mode);
    const detail::Area area = detail::clipCopy(dest, source, destX, destY, srcX, srcY, srcWidth, srcHeight);
    if (weight == 0 || area.empty())
        return;
    const long x0 = area.x0, y0 = area.y0, x1 = area.x1, y1 = area.y1;
    // A source column x lands at destination column x + offsetX; clipCopy has already kept both
    // sides inside their bitmaps.
    const long offsetX = long(destX) - srcX;
    const long offsetY = long(destY) - srcY;
    const int count = int(x1 - x0);
    // Same object, or two bitmaps over the same pixel memory: writing a row could change source
    // rows not yet read.
    const bool same = &dest == &source || (dest.bits() != nullptr && dest.bits() == source.bits());
    // Bitmaps reporting no bits pointer also take the buffered path, reading and writing only
    // through row().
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

void scaledBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
                float srcX, float srcY, float srcWidth, float srcHeight, float alpha, int mode)
{
    const int weight = alphaWeight(alpha, mode);
    double sx = srcX, sy = srcY, sw = srcWidth, sh = srcHeight;
    if (weight == 0 || !finite(sx) || !finite(sy) || !finite(sw) || !finite(sh) || destWidth == 0 || destHeight == 0)
        return;
    long dx = destX, dy = destY, dw = destWidth, dh = destHeight;
    // Mirroring: destX 10, destWidth -4 becomes dx 6, dw 4, and srcX 0, srcWidth 4 becomes sx 4,
    // sw -4, so the leftmost column samples u = 4 - 0.5 = 3.5, pixel 3.
    if (dw < 0) {
        dx += dw;
        dw = -dw;
        sx += sw;
        sw = -sw;
    }
    if (dh < 0) {
        dy += dh;
        dh = -dh;
        sy += sh;
        sh = -sh;
    }
    // Only an exact 1:1 copy at integer source and destination positions, held within ranges that
    // int can take, goes to blit. A mirrored axis has sw negative against a positive dw, so it
    // never matches. Bilinear can be dropped there because every sample falls on a pixel centre
    // with weight 0.
    if (sw == double(dw) && sh == double(dh) && sx == std::floor(sx) && sy == std::floor(sy) && std::fabs(sx) < 1e9
        && std::fabs(sy) < 1e9 && dx >= -(1L << 30) && dy >= -(1L << 30) && dx <= (1L << 30) && dy <= (1L << 30)) {
        blit(dest, source, int(dx), int(dy), int(sx), int(sy), int(sw), int(sh), alpha, mode & ~blitFilterBilinear);
        return;
    }
    const bool bilinear = (mode & blitFilterBilinear) != 0;
    // The source rectangle, reversed or not, bounds every read.
    const Sampler sampler = Sampler::make(source, sx, sy, sx + sw, sy + sh, bilinear);
    if (sampler.empty())
        return;
    const long x0 = std::max(dx, 0L);
    const long x1 = std::min(dx + dw, long(dest.width()));
    const long y0 = std::max(dy, 0L);
    const long y1 = std::min(dy + dh, long(dest.height()));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Source pixels per destination pixel, negative on a mirrored axis.
    const double scaleX = sw / double(dw);
    const double scaleY = sh / double(dh);
    const std::size_t columns = std::size_t(x1 - x0);
    std::vector<double> us(columns);
    // Column centres mapped into the source: dx 0, dw 2, sx 0, sw 4 gives scale 2 and u = 1, 3.
    for (long x = x0; x < x1; ++x)
        us[std::size_t(x - x0)] = sx + (double(x - dx) + 0.5) * scaleX;
    // Worked out once for all rows. A tap's a < 0 marks a column outside the sampler; it marks
    // runs in nearest mode as well, since tapFor tests the same bounds as Sampler::sample.
    std::vector<Tap> columnTaps(columns);
    for (std::size_t i = 0; i < columns; ++i)
        columnTaps[i] = tapFor(us[i], sampler.x0, sampler.x1);
    // Each row is sampled into a buffer, then blended as spans: the runs of columns that sample inside the
    // source (one run, as the columns step evenly, but found for any).
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    // Each run is a half-open [start, end) range of column indexes.
    for (std::size_t i = 0; i < columns;) {
        if (columnTaps[i].a < 0) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < columns && columnTaps[i].a >= 0)
            ++i;
        runs.emplace_back(start, i);
    }
    std::vector<Pixel> samples(columns);
    // The bilinear sample mixes across within two source rows, then down between them; the rows mixed
    // across are kept, as neighbouring rows of an enlarged picture mix the same two.
    struct MixedRow {
        int row = -1;
        std::vector<Pixel> pixels;
    };
    // Two slots hold the last two source rows mixed across, keyed by row index (-1 is empty).
    MixedRow mixed[2];
    int lastUsed = 0;
    auto mixedAcross = [&](int row) -> const Pixel* {
        for (int k = 0; k < 2; ++k)
            if (mixed[k].row == row) {
                lastUsed = k;
                return mixed[k].pixels.data();
            }
        // A miss overwrites the slot not used last, so the lower row's lookup never evicts the
        // upper row just fetched: rows 5 and 6, then 6 and 7, hits 6 and replaces 5.
        MixedRow& slot = mixed[1 - lastUsed];
        lastUsed = 1 - lastUsed;
        slot.row = row;
        slot.pixels.resize(columns);
        const Pixel* in = source.row(row);
        for (const auto& [from, to] : runs)
            for (std::size_t i = from; i < to; ++i)
                slot.pixels[i] = detail::mix(in[columnTaps[i].a], in[columnTaps[i].b], columnTaps[i].weight);
        return slot.pixels.data();
    };
    for (long y = y0; y < y1; ++y) {
        // The destination row's centre in the source; rows whose centre falls outside the sampler
        // are left untouched.
        const double v = sy + (double(y - dy) + 0.5) * scaleY;
        if (!(v >= sampler.y0 && v < sampler.y1))
            continue;
        Pixel* out = dest.row(int(y)) + x0;
        if (!bilinear) {
            const Pixel* in = source.row(int(v));
            for (const auto& [from, to] : runs)
                for (std::size_t i = from; i < to; ++i)
                    samples[i] = in[int(us[i])];
        } else {
            // At the edges rowTap.a and rowTap.b can be the same row, found in the same slot.
            const Tap rowTap = tapFor(v, sampler.y0, sampler.y1);
            const Pixel* upper = mixedAcross(rowTap.a);
            const Pixel* lower = mixedAcross(rowTap.b);
            for (const auto& [from, to] : runs)
                for (std::size_t i = from; i < to; ++i)
                    samples[i] = detail::mix(upper[i], lower[i], rowTap.weight);
        }
        // Only sampled columns are blended; those outside the source keep their pixels.
        for (const auto& [from, to] : runs)
            detail::blendSourceSpan(out + from, samples.data() + from, int(to - from), weight, mode);
    }
}

void rotatedBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
                 float srcX, float srcY, float srcWidth, float srcHeight, float angle, bool clipToSource,
                 float alpha, int mode, float rotXOffset, float rotYOffset)
{
    const int weight = alphaWeight(alpha, mode);
    const double sx = srcX, sy = srcY, sw = srcWidth, sh = srcHeight, a = angle;
    // Non-finite offsets become 0 rather than skipping the draw.
    const double ox = finite(rotXOffset) ? rotXOffset : 0.0;
    const double oy = finite(rotYOffset) ? rotYOffset : 0.0;
    if (weight == 0 || !finite(sx) || !finite(sy) || !finite(sw) || !finite(sh) || !finite(a) || destWidth <= 0
        || destHeight <= 0)
        return;
    // Without clipToSource every pixel of the source bitmap can be read.
    const Sampler sampler = clipToSource
                                ? Sampler::make(source, sx, sy, sx + sw, sy + sh, (mode & blitFilterBilinear) != 0)
                                : Sampler::make(source, 0, 0, source.width(), source.height(),
                                                (mode & blitFilterBilinear) != 0);
    if (sampler.empty())
        return;
    const detail::Area area = detail::clipRect(dest, destX, destY, destWidth, destHeight);
    const long x0 = area.x0, y0 = area.y0, x1 = area.x1, y1 = area.y1;
    // The turning centre in destination pixels.
    const double cx = double(destX) + double(destWidth) / 2 + ox;
    const double cy = double(destY) + double(destHeight) / 2 + oy;
    const double cosA = std::cos(a);
    const double sinA = std::sin(a);
    // destWidth and destHeight are positive here, so these divisions are finite.
    const double scaleX = sw / double(destWidth);
    const double scaleY = sh / double(destHeight);
    // max() keeps the size at 0 when the clipped area is inverted.
    std::vector<Pixel> samples(std::size_t(std::max(0L, x1 - x0)));
    for (long y = y0; y < y1; ++y) {
        const double ry = double(y) + 0.5 - cy;
        detail::blendSampledRow(dest.row(int(y)), x0, x1, samples, weight, mode, [&](long x, Pixel& p) {
            const double rx = double(x) + 0.5 - cx;
            // The unturned destination point whose picture the turn brings here.
            const double ux = rx * cosA + ry * sinA + cx;
            const double uy = -rx * sinA + ry * cosA + cy;
            return sampler.sample(sx + (ux - destX) * scaleX, sy + (uy - destY) * scaleY, p);
        });
    }
}

void deltaBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight, float srcX,
               float srcY, float srcWidth, float srcHeight, double dsdx, double dtdx, double dsdy, double dtdy,
               double dsdxdy, double dtdxdy, bool clipToSource, float alpha, int mode)
{
    const int weight = alphaWeight(alpha, mode);
    const double sx = srcX, sy = srcY, sw = srcWidth, sh = srcHeight;
    if (weight == 0 || !finite(sx) || !finite(sy) || destWidth <= 0 || destHeight <= 0)
        return;
    // The source size bounds the sampler only when clipping to it.
    if (clipToSource && (!finite(sw) || !finite(sh)))
        return;
    const bool bilinear = (mode & blitFilterBilinear) != 0;
    const Sampler sampler = clipToSource ? Sampler::make(source, sx, sy, sx + sw, sy + sh, bilinear)
                                         : Sampler::make(source, 0, 0, source.width(), source.height(), bilinear);
    if (sampler.empty())
        return;
    const detail::Area area = detail::clipRect(dest, destX, destY, destWidth, destHeight);
    const long x0 = area.x0, y0 = area.y0, x1 = area.x1, y1 = area.y1;
    std::vector<Pixel> samples(std::size_t(std::max(0L, x1 - x0)));
    for (long y = y0; y < y1; ++y) {
        // Sampled at pixel centres: (srcX, srcY) is where the rectangle's top left corner maps.
        const double j = double(y - destY);
        // The half-pixel offsets sample pixel centres: with dsdy 0, dtdy 1, dsdx 1, dtdx 0 and
        // srcX = srcY = 0, pixel (0, 0) reads (0.5, 0.5).
        const double s0 = sx + (j + 0.5) * dsdy;
        const double t0 = sy + (j + 0.5) * dtdy;
        // Row j's horizontal step has grown by j times dsdxdy, dtdxdy.
        const double stepS = dsdx + j * dsdxdy;
        const double stepT = dtdx + j * dtdxdy;
        detail::blendSampledRow(dest.row(int(y)), x0, x1, samples, weight, mode, [&](long x, Pixel& p) {
            const double i = double(x - destX) + 0.5;
            return sampler.sample(s0 + i * stepS, t0 + i * stepT, p);
        });
    }
}

void transformBlit(Bitmap& dest, const Bitmap& source, int destX, int destY, int destWidth, int destHeight,
                   const double* grid, int gridWidth, int gridHeight, float alpha, int mode)
{
    const int weight = alphaWeight(alpha, mode);
    // grid must hold gridWidth * gridHeight * 2 doubles; only its null pointer and sizes are
    // checked.
    if (weight == 0 || grid == nullptr || gridWidth < 1 || gridHeight < 1 || destWidth <= 0 || destHeight <= 0)
        return;
    const Sampler sampler
        = Sampler::make(source, 0, 0, source.width(), source.height(), (mode & blitFilterBilinear) != 0);
    if (sampler.empty())
        return;
    const detail::Area area = detail::clipRect(dest, destX, destY, destWidth, destHeight);
    const long x0 = area.x0, y0 = area.y0, x1 = area.x1, y1 = area.y1;
    // Position in the grid of a pixel centre (the outer grid points lie on the rectangle's edges): cell index
    // and fraction along one axis.
    auto locate = [](long offset, int size, int points, int& cell, double& frac) {
        // One point on an axis: cell 0, fraction 0, and the clamped neighbour is the same point,
        // so that axis uses it throughout.
        if (points <= 1) {
            cell = 0;
            frac = 0;
            return;
        }
        const double g = (double(offset) + 0.5) * double(points - 1) / double(size);
        cell = std::min(int(g), points - 2);
        frac = g - cell;
    };
    // Each grid point is two doubles, k 0 for s and 1 for t.
    auto point = [&](int gx, int gy, int k) { return grid[(std::size_t(gy) * gridWidth + gx) * 2 + k]; };
    std::vector<Pixel> samples(std::size_t(std::max(0L, x1 - x0)));
    for (long y = y0; y < y1; ++y) {
        int cy;
        double fy;
        locate(y - destY, destHeight, gridHeight, cy, fy);
        const int cy1 = std::min(cy + 1, gridHeight - 1);
        detail::blendSampledRow(dest.row(int(y)), x0, x1, samples, weight, mode, [&](long x, Pixel& p) {
            int cx;
            double fx;
            locate(x - destX, destWidth, gridWidth, cx, fx);
            const int cx1 = std::min(cx + 1, gridWidth - 1);
            double st[2];
            for (int k = 0; k < 2; ++k) {
                // Interpolates along the top and bottom edges of the cell by fx, then between them
                // by fy.
                const double top = point(cx, cy, k) + (point(cx1, cy, k) - point(cx, cy, k)) * fx;
                const double bottom = point(cx, cy1, k) + (point(cx1, cy1, k) - point(cx, cy1, k)) * fx;
                st[k] = top + (bottom - top) * fy;
            }
            return sampler.sample(st[0], st[1], p);
        });
    }
}

} // namespace lice
