#include "fft/Fft.h"

#include <gtest/gtest.h>

namespace velk::fft {
namespace {

// (1 + 2i)(3 - i) = 5 + 5i, repeated with a different pair at each index so a skipped or shifted pair
// shows up.
TEST(ComplexMultiply, MultipliesEveryPairOddCountsIncluded)
{
    for (int count : {1, 2, 3, 5, 8}) {
        std::vector<double> dest, src;
        for (int k = 0; k < count + 1; ++k) {
            dest.insert(dest.end(), {1.0 + k, 2.0});
            src.insert(src.end(), {3.0, -1.0 - k});
        }
        multiplyComplex(dest.data(), src.data(), count);
        for (int k = 0; k < count; ++k) {
            const double dr = 1.0 + k, di = 2.0, sr = 3.0, si = -1.0 - k;
            EXPECT_DOUBLE_EQ(dest[2 * std::size_t(k)], dr * sr - di * si) << "count " << count << ", pair " << k;
            EXPECT_DOUBLE_EQ(dest[2 * std::size_t(k) + 1], dr * si + di * sr) << "count " << count << ", pair " << k;
        }
        // The pair after the run is untouched.
        EXPECT_EQ(dest[2 * std::size_t(count)], 1.0 + count);
        EXPECT_EQ(dest[2 * std::size_t(count) + 1], 2.0);
    }
}

TEST(ComplexMultiply, ZeroCountChangesNothing)
{
    std::vector<double> dest = {1.0, 2.0}, src = {3.0, 4.0};
    multiplyComplex(dest.data(), src.data(), 0);
    EXPECT_EQ(dest, (std::vector<double>{1.0, 2.0}));
}

TEST(ComplexMultiply, SameRunSquares)
{
    std::vector<double> data = {1.0, 2.0, 0.0, -3.0, 4.0, 0.0};
    multiplyComplex(data.data(), data.data(), 3);
    EXPECT_EQ(data, (std::vector<double>{-3.0, 4.0, -9.0, 0.0, 16.0, 0.0}));
}

// Multiplying the real transforms of two signals and transforming back is circular convolution, up to
// the real transforms' scale (2 for each forward, 2n for a round trip).
TEST(ComplexMultiply, SpectraMultiplyToACircularConvolution)
{
    const int log2n = 5;
    const std::size_t n = 32;
    std::vector<double> signal(n, 0.0), response(n, 0.0);
    for (std::size_t i = 0; i < 8; ++i)
        signal[i] = double(i + 1);
    response[0] = 1.0;
    response[3] = 0.5;
    forwardReal(signal.data(), log2n);
    forwardReal(response.data(), log2n);
    signal[0] *= response[0];
    signal[1] *= response[1];
    multiplyComplex(signal.data() + 2, response.data() + 2, int(n / 2 - 1));
    inverseReal(signal.data(), log2n);
    for (std::size_t i = 0; i < n; ++i) {
        const double direct = (i < 8 ? double(i + 1) : 0.0) + (i >= 3 && i < 11 ? 0.5 * double(i - 2) : 0.0);
        EXPECT_NEAR(signal[i] / (4.0 * double(n)), direct, 1e-12) << "sample " << i;
    }
}

}  // namespace
}  // namespace velk::fft
