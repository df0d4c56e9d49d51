#include "lice/Draw.h"

#include "lice/Angle.h"
#include "lice/Blend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace lice {

using detail::alphaWeight;
using detail::blendColorSpan;
using detail::blendPixel;

namespace {

using detail::pi;

// Blends colour into the pixels [x0, x1) of row y, cut to the bitmap.
void span(Bitmap& bitmap, long y, long x0, long x1, Pixel color, int weight, int mode)
{
    if (y < 0 || y >= bitmap.height())
        return;
    x0 = std::max(x0, 0L);
    x1 = std::min(x1, long(bitmap.width()));
    if (x0 >= x1)
        return;
    blendColorSpan(bitmap.row(int(y)) + x0, int(x1 - x0), color, weight, mode);
}

// Blends colour into the rectangle [x0, x1) x [y0, y1), cut to the bitmap.
void fillArea(Bitmap& bitmap, long x0, long y0, long x1, long y1, Pixel color, int weight, int mode)
{
    y0 = std::max(y0, 0L);
    y1 = std::min(y1, long(bitmap.height()));
    x0 = std::max(x0, 0L);
    x1 = std::min(x1, long(bitmap.width()));
    if (x0 >= x1 || y0 >= y1)
        return;
    const int count = int(x1 - x0);
    const long stride = bitmap.rowStride();
    Pixel* const first = bitmap.row(int(y0)) + x0;
    if (count > detail::shortSpan) {
        for (long y = y0; y < y1; ++y)
            blendColorSpan(first + (y - y0) * stride, count, color, weight, mode);
        return;
    }
    // Narrow columns, a pixel or a few wide: the blend worked out once for all their rows.
    detail::withColorBlend(color, weight, mode, [&](const auto& blend) {
        for (long y = y0; y < y1; ++y) {
            Pixel* p = first + (y - y0) * stride;
            for (int i = 0; i < count; ++i)
                p[i] = blend(p[i]);
        }
    });
}

// Blends one pixel with the weight scaled by a coverage 0..1.
inline void plot(Bitmap& bitmap, long x, long y, Pixel color, int weight, int mode, double coverage = 1.0)
{
    if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height())
        return;
    const int w = coverage >= 1.0 ? weight : int(weight * coverage + 0.5);
    Pixel& p = bitmap.row(int(y))[x];
    p = blendPixel(p, color, w, mode);
}

bool finite(double v) { return std::isfinite(v); }

// A pixel index from a computed coordinate, held to [lo, hi]; NaN gives lo.
long toIndex(double v, long lo, long hi)
{
    if (!(v >= double(lo)))
        return lo;
    if (!(v <= double(hi)))
        return hi;
    return long(v);
}

// Rows of the bitmap that the band [lo, hi] of y values touches.
void rowRange(const Bitmap& bitmap, double lo, double hi, long& first, long& last)
{
    first = toIndex(std::floor(lo), 0, bitmap.height());
    last = toIndex(std::ceil(hi), -1, bitmap.height() - 1);
}

// The box, relative to the centre, of the part of a ring (radii r - 1 to r + 1) that lies on an arc, widened
// by two pixels on each side so that no rounding can cut a pixel of the arc off.
struct ArcBox {
    double left, top, right, bottom;

    static ArcBox around(double start, double sweep, double r)
    {
        ArcBox box{0, 0, 0, 0};
        bool any = false;
        // Its extremes lie at the ends of the arc and where it crosses the axes, at the inner or outer radius.
        auto take = [&](double angle, double radius) {
            const double x = radius * std::sin(angle), y = -radius * std::cos(angle);
            box = any ? ArcBox{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                               std::max(box.bottom, y)}
                      : ArcBox{x, y, x, y};
            any = true;
        };
        for (const double radius : {std::max(r - 1, 0.0), r + 1}) {
            take(start, radius);
            take(start + sweep, radius);
            for (int k = 0; k < 4; ++k)
                if (detail::onArc(k * pi / 2, start, sweep))
                    take(k * pi / 2, radius);
        }
        return {box.left - 2, box.top - 2, box.right + 2, box.bottom + 2};
    }
};

