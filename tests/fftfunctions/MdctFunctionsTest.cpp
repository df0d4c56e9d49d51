// mdct and imdct as scripts call them: sizes and runs, the sums they compute with their factor per size,
// and reconstruction by overlap-add.

#include "fft/Fft.h"
#include "jsfx/ScriptApi.h"
#include "tests/fftfunctions/ScriptMemory.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace jsfx::testing {
namespace {

// Checks the mdct and imdct that scripts call against two references: the layer's own
// velk::fft::mdct and imdct at the size and place the arguments should select, and plain O(N²)
// sums built from window and basis. checkRun writes noise around the expected run and applies the
// layer transform to its own copy only when a case expects one. It then runs the script call and
// demands the whole surrounding region match exactly. The sum-based tests depend on the
// size-dependent factor, 4/N forward and 1 inverse, swapped at N = 32. The thread test gives each
// thread its own eel::Vm and compiled code, sharing only the read-only input and expected vectors.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// Sine window over N points. W(i + N/2) equals cos of W(i)'s angle, so the squares of the two sum
// to 1; this is part of what lets overlap-add at a hop of N/2 rebuild the input.
double window(int n, int i) { return std::sin(kPi * (i + 0.5) / n); }

// Cosine kernel with the N/4 phase shift. For N = 32, i = 0, k = 0 the argument is
// (2π/32)·8.5·0.5.
double basis(int n, int i, int k) { return std::cos((2.0 * kPi / n) * (i + 0.5 + n / 4.0) * (k + 0.5)); }

// The sums with their factors: 4/N forward and 1 inverse, except 1 forward and 4/N inverse at N = 32.
std::vector<double> directMdct(const std::vector<double>& x)
{
    const int n = static_cast<int>(x.size());
    // At N = 32 the factor is 1; at N = 64 it is 4/64 = 0.0625.
    const double factor = n == 32 ? 1.0 : 4.0 / n;
    // N inputs give N/2 coefficients.
    std::vector<double> coefficients(x.size() / 2);
    for (int k = 0; k < n / 2; ++k) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += window(n, i) * x[static_cast<std::size_t>(i)] * basis(n, i, k);
        coefficients[static_cast<std::size_t>(k)] = factor * sum;
    }
    return coefficients;
}

std::vector<double> directImdct(const std::vector<double>& coefficients)
{
    // N/2 coefficients give N outputs, so n is twice the coefficient count.
    const int n = static_cast<int>(2 * coefficients.size());
    // The reverse of directMdct's choice, so the forward factor times the inverse factor is 4/N at
    // every size.
    const double factor = n == 32 ? 4.0 / n : 1.0;
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < n / 2; ++k)
            sum += coefficients[static_cast<std::size_t>(k)] * basis(n, i, k);
        // The window is applied again on output, so a forward-then-inverse round trip weights each
        // sample by W(i)^2.
        out[static_cast<std::size_t>(i)] = window(n, i) * factor * sum;
    }
    return out;
}

struct MdctCase {
    const char* function;
    double start;
    double size;
    std::int64_t expectedStart;
    int expectedLog2;  // -1: nothing changes
};

class MdctScript : public ScriptMemory {
protected:
    // Fills around the run with noise, calls, and compares with the layer's transform of that size and
    // place.
    void checkRun(const MdctCase& c);
};

