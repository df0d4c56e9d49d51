// Once a size has been used, no transform allocates: the script functions run them on the audio thread.
#include "fft/Fft.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::fft {
namespace {

using velk::testing::AllocationCounter;

TEST(Allocation, NoCallAllocatesAfterASizesFirstUse)
{
    // Tables and every MDCT context are made before counting starts, since a size's first use may
    // allocate.
    ASSERT_TRUE(prepareTables());
    MdctContexts contexts;
    for (int log2n = kMinMdctLog2Size; log2n <= kMaxMdctLog2Size; ++log2n)
        ASSERT_NE(contexts.findOrCreate(log2n), nullptr);

    // Room for interleaved pairs at the largest size, 2 << kMaxLog2Size doubles, reused by every
    // smaller size.
    std::vector<double> data(std::size_t(2) << kMaxLog2Size, 0.25);
    std::vector<double> other(data.size(), 0.5);

    // Counts allocations from here on; the test expects none across all the calls below.
    AllocationCounter counter;
    for (int log2n = 0; log2n <= kMaxLog2Size; ++log2n) {
        forwardComplex(data.data(), log2n);
        permute(data.data(), log2n);
        inversePermute(data.data(), log2n);
        inverseComplex(data.data(), log2n);
        if (log2n >= 1) {
            forwardReal(data.data(), log2n);
            inverseReal(data.data(), log2n);
        }
    }
    multiplyComplex(data.data(), other.data(), 1000);
    for (int log2n = kMinMdctLog2Size; log2n <= kMaxMdctLog2Size; ++log2n) {
        const MdctContext* context = contexts.find(log2n);
        mdct(*context, data.data());
        imdct(*context, data.data());
        mdctForward(*context, other.data(), data.data());
        mdctInverse(*context, other.data(), data.data());
    }
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace velk::fft