// The midpoint circle of a whole radius around (x0, y0), each of its pixels blended once, only those on the
// arc when one is given.
template <typename Blend>
void midpointRing(Bitmap& bitmap, long x0, long y0, long radius, const detail::ArcTest* arc, const Blend& blend)
{
    Pixel* const top = bitmap.topRow();
    const long stride = bitmap.rowStride();
    auto put = [&](long dx, long dy) {
        const long x = x0 + dx, y = y0 + dy;
        if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height())
            return;
        if (arc != nullptr && !arc->contains(double(dx), double(dy)))
            return;
        Pixel& p = top[y * stride + x];
        p = blend(p);
    };
    if (radius == 0) {
        put(0, 0);
        return;
    }
    long x = radius;
    long y = 0;
    long err = 1 - radius;
    while (x >= y) {
        // Each distinct point once, so that alpha blends do not double up.
        const long pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
        for (int i = 0; i < 8; ++i) {
            bool seen = false;
            for (int j = 0; j < i; ++j)
                seen = seen || (pts[j][0] == pts[i][0] && pts[j][1] == pts[i][1]);
            if (!seen)
                put(pts[i][0], pts[i][1]);
        }
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

// A ring of width about one pixel around (cx, cy), optionally limited to an arc.
void ring(Bitmap& bitmap, double cx, double cy, double r, Pixel color, int weight, int mode, bool antialias,
          bool partial, double start, double sweep)
{
    if (!finite(cx) || !finite(cy) || !finite(r) || r < 0 || weight == 0)
        return;
    const detail::ArcTest arc(start, sweep);
    if (!antialias && r <= 4096) {
        // Midpoint circle on the rounded centre and radius: one pixel wide without gaps.
        const double rr = std::floor(r + 0.5);
        const double icx = std::floor(cx + 0.5);
        const double icy = std::floor(cy + 0.5);
        if (icx - rr > bitmap.width() + 1.0 || icx + rr < -1.0 || icy - rr > bitmap.height() + 1.0 || icy + rr < -1.0)
            return;
        detail::withColorBlend(color, weight, mode, [&](const auto& blend) {
            midpointRing(bitmap, long(icx), long(icy), long(rr), partial ? &arc : nullptr, blend);
        });
        return;
    }
    long first = 0;
    long last = 0;
    rowRange(bitmap, cy - r - 1, cy + r + 1, first, last);
    // An arc leaves out the rows and columns of the ring around the rest of the circle.
    const ArcBox box = partial ? ArcBox::around(start, sweep, r) : ArcBox{-r - 1, -r - 1, r + 1, r + 1};
    long boxFirst = 0, boxLast = 0;
    rowRange(bitmap, cy + box.top, cy + box.bottom, boxFirst, boxLast);
    first = std::max(first, boxFirst);
    last = std::min(last, boxLast);
    const long boxLeft = toIndex(std::floor(cx + box.left), 0, bitmap.width());
    const long boxRight = toIndex(std::ceil(cx + box.right), -1, bitmap.width() - 1);
    const double outer = (r + 1) * (r + 1);
    const double inner = r > 1 ? (r - 1) * (r - 1) : -1.0;
    for (long y = first; y <= last; ++y) {
        const double dy = double(y) - cy;
        const double dy2 = dy * dy;
        if (dy2 >= outer)
            continue;
        const double xOuter = std::sqrt(outer - dy2);
        const double xInner = dy2 < inner ? std::sqrt(inner - dy2) : 0.0;
        // The two pieces of the row: [cx - xOuter, cx - xInner] and [cx + xInner, cx + xOuter].
        for (int side = 0; side < 2; ++side) {
            const double a = side == 0 ? cx - xOuter : cx + xInner;
            const double b = side == 0 ? cx - xInner : cx + xOuter;
            const long x0 = std::max(toIndex(std::ceil(a), 0, bitmap.width()), boxLeft);
            const long x1 = std::min(toIndex(std::floor(b), -1, bitmap.width() - 1), boxRight);
            for (long x = x0; x <= x1; ++x) {
                if (side == 1 && xInner == 0.0 && double(x) <= cx - xInner && double(x) >= cx - xOuter)
                    continue; // already drawn by the left piece where the two meet
                const double dx = double(x) - cx;
                if (partial && !arc.contains(dx, dy))
                    continue;
                const double coverage = 1.0 - std::fabs(std::sqrt(dx * dx + dy2) - r);
                if (coverage <= 0)
                    continue;
                // Huge circles without antialiasing come here too (the midpoint walk would take too long).
                if (!antialias && coverage < 0.5)
                    continue;
                plot(bitmap, x, y, color, weight, mode, antialias ? coverage : 1.0);
            }
        }
    }
}

// The pixels a polygon covers on each row of a band of rows: from the leftmost to the rightmost pixel centre
// that lies on or between its edge crossings (a crossing exactly on a centre includes that pixel). An edge
// from (ax, ay) to (bx, by) crosses row y, ay <= y <= by, at x = ax + (y - ay) * (bx - ax) / (by - ay);
// a horizontal edge at both of its ends.
class RowExtents {
public:
    static constexpr long rows = 512;

    // Starts the rows [top, bottom) (at most rows of them) of a bitmap width pixels wide.
    void start(long top, long bottom, int width)
    {
        top_ = top;
        bottom_ = bottom;
        width_ = width;
        std::fill(left_, left_ + (bottom - top), std::numeric_limits<int>::max());
        std::fill(right_, right_ + (bottom - top), std::numeric_limits<int>::min());
    }
    long top() const { return top_; }
    long bottom() const { return bottom_; }

    void addEdge(long ax, long ay, long bx, long by)
    {
        if (std::max({std::labs(ax), std::labs(bx), std::labs(ay), std::labs(by)}) > exactLimit) {
            addEdgeInDoubles(ax, ay, bx, by);
            return;
        }
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const long y0 = std::max(ay, top_);
        const long y1 = std::min(by + 1, bottom_);
        if (y0 >= y1)
            return;
        if (ay == by) {
            mark(ay, std::min(ax, bx), std::max(ax, bx));
            return;
        }
        // Whole part and remainder of (y - ay) * dx / dy, stepped row by row (all within int here).
        const long dx = bx - ax;
        const long dy = by - ay;
        long whole = 0, remainder = 0;
        divideDown((y0 - ay) * dx, dy, whole, remainder);
        long stepWhole = 0, stepRemainder = 0;
        divideDown(dx, dy, stepWhole, stepRemainder);
        walk(y0, int(y1 - y0), int(ax + whole), int(remainder), int(stepWhole), int(stepRemainder), int(dy));
    }

    // The pixels [from, to) of row y inside the bitmap; false when there are none.
    bool span(long y, int& from, int& to) const
    {
        const long i = y - top_;
        from = std::max(left_[i], 0);
        to = std::min(right_[i], width_ - 1) + 1;
        return from < to;
    }

private:
    // Edges whose ends all lie within this distance of the origin are walked in integers: for them the
    // crossing as computed in doubles, ceil(x - 1e-9) and floor(x + 1e-9) with x rounded three times, is
    // off the exact one by far less than the smallest nonzero distance of an exact crossing from a pixel
    // centre (1 / dy), so both give the same pixels. Longer edges are computed in doubles row by row.
    static constexpr long exactLimit = 1L << 20;

    // Marks rows from y0 on with the crossing x + remainder / dy, moving it by step + stepRemainder / dy a row.
    void walk(long y0, int rows, int x, int remainder, int step, int stepRemainder, int dy)
    {
        int* left = left_ + (y0 - top_);
        int* right = right_ + (y0 - top_);
        if (stepRemainder == 0) {
            // Vertical edges and whole steps: the crossing stays as far from the pixel centres.
            const int up = remainder > 0 ? 1 : 0;
            for (int k = 0; k < rows; ++k, x += step) {
                left[k] = std::min(left[k], x + up);
                right[k] = std::max(right[k], x);
            }
            return;
        }
        for (int k = 0; k < rows; ++k) {
            left[k] = std::min(left[k], remainder > 0 ? x + 1 : x);
            right[k] = std::max(right[k], x);
            x += step;
            remainder += stepRemainder;
            if (remainder >= dy) {
                remainder -= dy;
                ++x;
            }
        }
    }

    static void divideDown(long numerator, long denominator, long& whole, long& remainder)
    {
        whole = numerator / denominator;
        remainder = numerator - whole * denominator;
        if (remainder < 0) {
            --whole;
            remainder += denominator;
        }
    }

    void addEdgeInDoubles(long ax, long ay, long bx, long by)
    {
        const long y0 = std::max(std::min(ay, by), top_);
        const long y1 = std::min(std::max(ay, by) + 1, bottom_);
        const double fax = double(ax), fay = double(ay), fbx = double(bx), fby = double(by);
        for (long y = y0; y < y1; ++y) {
            if (ay == by) {
                mark(y, std::min(ax, bx), std::max(ax, bx));
                continue;
            }
            const double x = fax + (double(y) - fay) * (fbx - fax) / (fby - fay);
            mark(y, toIndex(std::ceil(x - 1e-9), -1, width_), toIndex(std::floor(x + 1e-9), -1, width_));
        }
    }

    // Row y reaches from the pixel at or right of a crossing (left) to the pixel at or left of it (right),
    // both within the range of int.
    void mark(long y, long left, long right)
    {
        const long i = y - top_;
        left_[i] = std::min(left_[i], int(left));
        right_[i] = std::max(right_[i], int(right));
    }

    long top_ = 0;
    long bottom_ = 0;
    int width_ = 0;
    int left_[rows];
    int right_[rows];
};

// Fills the rows of the extents, each from its left to its right pixel.
void fillRows(Bitmap& bitmap, const RowExtents& extents, Pixel color, int weight, int mode)
{
    Pixel* const top = bitmap.topRow();
    const long stride = bitmap.rowStride();
    detail::withColorBlend(color, weight, mode, [&](const auto& blend) {
        for (long y = extents.top(); y < extents.bottom(); ++y) {
            int from = 0, to = 0;
            if (!extents.span(y, from, to))
                continue;
            Pixel* p = top + y * stride + from;
            const int count = to - from;
            if (count > detail::shortSpan) {
                blendColorSpan(p, count, color, weight, mode);
                continue;
            }
            for (int i = 0; i < count; ++i)
                p[i] = blend(p[i]);
        }
    });
}

} // namespace

