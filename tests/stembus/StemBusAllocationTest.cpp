// Writing and mixing run on audio threads: once the rings exist, neither allocates.

#include "StemBusTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };

}  // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

// Kept out of line: inlined into a new-expression, g++ would take the free() for a mismatched pair.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace stembus_test;

// Counts the allocations made while it lives.
class AllocationCounter {
public:
    AllocationCounter()
    {
        allocations = 0;
        counting = true;
    }
    ~AllocationCounter() { counting = false; }
    int count() const { return allocations.load(); }
};

TEST(StemBusAllocationTest, OnlyTheFirstRegistrationAllocates)
{
    auto bus = std::make_unique<StemBus>();
    int first = 0;
    {
        AllocationCounter counter;
        first = bus->registerSender();
        EXPECT_EQ(counter.count(), 1) << "the rings of all slots, at once";
    }
    AllocationCounter counter;
    bus->unregisterSender(first);
    for (int i = 0; i < StemBus::kSlotCount; ++i)
        bus->registerSender();
    EXPECT_EQ(counter.count(), 0);
}

TEST(StemBusAllocationTest, WritingAndMixingAllocateNothing)
{
    auto bus = std::make_unique<StemBus>();
    int master = 0;
    bus->claimReceiver(&master);
    std::vector<int> slots;
    for (int stem = 1; stem <= StemBus::kStemCount; ++stem) {
        slots.push_back(bus->registerSender());
        bus->setSenderStem(slots.back(), stem);
    }
    const SenderBlock block(4096, 1.0f);
    ReceiverChannels out(2048);

    AllocationCounter counter;
    for (int round = 0; round < 20; ++round) {
        for (int slot : slots)
            bus->writeBlock(slot, block.left.data(), block.right.data(), 1000 + 150 * round, round * 2048, round);
        bus->mixInto(out.pointers.data(), 2048, round * 2048);
    }
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
