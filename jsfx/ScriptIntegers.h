// Script numbers read as integers: truncated toward zero (or floored where named), NaN reads 0 and values beyond the range saturate.
#pragma once

#include <cmath>
#include <cstdint>

namespace jsfx {

inline std::int32_t truncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

// Rounded toward minus infinity, then as truncateToInt32.
inline std::int32_t floorToInt32(double value)
{
    return truncateToInt32(std::floor(value));
}

inline std::int64_t truncateToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

} // namespace jsfx
