/*
 * Checks the complex FFT kernels at every size from 1 point to 2^kMaxLog2Size against a reference
 * DFT, for each kernel build the processor can run. The forward transform leaves bin k at position
 * permutation(log2n)[k]; permute brings the bins to natural order, and inversePermute goes before
 * inverseComplex. The inverse is unnormalised, so a round trip returns n times the input. The
 * public forwardComplex is expected to match the first runnable kernel set exactly.
 */
#include "fft/Fft.h"
#include "fft/KernelSets.h"
#include "fft/Tables.h"
#include "tests/fft/Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velk::fft {
namespace {

using test::Complex;

// Every size from 1 to 32,768 points.
class ComplexFftSizes : public ::testing::TestWithParam<int> {
protected:
    int log2n() const { return GetParam(); }
    std::size_t n() const { return std::size_t(1) << GetParam(); }

    // Random pairs, interleaved as the transforms take them.
    std::vector<double> randomPairs() const { return test::randomValues(2 * n(), 7u + unsigned(GetParam())); }

    // Rounding grows with the size and the magnitude of the bins (about sqrt(n) for these inputs).
    double tolerance() const { return 1e-13 * double(n()) + 1e-14; }
};

// Each build of the kernels the processor can run (the one in use comes first).
TEST_P(ComplexFftSizes, ForwardLeavesEachBinAtItsPermutedPosition)
{
    const std::vector<double> input = randomPairs();
    std::vector<Complex> signal(n());
    for (std::size_t j = 0; j < n(); ++j)
        signal[j] = Complex(input[2 * j], input[2 * j + 1]);
    const std::vector<Complex> expected = test::referenceDft(signal);
    // perm[k] is where bin k sits in the forward output.
    const std::span<const int> perm = permutation(log2n());

    for (const detail::ComplexKernels& kernels : detail::runnableComplexKernels()) {
        std::vector<double> data = input;
        kernels.forward(detail::Tables::get(), data.data(), log2n());
        long double worst = 0;
        for (std::size_t k = 0; k < n(); ++k) {
            const Complex got(data[2 * std::size_t(perm[k])], data[2 * std::size_t(perm[k]) + 1]);
            // Complex magnitude of the error, kept in long double.
            worst = std::max(worst, std::abs(got - expected[k]));
        }
        EXPECT_LT(worst, tolerance()) << kernels.name;
    }
    std::vector<double> data = input;
    forwardComplex(data.data(), log2n());
    std::vector<double> first = input;
    detail::runnableComplexKernels().front().forward(detail::Tables::get(), first.data(), log2n());
    // Exact equality: the public entry point must give bit for bit what the first kernel set
    // gives.
    EXPECT_EQ(data, first);
}

TEST_P(ComplexFftSizes, InverseAfterForwardGivesNTimesTheInput)
{
    const std::vector<double> input = randomPairs();
    for (const detail::ComplexKernels& kernels : detail::runnableComplexKernels()) {
        std::vector<double> data = input;
        kernels.forward(detail::Tables::get(), data.data(), log2n());
        kernels.inverse(detail::Tables::get(), data.data(), log2n());
        double worst = 0;
        for (std::size_t i = 0; i < data.size(); ++i)
            worst = std::max(worst, std::fabs(data[i] - double(n()) * input[i]));
        // The round trip multiplies by n, so the allowed error is scaled by n as well: at 1,024
        // points about 1e-7.
        EXPECT_LT(worst, tolerance() * double(n())) << kernels.name;
    }
}

TEST_P(ComplexFftSizes, InverseOfOneBinInNaturalOrderIsATone)
{
    // Bin f alone, placed where the inverse expects it, gives exp(2*pi*i*f*j/n), unnormalised.
    const std::size_t f = n() / 3;
    // f = n / 3 is 341 at 1,024 points and 0, a constant, at 1 point.
    std::vector<double> data(2 * n(), 0.0);
    data[2 * f] = 1.0;
    // Moves the bin from natural order to where inverseComplex reads it.
    inversePermute(data.data(), log2n());
    inverseComplex(data.data(), log2n());
    double worst = 0;
    for (std::size_t j = 0; j < n(); ++j) {
        // Reducing f * j modulo n first keeps the angle below 2*pi, so cos and sin get small
        // arguments.
        const double angle = 2.0 * std::numbers::pi * double((f * j) % n()) / double(n());
        worst = std::max(worst, std::fabs(data[2 * j] - std::cos(angle)));
        worst = std::max(worst, std::fabs(data[2 * j + 1] - std::sin(angle)));
    }
    EXPECT_LT(worst, tolerance());
}

// Range excludes its end, so the sizes run from 2^0 to 2^kMaxLog2Size.
INSTANTIATE_TEST_SUITE_P(AllSizes, ComplexFftSizes, ::testing::Range(0, kMaxLog2Size + 1));

TEST(ComplexFft, ToneLandsInItsBinOnly)
{
    const int log2n = 10;
    const std::size_t n = 1024, f = 37;
    std::vector<double> data(2 * n);
    for (std::size_t j = 0; j < n; ++j) {
        const double angle = 2.0 * std::numbers::pi * double(f * j) / double(n);
        data[2 * j] = std::cos(angle);
        data[2 * j + 1] = std::sin(angle);
    }
    forwardComplex(data.data(), log2n);
    permute(data.data(), log2n);
    for (std::size_t k = 0; k < n; ++k) {
        // A unit tone at 37 cycles per 1,024 points sums to n = 1024 in bin 37 and cancels in
        // every other bin.
        EXPECT_NEAR(data[2 * k], k == f ? double(n) : 0.0, 1e-9) << "bin " << k;
        EXPECT_NEAR(data[2 * k + 1], 0.0, 1e-9) << "bin " << k;
    }
}

TEST(ComplexFft, ImpulseGivesOnesAndComesBackUnnormalised)
{
    // 16 points as 32 interleaved doubles; the transform of an impulse is 1 in every bin.
    std::vector<double> data(32, 0.0);
    data[0] = 1.0;
    forwardComplex(data.data(), 4);
    permute(data.data(), 4);
    for (std::size_t k = 0; k < 16; ++k) {
        EXPECT_DOUBLE_EQ(data[2 * k], 1.0);
        EXPECT_DOUBLE_EQ(data[2 * k + 1], 0.0);
    }
    inversePermute(data.data(), 4);
    inverseComplex(data.data(), 4);
    // Unnormalised round trip: the impulse comes back as 16.
    EXPECT_DOUBLE_EQ(data[0], 16.0);
    for (std::size_t i = 1; i < 32; ++i)
        EXPECT_DOUBLE_EQ(data[i], 0.0) << "value " << i;
}

}  // namespace
}  // namespace velk::fft
