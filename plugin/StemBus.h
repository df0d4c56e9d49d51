#pragma once

// The stem bus: plug-in instances of one process exchange audio in memory.
//
// A sending instance owns one of 64 sender slots. Each block it writes its left and right channels
// into the slot's ring; the one receiving instance (the master) reads every slot's new frames at the
// start of its own block and adds stem s into channels 2s-2 and 2s-1 of 16 receiver channels.
//
// Threads: only registration and release of a slot take the bus mutex (message thread). Writing a
// block (a sender's audio thread) and mixing (the master's audio thread) never lock, never allocate
// and never wait on each other. Ring samples are relaxed atomics, so a writer that laps a slow reader
// only changes which frames that reader mixes; it never tears data.
//
// This file needs no JUCE: the processor and the editor use it through VelkAudioProcessor.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct alignas(64) StemSlot {
    using Sample = std::atomic<float>;

    std::atomic<bool> used { false };
    std::atomic<std::int32_t> stem { 0 };        // 0..8, 0 = feeds nothing
    std::atomic<std::int64_t> writePos { 0 };    // frames written since the slot was made; sender only
    std::atomic<std::int64_t> readPos { 0 };     // frames consumed; master, or sender dropping a backlog
    std::atomic<Sample*> ring { nullptr };       // left ring; the right ring follows it
    std::atomic<std::int64_t> endPos { -1 };     // sender's timeline position after its last block, -1 unknown
    std::atomic<std::int32_t> latency { 0 };     // sender's reported latency at its last write
};

class StemBus {
public:
    static constexpr int kSlotCount = 64;
    static constexpr int kRingFrames = 16384;
    static constexpr int kStemCount = 8;
    static constexpr int kBacklogLimit = 4096;
    static constexpr int kReceiverChannels = 16;

    // The process-wide bus, created on the first call; its rings are freed at exit.
    static StemBus& instance();

    // A bus of its own (tests); the processors all use instance().
    StemBus();
    StemBus(const StemBus&) = delete;
    StemBus& operator=(const StemBus&) = delete;

    // ---- message thread ----------------------------------------------------------------------------
    // The lowest free slot, feeding nothing yet; -1 when all 64 are taken. Allocates the rings of
    // every slot at the first call.
    int registerSender();
    // Frees slot i (out-of-range indices are ignored).
    void unregisterSender(int slot);
    // Drops the slot's backlog and points it at stem (clamped to 0..8).
    void setSenderStem(int slot, int stem);

    // The receiver is identified by address only. True when the caller holds the role afterwards:
    // the first claimant keeps it until it releases it.
    bool claimReceiver(const void* processor);
    // Frees the role when processor holds it; otherwise nothing happens.
    void releaseReceiver(const void* processor);
    bool hasReceiver() const { return receiver.load(std::memory_order_acquire) != nullptr; }

    // ---- audio threads -----------------------------------------------------------------------------
    // A sender's block into its slot's ring. False (nothing written) for a bad slot, a frame count
    // outside 1..16384, a slot feeding no stem, a bus without receiver, or before the rings exist.
    // timeline < 0 means the position is unknown.
    bool writeBlock(int slot, const float* left, const float* right, std::int32_t frames,
                    std::int64_t timeline, std::int32_t latencySamples);
    // The master's block: clears 16 channels of frames samples, then adds every sender's waiting
    // frames (at most frames per slot) into the channels of its stem, and counts each mixed block as
    // on time or late.
    void mixInto(float* const* channels16, std::int32_t frames, std::int64_t timeline);

    // ---- readers (any thread) ----------------------------------------------------------------------
    bool ringsAllocated() const;
    // Frames waiting in a slot (0 for a bad index).
    std::int64_t backlog(int slot) const;
    // The counters of stems 1..8 (element 0 stays 0).
    void copyCounters(std::array<int, kStemCount + 1>& onTimeOut, std::array<int, kStemCount + 1>& lateOut) const;

    // ---- fields, in this order ---------------------------------------------------------------------
    std::array<StemSlot, kSlotCount> slots;
    std::unique_ptr<StemSlot::Sample[]> ringMemory;  // under registrationLock; kept once made
    std::mutex registrationLock;
    std::atomic<const void*> receiver { nullptr };
    std::atomic<std::int32_t> latencySpread { 0 };
    std::array<std::atomic<std::int32_t>, kStemCount + 1> onTime {};
    std::array<std::atomic<std::int32_t>, kStemCount + 1> late {};

private:
    bool validSlot(int slot) const { return slot >= 0 && slot < kSlotCount; }
    void dropBacklog(StemSlot& slot);
};

// ---- the stem status line ----------------------------------------------------------------------------

// What the processor knows about its own place on the bus when the status line is built.
struct StemRole {
    bool isReceiver = false;
    bool receiverConflict = false;
    int sendSlot = 0;
};

struct StemStatusLine {
    std::string text;  // UTF-8; empty when there is nothing to say
    bool warning = false;
};

// The stem status line in English or Spanish. For the receiver it compares the bus counters with the
// seen copies (a stem whose counters moved is live) and then moves the copies forward.
StemStatusLine stemStatusLine(const StemBus& bus, const StemRole& role, bool english,
                              std::array<int, StemBus::kStemCount + 1>& onTimeSeen,
                              std::array<int, StemBus::kStemCount + 1>& lateSeen);