void clear(Bitmap& bitmap, Pixel color)
{
    for (int y = 0; y < bitmap.height(); ++y)
        std::fill(bitmap.row(y), bitmap.row(y) + bitmap.width(), color);
}

void putPixel(Bitmap& bitmap, int x, int y, Pixel color, float alpha, int mode)
{
    plot(bitmap, x, y, color, alphaWeight(alpha, mode), mode);
}

Pixel getPixel(const Bitmap& bitmap, int x, int y)
{
    if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height())
        return 0;
    return bitmap.row(y)[x];
}

void fillRect(Bitmap& bitmap, int x, int y, int width, int height, Pixel color, float alpha, int mode)
{
    if (width <= 0 || height <= 0)
        return;
    fillArea(bitmap, x, y, long(x) + width, long(y) + height, color, alphaWeight(alpha, mode), mode);
}

void drawRect(Bitmap& bitmap, int x, int y, int width, int height, Pixel color, float alpha, int mode)
{
    if (width < 0 || height < 0)
        return;
    const int weight = alphaWeight(alpha, mode);
    const long right = long(x) + width;
    const long bottom = long(y) + height;
    fillArea(bitmap, x, y, right + 1, long(y) + 1, color, weight, mode);
    if (height > 0)
        fillArea(bitmap, x, bottom, right + 1, bottom + 1, color, weight, mode);
    if (height > 1) {
        fillArea(bitmap, x, long(y) + 1, long(x) + 1, bottom, color, weight, mode);
        if (width > 0)
            fillArea(bitmap, right, long(y) + 1, right + 1, bottom, color, weight, mode);
    }
}

