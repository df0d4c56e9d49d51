/*
 * Implements the atomic operations on doubles, each under one process-wide std::mutex held only
 * for its read and write, so the calls are indivisible with respect to each other.
 */
#include "fft/ScriptAtomics.h"

#include <cmath>
#include <mutex>
#include <utility>

namespace velk::fft {
namespace {

std::mutex& atomicFunctionsLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

double atomicSetIfEqual(double& dest, double value, double newValue)
{
    std::lock_guard<std::mutex> guard(atomicFunctionsLock());
    const double previous = dest;
    // The test is strict: a difference of exactly 0.00001, or a NaN on either side, leaves dest
    // unchanged.
    if (std::fabs(previous - value) < 0.00001)
        dest = newValue;
    return previous;
}

double atomicExchange(double& first, double& second)
{
    std::lock_guard<std::mutex> guard(atomicFunctionsLock());
    std::swap(first, second);
    // This is the previous second value.
    return first;
}

double atomicAdd(double& dest, double value)
{
    std::lock_guard<std::mutex> guard(atomicFunctionsLock());
    dest += value;
    return dest;
}

double atomicSet(double& dest, double value)
{
    std::lock_guard<std::mutex> guard(atomicFunctionsLock());
    dest = value;
    return value;
}

double atomicGet(const double& value)
{
    std::lock_guard<std::mutex> guard(atomicFunctionsLock());
    return value;
}

}  // namespace velk::fft
