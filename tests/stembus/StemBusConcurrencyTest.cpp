// The stem bus with real threads: senders and a master on their own threads with different and
// changing block sizes. Run under ThreadSanitizer too (-DVELK_TSAN=ON).

#include "StemBusTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace stembus_test;

namespace {

struct SenderPlan {
    int stem;
    int blockFrames;
};

// Senders that never run further ahead than the master's backlog limit: every frame must reach the
// master exactly once, in order, on its stem's channels, whatever the block sizes on either side.
TEST(StemBusConcurrencyTest, PacedSendersDeliverEveryFrameOnceAndInOrder)
{
    const SenderPlan plans[] = { { 1, 32 }, { 2, 64 }, { 3, 100 }, { 4, 256 }, { 6, 480 }, { 8, 1024 } };
    const int framesPerSender = 120000;
    const int masterFrames[] = { 128, 333, 64, 2048, 1 };

    auto bus = std::make_unique<StemBus>();
    int master = 0;
    ASSERT_TRUE(bus->claimReceiver(&master));

    std::vector<int> slots;
    for (const SenderPlan& plan : plans) {
        slots.push_back(bus->registerSender());
        bus->setSenderStem(slots.back(), plan.stem);
    }

    std::atomic<int> sendersDone { 0 };
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < std::size(plans); ++i) {
        senders.emplace_back([&, i] {
            const int slot = slots[i];
            int position = 0;
            while (position < framesPerSender) {
                const int frames = std::min(plans[i].blockFrames, framesPerSender - position);
                while (bus->backlog(slot) + frames > StemBus::kBacklogLimit)
                    std::this_thread::yield();
                const SenderBlock block(frames, static_cast<float>(position + 1));
                EXPECT_TRUE(block.writeTo(*bus, slot, -1, plans[i].stem * 10));
                position += frames;
            }
            sendersDone.fetch_add(1);
        });
    }

    std::vector<std::vector<float>> received(StemBus::kStemCount + 1);
    std::vector<int> blocksMixed(StemBus::kStemCount + 1, 0);
    std::thread masterThread([&] {
        auto allDrained = [&] {
            for (int slot : slots)
                if (bus->backlog(slot) > 0)
                    return false;
            return true;
        };
        for (int round = 0;; ++round) {
            const bool finalRound = sendersDone.load() == static_cast<int>(std::size(plans)) && allDrained();
            ReceiverChannels out(masterFrames[round % std::size(masterFrames)]);
            out.mix(*bus);
            for (const SenderPlan& plan : plans) {
                const std::vector<float>& left = out.left(plan.stem);
                const std::vector<float>& right = out.right(plan.stem);
                std::size_t k = 0;
                for (; k < left.size() && left[k] != 0.0f; ++k) {
                    received[plan.stem].push_back(left[k]);
                    ASSERT_EQ(right[k], -left[k]);
                }
                if (k > 0)
                    ++blocksMixed[plan.stem];
                for (; k < left.size(); ++k)
                    ASSERT_EQ(left[k], 0.0f) << "a hole inside a mixed block";
            }
            if (finalRound)
                break;
        }
    });

    for (auto& thread : senders)
        thread.join();
    masterThread.join();

    for (const SenderPlan& plan : plans) {
        ASSERT_EQ(received[plan.stem].size(), static_cast<std::size_t>(framesPerSender)) << "stem " << plan.stem;
        for (int k = 0; k < framesPerSender; ++k)
            ASSERT_EQ(received[plan.stem][k], static_cast<float>(k + 1)) << "stem " << plan.stem << " frame " << k;
        EXPECT_EQ(bus->onTime[plan.stem].load() + bus->late[plan.stem].load(), blocksMixed[plan.stem]);
    }
    for (int stem : { 5, 7 })
        EXPECT_TRUE(received[stem].empty());
}

// Senders and a master running free while slots come and go, stems switch, block sizes change on
// every block and the receiver role changes hands: nothing crashes, positions stay consistent and
// every mixed sample is made of frames the senders wrote.
TEST(StemBusConcurrencyTest, ChurnKeepsPositionsConsistentAndSamplesWhole)
{
    constexpr int kSenders = 8;
    constexpr int kBlocksPerSender = 3000;
    constexpr float kStemScale = 1000000.0f;

    auto bus = std::make_unique<StemBus>();
    int masterA = 0;
    int masterB = 0;
    ASSERT_TRUE(bus->claimReceiver(&masterA));

    std::atomic<int> sendersDone { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kSenders; ++i) {
        threads.emplace_back([&, i] {
            const int stem = i + 1;
            std::minstd_rand random(static_cast<unsigned>(1234 + i));
            int slot = bus->registerSender();
            bus->setSenderStem(slot, stem);
            std::vector<float> left(8192);
            std::vector<float> right(8192);
            int counter = 0;
            for (int block = 0; block < kBlocksPerSender; ++block) {
                const int frames = 1 + static_cast<int>(random() % 6000);
                for (int k = 0; k < frames; ++k) {
                    left[k] = stem * kStemScale + static_cast<float>(counter++ % 100000 + 1);
                    right[k] = -left[k];
                }
                bus->writeBlock(slot, left.data(), right.data(), frames, block * 6000, block % 3);
                switch (random() % 40) {
                case 0:  // the instance goes away and another takes a slot
                    bus->unregisterSender(slot);
                    slot = bus->registerSender();
                    bus->setSenderStem(slot, stem);
                    break;
                case 1:  // send switched off and on again
                    bus->setSenderStem(slot, 0);
                    bus->setSenderStem(slot, stem);
                    break;
                default:
                    break;
                }
            }
            bus->unregisterSender(slot);
            sendersDone.fetch_add(1);
        });
    }

    // The message thread of two would-be masters: the role changes hands now and then.
    threads.emplace_back([&] {
        std::minstd_rand random(99);
        while (sendersDone.load() < kSenders) {
            const int* holder = random() % 2 ? &masterA : &masterB;
            bus->releaseReceiver(&masterA);
            bus->releaseReceiver(&masterB);
            bus->claimReceiver(holder);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::atomic<int> badSamples { 0 };
    std::atomic<int> mixes { 0 };
    threads.emplace_back([&] {
        std::minstd_rand random(7);
        do { // at least once, however late this thread starts
            ReceiverChannels out(1 + static_cast<int>(random() % 8192));
            out.mix(*bus, random() % 2 ? -1 : static_cast<std::int64_t>(random() % 100000));
            mixes.fetch_add(1);
            for (const auto& channel : out.data)
                for (float v : channel) {
                    // Whole numbers a sender wrote, or the sum of two when a stem's slot changed
                    // hands during this mix.
                    const bool whole = v == std::floor(v) && std::fabs(v) <= 2.0f * (8.0f * kStemScale + 100000.0f);
                    if (!whole)
                        badSamples.fetch_add(1);
                }
        } while (sendersDone.load() < kSenders);
    });

    for (auto& thread : threads)
        thread.join();

    EXPECT_GT(mixes.load(), 0);
    EXPECT_EQ(badSamples.load(), 0);
    for (int i = 0; i < StemBus::kSlotCount; ++i) {
        const StemSlot& slot = bus->slots[i];
        EXPECT_FALSE(slot.used.load()) << i;
        EXPECT_LE(slot.readPos.load(), slot.writePos.load()) << i;
    }
    for (int s = 0; s <= StemBus::kStemCount; ++s) {
        EXPECT_GE(bus->onTime[s].load(), 0);
        EXPECT_GE(bus->late[s].load(), 0);
    }
    EXPECT_EQ(bus->onTime[0].load() + bus->late[0].load(), 0);
}

}  // namespace