bool clipLine(int& x1, int& y1, int& x2, int& y2, int left, int top, int right, int bottom)
{
    if (left >= right || top >= bottom)
        return false;
    // Liang-Barsky against the pixel box [left, right - 1] x [top, bottom - 1].
    const double xa = x1, ya = y1;
    const double dx = double(x2) - xa;
    const double dy = double(y2) - ya;
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {xa - left, double(right - 1) - xa, ya - top, double(bottom - 1) - ya};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    auto clampX = [&](double v) { return int(std::clamp(std::floor(v + 0.5), double(left), double(right - 1))); };
    auto clampY = [&](double v) { return int(std::clamp(std::floor(v + 0.5), double(top), double(bottom - 1))); };
    const int nx1 = clampX(xa + t0 * dx);
    const int ny1 = clampY(ya + t0 * dy);
    const int nx2 = clampX(xa + t1 * dx);
    const int ny2 = clampY(ya + t1 * dy);
    x1 = nx1;
    y1 = ny1;
    x2 = nx2;
    y2 = ny2;
    return true;
}

void line(Bitmap& bitmap, int x1, int y1, int x2, int y2, Pixel color, float alpha, int mode, bool antialias)
{
    const int weight = alphaWeight(alpha, mode);
    if (weight == 0 || bitmap.width() <= 0 || bitmap.height() <= 0)
        return;
    // Clip to a margin of one pixel so that antialiased neighbours at the edges are still drawn.
    if (!clipLine(x1, y1, x2, y2, -1, -1, bitmap.width() + 1, bitmap.height() + 1))
        return;
    const long dx = long(x2) - x1;
    const long dy = long(y2) - y1;
    const long steps = std::max(std::labs(dx), std::labs(dy));
    if (steps == 0) {
        plot(bitmap, x1, y1, color, weight, mode);
        return;
    }
    if (!antialias || dx == 0 || dy == 0 || std::labs(dx) == std::labs(dy)) {
        // Bresenham (exact for straight and diagonal lines, where antialiasing changes nothing).
        const long sx = dx > 0 ? 1 : -1;
        const long sy = dy > 0 ? 1 : -1;
        const long adx = std::labs(dx);
        const long ady = std::labs(dy);
        Pixel* const top = bitmap.topRow();
        const long stride = bitmap.rowStride();
        const long width = bitmap.width(), height = bitmap.height();
        detail::withColorBlend(color, weight, mode, [&](const auto& blend) {
            long err = adx - ady;
            long x = x1;
            long y = y1;
            for (long i = 0; i <= steps; ++i) {
                if (x >= 0 && y >= 0 && x < width && y < height) {
                    Pixel& p = top[y * stride + x];
                    p = blend(p);
                }
                const long e2 = 2 * err;
                if (e2 > -ady) {
                    err -= ady;
                    x += sx;
                }
                if (e2 < adx) {
                    err += adx;
                    y += sy;
                }
            }
        });
        return;
    }
    // Wu: along the major axis, the two pixels across the exact line share its coverage.
    const bool steep = std::labs(dy) > std::labs(dx);
    const double slope = steep ? double(dx) / double(dy) : double(dy) / double(dx);
    const long start = steep ? y1 : x1;
    const long direction = (steep ? dy : dx) > 0 ? 1 : -1;
    const double minor0 = steep ? x1 : y1;
    for (long i = 0; i <= steps; ++i) {
        const long major = start + i * direction;
        const double minor = minor0 + slope * double(i * direction);
        const double base = std::floor(minor);
        const double frac = minor - base;
        const long m = long(base);
        if (steep) {
            plot(bitmap, m, major, color, weight, mode, 1.0 - frac);
            if (frac > 0)
                plot(bitmap, m + 1, major, color, weight, mode, frac);
        } else {
            plot(bitmap, major, m, color, weight, mode, 1.0 - frac);
            if (frac > 0)
                plot(bitmap, major, m + 1, color, weight, mode, frac);
        }
    }
}

