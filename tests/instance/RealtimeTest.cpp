// processBlock on the audio thread must neither allocate nor lock. This program replaces the global
// allocation functions and pthread_mutex_lock with counting ones that count only on a thread that
// asks for it, and runs a busy script block after block.

#include "tests/instance/InstanceTestSupport.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// The counters are thread_local, so only the thread that sets counting is counted. Allocations and
// locks on other threads are ignored.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long locks = 0;

// A size of 0 is raised to 1 so that malloc(0) cannot return null. A failed allocation throws
// bad_alloc, as a throwing operator new must.
void* countedAllocation(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
// The nothrow forms count the same way but return null on failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc(size ? size : 1);
}
// Deletes free what malloc returned and are not counted; only acquisitions are.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    // dlsym with RTLD_NEXT finds the next pthread_mutex_lock after this one, once. The sanity
    // check below expects std::mutex::lock to reach this function.
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting)
        ++locks;
    return real(mutex);
}

namespace jsfx {
namespace {

// The busy script covers the work @sample may do on the audio thread: instance functions, a ring
// buffer and a second memory block, slider() and spl(), reading the idle serialize stream,
// time_precise and a division by zero. @slider and @block add sliderchange, slider_automate and
// slider writes.
constexpr const char* kBusyScript =
    "desc:busy\n"
    "slider1:gain=0.5<0,1>Gain\n"
    "slider2:0<0,10,1>Mode\n"
    "@init\n"
    "function smooth(x) instance(state) ( state = state * 0.9 + x * 0.1 );\n"
    "buffer = 10000; size = 4096; memset(buffer, 0, size); pos = 0;\n"
    "tail = 200000; tail[0] = 0;\n"  // touch a second memory block before audio runs
    "@slider\n"
    "target = gain * 2; sliderchange(slider1); slider_automate(2 + 8);\n"
    "@block\n"
    "blocks += 1; slider(2) = blocks % 10; latency = pdc_delay;\n"
    "@sample\n"
    "left.smooth(spl0); right.smooth(spl1);\n"
    "buffer[pos] = spl0; pos = (pos + 1) % size;\n"
    "delayed = buffer[(pos + size - 100) % size];\n"
    "loop(4, tail[0] += 1e-6);\n"
    "spl0 = left.state * target + delayed * 0.1;\n"
    "spl1 = right.state * target + spl(0) * 0.0;\n"
    "spl2 = 1/0;\n"
    "file_var(0, spl3);\n"
    "t = time_precise() > 0;\n";

TEST(Realtime, ProcessBlockNeitherAllocatesNorLocks)
{
    InstancePtr instance = testing::makeInstance(kBusyScript);
    ASSERT_TRUE(instance);
    instance->prepare(48000, 512, 4);
    testing::AudioBlock block(4, 512, 0.25f);
    Transport transport;
    transport.playState = 1;

    // Sanity check of the counters themselves.
    std::mutex mutex;
    // Exactly one allocation and one lock prove the counters see both kinds of call before they
    // are trusted.
    counting = true;
    delete new int(1);
    mutex.lock();
    mutex.unlock();
    counting = false;
    ASSERT_EQ(allocations, 1);
    ASSERT_EQ(locks, 1);
    allocations = 0;
    locks = 0;

    counting = true;
    // Each pass changes slider 1 and then runs four blocks: a full one, one with zero frames, one
    // with null channels and 16 frames, and one with 2 of 4 channels and 100 frames. It then takes
    // the changed flags and asks for latency, all while counting.
    for (int i = 0; i < 200; ++i) {
        instance->setSliderValue(1, 0.001 * i);
        instance->processBlock(block.channels(), block.channelCount(), block.frames(), transport);
        instance->processBlock(block.channels(), block.channelCount(), 0, transport);
        instance->processBlock(nullptr, 0, 16, transport);
        instance->processBlock(block.channels(), 2, 100, transport);
        for (int n = 1; n <= kSliderCount; ++n)
            instance->takeSliderChanged(n);
        instance->getLatencySamples();
    }
    counting = false;

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(instance->invalidSampleCount(), 0);  // spl2 is not among the two channels of the last block
    // 200 passes of 4 blocks make 800 calls. A count above 799 means @block ran on every call,
    // including the zero-frame block and the block with null channels.
    EXPECT_GT(*instance->vm().findVariable("blocks"), 799.0);
}

} // namespace
} // namespace jsfx
