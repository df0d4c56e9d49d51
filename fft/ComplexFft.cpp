// Split-radix transform with conjugate twiddle pairs. Each pass over n points leaves the sums of the two
// halves in the first half (the even bins, transformed next as n/2 points), the data for bins 4k-1 in
// the third quarter (multiplied by conj(w^j)) and the data for bins 4k+1 in the last quarter (multiplied
// by w^j); the quarters are then transformed as n/4 points each. The inverse runs the conjugate transpose
// of these steps in reverse order.
#include "fft/ComplexFft.h"

#include "fft/Tables.h"
#include "fft/Vec.h"

#include <cstddef>

// The passes keep 32-byte vectors in registers only; no vector crosses a call boundary.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELK_FFT_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VELK_FFT_CLONES
#endif

namespace velk::fft {
namespace {

using detail::Tables;
using detail::Vec;

void forward2(double* a)
{
    const double r0 = a[0], i0 = a[1], r1 = a[2], i1 = a[3];
    a[0] = r0 + r1;
    a[1] = i0 + i1;
    a[2] = r0 - r1;
    a[3] = i0 - i1;
}

// Order of the 4 bins: X0, X2, X3, X1.
void forward4(double* a)
{
    const double r0 = a[0], i0 = a[1], r1 = a[2], i1 = a[3];
    const double r2 = a[4], i2 = a[5], r3 = a[6], i3 = a[7];
    const double sr02 = r0 + r2, si02 = i0 + i2, sr13 = r1 + r3, si13 = i1 + i3;
    const double tr = r0 - r2, ti = i0 - i2, ur = r1 - r3, ui = i1 - i3;
    a[0] = sr02 + sr13;
    a[1] = si02 + si13;
    a[2] = sr02 - sr13;
    a[3] = si02 - si13;
    a[4] = tr - ui;  // t + i*u
    a[5] = ti + ur;
    a[6] = tr + ui;  // t - i*u
    a[7] = ti - ur;
}

void inverse4(double* a)
{
    const double r0 = a[0], i0 = a[1], r1 = a[2], i1 = a[3];
    const double r2 = a[4], i2 = a[5], r3 = a[6], i3 = a[7];
    const double er = r0 + r1, ei = i0 + i1, fr = r0 - r1, fi = i0 - i1;
    const double sr = r2 + r3, si = i2 + i3, dr = r2 - r3, di = i2 - i3;
    a[0] = er + sr;
    a[1] = ei + si;
    a[4] = er - sr;
    a[5] = ei - si;
    a[2] = fr + di;  // f - i*d
    a[3] = fi - dr;
    a[6] = fr - di;  // f + i*d
    a[7] = fi + dr;
}

VELK_FFT_CLONES void forwardPass(double* a, std::size_t quarter, const double* w)
{
    double* a1 = a + 2 * quarter;
    double* a2 = a + 4 * quarter;
    double* a3 = a + 6 * quarter;
    for (std::size_t j = 0; j < 2 * quarter; j += 4) {
        const Vec x0 = detail::load(a + j), x1 = detail::load(a1 + j);
        const Vec x2 = detail::load(a2 + j), x3 = detail::load(a3 + j);
        const Vec twiddle = detail::load(w + j);
        detail::store(a + j, x0 + x2);
        detail::store(a1 + j, x1 + x3);
        const Vec t = x0 - x2;
        const Vec iu = detail::timesI(x1 - x3);
        detail::store(a2 + j, detail::multiplyConjugate(t + iu, twiddle));
        detail::store(a3 + j, detail::multiply(t - iu, twiddle));
    }
}

VELK_FFT_CLONES void inversePass(double* a, std::size_t quarter, const double* w)
{
    double* a1 = a + 2 * quarter;
    double* a2 = a + 4 * quarter;
    double* a3 = a + 6 * quarter;
    for (std::size_t j = 0; j < 2 * quarter; j += 4) {
        const Vec y0 = detail::load(a + j), y1 = detail::load(a1 + j);
        const Vec twiddle = detail::load(w + j);
        const Vec y2 = detail::multiply(detail::load(a2 + j), twiddle);
        const Vec y3 = detail::multiplyConjugate(detail::load(a3 + j), twiddle);
        const Vec sum = y2 + y3;
        const Vec idiff = detail::timesI(y2 - y3);
        detail::store(a + j, y0 + sum);
        detail::store(a2 + j, y0 - sum);
        detail::store(a1 + j, y1 - idiff);
        detail::store(a3 + j, y1 + idiff);
    }
}

void forwardRecursive(const Tables& tables, double* a, int log2n)
{
    if (log2n <= 2) {
        if (log2n == 2)
            forward4(a);
        else if (log2n == 1)
            forward2(a);
        return;
    }
    const std::size_t quarter = std::size_t(1) << (log2n - 2);
    forwardPass(a, quarter, tables.twiddles(log2n));
    forwardRecursive(tables, a, log2n - 1);
    forwardRecursive(tables, a + 4 * quarter, log2n - 2);
    forwardRecursive(tables, a + 6 * quarter, log2n - 2);
}

void inverseRecursive(const Tables& tables, double* a, int log2n)
{
    if (log2n <= 2) {
        if (log2n == 2)
            inverse4(a);
        else if (log2n == 1)
            forward2(a);
        return;
    }
    const std::size_t quarter = std::size_t(1) << (log2n - 2);
    inverseRecursive(tables, a, log2n - 1);
    inverseRecursive(tables, a + 4 * quarter, log2n - 2);
    inverseRecursive(tables, a + 6 * quarter, log2n - 2);
    inversePass(a, quarter, tables.twiddles(log2n));
}

}  // namespace

void forwardComplex(double* pairs, int log2n)
{
    forwardRecursive(Tables::get(), pairs, log2n);
}

void inverseComplex(double* pairs, int log2n)
{
    inverseRecursive(Tables::get(), pairs, log2n);
}

}  // namespace velk::fft
