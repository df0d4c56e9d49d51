// Slow, plainly written transforms in long double that the tests hold our layer against.
#pragma once

#include "tests/support/RandomValues.h"

#include <complex>
#include <vector>

namespace velk::fft::test {

using Complex = std::complex<long double>;

// X[k] = sum over j of x[j] * exp(-2*pi*i*j*k/n), natural order, any power of two (recursive radix 2).
std::vector<Complex> referenceDft(const std::vector<Complex>& x);

// The MDCT sums with no factor: X[k] = sum over i < N of y[i] cos((2 pi/N)(i + 1/2 + N/4)(k + 1/2)).
std::vector<long double> referenceMdct(const std::vector<double>& y);
// y[i] = sum over k < N/2 of X[k] cos(...), N = 2 * X.size().
std::vector<long double> referenceImdct(const std::vector<double>& coefficients);

using velk::testing::randomValues;

// The largest |a - b| over two runs of equal length.
long double maxDifference(const std::vector<long double>& a, const std::vector<double>& b);

}  // namespace velk::fft::test
