// fft, ifft, fft_real, ifft_real, fft_permute and fft_ipermute as scripts call them: which run of memory
// each one transforms for given arguments, known transforms, and round trips.

#include "fft/Fft.h"
#include "tests/fftfunctions/ScriptMemory.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace jsfx::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Op { Fft, Ifft, FftReal, IfftReal, Permute, InversePermute };

const char* nameOf(Op op)
{
    switch (op) {
    case Op::Fft: return "fft";
    case Op::Ifft: return "ifft";
    case Op::FftReal: return "fft_real";
    case Op::IfftReal: return "ifft_real";
    case Op::Permute: return "fft_permute";
    case Op::InversePermute: return "fft_ipermute";
    }
    return "";
}

// What the call must do to the memory: the layer's transform at that place and size.
void applyExpected(Op op, double* run, int log2)
{
    switch (op) {
    case Op::Fft: velk::fft::forwardComplex(run, log2); break;
    case Op::Ifft: velk::fft::inverseComplex(run, log2); break;
    case Op::FftReal: velk::fft::forwardReal(run, log2); break;
    case Op::IfftReal: velk::fft::inverseReal(run, log2); break;
    case Op::Permute: velk::fft::permute(run, log2); break;
    case Op::InversePermute: velk::fft::inversePermute(run, log2); break;
    }
}

struct RunCase {
    Op op;
    double start;
    double size;
    std::int64_t expectedStart;  // where the run begins
    int expectedLog2;            // -1: the call leaves memory alone
};

class TransformRun : public ScriptMemory {
protected:
    // Fills the memory around the case's run with noise, calls the function and compares every value
    // from 8 before the run to 8 past the largest possible run with what the layer's transform gives.
    void check(const RunCase& c)
    {
        SCOPED_TRACE(std::string(nameOf(c.op)) + "(" + std::to_string(c.start) + ", " + std::to_string(c.size) + ")");
        const std::int64_t memorySize = vm.memory().size();
        const std::int64_t first = std::max<std::int64_t>(0, c.expectedStart - 8);
        const std::int64_t last = std::min<std::int64_t>(memorySize, c.expectedStart + 65536 + 8);
        std::vector<double> expected = randomValues(static_cast<std::size_t>(last - first), 7);
        write(first, expected);
        if (c.expectedLog2 >= 0) {
            ASSERT_TRUE(velk::fft::prepareTables());
            applyExpected(c.op, expected.data() + (c.expectedStart - first), c.expectedLog2);
        }
        *vm.registerVariable("s") = c.start;
        *vm.registerVariable("n") = c.size;
        const double result = run(std::string(nameOf(c.op)) + "(s, n)");
        EXPECT_TRUE(result == c.start || (std::isnan(result) && std::isnan(c.start))) << result;
        EXPECT_EQ(read(first, last - first), expected);
    }
};

TEST_F(TransformRun, SizeAndPlaceFollowTheArguments)
{
    const RunCase cases[] = {
        // Sizes: the largest power of two not above the size, from 16 (8 for the permutations) to 32,768.
        {Op::Fft, 0, 8, 0, -1},
        {Op::Fft, 0, 15.9998, 0, -1},
        {Op::Fft, 0, 15.99995, 0, 4},
        {Op::Fft, 0, 16, 0, 4},
        {Op::Fft, 0, 31, 0, 4},
        {Op::Fft, 0, 32, 0, 5},
        {Op::Fft, 0, 100000, 0, 15},
        {Op::Fft, 0, 1e12, 0, 15},
        {Op::Fft, 0, kNaN, 0, -1},
        {Op::Fft, 0, -16, 0, -1},
        {Op::Ifft, 65539, 1024, 65539, 10},
        {Op::FftReal, 0, 8, 0, -1},
        {Op::FftReal, 0, 16, 0, 4},
        {Op::FftReal, 0, 40000, 0, 15},
        {Op::IfftReal, 5, 100, 5, 6},
        {Op::Permute, 0, 4, 0, -1},
        {Op::Permute, 0, 8, 0, 3},
        {Op::Permute, 0, 70000, 0, 15},
        {Op::InversePermute, 0, 8, 0, 3},
        {Op::InversePermute, 3, 1000, 3, 9},
        // Odd sizes round down the same way.
        {Op::Ifft, 0, 17, 0, 4},
        {Op::FftReal, 0, 33, 0, 5},
        {Op::IfftReal, 0, 63, 0, 5},
        {Op::Permute, 0, 15, 0, 3},
        {Op::InversePermute, 0, 9, 0, 3},
        // Start: truncated after adding 0.0001; the run (2N values, N for the real transform) must stay
        // inside one block of 65,536 values and inside the memory.
        {Op::Fft, -0.00005, 16, 0, 4},
        {Op::Fft, 100.99995, 16, 101, 4},
        {Op::Fft, 65530, 16, 65530, -1},
        {Op::Fft, 65536 - 32, 16, 65536 - 32, 4},
        {Op::Fft, 65536 - 31, 16, 65536 - 31, -1},
        {Op::Fft, 65536, 32768, 65536, 15},
        {Op::Fft, 65537, 32768, 65537, -1},
        {Op::Fft, -1, 16, 0, 4},  // -0.9999 truncates to 0
        {Op::Fft, -2, 16, 0, -1},
        {Op::Fft, kNaN, 16, 0, -1},
        {Op::Fft, 1e12, 16, 0, -1},
        {Op::Fft, 8388608 - 32, 16, 8388608 - 32, 4},
        {Op::Fft, 8388608, 16, 8388608, -1},
        {Op::FftReal, 65536 - 16, 16, 65536 - 16, 4},
        {Op::FftReal, 65536 - 15, 16, 65536 - 15, -1},
        {Op::Permute, 65536 - 16, 8, 65536 - 16, 3},
        {Op::InversePermute, 65536 - 15, 8, 65536 - 15, -1},
    };
    for (const RunCase& c : cases)
        check(c);
}

