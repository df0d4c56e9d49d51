#pragma once

// The keys the gfx view has queued for gfx_getchar: first in, first out, at most 256 waiting (a key
// that finds the queue full is dropped). Fixed storage: pushing and taking never allocate.

#include <array>
#include <cstddef>
#include <cstdint>

namespace jsfx {

class KeyQueue {
public:
    static constexpr std::size_t kCapacity = 256;

    // False when the queue is full and the key was dropped.
    bool push(std::int32_t key)
    {
        if (count_ == kCapacity)
            return false;
        keys_[(first_ + count_) % kCapacity] = key;
        ++count_;
        return true;
    }

    // The oldest key, 0 when none waits.
    std::int32_t take()
    {
        if (count_ == 0)
            return 0;
        const std::int32_t key = keys_[first_];
        first_ = (first_ + 1) % kCapacity;
        --count_;
        return key;
    }

    std::size_t size() const { return count_; }
    void clear() { first_ = count_ = 0; }

private:
    std::array<std::int32_t, kCapacity> keys_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

} // namespace jsfx
