// Slots of doubles in blocks of 65,536, each block allocated on first touch under the host mutex.
// Readers on other threads see a block either absent (reads give 0) or complete.
#pragma once

#include <atomic>
#include <cstdint>

#include "eel/Eel.h"

namespace eel::detail {

class BlockStore {
public:
    static constexpr int kBlockShift = 16;
    static constexpr std::int64_t kBlockMask = kMemoryBlockSize - 1;
    static constexpr std::int64_t kMaxBlocks = kMaxMemorySize / kMemoryBlockSize;

    explicit BlockStore(std::int64_t size);
    ~BlockStore();
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    std::int64_t size() const { return size_; }
    // Frees the blocks beyond the new size.
    void resize(std::int64_t size);

    // Address of the slot, allocating its block; null when out of range or out of memory.
    double* slotForWrite(std::int64_t index, std::int64_t* runLength = nullptr);
    // Address of the slot if its block exists, else null. No range check beyond the block table.
    double* existingSlot(std::int64_t index) const {
        double* block = blocks_[index >> kBlockShift].load(std::memory_order_acquire);
        return block ? block + (index & kBlockMask) : nullptr;
    }
    double read(std::int64_t index) const {
        if (index < 0 || index >= size_) return 0.0;
        const double* slot = existingSlot(index);
        return slot ? *slot : 0.0;
    }

    // For generated code that reads the table and the size directly.
    const std::atomic<double*>* blockTable() const { return blocks_; }
    const std::int64_t* sizeAddress() const { return &size_; }

private:
    std::int64_t size_;
    std::atomic<double*> blocks_[kMaxBlocks];
};

}  // namespace eel::detail