// A memory whose size is not a whole number of blocks: a run must also end inside it.
TEST_F(TransformRun, RunMustEndInsideASmallMemory)
{
    vm.setMemorySize(1000);
    const RunCase cases[] = {
        {Op::Fft, 0, 256, 0, 8},
        {Op::Fft, 488, 256, 488, 8},
        {Op::Fft, 489, 256, 489, -1},
        {Op::Fft, 0, 512, 0, -1},
        {Op::FftReal, 0, 512, 0, 9},
        {Op::IfftReal, 0, 1024, 0, -1},
        {Op::Permute, 0, 1024, 0, -1},
        {Op::InversePermute, 0, 500, 0, 8},
    };
    for (const RunCase& c : cases)
        check(c);
}

class FftScript : public ScriptMemory {};

// One at pair 0 transforms to one in every pair, in any order; back again it is N at pair 0.
TEST_F(FftScript, ImpulseAtEverySize)
{
    for (int log2 = 4; log2 <= 15; ++log2) {
        const std::int64_t n = std::int64_t(1) << log2;
        const std::int64_t start = 65536 * 3;
        std::vector<double> impulse(static_cast<std::size_t>(2 * n), 0.0);
        impulse[0] = 1.0;
        write(start, impulse);
        at(start + 2 * n) = 9.0;
        *vm.registerVariable("n") = static_cast<double>(n);

        run("fft(3 * 65536, n); fft_permute(3 * 65536, n)");
        std::vector<double> ones(static_cast<std::size_t>(2 * n), 0.0);
        for (std::int64_t k = 0; k < n; ++k)
            ones[static_cast<std::size_t>(2 * k)] = 1.0;
        EXPECT_LT(largestDifference(read(start, 2 * n), ones), 1e-12) << n;

        run("fft_ipermute(3 * 65536, n); ifft(3 * 65536, n)");
        std::vector<double> scaled(static_cast<std::size_t>(2 * n), 0.0);
        scaled[0] = static_cast<double>(n);
        EXPECT_LT(largestDifference(read(start, 2 * n), scaled), 1e-9 * n) << n;
        EXPECT_EQ(at(start + 2 * n), 9.0);
    }
}

// exp(2*pi*i*m*j/N) has all its energy, N, in bin m once the bins are put in natural order.
TEST_F(FftScript, SingleToneLandsInItsBin)
{
    struct Case {
        int n;
        int bin;
    };
    for (const Case c : {Case{16, 1}, Case{16, 13}, Case{64, 5}, Case{1024, 300}, Case{32768, 12345}}) {
        std::vector<double> tone(static_cast<std::size_t>(2 * c.n));
        for (int j = 0; j < c.n; ++j) {
            const double phase = 2.0 * std::numbers::pi * c.bin * j / c.n;
            tone[static_cast<std::size_t>(2 * j)] = std::cos(phase);
            tone[static_cast<std::size_t>(2 * j + 1)] = std::sin(phase);
        }
        write(65536, tone);
        *vm.registerVariable("n") = c.n;
        run("fft(65536, n); fft_permute(65536, n)");
        std::vector<double> spectrum(tone.size(), 0.0);
        spectrum[static_cast<std::size_t>(2 * c.bin)] = c.n;
        EXPECT_LT(largestDifference(read(65536, 2 * c.n), spectrum), 1e-9 * c.n) << c.n << " bin " << c.bin;
    }
}

TEST_F(FftScript, IfftAfterFftGivesNTimesTheInput)
{
    for (int log2 = 4; log2 <= 15; ++log2) {
        const int n = 1 << log2;
        const std::vector<double> input = randomValues(static_cast<std::size_t>(2 * n), static_cast<unsigned>(log2));
        write(65536, input);
        *vm.registerVariable("n") = n;
        run("fft(65536, n); ifft(65536, n)");
        std::vector<double> scaled = input;
        for (double& value : scaled)
            value *= n;
        EXPECT_LT(largestDifference(read(65536, 2 * n), scaled), 1e-10 * n) << n;
    }
}

