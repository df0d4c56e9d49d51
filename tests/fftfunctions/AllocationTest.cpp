// Once a size has been used, no transform or atomic function allocates when a script calls it: scripts
// call them on the audio thread.

#include "tests/fftfunctions/ScriptMemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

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

    allocations = 0;
    counting = true;
    vm.execute(code);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    vm.freeCode(code);
}

} // namespace
} // namespace jsfx::testing
