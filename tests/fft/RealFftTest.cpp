/*
 * Checks forwardReal and inverseReal for every size from 2 up to the largest against a long-double
 * reference DFT. The forward result is twice the spectrum: the real DC and Nyquist values sit in
 * the first pair, and bins 1 .. n/2-1 follow in the order of the half-size permutation table.
 * permute of that half size turns them into natural order. The round trip scales by 2n, and two
 * hand-built spectra check the layout inverseReal reads.
 */
#include "fft/Fft.h"
#include "tests/fft/Reference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velk::fft {
namespace {

using test::Complex;

// Real sizes 2 .. 32,768.
class RealFftSizes : public ::testing::TestWithParam<int> {
protected:
    int log2n() const { return GetParam(); }
    std::size_t n() const { return std::size_t(1) << GetParam(); }
    // The bound grows with n: 2.1e-13 at n = 2, about 3.3e-9 at n = 32,768.
    double tolerance() const { return 1e-13 * double(n()) + 1e-14; }

    std::vector<Complex> spectrumOf(const std::vector<double>& values) const
    {
        // Widens the doubles to long-double complex values with zero imaginary parts.
        std::vector<Complex> signal(values.begin(), values.end());
        return test::referenceDft(signal);
    }
};

TEST_P(RealFftSizes, ForwardPacksTwiceTheSpectrumInTransformOrder)
{
    const std::vector<double> input = test::randomValues(n(), 40u + unsigned(GetParam()));
    const std::vector<Complex> spectrum = spectrumOf(input);
    std::vector<double> data = input;
    forwardReal(data.data(), log2n());

    const std::size_t half = n() / 2;
    EXPECT_NEAR(data[0], 2.0 * double(spectrum[0].real()), tolerance());
    EXPECT_NEAR(data[1], 2.0 * double(spectrum[half].real()), tolerance());
    // Bin k lives in pair perm[k] of the half-size table. At n = 2 the loop below is empty.
    const std::span<const int> perm = permutation(log2n() - 1);
    long double worst = 0;
    for (std::size_t k = 1; k < half; ++k) {
        const std::size_t at = 2 * std::size_t(perm[k]);
        worst = std::max(worst, std::abs(Complex(data[at], data[at + 1]) - 2.0L * spectrum[k]));
    }
    EXPECT_LT(worst, tolerance());
}

TEST_P(RealFftSizes, PermuteOfHalfTheSizeGivesNaturalOrder)
{
    const std::vector<double> input = test::randomValues(n(), 80u + unsigned(GetParam()));
    const std::vector<Complex> spectrum = spectrumOf(input);
    std::vector<double> data = input;
    forwardReal(data.data(), log2n());
    // Pair 0 still holds the DC and Nyquist values, so only bins from 1 on are compared.
    permute(data.data(), log2n() - 1);
    long double worst = 0;
    for (std::size_t k = 1; k < n() / 2; ++k)
        worst = std::max(worst, std::abs(Complex(data[2 * k], data[2 * k + 1]) - 2.0L * spectrum[k]));
    EXPECT_LT(worst, tolerance());
}

TEST_P(RealFftSizes, InverseAfterForwardGivesTwiceNTimesTheInput)
{
    const std::vector<double> input = test::randomValues(n(), 120u + unsigned(GetParam()));
    std::vector<double> data = input;
    forwardReal(data.data(), log2n());
    inverseReal(data.data(), log2n());
    double worst = 0;
    for (std::size_t i = 0; i < n(); ++i)
        worst = std::max(worst, std::fabs(data[i] - 2.0 * double(n()) * input[i]));
    // The output is 2n times the input, so the bound is scaled by n as well; at n = 1024 it is
    // about 1.05e-7.
    EXPECT_LT(worst, tolerance() * double(n()));
}

INSTANTIATE_TEST_SUITE_P(AllSizes, RealFftSizes, ::testing::Range(1, kMaxLog2Size + 1));

// What a script synthesising a waveform from Fourier-series amplitudes relies on: with a DC level c,
// a cosine of amplitude a at bin f and a sine of amplitude b at bin g, inverseReal gives
// c + a cos(2 pi f j/n) + b sin(2 pi g j/n) when handed F[0] = c, F[f] = a/2 and F[g] = -i b/2.
TEST(RealFft, InverseBuildsAWaveformFromHalfAmplitudes)
{
    const int log2n = 6;
    const std::size_t n = 64, f = 3, g = 10;
    const double c = 0.25, a = 0.5, b = -0.75;
    std::vector<double> data(n, 0.0);
    data[0] = c;
    data[2 * f] = a / 2;
    data[2 * g + 1] = -b / 2;
    // The spectrum is written in natural order and then put into transform order, since
    // inverseReal takes forwardReal's layout. The imaginary slot of bin g holds -b/2, and no
    // rescaling follows.
    inversePermute(data.data(), log2n - 1);
    inverseReal(data.data(), log2n);
    for (std::size_t j = 0; j < n; ++j) {
        const double phase = 2.0 * std::acos(-1.0) / double(n);
        const double expected = c + a * std::cos(phase * double(f * j)) + b * std::sin(phase * double(g * j));
        EXPECT_NEAR(data[j], expected, 1e-12) << "sample " << j;
    }
}

TEST(RealFft, NyquistOnlyAlternates)
{
    std::vector<double> data(16, 0.0);
    // data[1] is the Nyquist slot; set alone, it gives +1, -1, +1, ... at unit height.
    data[1] = 1.0;
    inverseReal(data.data(), 4);
    for (std::size_t j = 0; j < 16; ++j)
        EXPECT_DOUBLE_EQ(data[j], j % 2 == 0 ? 1.0 : -1.0);
}

}  // namespace
}  // namespace velk::fft
