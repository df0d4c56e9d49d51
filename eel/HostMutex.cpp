#include "eel/HostMutex.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "eel/Eel.h"

namespace eel {
namespace detail {

struct MutexHooks {
    MutexHook enter;
    MutexHook leave;
};

namespace {

std::mutex fallbackMutex;
void fallbackEnter() { fallbackMutex.lock(); }
void fallbackLeave() { fallbackMutex.unlock(); }

const MutexHooks fallbackHooks{fallbackEnter, fallbackLeave};
std::atomic<const MutexHooks*> currentHooks{nullptr};

}  // namespace

const MutexHooks* hostLock() {
    const MutexHooks* h = currentHooks.load(std::memory_order_acquire);
    if (!h) h = &fallbackHooks;
    h->enter();
    return h;
}

void hostUnlock(const MutexHooks* lockedWith) { lockedWith->leave(); }

}  // namespace detail

void setHostMutex(MutexHook enter, MutexHook leave) {
    if (!enter || !leave) {
        detail::currentHooks.store(nullptr, std::memory_order_release);
        return;
    }
    // Set once per process in practice. Every pair set stays stored until exit, so a lock taken with
    // an older pair is still released through that same pair.
    static std::mutex recordsMutex;
    static std::deque<detail::MutexHooks> records;
    std::lock_guard<std::mutex> lock(recordsMutex);
    records.push_back({enter, leave});
    detail::currentHooks.store(&records.back(), std::memory_order_release);
}

}  // namespace eel
