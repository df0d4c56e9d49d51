// The stem bus driven from one thread: slots, the receiver role, the rings, backlog limits and the
// on-time and late counters.

#include "StemBusTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace stembus_test;

namespace {

// Each test starts on its own heap-allocated bus and two int addresses that serve as rival master
// identities.
class StemBusTest : public ::testing::Test {
protected:
    // A registered slot feeding the stem.
    int sender(int stem)
    {
        // registerSender returns -1 when every slot is taken; the EXPECT flags that, but the stem
        // is still set on the returned value.
        const int slot = bus->registerSender();
        EXPECT_GE(slot, 0);
        bus->setSenderStem(slot, stem);
        return slot;
    }
    // An ASSERT in a helper returns only from the helper, so a failed claim marks the test failed
    // while the caller goes on.
    void becomeMaster() { ASSERT_TRUE(bus->claimReceiver(&master)); }

    std::unique_ptr<StemBus> bus = std::make_unique<StemBus>();
    int master = 0;  // stands in for the master processor; only its address matters
    // A second claimant, used to check that the role is held by one address at a time.
    int otherMaster = 0;
};

// ---- slots ----------------------------------------------------------------------------------------------

TEST_F(StemBusTest, RingsAreMadeAtTheFirstRegistrationOneRegionPerSlot)
{
    EXPECT_FALSE(bus->ringsAllocated());
    EXPECT_EQ(bus->slots[5].ring.load(), nullptr);
    EXPECT_EQ(bus->registerSender(), 0);
    ASSERT_TRUE(bus->ringsAllocated());
    for (int i = 0; i < StemBus::kSlotCount; ++i)
        EXPECT_EQ(bus->slots[i].ring.load(), bus->ringMemory.get() + 2 * StemBus::kRingFrames * i) << i;
}

TEST_F(StemBusTest, SixtyFourSlotsThenFullAndAFreedSlotIsReusedLowestFirst)
{
    for (int i = 0; i < StemBus::kSlotCount; ++i)
        EXPECT_EQ(bus->registerSender(), i);
    // Once all kSlotCount slots are taken, registering yields -1.
    EXPECT_EQ(bus->registerSender(), -1);

    bus->unregisterSender(40);
    bus->unregisterSender(17);
    bus->unregisterSender(-1);  // ignored
    bus->unregisterSender(64);  // ignored
    // 40 was freed first, yet 17 comes back first: the lowest free index wins, not the most
    // recently freed.
    EXPECT_EQ(bus->registerSender(), 17);
    EXPECT_EQ(bus->registerSender(), 40);
    EXPECT_EQ(bus->registerSender(), -1);
}

TEST_F(StemBusTest, AReusedSlotStartsEmptyAndFeedingNothing)
{
    becomeMaster();
    const int slot = sender(4);
    ASSERT_TRUE(SenderBlock(300, 1.0f).writeTo(*bus, slot));
    bus->unregisterSender(slot);

    // The freed slot is again the lowest free one, so the new owner gets it back.
    ASSERT_EQ(bus->registerSender(), slot);
    EXPECT_EQ(bus->slots[slot].stem.load(), 0);
    EXPECT_EQ(bus->backlog(slot), 0);
    EXPECT_FALSE(SenderBlock(10, 1.0f).writeTo(*bus, slot)) << "a slot feeding no stem writes nothing";

    bus->setSenderStem(slot, 4);
    ReceiverChannels out(300);
    out.mix(*bus);
    // A 300-frame mix on the stem comes out all zeros, so the previous owner's 300 waiting frames
    // were dropped at unregister or register.
    EXPECT_EQ(out.left(4), std::vector<float>(300, 0.0f)) << "the previous owner's frames are gone";
}

TEST_F(StemBusTest, SetSenderStemClampsAndDropsTheBacklog)
{
    becomeMaster();
    const int slot = sender(2);
    ASSERT_TRUE(SenderBlock(500, 1.0f).writeTo(*bus, slot));
    ASSERT_EQ(bus->backlog(slot), 500);

    bus->setSenderStem(slot, 12);
    // 12 is above kStemCount and is clamped to 8; a change of stem also drops the 500 waiting
    // frames.
    EXPECT_EQ(bus->slots[slot].stem.load(), 8);
    EXPECT_EQ(bus->backlog(slot), 0);
    bus->setSenderStem(slot, -3);
    // Negative stems clamp to 0, which feeds nothing.
    EXPECT_EQ(bus->slots[slot].stem.load(), 0);
    bus->setSenderStem(99, 1);  // ignored
    bus->setSenderStem(-1, 1);  // ignored
}

// ---- the receiver role ----------------------------------------------------------------------------------

TEST_F(StemBusTest, TheFirstClaimantKeepsTheRoleUntilItReleasesIt)
{
    EXPECT_FALSE(bus->hasReceiver());
    EXPECT_TRUE(bus->claimReceiver(&master));
    EXPECT_TRUE(bus->claimReceiver(&master)) << "claiming again keeps the role";
    EXPECT_FALSE(bus->claimReceiver(&otherMaster));
    bus->releaseReceiver(&otherMaster);  // not the holder: nothing happens
    EXPECT_EQ(bus->receiver.load(), &master);

    bus->releaseReceiver(&master);
    EXPECT_FALSE(bus->hasReceiver());
    EXPECT_TRUE(bus->claimReceiver(&otherMaster));
    // With the role held, a null claimant is refused too.
    EXPECT_FALSE(bus->claimReceiver(nullptr));
    EXPECT_EQ(bus->receiver.load(), &otherMaster);
}

// ---- writing --------------------------------------------------------------------------------------------

TEST_F(StemBusTest, BlocksThatAreNotWritten)
{
    struct Case {
        const char* what;
        // -2 means the slot registered for the case.
        int slot;  // -2: the registered slot
        int frames;
        int stem;
        bool master;
    };
    const Case cases[] = {
        { "no receiver on the bus", -2, 64, 3, false },
        { "slot feeding no stem", -2, 64, 0, true },
        { "negative slot", -1, 64, 3, true },
        { "slot past the last", StemBus::kSlotCount, 64, 3, true },
        { "unregistered slot without ring", 63, 64, 3, true },
        { "empty block", -2, 0, 3, true },
        { "block longer than the ring", -2, StemBus::kRingFrames + 1, 3, true },
    };
    for (const Case& c : cases) {
        auto fresh = std::make_unique<StemBus>();
        int slot = -1;
        // This case registers nothing, so the bus never allocates its rings and slot 63 has none.
        if (std::string(c.what) != "unregistered slot without ring") {
            slot = fresh->registerSender();
            fresh->setSenderStem(slot, c.stem);
        }
        if (c.master)
            fresh->claimReceiver(&master);
        const int target = c.slot == -2 ? slot : c.slot;
        if (target >= 0 && target < StemBus::kSlotCount)
            fresh->slots[target].stem.store(c.stem);
        // The block always has at least one frame so its data pointers are valid, while c.frames,
        // possibly 0, is what writeBlock is asked to write.
        const SenderBlock block(std::max(c.frames, 1), 1.0f);
        EXPECT_FALSE(fresh->writeBlock(target, block.left.data(), block.right.data(), c.frames, 0, 0)) << c.what;
        if (slot >= 0) {
            // A refused write leaves the write position where it was.
            EXPECT_EQ(fresh->slots[slot].writePos.load(), 0) << c.what;
        }
    }
}

TEST_F(StemBusTest, AWholeRingLengthBlockIsWrittenAndStampsTheSlot)
{
    becomeMaster();
    const int slot = sender(1);
    EXPECT_TRUE(SenderBlock(StemBus::kRingFrames, 1.0f).writeTo(*bus, slot, 1000, 77));
    EXPECT_EQ(bus->slots[slot].writePos.load(), StemBus::kRingFrames);
    // The end position is the sender's timeline position plus the frames written: 1000 +
    // kRingFrames.
    EXPECT_EQ(bus->slots[slot].endPos.load(), 1000 + StemBus::kRingFrames);
    EXPECT_EQ(bus->slots[slot].latency.load(), 77);

    bus->setSenderStem(slot, 1);
    EXPECT_TRUE(SenderBlock(10, 1.0f).writeTo(*bus, slot, -5, 0));
    // A negative timeline position such as -5 counts as unknown and resets endPos to -1 rather
    // than computing -5 + 10.
    EXPECT_EQ(bus->slots[slot].endPos.load(), -1) << "an unknown timeline leaves no end position";
}

// ---- mixing ---------------------------------------------------------------------------------------------

TEST_F(StemBusTest, EachStemLandsOnItsOwnPairOfChannelsOnly)
{
    becomeMaster();
    for (int stem = 1; stem <= StemBus::kStemCount; ++stem) {
        const int slot = sender(stem);
        ASSERT_TRUE(SenderBlock(128, 1.0f).writeTo(*bus, slot));
        ReceiverChannels out(128);
        out.mix(*bus);
        for (int ch = 0; ch < StemBus::kReceiverChannels; ++ch) {
            // Stem s maps to channels 2s - 2 and 2s - 1: stem 1 to 0 and 1, stem 8 to 14 and 15.
            if (ch == 2 * stem - 2)
                EXPECT_EQ(out.data[ch], ramp(128, 1.0f)) << "stem " << stem;
            else if (ch == 2 * stem - 1)
                EXPECT_EQ(out.data[ch], SenderBlock(128, 1.0f).right) << "stem " << stem;
            else
                EXPECT_EQ(out.data[ch], std::vector<float>(128, 0.0f)) << "stem " << stem << " channel " << ch;
        }
        // Freeing the slot keeps each round down to one sender, so only the current stem's
        // channels carry signal.
        bus->unregisterSender(slot);
    }
}

TEST_F(StemBusTest, SendersOnOneStemAddUp)
{
    becomeMaster();
    const int a = sender(2);
    const int b = sender(2);
    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, a));
    ASSERT_TRUE(SenderBlock(64, 100.0f).writeTo(*bus, b));
    ReceiverChannels out(64);
    out.mix(*bus);
    for (int k = 0; k < 64; ++k) {
        // Ramps from 1 and from 100 add frame by frame: at frame k, (1 + k) + (100 + k) = 101 +
        // 2k.
        EXPECT_EQ(out.left(2)[k], 101.0f + 2.0f * k);
        EXPECT_EQ(out.right(2)[k], -(101.0f + 2.0f * k));
    }
    EXPECT_EQ(bus->onTime[2].load(), 2) << "each slot counts its own block";
}