// The real transform's packed spectrum: DC and Nyquist in pair 0, bins 1 .. N/2-1 in natural order after
// fft_permute of N/2, all twice the plain sums.
TEST_F(FftScript, RealTransformOfKnownSignals)
{
    for (const int n : {16, 256, 32768}) {
        const int cosineBin = n / 8;
        const int sineBin = n / 4 + 1;
        std::vector<double> signal(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            signal[static_cast<std::size_t>(j)] = 0.5 + 0.25 * (j % 2 == 0 ? 1.0 : -1.0) +
                                                  std::cos(2.0 * std::numbers::pi * cosineBin * j / n) +
                                                  std::sin(2.0 * std::numbers::pi * sineBin * j / n);
        write(0, signal);
        *vm.registerVariable("n") = n;
        run("fft_real(0, n); fft_permute(0, n / 2)");

        std::vector<double> spectrum(static_cast<std::size_t>(n), 0.0);
        spectrum[0] = n;                                          // DC: 2 * N * 0.5
        spectrum[1] = n / 2.0;                                    // Nyquist: 2 * N * 0.25
        spectrum[static_cast<std::size_t>(2 * cosineBin)] = n;    // 2 * N/2
        spectrum[static_cast<std::size_t>(2 * sineBin + 1)] = -n; // 2 * (-i N/2)
        EXPECT_LT(largestDifference(read(0, n), spectrum), 1e-9 * n) << n;

        run("fft_ipermute(0, n / 2); ifft_real(0, n)");
        std::vector<double> scaled = signal;
        for (double& value : scaled)
            value *= 2.0 * n;
        EXPECT_LT(largestDifference(read(0, n), scaled), 1e-9 * n) << n;
    }
}

TEST_F(FftScript, IfftRealAfterFftRealGivesTwiceNTimesTheInput)
{
    for (int log2 = 4; log2 <= 15; ++log2) {
        const int n = 1 << log2;
        const std::vector<double> input = randomValues(static_cast<std::size_t>(n), 100u + static_cast<unsigned>(log2));
        write(2 * 65536 + 7, input);
        *vm.registerVariable("n") = n;
        run("fft_real(2 * 65536 + 7, n); ifft_real(2 * 65536 + 7, n)");
        std::vector<double> scaled = input;
        for (double& value : scaled)
            value *= 2.0 * n;
        EXPECT_LT(largestDifference(read(2 * 65536 + 7, n), scaled), 1e-10 * n) << n;
    }
}

// fft_permute(0, 8) moves pair k's content from pair perm[k]; fft_ipermute undoes it at every size.
TEST_F(FftScript, PermutationsMovePairsAndUndoEachOther)
{
    std::vector<double> labelled(16);
    for (int k = 0; k < 8; ++k) {
        labelled[static_cast<std::size_t>(2 * k)] = k;
        labelled[static_cast<std::size_t>(2 * k + 1)] = -k;
    }
    write(0, labelled);
    run("fft_permute(0, 8)");
    ASSERT_TRUE(velk::fft::prepareTables());
    const std::span<const int> perm = velk::fft::permutation(3);
    int moved = 0;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(at(2 * k), perm[static_cast<std::size_t>(k)]);
        EXPECT_EQ(at(2 * k + 1), -perm[static_cast<std::size_t>(k)]);
        moved += perm[static_cast<std::size_t>(k)] != k;
    }
    EXPECT_GT(moved, 0);

    for (int log2 = 3; log2 <= 15; ++log2) {
        const int n = 1 << log2;
        const std::vector<double> input = randomValues(static_cast<std::size_t>(2 * n), 200u + static_cast<unsigned>(log2));
        write(65536, input);
        *vm.registerVariable("n") = n;
        run("fft_permute(65536, n)");
        EXPECT_NE(read(65536, 2 * n), input) << n;
        run("fft_ipermute(65536, n)");
        EXPECT_EQ(read(65536, 2 * n), input) << n;
    }
}

// Every function returns its first argument as a reference, whether it worked or did nothing.
TEST_F(FftScript, EachFunctionReturnsItsFirstArgument)
{
    const char* calls[] = {"fft(a, 16)", "ifft(a, 16)", "fft_real(a, 16)", "ifft_real(a, 16)",
                           "fft_permute(a, 8)", "fft_ipermute(a, 8)", "mdct(a, 32)", "imdct(a, 32)",
                           "convolve_c(a, 200, 4)"};
    for (const char* call : calls) {
        for (const double a : {100.0, -5.0, 1e12}) {
            *vm.registerVariable("a") = a;
            EXPECT_EQ(run(call), a) << call;
            EXPECT_EQ(run(std::string(call) + " += 1; a"), a + 1.0) << call;
        }
    }
    EXPECT_EQ(run("fft(50 + 50, 16)"), 100.0);
    EXPECT_EQ(run("fft(7, 1)"), 7.0);
}

} // namespace
} // namespace jsfx::testing