void circle(Bitmap& bitmap, float cx, float cy, float radius, Pixel color, float alpha, int mode, bool antialias)
{
    ring(bitmap, cx, cy, radius, color, alphaWeight(alpha, mode), mode, antialias, false, 0, 0);
}

void fillCircle(Bitmap& bitmap, float cx, float cy, float radius, Pixel color, float alpha, int mode,
                bool antialias)
{
    const int weight = alphaWeight(alpha, mode);
    const double x = cx, y = cy, r = radius;
    if (!finite(x) || !finite(y) || !finite(r) || r < 0 || weight == 0)
        return;
    // Without antialiasing, pixels whose centre lies within about r + 0.5 (r * r + r avoids the lone pixels
    // that a plain r leaves at the four extremes).
    const double reach = antialias ? r + 0.5 : std::sqrt(r * r + r);
    long first = 0;
    long last = 0;
    rowRange(bitmap, y - reach, y + reach, first, last);
    for (long row = first; row <= last; ++row) {
        const double dy = double(row) - y;
        const double dy2 = dy * dy;
        if (dy2 > reach * reach)
            continue;
        const double half = std::sqrt(reach * reach - dy2);
        if (!antialias) {
            span(bitmap, row, toIndex(std::ceil(x - half), -1, bitmap.width() + 1),
                 toIndex(std::floor(x + half) + 1, -1, bitmap.width() + 1), color, weight, mode);
            continue;
        }
        // Full pixels inside r - 0.5, coverage-blended pixels at the rim.
        const double innerR = r - 0.5;
        const double innerHalf = innerR > 0 && dy2 < innerR * innerR ? std::sqrt(innerR * innerR - dy2) : -1.0;
        long solid0 = 0;
        long solid1 = -1;
        if (innerHalf >= 0) {
            solid0 = toIndex(std::ceil(x - innerHalf), -1, bitmap.width() + 1);
            solid1 = toIndex(std::floor(x + innerHalf), -2, bitmap.width());
            span(bitmap, row, solid0, solid1 + 1, color, weight, mode);
        }
        const long x0 = toIndex(std::ceil(x - half), 0, bitmap.width());
        const long x1 = toIndex(std::floor(x + half), -1, bitmap.width() - 1);
        for (long px = x0; px <= x1; ++px) {
            if (px >= solid0 && px <= solid1)
                continue;
            const double dx = double(px) - x;
            const double coverage = std::clamp(r + 0.5 - std::sqrt(dx * dx + dy2), 0.0, 1.0);
            if (coverage > 0)
                plot(bitmap, px, row, color, weight, mode, coverage);
        }
    }
}