TEST_F(StemBusTest, FramesCrossTheRingEndInOrderWhateverTheBlockSizes)
{
    becomeMaster();
    const int slot = sender(5);
    // One cycle of sender blocks is 6132 frames; 60 rounds make 15 cycles, 91980 frames, so the
    // ring wraps many times.
    const int senderFrames[] = { 1000, 37, 4096, 999 };
    const int masterFrames[] = { 700, 3000, 64 };
    std::vector<float> sent;
    std::vector<float> received;
    float next = 1.0f;
    for (int round = 0; round < 60; ++round) {
        const SenderBlock block(senderFrames[round % 4], next);
        next += static_cast<float>(block.left.size());
        ASSERT_TRUE(block.writeTo(*bus, slot));
        sent.insert(sent.end(), block.left.begin(), block.left.end());
        // Draining after every write keeps the backlog within the ring; the master's block size
        // varies with how many frames have arrived so far.
        while (bus->backlog(slot) > 0) {
            ReceiverChannels out(masterFrames[(round + static_cast<int>(received.size())) % 3]);
            out.mix(*bus);
            // Frames are numbered from 1, so the first zero marks where this mix's waiting frames
            // ran out.
            for (std::size_t k = 0; k < out.left(5).size() && out.left(5)[k] != 0.0f; ++k) {
                received.push_back(out.left(5)[k]);
                ASSERT_EQ(out.right(5)[k], -out.left(5)[k]);
            }
        }
    }
    ASSERT_GT(sent.size(), 4u * StemBus::kRingFrames);
    EXPECT_EQ(received, sent);
}

