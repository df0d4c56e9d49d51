// Two complex numbers (re0, im0, re1, im1) in one vector, for the transforms' inner loops. Built on the
// compilers' vector extension, so it compiles everywhere and uses AVX where the function is built for it.
#pragma once

#include <cstring>

// The helpers are always inlined, so GCC's note about the ABI of 32-byte vector arguments does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace velk::fft::detail {

using Vec = double __attribute__((vector_size(32)));

#define VELK_FFT_INLINE inline __attribute__((always_inline))

VELK_FFT_INLINE Vec load(const double* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

VELK_FFT_INLINE void store(double* p, Vec v) { std::memcpy(p, &v, sizeof v); }

VELK_FFT_INLINE Vec realParts(Vec a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2); }
VELK_FFT_INLINE Vec imagParts(Vec a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3); }
VELK_FFT_INLINE Vec swapParts(Vec a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }

// i * a
VELK_FFT_INLINE Vec timesI(Vec a) { return swapParts(a) * Vec{-1.0, 1.0, -1.0, 1.0}; }

// a * w
VELK_FFT_INLINE Vec multiply(Vec a, Vec w)
{
    return realParts(a) * w + Vec{-1.0, 1.0, -1.0, 1.0} * (imagParts(a) * swapParts(w));
}

// a * conj(w)
VELK_FFT_INLINE Vec multiplyConjugate(Vec a, Vec w)
{
    return Vec{1.0, -1.0, 1.0, -1.0} * (realParts(a) * w) + imagParts(a) * swapParts(w);
}

}  // namespace velk::fft::detail

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
