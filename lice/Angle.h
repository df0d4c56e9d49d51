#pragma once

// Angles of points around a centre as arcs measure them (internal to lice): from straight up, clockwise on
// screen, 0..2 pi.

#include <cmath>

namespace lice::detail {

inline constexpr double pi = 3.14159265358979323846;

// The angle of (dx, dy).
inline double angleFromUp(double dx, double dy)
{
    double a = std::atan2(dx, -dy);
    if (a < 0)
        a += 2 * pi;
    return a;
}

// Whether an angle (0..2 pi) lies on the arc from start, spanning sweep (0..2 pi) clockwise.
inline bool onArc(double angle, double start, double sweep)
{
    double d = angle - start;
    d -= std::floor(d / (2 * pi)) * 2 * pi;
    return d <= sweep;
}

// onArc(angleFromUp(dx, dy), start, sweep) for the points of one arc without an atan2 for each: the sines of
// the angles from the arc's start and from its end to the point (times the point's distance) tell on which
// side of either end the point lies. Points too close to the line through either end for those signs to be
// sure take the exact test.
class ArcTest {
public:
    ArcTest(double start, double sweep)
        : start_(start), sweep_(sweep), startX_(std::sin(start)), startY_(-std::cos(start)),
          endX_(std::sin(start + sweep)), endY_(-std::cos(start + sweep))
    {
    }

    bool contains(double dx, double dy) const
    {
        const double fromStart = startX_ * dy - startY_ * dx;
        const double fromEnd = endX_ * dy - endY_ * dx;
        const double near = margin * (std::fabs(dx) + std::fabs(dy));
        if (!(std::fabs(fromStart) > near && std::fabs(fromEnd) > near))
            return onArc(angleFromUp(dx, dy), start_, sweep_);
        // Up to half a turn the arc is where the point is past the start and short of the end; beyond, the
        // rest of the circle is, which is shorter.
        if (sweep_ <= pi)
            return fromStart > 0 && fromEnd < 0;
        return !(fromEnd > 0 && fromStart < 0);
    }

private:
    static constexpr double margin = 1e-7;
    double start_;
    double sweep_;
    double startX_, startY_; // the direction of the start (sin, -cos: clockwise from up on screen)
    double endX_, endY_;
};

} // namespace lice::detail