TEST_F(StemBusTest, ASenderTooFarAheadLosesItsWholeBacklog)
{
    becomeMaster();
    const int slot = sender(1);
    for (int block = 0; block < 4; ++block)
        ASSERT_TRUE(SenderBlock(4096, 1.0f + 4096.0f * block).writeTo(*bus, slot));
    // Four 4096-frame blocks fill the ring exactly.
    EXPECT_EQ(bus->backlog(slot), StemBus::kRingFrames);

    // The fifth block does not fit on top of the full ring, so the whole backlog is discarded and
    // only this block remains, starting at value 16385.
    ASSERT_TRUE(SenderBlock(4096, 1.0f + 4096.0f * 4).writeTo(*bus, slot));
    EXPECT_EQ(bus->backlog(slot), 4096) << "only the fifth block waits";

    ReceiverChannels out(4096);
    out.mix(*bus);
    EXPECT_EQ(out.left(1), ramp(4096, 1.0f + 4096.0f * 4));
    EXPECT_EQ(bus->backlog(slot), 0);
}

TEST_F(StemBusTest, AMasterFarBehindSkipsToTheNewestFrames)
{
    struct Case {
        int waiting;
        float firstMixed;  // value of the first frame mixed; frames are numbered from 1
    };
    // Up to one block plus 4096 frames behind, the oldest frames are mixed; beyond that the newest.
    const Case cases[] = { { 512 + 4096, 1.0f }, { 512 + 4097, 4098.0f }, { 12000, 12000.0f - 511.0f } };
    for (const Case& c : cases) {
        auto fresh = std::make_unique<StemBus>();
        fresh->claimReceiver(&master);
        const int slot = fresh->registerSender();
        fresh->setSenderStem(slot, 3);
        ASSERT_TRUE(SenderBlock(c.waiting, 1.0f).writeTo(*fresh, slot));
        ReceiverChannels out(512);
        out.mix(*fresh);
        EXPECT_EQ(out.left(3), ramp(512, c.firstMixed)) << c.waiting;
        // What remains is waiting minus the 512 mixed minus the frames skipped, firstMixed - 1.
        EXPECT_EQ(fresh->backlog(slot), c.waiting - 512 - static_cast<int>(c.firstMixed - 1.0f)) << c.waiting;
    }
}