TEST_F(MdctScript, SizeAndPlaceFollowTheArguments)
{
    const MdctCase cases[] = {
        {"mdct", 0, 31, 0, -1},
        {"mdct", 0, 32, 0, 5},
        {"mdct", 0, 63, 0, 5},
        {"mdct", 0, 64, 0, 6},
        {"mdct", 0, 5000, 0, 12},
        {"mdct", 0, 1e12, 0, 12},
        {"mdct", 0, kNaN, 0, -1},
        {"mdct", 0, -64, 0, -1},
        {"mdct", 70000.99995, 256, 70001, 8},
        // The run checked is 2N values, though the transform touches N.
        {"mdct", 65536 - 64, 32, 65536 - 64, 5},
        {"mdct", 65536 - 63, 32, 65536 - 63, -1},
        {"mdct", 65536 - 128, 64, 65536 - 128, 6},
        {"mdct", 65536 - 100, 64, 65536 - 100, -1},
        {"mdct", -1, 64, 0, 6},
        {"mdct", -2, 64, 0, -1},
        {"mdct", 8388608 - 64, 32, 8388608 - 64, 5},
        {"imdct", 0, 31, 0, -1},
        {"imdct", 0, 32, 0, 5},
        {"imdct", 0, 4096, 0, 12},
        {"imdct", 0, 8192, 0, 12},
        {"imdct", 65536 - 8192, 4096, 65536 - 8192, 12},
        {"imdct", 65536 - 8191, 4096, 65536 - 8191, -1},
        {"imdct", kNaN, 64, 0, -1},
    };
    for (const MdctCase& c : cases)
        checkRun(c);
}

TEST_F(MdctScript, RunMustEndInsideASmallMemory)
{
    // With 1000 values, mdct at 256 checks a run of 512: 488 + 512 ends exactly at the memory's
    // end, and 489 goes one past. imdct at 512 would need 1024.
    vm.setMemorySize(1000);
    const MdctCase cases[] = {
        {"mdct", 0, 256, 0, 8},
        {"mdct", 488, 256, 488, 8},
        {"mdct", 489, 256, 489, -1},
        {"imdct", 0, 512, 0, -1},
    };
    for (const MdctCase& c : cases)
        checkRun(c);
}

void MdctScript::checkRun(const MdctCase& c)
{
    SCOPED_TRACE(std::string(c.function) + "(" + std::to_string(c.start) + ", " + std::to_string(c.size) + ")");
    const std::int64_t memorySize = vm.memory().size();
    // The window checked runs from 8 before the run to 8 past 8192 values, the largest run any
    // case covers (2N at N = 4096), clamped to the memory.
    const std::int64_t first = std::max<std::int64_t>(0, c.expectedStart - 8);
    const std::int64_t last = std::min<std::int64_t>(memorySize, c.expectedStart + 8192 + 8);
    std::vector<double> expected = randomValues(static_cast<std::size_t>(last - first), 11);
    write(first, expected);
    // Only cases that should transform get the reference applied; otherwise the noise must come
    // back unchanged.
    if (c.expectedLog2 >= 0) {
        const velk::fft::MdctContext* context = nullptr;
        {
            // The context table is reached through a shared accessor, so the lookup is done
            // holding eelHostMutex.
            std::lock_guard<std::mutex> guard(eelHostMutex());
            context = velk::fft::mdctContexts().findOrCreate(c.expectedLog2);
        }
        ASSERT_NE(context, nullptr);
        double* run = expected.data() + (c.expectedStart - first);
        if (std::string(c.function) == "mdct")
            velk::fft::mdct(*context, run);
        else
            velk::fft::imdct(*context, run);
    }
    *vm.registerVariable("s") = c.start;
    *vm.registerVariable("n") = c.size;
    run(std::string(c.function) + "(s, n)");
    // Exact equality: the script must produce bit-identical values to the layer call, and touch
    // nothing else in the window.
    EXPECT_EQ(read(first, last - first), expected);
}

// A single 1 at index i: X[k] = (4/N) * W(i) * cos((2*pi/N) * (i + 1/2 + N/4) * (k + 1/2)), without the 4/N
// at N = 32; the upper half keeps its input and nothing past the N values changes.
TEST_F(MdctScript, ImpulseGivesOneScaledBasisVector)
{
    for (const int n : {32, 64}) {
        // Positions cover both ends of the N inputs and both sides of the N/2 boundary.
        for (const int i : {0, 5, n / 2 - 1, n / 2, n - 1}) {
            std::vector<double> input(static_cast<std::size_t>(2 * n), 0.0);
            input[static_cast<std::size_t>(i)] = 1.0;
            write(0, input);
            *vm.registerVariable("n") = n;
            run("mdct(0, n)");
            const double factor = n == 32 ? 1.0 : 4.0 / n;
            // Only the first N/2 values are replaced. The upper half of the N inputs keeps its
            // input, and the N values past them must stay zero.
            std::vector<double> expected = input;
            for (int k = 0; k < n / 2; ++k)
                expected[static_cast<std::size_t>(k)] = factor * window(n, i) * basis(n, i, k);
            EXPECT_LT(largestDifference(read(0, 2 * n), expected), 1e-14) << n << " impulse at " << i;
        }
    }
}