void arc(Bitmap& bitmap, float cx, float cy, float radius, float angle1, float angle2, Pixel color, float alpha,
         int mode, bool antialias)
{
    double a1 = angle1, a2 = angle2;
    if (!finite(a1) || !finite(a2))
        return;
    if (a2 < a1)
        std::swap(a1, a2);
    const double sweep = a2 - a1;
    if (sweep >= 2 * pi) {
        ring(bitmap, cx, cy, radius, color, alphaWeight(alpha, mode), mode, antialias, false, 0, 0);
        return;
    }
    double start = a1 - std::floor(a1 / (2 * pi)) * 2 * pi;
    ring(bitmap, cx, cy, radius, color, alphaWeight(alpha, mode), mode, antialias, true, start, sweep);
}

void roundRect(Bitmap& bitmap, float x, float y, float width, float height, int radius, Pixel color, float alpha,
               int mode, bool antialias)
{
    const double fx = x, fy = y, fw = width, fh = height;
    if (!finite(fx) || !finite(fy) || !finite(fw) || !finite(fh) || fw <= 0 || fh <= 0)
        return;
    const int left = detail::floorToInt(fx);
    const int top = detail::floorToInt(fy);
    const int right = detail::clampCoord(int(std::min<long>(long(left) + detail::floorToInt(fw), 1L << 30)));
    const int bottom = detail::clampCoord(int(std::min<long>(long(top) + detail::floorToInt(fh), 1L << 30)));
    const long shorter = std::min(long(right) - left, long(bottom) - top);
    const int r = int(std::clamp<long>(radius, 0, shorter / 2));
    if (r <= 0) {
        drawRect(bitmap, left, top, right - left, bottom - top, color, alpha, mode);
        return;
    }
    // Straight sides between the corners, then the four quarter circles.
    const int weight = alphaWeight(alpha, mode);
    fillArea(bitmap, long(left) + r + 1, top, long(right) - r, long(top) + 1, color, weight, mode);
    fillArea(bitmap, long(left) + r + 1, bottom, long(right) - r, long(bottom) + 1, color, weight, mode);
    fillArea(bitmap, left, long(top) + r + 1, long(left) + 1, long(bottom) - r, color, weight, mode);
    fillArea(bitmap, right, long(top) + r + 1, long(right) + 1, long(bottom) - r, color, weight, mode);
    const double quarter = pi / 2;
    ring(bitmap, double(left) + r, double(top) + r, r, color, weight, mode, antialias, true, 3 * quarter, quarter);
    ring(bitmap, double(right) - r, double(top) + r, r, color, weight, mode, antialias, true, 0, quarter);
    ring(bitmap, double(right) - r, double(bottom) - r, r, color, weight, mode, antialias, true, quarter, quarter);
    ring(bitmap, double(left) + r, double(bottom) - r, r, color, weight, mode, antialias, true, 2 * quarter, quarter);
}

