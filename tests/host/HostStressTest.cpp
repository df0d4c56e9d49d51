// The audio side under fire: Host::process runs on its own thread, block after block, while the message
// thread loads effects, restores states, prepares playback, saves states and lets the timer retire
// effects, and the compile thread hands over new effects all the while. The audio thread must neither
// allocate nor free, and every effect must be deleted exactly once, on the message thread.

#include "HostTestSupport.h"

#include <cstdlib>
#include <new>
#include <random>

namespace {

thread_local bool countThisThread = false;
std::atomic<long> audioAllocations {0};
std::atomic<long> audioFrees {0};

void* allocate(std::size_t size)
{
    if (countThisThread)
        audioAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    if (countThisThread && p != nullptr)
        audioFrees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace host_test {
namespace {

std::string stressScript(int number)
{
    // Sliders moved by the host and by the effect itself, state to save, and a little audio work.
    return "desc:stress " + std::to_string(number) + "\nslider1:0<0,1>In\nslider2:0<0,100>Out\n"
           "@init\ncount = " + std::to_string(number) + ";\n"
           "@block\ncount += 1;\n(count % 7) == 0 ? (slider2 = count % 100; sliderchange(slider2););\n"
           "@serialize\nfile_var(0, count);\n"
           "@sample\nspl0 = spl0 * slider1 + 0.001 * count;\nspl1 = -spl0;\n";
}

TEST(EffectHostStressTest, AudioThreadNeverAllocatesAndEveryEffectIsDeletedOnceOnTheMessageThread)
{
    useEnglish(true);
    constexpr int kHandOvers = 1500;

    // The counter itself sees what a thread that counts allocates.
    std::thread([] {
        countThisThread = true;
        delete new int(1);
        countThisThread = false;
    }).join();
    ASSERT_EQ(audioAllocations.exchange(0), 1);
    ASSERT_EQ(audioFrees.exchange(0), 1);

    struct Event {
        bool shown;
        jsfx::Instance* effect;
    };
    std::vector<Event> events;
    bool deletedOffMessageThread = false;
    bool deletedWhileDrawing = false;

    auto host = std::make_unique<Host>();
    int applied = 0;
    host->onScriptLoaded = [&] {
        ++applied;
        events.push_back({true, host->uiEffect});
    };
    host->onEffectDeleted = [&](jsfx::Instance* effect) {
        events.push_back({false, effect});
        if (effect->gfxFramesRunning().load() != 0)
            deletedWhileDrawing = true;
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            deletedOffMessageThread = true;
    };
    host->prepare(48000.0, 256, 2);

    std::atomic<bool> stop {false};
    std::atomic<long> blocks {0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(3, 512);
        buffer.clear();
        const int sizes[] = {256, 64, 1, 300, 256, 128};
        const int channels[] = {2, 2, 1, 3, 2, 2};
        jsfx::Transport transport;
        transport.playState = 1;
        for (long block = 0; !stop.load(); ++block) {
            const int pick = static_cast<int>(block % 6);
            host->hostValues[0].store(static_cast<double>(block % 10) / 10.0, std::memory_order_relaxed);
            countThisThread = true;
            host->process(buffer.getArrayOfWritePointers(), channels[pick], sizes[pick], transport);
            countThisThread = false;
            transport.timelinePosition += sizes[pick];
            blocks.fetch_add(1);
            if (block % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    std::mt19937 random(1234);
    int submitted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (applied < kHandOvers && std::chrono::steady_clock::now() < deadline) {
        // Keep the compile thread busy: a new request whenever it has taken the last one, and now and
        // then a second one that replaces the first in the slot.
        bool slotEmpty = false;
        {
            const juce::ScopedLock guard(host->requestLock);
            slotEmpty = !host->pendingRequest.has_value();
        }
        const int requests = slotEmpty ? (random() % 8 == 0 ? 2 : 1) : 0;
        for (int r = 0; r < requests; ++r) {
            ++submitted;
            switch (random() % 4) {
            case 0:
                host->loadSnapshot({bundleOf(stressScript(submitted)), serializeBytesFromValues({1.0 * submitted}),
                                    {0.5, 3.0}},
                                   "restored");
                break;
            case 1: {
                auto request = requestFor(stressScript(submitted));
                request.sliderValues = std::vector<double>{0.25};
                host->submit(std::move(request));
                break;
            }
            default:
                host->submit(requestFor(stressScript(submitted)));
                break;
            }
        }
        switch (random() % 16) {
        case 0:
            host->prepare(random() % 2 == 0 ? 48000.0 : 44100.0, random() % 2 == 0 ? 256 : 512, 2);
            break;
        case 1:
            host->saveSerialized();
            break;
        default:
            break;
        }
        double value = 0.0;
        for (int i = 0; i < 2; ++i)
            host->takeScriptChange(i, value);

        // Now and then a gfx frame of the shown effect spans a turn of the message loop.
        jsfx::Instance* drawing = random() % 3 == 0 ? host->uiEffect : nullptr;
        if (drawing != nullptr)
            drawing->gfxFramesRunning().fetch_add(1);
        pumpFor(1);
        if (drawing != nullptr)
            drawing->gfxFramesRunning().fetch_sub(1);
    }
    stop.store(true);
    audio.join();

    EXPECT_GE(applied, kHandOvers);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioFrees.load(), 0);

    // Let the last answers arrive, then take the Host apart.
    pumpUntil([&] {
        const juce::ScopedLock guard(host->requestLock);
        return !host->pendingRequest.has_value();
    });
    pumpFor(300);
    host.reset();
    pumpFor(50);

    EXPECT_FALSE(deletedOffMessageThread);
    EXPECT_FALSE(deletedWhileDrawing);
    std::set<jsfx::Instance*> live;
    int deletions = 0;
    for (const auto& event : events) {
        if (event.shown) {
            EXPECT_EQ(live.count(event.effect), 0u) << "shown twice without a deletion between";
            live.insert(event.effect);
        } else {
            ++deletions;
            EXPECT_EQ(live.erase(event.effect), 1u) << "deleted without being shown, or twice";
        }
    }
    EXPECT_TRUE(live.empty()) << live.size() << " effects never deleted";
    EXPECT_EQ(deletions, applied);
}

}  // namespace
}  // namespace host_test
