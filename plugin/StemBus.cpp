/*
 * Lets plug-in instances in one process pass stereo audio to one receiving instance through
 * per-slot rings that need no locking. Registration on the message thread allocates, once, a
 * single block holding every slot's left and right ring. A sender's writeBlock advances writePos,
 * and the master's mixInto advances readPos, sums each slot into its stem's channel pair and
 * counts each mixed block as on time or late. stemStatusLine turns those counters and the latency
 * spread into a status message.
 */
#include "plugin/StemBus.h"

#include <algorithm>
#include <limits>

namespace {

// With 16384 frames the mask is 16383, so position 16390 lands at index 6; positions grow without
// bound and only the index wraps.
constexpr std::int64_t kRingMask = StemBus::kRingFrames - 1;
static_assert((StemBus::kRingFrames & kRingMask) == 0, "ring indices wrap by masking");

// One slot's share of the block: its left ring of 16384 frames followed by its right ring, 32768
// samples in all.
constexpr std::size_t kSamplesPerSlot = 2 * static_cast<std::size_t>(StemBus::kRingFrames);

}  // namespace

// Never destroyed: an instance closed, or an audio thread still running, while the process exits must
// not meet a destroyed lock or freed rings.
StemBus& StemBus::instance()
{
    static StemBus* const bus = new StemBus;
    return *bus;
}

StemBus::StemBus() = default;

// ---- registration ------------------------------------------------------------------------------------

