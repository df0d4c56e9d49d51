// convolve_c as scripts call it: which pairs it multiplies for given arguments, and the convolutions
// scripts build from it.

#include "tests/fftfunctions/ScriptMemory.h"

#include <cmath>
#include <limits>

namespace jsfx::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ConvolveScript : public ScriptMemory {};

struct ConvolveCase {
    double dest;
    double src;
    double size;
    int multipliedPairs;  // 0: nothing changes
};

// dest pairs are (k + 1, 1), src pairs (2, -1): multiplied, pair k becomes (2k + 3, 1 - k).
TEST_F(ConvolveScript, MultipliesTheGivenPairsInsideOneBlockEach)
{
    const ConvolveCase cases[] = {
        {1000, 2000, 3, 2},  // an odd count is rounded down to even: the last pair stays as it was
        {1000, 2000, 5, 4},
        {1000, 2000, 1, 0},
        {1000, 2000, 2, 2},
        {1000, 2000, 2.99995, 2},
        {1000, 2000, 2.9998, 2},
        {1000, 2000, 0, 0},
        {1000, 2000, -3, 0},
        {1000, 2000, kNaN, 0},
        {1000, 2000, 32769, 0},
        {0, 131072, 32768, 32768},        // both runs fill their whole block
        {65536 - 6, 2000, 3, 2},          // the dest run (2n values) ends at its block's end
        {65536 - 5, 2000, 3, 0},          // ...one further crosses it
        {1000, 65536 - 5, 3, 0},          // the same for the source
        {1000, 8388608 - 6, 3, 2},        // the last values of the memory
        {1000, 8388608 - 5, 3, 0},
        {-1.9999, 2000, 3, 0},
        {-2, 2000, 3, 0},
        {1000, -2, 3, 0},
        {kNaN, 2000, 3, 0},
        {1000, 1e12, 3, 0},
    };
    for (const ConvolveCase& c : cases) {
        SCOPED_TRACE("convolve_c(" + std::to_string(c.dest) + ", " + std::to_string(c.src) + ", " +
                     std::to_string(c.size) + ")");
        const std::int64_t dest = c.dest >= 0 && c.dest < 1e9 ? static_cast<std::int64_t>(c.dest) : 1000;
        const std::int64_t src = c.src >= 0 && c.src < 1e9 ? static_cast<std::int64_t>(c.src) : 2000;
        const int pairs = std::max(c.multipliedPairs, 3) + 1;
        for (int k = 0; k < pairs; ++k) {
            if (src + 2 * k + 1 < 8388608) {
                at(src + 2 * k) = 2.0;
                at(src + 2 * k + 1) = -1.0;
            }
            at(dest + 2 * k) = k + 1.0;
            at(dest + 2 * k + 1) = 1.0;
        }
        *vm.registerVariable("d") = c.dest;
        *vm.registerVariable("s") = c.src;
        *vm.registerVariable("n") = c.size;
        run("convolve_c(d, s, n)");
        for (int k = 0; k < pairs; ++k) {
            const bool multiplied = k < c.multipliedPairs;
            EXPECT_EQ(at(dest + 2 * k), multiplied ? 2.0 * k + 3.0 : k + 1.0) << "pair " << k;
            EXPECT_EQ(at(dest + 2 * k + 1), multiplied ? 1.0 - k : 1.0) << "pair " << k;
        }
    }
}

TEST_F(ConvolveScript, RunsMustEndInsideASmallMemory)
{
    vm.setMemorySize(1000);
    write(0, {1, 1, 1, 1});
    write(994, {2, 0, 2, 0, 2, 0});
    run("convolve_c(0, 994, 3)");
    EXPECT_EQ(read(0, 4), (std::vector<double>{2, 2, 2, 2}));
    run("convolve_c(0, 995, 3)");
    EXPECT_EQ(read(0, 4), (std::vector<double>{2, 2, 2, 2}));
    run("convolve_c(995, 0, 3)");
    EXPECT_EQ(read(994, 6), (std::vector<double>{2, 0, 2, 0, 2, 0}));
}

// The circular convolution of a and b, the way scripts filter: fft both, multiply, ifft.
std::vector<double> circularConvolution(const std::vector<double>& a, const std::vector<double>& b, bool complex)
{
    const std::size_t n = complex ? a.size() / 2 : a.size();
    std::vector<double> out(a.size(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = (i + j) % n;
            if (complex) {
                out[2 * k] += a[2 * i] * b[2 * j] - a[2 * i + 1] * b[2 * j + 1];
                out[2 * k + 1] += a[2 * i] * b[2 * j + 1] + a[2 * i + 1] * b[2 * j];
            } else {
                out[k] += a[i] * b[j];
            }
        }
    }
    return out;
}

TEST_F(ConvolveScript, ComplexSpectraMultiplyIntoACircularConvolution)
{
    for (const int n : {16, 128, 1024}) {
        const std::vector<double> a = randomValues(static_cast<std::size_t>(2 * n), 1);
        const std::vector<double> b = randomValues(static_cast<std::size_t>(2 * n), 2);
        write(0, a);
        write(65536, b);
        *vm.registerVariable("n") = n;
        run("fft(0, n); fft(65536, n); convolve_c(0, 65536, n); ifft(0, n)");
        std::vector<double> expected = circularConvolution(a, b, true);
        for (double& value : expected)
            value *= n;
        EXPECT_LT(largestDifference(read(0, 2 * n), expected), 1e-9 * n) << n;
    }
}

// Real spectra in the packed layout: DC and Nyquist are multiplied by hand, and convolve_c runs over the
// N/2 - 1 bins after them, an odd count, so it leaves the last bin and the script multiplies that one too.
// Every bin must be multiplied for the convolution to come out.
TEST_F(ConvolveScript, PackedRealSpectraMultiplyWithAnOddPairCount)
{
    for (const int n : {16, 256, 4096}) {
        const std::vector<double> a = randomValues(static_cast<std::size_t>(n), 3);
        const std::vector<double> b = randomValues(static_cast<std::size_t>(n), 4);
        write(0, a);
        write(65536, b);
        *vm.registerVariable("n") = n;
        run("x = 0; h = 65536; fft_real(x, n); fft_real(h, n);"
            "convolve_c(x + 2, h + 2, n / 2 - 1); x[0] = x[0] * h[0]; x[1] = x[1] * h[1];"
            "k = n - 2; re = x[k]; x[k] = re * h[k] - x[k + 1] * h[k + 1]; x[k + 1] = re * h[k + 1] + x[k + 1] * h[k];"
            "ifft_real(x, n)");
        std::vector<double> expected = circularConvolution(a, b, false);
        for (double& value : expected)
            value *= 4.0 * n;  // twice the plain sums on each forward transform, N on the inverse
        EXPECT_LT(largestDifference(read(0, n), expected), 1e-9 * n) << n;
    }
}

} // namespace
} // namespace jsfx::testing
