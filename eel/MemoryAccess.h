// Script memory reads and references with the language's index rule, shared by the interpreter and
// the slow paths of native code.
#pragma once

#include <cstdint>

#include "eel/BlockStore.h"

namespace eel::detail {

// The slot index for a sum of base and offset: trunc(sum + 0.00001), false when outside 0..size-1.
inline bool memIndex(double sum, std::int64_t size, std::int64_t& index) {
    const double s = sum + 0.00001;
    if (!(s > -1.0 && s < static_cast<double>(size))) return false;
    index = static_cast<std::int64_t>(s);
    return true;
}

inline double readMem(const BlockStore& store, double sum) {
    std::int64_t index;
    if (!memIndex(sum, store.size(), index)) return 0.0;
    const double* slot = store.existingSlot(index);
    return slot ? *slot : 0.0;
}

// The slot for a write, allocating its block; discard (set to 0) when out of range or out of memory.
inline double* refMem(BlockStore& store, double sum, double* discard) {
    std::int64_t index;
    if (memIndex(sum, store.size(), index)) {
        double* slot = store.existingSlot(index);
        if (!slot) slot = store.slotForWrite(index);
        if (slot) return slot;
    }
    *discard = 0.0;
    return discard;
}

}  // namespace eel::detail