void fillConvexPolygon(Bitmap& bitmap, const int* xs, const int* ys, int count, Pixel color, float alpha, int mode)
{
    const int weight = alphaWeight(alpha, mode);
    if (xs == nullptr || ys == nullptr || count <= 0 || weight == 0)
        return;
    int minY = ys[0], maxY = ys[0];
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    long first = 0;
    long last = 0;
    rowRange(bitmap, minY, maxY, first, last);
    // Band by band: every edge marks its crossings of the band's rows, then each row fills between them.
    RowExtents extents;
    for (long bandTop = first; bandTop <= last; bandTop += RowExtents::rows) {
        extents.start(bandTop, std::min(last + 1, bandTop + RowExtents::rows), bitmap.width());
        for (int i = 0; i < count; ++i) {
            const int j = i + 1 < count ? i + 1 : 0;
            extents.addEdge(xs[i], ys[i], xs[j], ys[j]);
        }
        fillRows(bitmap, extents, color, weight, mode);
    }
}

void fillTriangle(Bitmap& bitmap, int x1, int y1, int x2, int y2, int x3, int y3, Pixel color, float alpha, int mode)
{
    const int xs[3] = {x1, x2, x3};
    const int ys[3] = {y1, y2, y3};
    fillConvexPolygon(bitmap, xs, ys, 3, color, alpha, mode);
}

