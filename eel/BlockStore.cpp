/*
 * Implements the block store. The constructor and resize clamp the size into [1, kMaxMemorySize],
 * and slotForWrite allocates zeroed blocks lazily, loading each block once before the host lock
 * and again under it. resize frees every block that lies wholly past the new size.
 */
#include "eel/BlockStore.h"

#include <algorithm>
#include <cstdlib>

#include "eel/HostMutex.h"

namespace eel::detail {

BlockStore::BlockStore(std::int64_t size) : size_(std::clamp<std::int64_t>(size, 1, kMaxMemorySize)) {
    for (auto& b : blocks_) b.store(nullptr, std::memory_order_relaxed);
}

BlockStore::~BlockStore() {
    for (auto& b : blocks_) std::free(b.load(std::memory_order_relaxed));
}

void BlockStore::resize(std::int64_t size) {
    size_ = std::clamp<std::int64_t>(size, 1, kMaxMemorySize);
    // Rounds up to whole blocks: size 100000 gives (100000 + 65535) >> 16 = 2, so blocks 2 onward
    // are freed and block 1 keeps its tail.
    const std::int64_t firstUnused = (size_ + kMemoryBlockSize - 1) >> kBlockShift;
    HostLockGuard lock;
    for (std::int64_t i = firstUnused; i < kMaxBlocks; ++i) std::free(blocks_[i].exchange(nullptr));
}

double* BlockStore::slotForWrite(std::int64_t index, std::int64_t* runLength) {
    if (runLength) *runLength = 0;
    if (index < 0 || index >= size_) return nullptr;
    const std::int64_t blockIndex = index >> kBlockShift;
    double* block = blocks_[blockIndex].load(std::memory_order_acquire);
    if (!block) {
        HostLockGuard lock;
        // This load is repeated under the lock so that two writers racing for the same block
        // allocate it only once.
        block = blocks_[blockIndex].load(std::memory_order_acquire);
        if (!block) {
            block = static_cast<double*>(std::calloc(kMemoryBlockSize, sizeof(double)));
            if (!block) return nullptr;
            blocks_[blockIndex].store(block, std::memory_order_release);
        }
    }
    if (runLength) {
        const std::int64_t blockEnd = (blockIndex + 1) << kBlockShift;
        *runLength = std::min(blockEnd, size_) - index;
    }
    return block + (index & kBlockMask);
}

}  // namespace eel::detail