TEST_F(StemBusTest, MixingClearsAllSixteenChannelsEvenWithNoSender)
{
    becomeMaster();
    // Every channel starts at 3.5, so any channel the mix does not clear shows up.
    ReceiverChannels out(32, 3.5f);
    out.mix(*bus);
    for (auto& channel : out.data)
        EXPECT_EQ(channel, std::vector<float>(32, 0.0f));

    ReceiverChannels untouched(1, 3.5f);
    // A zero-frame mix must not even clear the buffer.
    bus->mixInto(untouched.pointers.data(), 0, 0);
    EXPECT_EQ(untouched.data[0][0], 3.5f) << "an empty block touches nothing";
}

// ---- on time, late and the latency spread ---------------------------------------------------------------

TEST_F(StemBusTest, BlocksCountOnTimeOrLate)
{
    struct Case {
        const char* what;
        int written;              // frames the sender wrote before the mix
        std::int64_t senderTime;  // timeline position of the sender's block (-1 unknown)
        std::int64_t masterTime;  // timeline position of the master's block (-1 unknown)
        bool late;
    };
    const int n = 256;
    // With n = 256, the outcomes in these cases are: fewer than n frames waiting is late; exactly
    // n waiting with both positions known is late when the sender's block ends earlier (1000
    // against the master's 1256); more than n waiting, or either position unknown with a whole
    // block, is on time.
    const Case cases[] = {
        { "sender ran first on the same position", n, 1000, 1000, false },
        { "sender ran after the master: previous position", n, 1000 - n, 1000, true },
        { "sender's block ends later on the timeline", n, 1100, 1000, false },
        { "only part of the block is there", n - 1, 1000, 1000, true },
        { "part of the block, timeline unknown", 10, -1, -1, true },
        { "whole block, timeline unknown", n, -1, -1, false },
        { "master's timeline unknown", n, 1000 - n, -1, false },
        { "sender's timeline unknown", n, -1, 1000, false },
        { "earlier end but more frames waiting", n + 100, 1000 - n - 100, 1000, false },
    };
    for (const Case& c : cases) {
        auto fresh = std::make_unique<StemBus>();
        fresh->claimReceiver(&master);
        const int slot = fresh->registerSender();
        fresh->setSenderStem(slot, 6);
        ASSERT_TRUE(SenderBlock(c.written, 1.0f).writeTo(*fresh, slot, c.senderTime));
        ReceiverChannels out(n);
        out.mix(*fresh, c.masterTime);
        EXPECT_EQ(fresh->late[6].load(), c.late ? 1 : 0) << c.what;
        EXPECT_EQ(fresh->onTime[6].load(), c.late ? 0 : 1) << c.what;
        // Only stem 6 is fed, so every other stem's counters stay at zero.
        for (int s = 0; s <= StemBus::kStemCount; ++s)
            if (s != 6) {
                EXPECT_EQ(fresh->onTime[s].load() + fresh->late[s].load(), 0) << c.what << " stem " << s;
            }
    }
}

