#pragma once

#include "eel/Eel.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Named shared memory: every instance whose script names the same shared memory (case-sensitive)
// uses one gmem[] buffer. The table counts the instances using each name and frees the buffer when
// the last one goes, so a later instance with that name starts from zeroed memory.
namespace jsfx {

struct SharedGmem {
    eel::SharedMemory* gram = nullptr;  // allocated by the VM on first gmem[] access through &gram
    std::int32_t refs = 0;
};

using SharedGmemTable = std::map<std::string, SharedGmem>;

SharedGmemTable& sharedGmemTable();
std::mutex& sharedGmemMutex();

// Finds or inserts the entry for name and counts one more user. The returned address stays valid
// until the matching release.
eel::SharedMemory** acquireSharedGmem(const std::string& name);

// Counts one user less; the last one frees the memory and removes the entry. Unknown names are ignored.
void releaseSharedGmem(const std::string& name);

// The number of users of name (0 when there is no entry).
std::int32_t sharedGmemUsers(const std::string& name);

} // namespace jsfx
