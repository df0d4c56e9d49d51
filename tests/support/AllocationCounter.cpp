/*
 * Replaces the global operator new and delete with malloc and free based versions, and counts each
 * call of the single-object and array forms of operator new while an AllocationCounter lives. Its
 * constructor zeroes the count before switching counting on, and its destructor switches it off.
 * The flag and the count are relaxed atomics, so allocations on any thread are counted, and every
 * live counter reads the same single total.
 */
#include "tests/support/AllocationCounter.h"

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
    // A zero-byte request still asks malloc for one byte, so a successful call returns a non-null
    // pointer.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

// The array forms too: a sanitizer runtime answers new[] itself instead of passing it on to operator new.
void* operator new[](std::size_t size)
{
    // Forwards to the counting operator new above, so array allocations add to the same count.
    return operator new(size);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace velk::testing {

AllocationCounter::AllocationCounter()
{
    allocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

int AllocationCounter::count() const { return allocations.load(); }

} // namespace velk::testing