int StemBus::registerSender()
{
    std::lock_guard<std::mutex> lock(registrationLock);
    // The block is made once, under the lock, and each ring pointer is published with release, so
    // an audio thread that sees it also sees the zeroed samples.
    if (!ringMemory) {
        // Value-initialised: every sample starts at 0.0f.
        ringMemory.reset(new StemSlot::Sample[kSamplesPerSlot * kSlotCount]());
        for (int i = 0; i < kSlotCount; ++i)
            slots[i].ring.store(ringMemory.get() + kSamplesPerSlot * static_cast<std::size_t>(i),
                                std::memory_order_release);
    }
    for (int i = 0; i < kSlotCount; ++i) {
        StemSlot& slot = slots[i];
        if (slot.used.load(std::memory_order_acquire))
            continue;
        // Stem 0 and an empty backlog are set before used becomes true, so the master never mixes
        // frames or a stem left by the slot's previous owner.
        slot.stem.store(0, std::memory_order_release);
        dropBacklog(slot);
        slot.used.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void StemBus::unregisterSender(int slotIndex)
{
    if (!validSlot(slotIndex))
        return;
    std::lock_guard<std::mutex> lock(registrationLock);
    StemSlot& slot = slots[slotIndex];
    slot.stem.store(0, std::memory_order_release);
    dropBacklog(slot);
    slot.used.store(false, std::memory_order_release);
}

void StemBus::setSenderStem(int slotIndex, int stem)
{
    if (!validSlot(slotIndex))
        return;
    StemSlot& slot = slots[slotIndex];
    // Stem 0 first: while the backlog is dropped the master skips the slot, so frames written for
    // the old stem never reach the new one. The clamp turns negative stems into 0 and stems above
    // 8 into 8.
    slot.stem.store(0, std::memory_order_release);
    dropBacklog(slot);
    slot.stem.store(std::clamp(stem, 0, kStemCount), std::memory_order_release);
}

void StemBus::dropBacklog(StemSlot& slot)
{
    // Moving readPos up to writePos empties the backlog without touching any sample.
    slot.readPos.store(slot.writePos.load(std::memory_order_acquire), std::memory_order_release);
}

// ---- the receiver role --------------------------------------------------------------------------------

bool StemBus::claimReceiver(const void* processor)
{
    if (processor == nullptr)
        return false;
    const void* expected = nullptr;
    // Succeeds only when the role is free; on failure expected holds the current receiver, so a
    // repeated claim by the holder also returns true.
    if (receiver.compare_exchange_strong(expected, processor, std::memory_order_acq_rel))
        return true;
    return expected == processor;
}

void StemBus::releaseReceiver(const void* processor)
{
    if (processor == nullptr)
        return;
    const void* expected = processor;
    receiver.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// ---- audio: sender ------------------------------------------------------------------------------------

bool StemBus::writeBlock(int slotIndex, const float* left, const float* right, std::int32_t frames,
                         std::int64_t timeline, std::int32_t latencySamples)
{
    if (!validSlot(slotIndex) || frames < 1 || frames > kRingFrames || left == nullptr || right == nullptr)
        return false;
    StemSlot& slot = slots[slotIndex];
    if (slot.stem.load(std::memory_order_acquire) == 0 || !hasReceiver())
        return false;
    StemSlot::Sample* ringLeft = slot.ring.load(std::memory_order_acquire);
    if (ringLeft == nullptr)
        return false;
    StemSlot::Sample* ringRight = ringLeft + kRingFrames;

    // Only writeBlock stores writePos, so a relaxed load suffices. For the drop below: w 20000,
    // readPos 10000 and frames 8000 give 18000 frames, above 16384, so readPos jumps to 20000.
    const std::int64_t w = slot.writePos.load(std::memory_order_relaxed);
    // A backlog that would no longer fit beside this block is dropped whole.
    if (w + frames - slot.readPos.load(std::memory_order_acquire) > kRingFrames)
        slot.readPos.store(w, std::memory_order_release);

    for (std::int32_t k = 0; k < frames; ++k) {
        const std::int64_t index = (w + k) & kRingMask;
        ringLeft[index].store(left[k], std::memory_order_relaxed);
        ringRight[index].store(right[k], std::memory_order_relaxed);
    }
    // The timeline position just after this block, e.g. 1000 + 512 = 1512, or -1 when the host
    // gave none.
    slot.endPos.store(timeline < 0 ? -1 : timeline + frames, std::memory_order_relaxed);
    slot.latency.store(latencySamples, std::memory_order_relaxed);
    // Publishes the samples and both stamps to the master.
    slot.writePos.store(w + frames, std::memory_order_release);
    return true;
}

// ---- audio: master -------------------------------------------------------------------------------------

void StemBus::mixInto(float* const* channels, std::int32_t frames, std::int64_t timeline)
{
    if (frames < 1 || channels == nullptr)
        return;
    // All 16 channels are cleared even when no sender has frames, so an idle bus yields silence.
    for (int ch = 0; ch < kReceiverChannels; ++ch)
        std::fill_n(channels[ch], frames, 0.0f);

    std::int32_t largestLatency = std::numeric_limits<std::int32_t>::min();
    std::int32_t smallestLatency = std::numeric_limits<std::int32_t>::max();
    bool anyMixed = false;

    for (StemSlot& slot : slots) {
        if (!slot.used.load(std::memory_order_acquire))
            continue;
        const int stem = slot.stem.load(std::memory_order_acquire);
        if (stem < 1 || stem > kStemCount)
            continue;
        StemSlot::Sample* ringLeft = slot.ring.load(std::memory_order_acquire);
        if (ringLeft == nullptr)
            continue;
        StemSlot::Sample* ringRight = ringLeft + kRingFrames;

        // readPos before writePos: every store keeps readPos <= writePos, so r <= w here even when
        // the sender writes or drops its backlog in between.
        std::int64_t r = slot.readPos.load(std::memory_order_acquire);
        const std::int64_t w = slot.writePos.load(std::memory_order_acquire);
        // With frames 512 the limit is 4608 waiting frames; at 5000 waiting, r moves to w - 512
        // and only the newest block is mixed.
        if (w - r > static_cast<std::int64_t>(frames) + kBacklogLimit)
            r = w - frames;  // too far behind: skip to the newest frames
        // A writer more than 16384 frames ahead has overwritten the oldest frames, so reading
        // starts at most one ring behind w.
        r = std::max(r, w - kRingFrames);  // never read further back than the ring holds
        const std::int64_t waiting = std::max<std::int64_t>(0, w - r);
        const std::int32_t m = static_cast<std::int32_t>(std::min<std::int64_t>(frames, waiting));
        if (m == 0)
            continue;

        // Stem 3 mixes into channels 4 and 5; slots on the same stem add together.
        float* outLeft = channels[2 * stem - 2];
        float* outRight = channels[2 * stem - 1];
        for (std::int32_t k = 0; k < m; ++k) {
            const std::int64_t index = (r + k) & kRingMask;
            outLeft[k] += ringLeft[index].load(std::memory_order_relaxed);
            outRight[k] += ringRight[index].load(std::memory_order_relaxed);
        }
        slot.readPos.store(r + m, std::memory_order_release);

        const std::int64_t endPos = slot.endPos.load(std::memory_order_relaxed);
        const bool drained = r + m == w;
        // Late when fewer than frames samples waited, or when the slot is drained and its last
        // block ended before this master block does: timeline 1000, frames 512 and endPos 1200 is
        // late, since 1200 < 1512.
        const bool endedEarlier = timeline >= 0 && endPos >= 0 && drained && endPos < timeline + frames;
        if (m < frames || endedEarlier)
            late[stem].fetch_add(1, std::memory_order_relaxed);
        else
            onTime[stem].fetch_add(1, std::memory_order_relaxed);

        const std::int32_t latency = slot.latency.load(std::memory_order_relaxed);
        largestLatency = std::max(largestLatency, latency);
        smallestLatency = std::min(smallestLatency, latency);
        anyMixed = true;
    }
    // Latencies come from scripts; their difference may not fit 32 bits.
    const std::int64_t spread = anyMixed ? std::int64_t { largestLatency } - smallestLatency : 0;
    // With no slot mixed the spread is 0; a larger difference is capped at the 32-bit maximum.
    latencySpread.store(static_cast<std::int32_t>(std::min<std::int64_t>(spread, std::numeric_limits<std::int32_t>::max())),
                        std::memory_order_relaxed);
}

// ---- readers ------------------------------------------------------------------------------------------

bool StemBus::ringsAllocated() const
{
    return slots[0].ring.load(std::memory_order_acquire) != nullptr;
}

std::int64_t StemBus::backlog(int slotIndex) const
{
    if (!validSlot(slotIndex))
        return 0;
    const StemSlot& slot = slots[slotIndex];
    const std::int64_t r = slot.readPos.load(std::memory_order_acquire);
    return slot.writePos.load(std::memory_order_acquire) - r;
}

void StemBus::copyCounters(std::array<int, kStemCount + 1>& onTimeOut,
                           std::array<int, kStemCount + 1>& lateOut) const
{
    onTimeOut[0] = 0;
    lateOut[0] = 0;
    for (int s = 1; s <= kStemCount; ++s) {
        onTimeOut[s] = onTime[s].load(std::memory_order_relaxed);
        lateOut[s] = late[s].load(std::memory_order_relaxed);
    }
}

// ---- the stem status line -----------------------------------------------------------------------------

StemStatusLine stemStatusLine(const StemBus& bus, const StemRole& role, bool english,
                              std::array<int, StemBus::kStemCount + 1>& onTimeSeen,
                              std::array<int, StemBus::kStemCount + 1>& lateSeen)
{
    auto pick = [english](const char* en, const char* es) { return std::string(english ? en : es); };

    if (role.receiverConflict)
        return { pick("Another VELK is already receiving the stems", "Otro VELK ya recibe las stems"), true };

    if (role.isReceiver) {
        std::string live;
        std::string lateText;
        for (int s = 1; s <= StemBus::kStemCount; ++s) {
            const int onTimeNow = bus.onTime[s].load(std::memory_order_relaxed);
            const int lateNow = bus.late[s].load(std::memory_order_relaxed);
            // Any counter change since the last call marks a stem live; a late change also names
            // the stem, and only the first late stem gets a warning.
            const bool lateMoved = lateNow != lateSeen[s];
            if (onTimeNow != onTimeSeen[s] || lateMoved)
                live += ' ' + std::to_string(s);
            if (lateMoved && lateText.empty()) {
                lateText = "Stem ";
                lateText += std::to_string(s);
                lateText += pick(" arrives late (the DAW processed it after the master)",
                                 " llega tarde (el DAW la proces\xC3\xB3 despu\xC3\xA9s del master)");
            }
            // The seen copies move forward on every call, so a stem is reported late again only
            // after a new late block.
            onTimeSeen[s] = onTimeNow;
            lateSeen[s] = lateNow;
        }
        // Precedence: a late stem, then the latency spread, then the live list, then waiting.
        if (!lateText.empty())
            return { lateText, true };
        const int spread = bus.latencySpread.load(std::memory_order_relaxed);
        if (spread > 0) {
            std::string text = pick("Stems have different latencies (", "Las stems tienen latencias distintas (");
            text += std::to_string(spread);
            text += pick(" samples): they may drift out of phase", " muestras): pueden desfasarse");
            return { text, true };
        }
        if (!live.empty())
            return { pick("NET: stems", "RED: stems") + live, false };
        return { pick("NET: waiting for stems", "RED: esperando stems"), false };
    }

    // A sender on a slot above 0 warns while no instance holds the receiver role; any other
    // instance gets an empty line.
    if (role.sendSlot > 0 && !bus.hasReceiver())
        return { pick("SEND with no receiver", "ENV\xC3\x8DO sin receptor"), true };
    return {};
}
