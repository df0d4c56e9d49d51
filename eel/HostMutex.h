// The process-wide mutex the host supplies (see eel::setHostMutex).
#pragma once

namespace eel::detail {

struct MutexHooks;
const MutexHooks* hostLock();
void hostUnlock(const MutexHooks* lockedWith);

class HostLockGuard {
public:
    HostLockGuard() : hooks_(hostLock()) {}
    ~HostLockGuard() { hostUnlock(hooks_); }
    HostLockGuard(const HostLockGuard&) = delete;
    HostLockGuard& operator=(const HostLockGuard&) = delete;

private:
    const MutexHooks* hooks_;
};

}  // namespace eel::detail
