/*
 * Implements the scripts' atomic operations on doubles under one spin lock and registers them as
 * script functions. Each registered wrapper dereferences the argument pointers it gets and
 * forwards them to the matching operation, so results land in the script's own values. Each
 * operation holds the lock through a lock_guard for just its read and write.
 */
#include "jsfx/AtomicFunctions.h"

#include "eel/Eel.h"
#include "eel/FunctionSpecs.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

namespace jsfx {
namespace {

// Tries once, then 20 more times, then yields between attempts.
class SpinLock {
public:
    void lock()
    {
        for (int attempt = 0; attempt <= 20; ++attempt)
            if (tryLock())
                return;
        while (!tryLock())
            std::this_thread::yield();
    }

    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    bool tryLock()
    {
        // The relaxed load skips the exchange, and its write to the shared flag, while another
        // thread holds the lock. Acquire on a successful exchange pairs with the release in
        // unlock, so values written under the lock are seen by the next holder.
        return !locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire);
    }

    std::atomic<bool> locked_{false};
};

SpinLock& atomicFunctionsLock()
{
    static SpinLock lock;
    return lock;
}

using Guard = std::lock_guard<SpinLock>;

// The first two parameters go unused, and the counts registered below (3, 2, 2, 2, 1) match how
// many arguments each wrapper reads.
double setIfEqualFunction(void*, int, double* const* args) { return atomicSetIfEqual(*args[0], *args[1], *args[2]); }
double exchangeFunction(void*, int, double* const* args) { return atomicExchange(*args[0], *args[1]); }
double addFunction(void*, int, double* const* args) { return atomicAdd(*args[0], *args[1]); }
double setFunction(void*, int, double* const* args) { return atomicSet(*args[0], *args[1]); }
double getFunction(void*, int, double* const* args) { return atomicGet(*args[0]); }

} // namespace

double atomicSetIfEqual(double& dest, double value, double newValue)
{
    Guard guard(atomicFunctionsLock());
    const double previous = dest;
    if (std::fabs(previous - value) < 0.00001)
        dest = newValue;
    return previous;
}

double atomicExchange(double& first, double& second)
{
    Guard guard(atomicFunctionsLock());
    std::swap(first, second);
    return first;
}

double atomicAdd(double& dest, double value)
{
    Guard guard(atomicFunctionsLock());
    dest += value;
    return dest;
}

double atomicSet(double& dest, double value)
{
    Guard guard(atomicFunctionsLock());
    dest = value;
    return value;
}

double atomicGet(const double& value)
{
    Guard guard(atomicFunctionsLock());
    return value;
}

void registerAtomicFunctions()
{
    const eel::FunctionSpec registrations[] = {
        eel::exactlyReferences("atomic_setifequal", 3, setIfEqualFunction),
        eel::exactlyReferences("atomic_exch", 2, exchangeFunction),
        eel::exactlyReferences("atomic_add", 2, addFunction),
        eel::exactlyReferences("atomic_set", 2, setFunction),
        eel::exactlyReferences("atomic_get", 1, getFunction),
    };
    // Every VM shares this table, so each name is added once for all of them.
    eel::FunctionTable& table = eel::globalFunctions();
    for (const eel::FunctionSpec& registration : registrations)
        table.add(registration);
}

} // namespace jsfx
