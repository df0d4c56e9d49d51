/*
 * Long-double reference transforms that the fft tests compare against: a recursive radix-2 DFT and
 * the direct MDCT and inverse MDCT sums, which share one cosine helper. A largest-difference
 * function compares a reference run with a result.
 */
#include "tests/fft/Reference.h"

#include <cmath>
#include <numbers>

namespace velk::fft::test {
namespace {

const long double kPi = std::numbers::pi_v<long double>;

// cos(pi * m / (2N)) with m reduced to one turn first, so large products stay exact.
long double mdctCosine(long long m, long long n)
{
    // cos(pi m/(2n)) repeats every 4n in m, so m is reduced first; with n = 64, m = 300 becomes
    // 44. Callers pass only non-negative m, so the remainder is never negative.
    return std::cos(kPi * static_cast<long double>(m % (4 * n)) / static_cast<long double>(2 * n));
}

}  // namespace

std::vector<Complex> referenceDft(const std::vector<Complex>& x)
{
    const std::size_t n = x.size();
    // A single value is its own transform. Each call halves the size, so n must be a power of two.
    if (n == 1)
        return x;
    std::vector<Complex> even(n / 2), odd(n / 2);
    for (std::size_t j = 0; j < n / 2; ++j) {
        even[j] = x[2 * j];
        odd[j] = x[2 * j + 1];
    }
    const std::vector<Complex> e = referenceDft(even);
    const std::vector<Complex> o = referenceDft(odd);
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const long double angle = -2 * kPi * static_cast<long double>(k) / static_cast<long double>(n);
        const Complex rotated = std::polar(1.0L, angle) * o[k];
        out[k] = e[k] + rotated;
        // Butterfly: bins k and k + n/2 are built from bin k of the even and odd halves, with the
        // odd half's rotated value added for one and subtracted for the other.
        out[k + n / 2] = e[k] - rotated;
    }
    return out;
}

std::vector<long double> referenceMdct(const std::vector<double>& y)
{
    const long long n = static_cast<long long>(y.size());
    std::vector<long double> out(static_cast<std::size_t>(n / 2));
    for (long long k = 0; k < n / 2; ++k) {
        long double sum = 0;
        for (long long i = 0; i < n; ++i)
            sum += y[static_cast<std::size_t>(i)] * mdctCosine((2 * i + 1 + n / 2) * (2 * k + 1), n);
        out[static_cast<std::size_t>(k)] = sum;
    }
    return out;
}

std::vector<long double> referenceImdct(const std::vector<double>& coefficients)
{
    const long long n = 2 * static_cast<long long>(coefficients.size());
    std::vector<long double> out(static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) {
        long double sum = 0;
        for (long long k = 0; k < n / 2; ++k)
            sum += coefficients[static_cast<std::size_t>(k)] * mdctCosine((2 * i + 1 + n / 2) * (2 * k + 1), n);
        out[static_cast<std::size_t>(i)] = sum;
    }
    return out;
}

long double maxDifference(const std::vector<long double>& a, const std::vector<double>& b)
{
    long double worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - static_cast<long double>(b[i])));
    // Unequal lengths give infinity, so any bound check on the result fails.
    return a.size() == b.size() ? worst : INFINITY;
}

}  // namespace velk::fft::test
