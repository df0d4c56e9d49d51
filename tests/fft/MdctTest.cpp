/*
 * Checks the MDCT layer for every supported size against the direct long-double sums in the test
 * reference, each scaled by a per-size factor. The MdctSizes fixture turns the test parameter into
 * a size and builds one context per test on first use. Forward and inverse results, in-place
 * windowing, overlap-add reconstruction and the context's stored window and scale are all checked
 * from that context. The remaining tests trace an impulse by hand, check sizes that get no
 * context, and exercise the MdctContexts table, including threads that look up without a lock
 * while one creates under it.
 */
#include "fft/Fft.h"
#include "tests/fft/Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

namespace velk::fft {
namespace {

// Every MDCT size, 32 .. 4096.
class MdctSizes : public ::testing::TestWithParam<int> {
protected:
    int log2n() const { return GetParam(); }
    int n() const { return 1 << GetParam(); }
    // Created on the first call and kept for the rest of the test. gtest builds a new fixture for
    // each test, so no context carries over between tests.
    const MdctContext& context()
    {
        if (!context_)
            context_ = createMdctContext(log2n());
        return *context_;
    }
    // The factors differ only at N = 32: forward 1 and inverse 4/32 = 0.125 there, against forward
    // 4/64 = 0.0625 and inverse 1 at N = 64. Their product is 4/N at every size.
    double forwardFactor() const { return n() == 32 ? 1.0 : 4.0 / n(); }
    double inverseFactor() const { return n() == 32 ? 4.0 / n() : 1.0; }

private:
    std::unique_ptr<MdctContext> context_;
};

TEST_P(MdctSizes, ForwardEqualsTheSumsWithTheSizesFactor)
{
    const std::vector<double> input = test::randomValues(std::size_t(n()), 200u + unsigned(n()));
    std::vector<long double> expected = test::referenceMdct(input);
    for (long double& value : expected)
        value *= forwardFactor();
    std::vector<double> got(static_cast<std::size_t>(n() / 2));
    mdctForward(context(), input.data(), got.data());
    // The bound grows with size: 1e-13 * 4096 is about 4.1e-10 at N = 4096.
    EXPECT_LT(test::maxDifference(expected, got), 1e-13 * n());
}

TEST_P(MdctSizes, InverseEqualsTheSumsWithTheSizesFactor)
{
    const std::vector<double> coefficients = test::randomValues(std::size_t(n() / 2), 300u + unsigned(n()));
    std::vector<long double> expected = test::referenceImdct(coefficients);
    for (long double& value : expected)
        value *= inverseFactor();
    std::vector<double> got(static_cast<std::size_t>(n()));
    mdctInverse(context(), coefficients.data(), got.data());
    EXPECT_LT(test::maxDifference(expected, got), 1e-13 * n());
}

TEST_P(MdctSizes, InPlaceMdctWindowsAndKeepsTheSecondHalf)
{
    const std::vector<double> input = test::randomValues(std::size_t(n()), 400u + unsigned(n()));
    std::vector<double> windowed = input;
    // Applies the sine window the in-place mdct is expected to use, so the reference sums see the
    // windowed block.
    for (int i = 0; i < n(); ++i)
        windowed[std::size_t(i)] *= std::sin(std::numbers::pi * (i + 0.5) / n());
    std::vector<long double> expected = test::referenceMdct(windowed);
    for (long double& value : expected)
        value *= forwardFactor();

    std::vector<double> run = input;
    mdct(context(), run.data());
    EXPECT_LT(test::maxDifference(expected, std::vector<double>(run.begin(), run.begin() + n() / 2)), 1e-13 * n());
    // The second half of the buffer must come back exactly as given, not merely close.
    EXPECT_TRUE(std::equal(run.begin() + n() / 2, run.end(), input.begin() + n() / 2));
}

TEST_P(MdctSizes, InPlaceImdctWindowsItsOutput)
{
    const std::vector<double> coefficients = test::randomValues(std::size_t(n() / 2), 500u + unsigned(n()));
    std::vector<long double> expected = test::referenceImdct(coefficients);
    for (int i = 0; i < n(); ++i)
        expected[std::size_t(i)] *= inverseFactor() * std::sin(std::numbers::pi * (i + 0.5) / n());

    // Filled with 99 beyond the coefficients, so any output sample the imdct fails to write shows
    // up as a large difference.
    std::vector<double> run(std::size_t(n()), 99.0);
    std::copy(coefficients.begin(), coefficients.end(), run.begin());
    imdct(context(), run.data());
    EXPECT_LT(test::maxDifference(expected, run), 1e-13 * n());
}

// Blocks of N taken every N/2 values, each through mdct then imdct and overlap-added, give back the
// signal wherever two blocks overlap.
TEST_P(MdctSizes, OverlapAddReconstructs)
{
    const int half = n() / 2;
    const std::vector<double> signal = test::randomValues(std::size_t(4 * half), 600u + unsigned(n()));
    std::vector<double> sum(signal.size(), 0.0);
    // With 2N values and a step of N/2, blocks start at 0, N/2 and N. Only samples N/2 .. 3N/2 lie
    // under two blocks, which is why only that span is checked below.
    for (int start = 0; start + n() <= int(signal.size()); start += half) {
        std::vector<double> block(signal.begin() + start, signal.begin() + start + n());
        mdct(context(), block.data());
        imdct(context(), block.data());
        for (int i = 0; i < n(); ++i)
            sum[std::size_t(start + i)] += block[std::size_t(i)];
    }
    double worst = 0;
    for (int i = half; i < 3 * half; ++i)
        worst = std::max(worst, std::fabs(sum[std::size_t(i)] - signal[std::size_t(i)]));
    EXPECT_LT(worst, 1e-12);
}

TEST_P(MdctSizes, ContextHoldsTheWindowAndScale)
{
    EXPECT_EQ(context().size(), n());
    EXPECT_EQ(context().log2Size(), log2n());
    // Exact float equality holds because 4/N is a power of two for every tested N.
    EXPECT_EQ(context().scale(), 4.0f / float(n()));
    // Only the first N/2 window values are compared.
    for (int i = 0; i < n() / 2; ++i)
        EXPECT_DOUBLE_EQ(context().window()[i], std::sin(std::numbers::pi * (i + 0.5) / n())) << i;
}

INSTANTIATE_TEST_SUITE_P(AllSizes, MdctSizes, ::testing::Range(kMinMdctLog2Size, kMaxMdctLog2Size + 1));

// A single 1 at index i: X[k] = c * sin(pi (i + 0.5)/N) * cos((2 pi/N)(i + N/4 + 0.5)(k + 0.5)),
// with c = 4/64 at N = 64 and no factor at N = 32.
TEST(Mdct, ImpulseGivesOneWindowedCosine)
{
    struct Case {
        int log2n;
        int index;
        double factor;
    };
    // Each size gets one index in the first half and one in the second (40 of 64, 20 of 32). The
    // factors are the same as the fixture's forward factors.
    for (const Case& c : {Case{6, 5, 4.0 / 64}, Case{6, 40, 4.0 / 64}, Case{5, 3, 1.0}, Case{5, 20, 1.0}}) {
        const int n = 1 << c.log2n;
        std::vector<double> run(std::size_t(n), 0.0);
        run[std::size_t(c.index)] = 1.0;
        // The context is a temporary that lives until the end of this statement.
        mdct(*createMdctContext(c.log2n), run.data());
        const double pi = std::numbers::pi;
        for (int k = 0; k < n / 2; ++k) {
            const double expected = c.factor * std::sin(pi * (c.index + 0.5) / n) *
                                    std::cos((2 * pi / n) * (c.index + n / 4 + 0.5) * (k + 0.5));
            EXPECT_NEAR(run[std::size_t(k)], expected, 1e-13) << "N " << n << ", i " << c.index << ", k " << k;
        }
    }
}

TEST(Mdct, SizesOutsideTheRangeHaveNoContext)
{
    // Values on both sides of the MDCT range, including 31, where 1 << 31 does not fit an int.
    for (int log2n : {-1, 0, 4, 13, 31}) {
        EXPECT_EQ(createMdctContext(log2n), nullptr) << log2n;
        MdctContexts contexts;
        // findOrCreate runs before find, so find also shows that a refused size left nothing in
        // the table.
        EXPECT_EQ(contexts.findOrCreate(log2n), nullptr) << log2n;
        EXPECT_EQ(contexts.find(log2n), nullptr) << log2n;
    }
}

TEST(MdctContexts, CreatesEachSizeOnceAndFindsItAfterwards)
{
    MdctContexts contexts;
    EXPECT_EQ(contexts.find(7), nullptr);
    const MdctContext* created = contexts.findOrCreate(7);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->size(), 128);
    // A second findOrCreate returns the stored pointer instead of building again.
    EXPECT_EQ(contexts.findOrCreate(7), created);
    EXPECT_EQ(contexts.find(7), created);
    // Creating size 7 must not make size 8 findable.
    EXPECT_EQ(contexts.find(8), nullptr);
}

// The pattern the script functions use: look without the lock, create under it.
TEST(MdctContexts, ThreadsLookingUpWhileOneCreatesAllGetTheSameContext)
{
    MdctContexts contexts;
    std::mutex creationLock;
    std::vector<const MdctContext*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            // This unlocked find may run while another thread is inside findOrCreate, so the table
            // must allow that. A thread that saw null retries under the lock and gets whatever the
            // first creator stored.
            const MdctContext* context = contexts.find(9);
            if (!context) {
                std::lock_guard<std::mutex> guard(creationLock);
                context = contexts.findOrCreate(9);
            }
            seen[t] = context;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (const MdctContext* context : seen)
        EXPECT_EQ(context, seen[0]);
}

TEST(MdctContexts, ProcessTableIsShared)
{
    // Two calls must return the same object.
    EXPECT_EQ(&mdctContexts(), &mdctContexts());
}

}  // namespace
}  // namespace velk::fft
