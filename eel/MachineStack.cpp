#include "eel/MachineStack.h"

#include <pthread.h>

#include <cstdint>
#include <exception>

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

// Read once per thread: the bounds of a thread's stack never change.
const StackBounds& currentBounds() {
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

struct Job {
    const std::function<void()>* run;
    std::exception_ptr error;
};

void* runJob(void* arg) {
    Job& job = *static_cast<Job*>(arg);
    try {
        (*job.run)();
    } catch (...) {
        job.error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void runWithLargeStack(const std::function<void()>& job) {
    if (currentBounds().size >= kCompileStackBytes) {
        job();
        return;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        job();
        return;
    }
    Job work{&job, nullptr};
    pthread_t thread;
    const bool started =
        pthread_attr_setstacksize(&attr, kCompileStackBytes) == 0 && pthread_create(&thread, &attr, runJob, &work) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        job();
        return;
    }
    pthread_join(thread, nullptr);
    if (work.error) std::rethrow_exception(work.error);
}

bool stackRoomLeft() {
    // The frame address, not a local's: sanitizers may keep locals off the machine stack.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const StackBounds& b = currentBounds();
    return here > b.low && here - b.low > kStackReserve;
}

}  // namespace eel::detail
