// Once a size has been used, no transform or atomic function allocates when a script calls it: scripts
// call them on the audio thread.

#include "tests/fftfunctions/ScriptMemory.h"

#include "tests/support/AllocationCounter.h"

namespace jsfx::testing {
namespace {

class Allocation : public ScriptMemory {};

TEST_F(Allocation, NoCallAllocatesAfterASizesFirstUse)
{
    eel::Code* code = vm.compile(R"(
        size = 8;
        loop(13,
            fft(0, size); fft_permute(0, size); fft_ipermute(0, size); ifft(0, size);
            fft_real(65536, size); ifft_real(65536, size);
            convolve_c(0, 65536, size);
            size *= 2;
        );
        size = 32;
        loop(8, mdct(2 * 65536, size); imdct(2 * 65536, size); size *= 2);
        atomic_add(x, 1); atomic_setifequal(x, 1, 2); atomic_exch(x, y); atomic_set(x, 3); atomic_get(x);
    )");
    ASSERT_NE(code, nullptr) << vm.lastError();
    vm.execute(code);  // first use: memory blocks and MDCT tables

    int allocations = 0;
    {
        velk::testing::AllocationCounter counter;
        vm.execute(code);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    vm.freeCode(code);
}

} // namespace
} // namespace jsfx::testing
