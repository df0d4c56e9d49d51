#pragma once

// What the stem bus tests share: the master's 16 receiver channels and sender blocks with
// recognisable samples.

#include "plugin/StemBus.h"

#include <array>
#include <cstdint>
#include <vector>

namespace stembus_test {

// The master's 16 stem channels of one block.
struct ReceiverChannels {
    explicit ReceiverChannels(int frames, float fill = 7.0f)
    {
        for (int ch = 0; ch < StemBus::kReceiverChannels; ++ch) {
            data[ch].assign(static_cast<std::size_t>(frames), fill);
            pointers[ch] = data[ch].data();
        }
    }
    void mix(StemBus& bus, std::int64_t timeline = -1)
    {
        bus.mixInto(pointers.data(), static_cast<std::int32_t>(data[0].size()), timeline);
    }
    std::vector<float>& left(int stem) { return data[2 * stem - 2]; }
    std::vector<float>& right(int stem) { return data[2 * stem - 1]; }

    std::array<std::vector<float>, StemBus::kReceiverChannels> data;
    std::array<float*, StemBus::kReceiverChannels> pointers {};
};

// One sender block: left[k] = first + k, right[k] = -(first + k).
struct SenderBlock {
    SenderBlock(int frames, float first)
    {
        for (int k = 0; k < frames; ++k) {
            left.push_back(first + static_cast<float>(k));
            right.push_back(-(first + static_cast<float>(k)));
        }
    }
    bool writeTo(StemBus& bus, int slot, std::int64_t timeline = -1, std::int32_t latency = 0) const
    {
        return bus.writeBlock(slot, left.data(), right.data(), static_cast<std::int32_t>(left.size()), timeline,
                              latency);
    }
    std::vector<float> left;
    std::vector<float> right;
};

inline std::vector<float> ramp(int frames, float first)
{
    return SenderBlock(frames, first).left;
}

}  // namespace stembus_test
