#pragma once

// The scripts' atomic functions: read-modify-write steps on script values that are indivisible with
// respect to each other. One process-wide lock serialises every call of every instance and thread;
// plain reads and writes of the same values elsewhere are not held back. The lock is a spin lock held
// for a few instructions (the audio thread calls these and never waits on a mutex), and no other lock is
// taken under it. No call allocates.

namespace jsfx {

// When |dest - value| < 0.00001 (strictly; a NaN never matches), dest = newValue. Returns the previous dest.
double atomicSetIfEqual(double& dest, double value, double newValue);

// Swaps the two values. Returns the new first value (the previous second one). Both may be the same value.
double atomicExchange(double& first, double& second);

// dest += value. Returns the new dest.
double atomicAdd(double& dest, double value);

// dest = value. Returns value.
double atomicSet(double& dest, double value);

// Returns value, read under the lock.
double atomicGet(const double& value);

// Registers atomic_setifequal, atomic_exch, atomic_add, atomic_set and atomic_get with the function table
// every VM shares. Called once, by registerApi.
void registerAtomicFunctions();

} // namespace jsfx