// Mixing before writing means each mix sees the block written after the previous mix: block 0
// finds nothing and counts neither way, blocks 1 to 9 each count late, 9 in all.
TEST_F(StemBusTest, AMasterRunBeforeItsSenderMixesThePreviousBlockLateEveryTime)
{
    becomeMaster();
    const int slot = sender(2);
    const int n = 512;
    for (int block = 0; block < 10; ++block) {
        const std::int64_t position = static_cast<std::int64_t>(block) * n;
        ReceiverChannels out(n);
        out.mix(*bus, position);
        if (block > 0) {
            EXPECT_EQ(out.left(2), ramp(n, 1.0f + static_cast<float>(position - n)));
        }
        ASSERT_TRUE(SenderBlock(n, 1.0f + static_cast<float>(position)).writeTo(*bus, slot, position));
    }
    EXPECT_EQ(bus->late[2].load(), 9);
    EXPECT_EQ(bus->onTime[2].load(), 0);
}

TEST_F(StemBusTest, LatencySpreadCoversTheSlotsMixedInTheLastMixOnly)
{
    becomeMaster();
    const int a = sender(1);
    const int b = sender(4);
    const int idle = sender(5);
    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, a, -1, 64));
    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, b, -1, 200));
    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, idle, -1, 5000));
    ReceiverChannels out(64);
    out.mix(*bus);
    // The spread is the highest minus the lowest latency among the slots mixed: 5000 - 64 = 4936.
    EXPECT_EQ(bus->latencySpread.load(), 4936);

    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, a, -1, 64));
    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, b, -1, 200));
    out.mix(*bus);
    // The idle slot had nothing waiting, so only 200 - 64 = 136 counts.
    EXPECT_EQ(bus->latencySpread.load(), 136) << "a slot with nothing waiting takes no part";

    out.mix(*bus);
    EXPECT_EQ(bus->latencySpread.load(), 0) << "no slot contributed";

    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, a, -1, -2000000000));
    ASSERT_TRUE(SenderBlock(64, 1.0f).writeTo(*bus, b, -1, 2000000000));
    out.mix(*bus);
    // -2000000000 to 2000000000 is a spread of 4000000000, beyond int32, so it is held at the
    // int32 maximum.
    EXPECT_EQ(bus->latencySpread.load(), std::numeric_limits<std::int32_t>::max()) << "a spread too large to count";
}

}  // namespace