TEST_F(MdctScript, EverySizeComputesTheSumsWithItsFactor)
{
    for (int log2 = 5; log2 <= 12; ++log2) {
        const int n = 1 << log2;
        const std::vector<double> input = randomValues(static_cast<std::size_t>(n), static_cast<unsigned>(log2));
        write(65536, input);
        *vm.registerVariable("n") = n;
        run("mdct(65536, n)");
        // Only the first N/2 values hold coefficients.
        EXPECT_LT(largestDifference(read(65536, n / 2), directMdct(input)), 1e-11) << n;

        // The first N/2 input values are reused as arbitrary coefficients for the inverse check.
        const std::vector<double> coefficients(input.begin(), input.begin() + n / 2);
        write(65536, coefficients);
        run("imdct(65536, n)");
        EXPECT_LT(largestDifference(read(65536, n), directImdct(coefficients)), 1e-9 * n) << n;
    }
}

// Blocks of N values every N/2, each through mdct and imdct and added back where it came from, give the
// input wherever two blocks overlap.
TEST_F(MdctScript, OverlapAddReconstructsTheInput)
{
    for (const int n : {32, 64, 512, 4096}) {
        const int hop = n / 2;
        const int blocks = 6;
        // The input holds hop * 7 values, so the last block (b = 5) ends exactly at its end. For N
        // = 32 that is 112 values, and the last block spans 80..111.
        const std::vector<double> input = randomValues(static_cast<std::size_t>(hop * (blocks + 1)), 5);
        std::vector<double> output(input.size(), 0.0);
        *vm.registerVariable("n") = n;
        for (int b = 0; b < blocks; ++b) {
            write(0, std::vector<double>(input.begin() + b * hop, input.begin() + b * hop + n));
            run("mdct(0, n); imdct(0, n)");
            const std::vector<double> block = read(0, n);
            for (int i = 0; i < n; ++i)
                output[static_cast<std::size_t>(b * hop + i)] += block[static_cast<std::size_t>(i)];
        }
        // The first and last hop are covered by one block only, so they cannot reconstruct and are
        // left out.
        const std::vector<double> inner(input.begin() + hop, input.end() - hop);
        const std::vector<double> rebuilt(output.begin() + hop, output.end() - hop);
        EXPECT_LT(largestDifference(rebuilt, inner), 1e-12) << n;
    }
}

// Several threads, each with its own VM, transform at once and all get the sums right.
TEST_F(MdctScript, ThreadsTransformAtOnce)
{
    const std::vector<double> input = randomValues(1024, 9);
    const std::vector<double> expected = directMdct(input);
    // Starting at 1.0 makes a thread that fails to compile leave an error above the limit, so the
    // test fails.
    std::vector<double> largestErrors(6, 1.0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < largestErrors.size(); ++t) {
        // Each thread writes only its own element t, so the vector needs no lock.
        threads.emplace_back([&, t] {
            eel::Vm own;
            eel::Code* code = own.compile("mdct(0, 1024)");
            if (!code)
                return;
            double largest = 0.0;
            for (int round = 0; round < 50; ++round) {
                // The input is rewritten every round because mdct transforms the memory in place.
                for (std::size_t i = 0; i < input.size(); ++i)
                    *own.slotAt(static_cast<std::int64_t>(i)) = input[i];
                own.execute(code);
                for (std::size_t k = 0; k < expected.size(); ++k)
                    largest = std::max(largest, std::abs(*own.slotAt(static_cast<std::int64_t>(k)) - expected[k]));
            }
            largestErrors[t] = largest;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const double error : largestErrors)
        EXPECT_LT(error, 1e-11);
}

} // namespace
} // namespace jsfx::testing
