// The mapping between a host parameter's normalised value and a slider's own value.

#include "jsfx/Script.h"

#include <algorithm>
#include <cmath>

namespace jsfx {

namespace {

bool mapsLogarithmically(const Slider& s)
{
    return s.logScale && s.minimum > 0.0 && s.maximum > s.minimum;
}

} // namespace

double Slider::fromNormalised(float x) const
{
    const double min = minimum;
    const double max = maximum;
    if (max == min)
        return min;
    // A NaN host value counts as 0, so that no NaN ever reaches a script's slider.
    const double p = std::isnan(x) ? 0.0 : static_cast<double>(std::clamp(x, 0.0f, 1.0f));
    double y = mapsLogarithmically(*this) ? min * std::pow(max / min, p) : (max - min) * p + min;
    if (step > 0.0)
        y = min + std::round((y - min) / step) * step;
    const double lo = std::min(min, max);
    const double hi = std::max(min, max);
    if (std::isnan(y))
        return lo;
    return std::clamp(y, lo, hi);
}

float Slider::toNormalised(double v) const
{
    const double min = minimum;
    const double max = maximum;
    if (max == min)
        return 0.0f;
    double t = 0.0;
    if (mapsLogarithmically(*this))
        t = std::log(std::max(min, v) / min) / std::log(max / min);
    else
        t = (v - min) / (max - min);
    // NaN (from a NaN value or an infinite range) reads as 0.
    if (!(t >= 0.0))
        return 0.0f;
    return static_cast<float>(std::min(t, 1.0));
}

} // namespace jsfx
