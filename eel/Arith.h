// The arithmetic of the language, shared by the interpreter and constant folding.
#pragma once

#include <cmath>
#include <cstdint>

namespace eel::detail {

constexpr double kEqualityTolerance = 0.00001;

// A condition is false when |x| < 0.00001; NaN is true.
inline bool truth(double x) { return !(std::fabs(x) < kEqualityTolerance); }

// Truncation toward zero to a signed 64-bit integer, saturating; NaN gives 0.
inline std::int64_t toInt64(double x) {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

// Truncation toward zero to a signed 32-bit integer, wrapping like a 64-bit conversion would.
inline std::int32_t toInt32(double x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(toInt64(x))); }

inline double opMod(double a, double b) {
    std::int64_t ia = toInt64(a), ib = toInt64(b);
    std::uint64_t ua = ia < 0 ? 0 - static_cast<std::uint64_t>(ia) : static_cast<std::uint64_t>(ia);
    std::uint64_t ub = ib < 0 ? 0 - static_cast<std::uint64_t>(ib) : static_cast<std::uint64_t>(ib);
    return ub == 0 ? 0.0 : static_cast<double>(ua % ub);
}
inline double opShl(double a, double b) {
    const std::uint32_t v = static_cast<std::uint32_t>(toInt32(a)) << (toInt32(b) & 31);
    return static_cast<double>(static_cast<std::int32_t>(v));
}
inline double opShr(double a, double b) { return static_cast<double>(toInt32(a) >> (toInt32(b) & 31)); }
inline double opOr(double a, double b) { return static_cast<double>(toInt64(a) | toInt64(b)); }
inline double opAnd(double a, double b) { return static_cast<double>(toInt64(a) & toInt64(b)); }
inline double opXor(double a, double b) { return static_cast<double>(toInt64(a) ^ toInt64(b)); }
inline double opEq(double a, double b) { return std::fabs(a - b) < kEqualityTolerance ? 1.0 : 0.0; }
inline double opPow(double a, double b) { return std::pow(a, b); }

}  // namespace eel::detail
