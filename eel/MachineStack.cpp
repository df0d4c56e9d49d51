#include "eel/MachineStack.h"

#include <pthread.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#if defined(__linux__) && defined(__x86_64__)
#include <sys/mman.h>
#include <unistd.h>
#define VELK_SWITCH_STACKS 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace eel::detail {
namespace {

struct StackBounds {
    std::uintptr_t low = 0;   // lowest usable address (stacks grow down)
    std::size_t size = 0;     // 0 when the bounds are unknown
};

StackBounds queryBounds() {
    StackBounds b;
#if defined(__linux__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
    void* addr = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        pthread_attr_getguardsize(&attr, &guard);
        b.low = reinterpret_cast<std::uintptr_t>(addr) + guard;
        b.size = size > guard ? size - guard : 0;
    }
    pthread_attr_destroy(&attr);
#elif defined(__APPLE__)
    const auto high = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(pthread_self()));
    b.size = pthread_get_stacksize_np(pthread_self());
    b.low = high - b.size;
#endif
    return b;
}

// The bounds of the stack this thread runs on now: its own (read once), or a compile stack it
// switched to.
thread_local const StackBounds* switchedBounds = nullptr;

const StackBounds& currentBounds() {
    if (switchedBounds) return *switchedBounds;
    thread_local StackBounds bounds;
    thread_local bool known = false;
    if (!known) {
        bounds = queryBounds();
        if (bounds.size == 0) {
            // Unknown bounds: assume a small stack that starts here.
            bounds.size = std::size_t{512} << 10;
            bounds.low = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - bounds.size;
        }
        known = true;
    }
    return bounds;
}

// The deepest frame stackRoomLeft saw on this thread since the last compile stack was taken.
thread_local std::uintptr_t deepestFrame = UINTPTR_MAX;

#if defined(VELK_SWITCH_STACKS)

// Compile stacks: mappings of kCompileStackBytes with a guard page at the bottom, kept for reuse.
// The job runs on one on the caller's own thread (a stack switch, not a thread switch), so it costs
// no thread start, scheduling or cold caches, and hooks it calls run on the caller's thread.
class StackCache {
public:
    void* take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                void* m = free_.back();
                free_.pop_back();
                return m;
            }
        }
        void* m = mmap(nullptr, kCompileStackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (m == MAP_FAILED) return nullptr;
        if (mprotect(m, guardBytes(), PROT_NONE) != 0) {
            munmap(m, kCompileStackBytes);
            return nullptr;
        }
        return m;
    }

    void give(void* m) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (free_.size() < kKeptStacks) free_.push_back(m);
        else munmap(m, kCompileStackBytes);
    }

    static std::size_t guardBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

private:
    static constexpr std::size_t kKeptStacks = 4;
    std::mutex mutex_;
    std::vector<void*> free_;
};

// Calls fn(arg) with the stack pointer at top (16-byte aligned) and returns to the caller's stack.
// An ordinary function to the compiler and to unwinders: rbp holds the caller's frame throughout.
// To ThreadSanitizer it is a nested call on the same thread; AddressSanitizer is told of the switch.
extern "C" void velkEelCallOnStack(void* arg, void (*fn)(void*), void* top);
asm(R"(
    .pushsection .text
    .globl velkEelCallOnStack
    .hidden velkEelCallOnStack
    .type velkEelCallOnStack, @function
velkEelCallOnStack:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdx, %rsp
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    .cfi_def_cfa %rsp, 8
    retq
    .cfi_endproc
    .size velkEelCallOnStack, .-velkEelCallOnStack
    .popsection
)");

struct StackSwitch {
    const std::function<void()>* job = nullptr;
    std::exception_ptr error;
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;
};

void runSwitchedJob(void* arg) {
    StackSwitch& s = *static_cast<StackSwitch*>(arg);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(nullptr, &s.callerBottom, &s.callerSize);
#endif
    try {
        (*s.job)();
    } catch (...) {
        s.error = std::current_exception();
    }
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(nullptr, s.callerBottom, s.callerSize);
#endif
}

// After a deep compile, gives the stack pages below the usual depth back to the system.
void releaseDeepPages(const StackBounds& b) {
    constexpr std::size_t kKept = std::size_t{4} << 20;
    const std::uintptr_t top = b.low + b.size;
    if (deepestFrame + kKept < top) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t to = (top - kKept) / page * page;
        if (to > b.low) madvise(reinterpret_cast<void*>(b.low), to - b.low, MADV_DONTNEED);
    }
}

bool runOnCompileStack(const std::function<void()>& job) {
    // Never destroyed: a compile thread may still run while the process or plug-in module ends.
    static StackCache& cache = *new StackCache;
    void* mapping = cache.take();
    if (!mapping) return false;
    const std::size_t guard = StackCache::guardBytes();
    const StackBounds bounds{reinterpret_cast<std::uintptr_t>(mapping) + guard, kCompileStackBytes - guard};

    StackSwitch s;
    s.job = &job;
    switchedBounds = &bounds;
    deepestFrame = UINTPTR_MAX;
#if defined(__SANITIZE_ADDRESS__)
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, reinterpret_cast<const void*>(bounds.low), bounds.size);
#endif
    velkEelCallOnStack(&s, runSwitchedJob, reinterpret_cast<void*>((bounds.low + bounds.size) & ~std::uintptr_t{15}));
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
    switchedBounds = nullptr;

    releaseDeepPages(bounds);
    cache.give(mapping);
    if (s.error) std::rethrow_exception(s.error);
    return true;
}

#endif

}  // namespace

void runWithLargeStack(const std::function<void()>& job) {
#if defined(VELK_SWITCH_STACKS)
    if (currentBounds().size < kCompileStackBytes - (std::size_t{1} << 20) && runOnCompileStack(job)) return;
#endif
    job();
}

bool stackRoomLeft() {
    // The frame address, not a local's: sanitizers may keep locals off the machine stack.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < deepestFrame) deepestFrame = here;
    const StackBounds& b = currentBounds();
    return here > b.low && here - b.low > kStackReserve;
}

}  // namespace eel::detail
