// Writing and mixing run on audio threads: once the rings exist, neither allocates.

#include "StemBusTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace stembus_test;

using velk::testing::AllocationCounter;

// The counter lives only across registerSender, so the one allocation it sees is the first
// registration; the second counter then covers an unregister and a full refill, which must reuse
// the rings already made.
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
    // With the only used slot freed, this loop takes every slot again, none of them needing a new
    // ring.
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
    // Each round writes 1000 + 150 * round frames, from 1000 up to 3850 by round 19, so every
    // write fits in the 4096-frame block, and each mix asks for 2048 frames.
    const SenderBlock block(4096, 1.0f);
    ReceiverChannels out(2048);

    // Created after claiming, registering and building the buffers, so only writing and mixing are
    // counted.
    AllocationCounter counter;
    for (int round = 0; round < 20; ++round) {
        for (int slot : slots)
            bus->writeBlock(slot, block.left.data(), block.right.data(), 1000 + 150 * round, round * 2048, round);
        bus->mixInto(out.pointers.data(), 2048, round * 2048);
    }
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
