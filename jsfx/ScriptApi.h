#pragma once

#include <mutex>

// The functions scripts can call beyond the language's own, registered once per process in the
// function table every VM shares.
namespace jsfx {

// Registers every function set, in a fixed order. Run once, by ensureApiRegistered.
void registerApi();

// Runs registerApi the first time it is called; other callers wait until it has finished.
void ensureApiRegistered();

// time, sliders, samples, files and the functions that only answer a constant. Called last by
// registerApi.
void registerHostFunctions();

// The one process-wide mutex the VMs use for the work they share (function table, first touch of
// memory blocks, shared memory, releasing a VM). Not recursive.
std::mutex& eelHostMutex();
void eelHostEnterMutex();
void eelHostLeaveMutex();

} // namespace jsfx