void gradientRect(Bitmap& bitmap, int x, int y, int width, int height, float red, float green, float blue,
                  float alpha, float drdx, float dgdx, float dbdx, float dadx, float drdy, float dgdy, float dbdy,
                  float dady, int mode)
{
    const detail::Area area = detail::clipRect(bitmap, x, y, width, height);
    auto safe = [](float v) { return std::isfinite(v) ? double(v) : 0.0; };
    const double start[4] = {safe(red), safe(green), safe(blue), safe(alpha)};
    const double perX[4] = {safe(drdx), safe(dgdx), safe(dbdx), safe(dadx)};
    const double perY[4] = {safe(drdy), safe(dgdy), safe(dbdy), safe(dady)};
    auto level = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    if (area.empty())
        return;
    // Each channel is start + perX * i + perY * j, summed in that order: the first two terms are the same
    // for every row.
    std::vector<double> columns(std::size_t(area.x1 - area.x0) * 4);
    for (long px = area.x0; px < area.x1; ++px)
        for (int k = 0; k < 4; ++k)
            columns[std::size_t(px - area.x0) * 4 + std::size_t(k)] = start[k] + perX[k] * double(px - x);
    // Each row's colours are worked out into a buffer and blended by their own alpha as a span; a gradient
    // that does not change downwards has the same colours on every row.
    const int count = int(area.x1 - area.x0);
    std::vector<Pixel> colors(std::size_t(count), 0);
    const bool sameRows = perY[0] == 0 && perY[1] == 0 && perY[2] == 0 && perY[3] == 0;
    for (long py = area.y0; py < area.y1; ++py) {
        if (py == area.y0 || !sameRows) {
            const double j = double(py - y);
            const double down[4] = {perY[0] * j, perY[1] * j, perY[2] * j, perY[3] * j};
            for (int i = 0; i < count; ++i) {
                const double* across = columns.data() + std::size_t(i) * 4;
                int c[4];
                for (int k = 0; k < 4; ++k)
                    c[k] = level(across[k] + down[k]);
                colors[std::size_t(i)] = makePixel(c[0], c[1], c[2], c[3]);
            }
        }
        detail::blendSourceSpan(bitmap.row(int(py)) + area.x0, colors.data(), count, 256, mode | blitUseSourceAlpha);
    }
}

void mulAddRect(Bitmap& bitmap, int x, int y, int width, int height, float mulRed, float mulGreen, float mulBlue,
                float mulAlpha, float addRed, float addGreen, float addBlue, float addAlpha)
{
    const detail::Area area = detail::clipRect(bitmap, x, y, width, height);
    if (area.empty())
        return;
    // One table per channel: shift 16 red, 8 green, 0 blue, 24 alpha.
    const float muls[4] = {mulBlue, mulGreen, mulRed, mulAlpha};
    const float adds[4] = {addBlue, addGreen, addRed, addAlpha};
    Pixel table[4][256];
    for (int k = 0; k < 4; ++k) {
        for (int v = 0; v < 256; ++v) {
            double r = double(v) * double(muls[k]) + double(adds[k]);
            if (!(r == r))
                r = 0;
            table[k][v] = Pixel(std::clamp(r, 0.0, 255.0) + 0.5 > 255.0 ? 255 : int(std::clamp(r, 0.0, 255.0) + 0.5))
                          << (8 * k);
        }
    }
    auto lookUp = [&](Pixel p) {
        return table[0][p & 255] | table[1][(p >> 8) & 255] | table[2][(p >> 16) & 255] | table[3][p >> 24];
    };
    // Frames dimmed or tinted as a whole are mostly runs of one background colour: a pixel equal to the one
    // before takes the same result without looking it up again.
    Pixel lastIn = bitmap.row(int(area.y0))[area.x0];
    Pixel lastOut = lookUp(lastIn);
    for (long py = area.y0; py < area.y1; ++py) {
        Pixel* row = bitmap.row(int(py));
        for (long px = area.x0; px < area.x1; ++px) {
            const Pixel p = row[px];
            if (p != lastIn) {
                lastIn = p;
                lastOut = lookUp(p);
            }
            row[px] = lastOut;
        }
    }
}

} // namespace lice
