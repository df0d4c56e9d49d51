#pragma once

// The effect engine of one plug-in instance. It owns every effect (jsfx::Instance) the instance
// creates and moves each one through four hands:
//   - the compile thread ("VELK compilar", Host::run) loads a requested effect (Host::loadJob) and
//     publishes it in Host::nextEffect;
//   - the audio thread (Host::process) adopts it at the start of a block and cross-fades from the
//     previous effect over 20 ms;
//   - the audio thread hands the previous effect back through four lock-free retire slots;
//   - the message thread (the 50 ms timer) deletes it once nothing can use it any more.
//
// Locks: requestLock guards the pending request, the search folders, the audio format and the retired
// list; swapLock guards the hand-over and crossfade state. requestLock is always taken before
// swapLock, never the reverse. The audio thread only ever try-locks swapLock; it never allocates,
// frees or waits.

#include "plugin/HostRequest.h"
#include "plugin/SearchRoots.h"

#include "jsfx/Script.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace jsfx {
class Instance;
struct Transport;
}
class StemBus;

namespace velk {

// Keeps one 1 x 1 native image alive while any Host exists; every Host of the process shares it.
class NativeImageKeeper {
public:
    NativeImageKeeper();
    const juce::Image& image() const { return image_; }

private:
    juce::Image image_;
};

}  // namespace velk

// The shared keeper: the live one, or a new one when no Host holds it any more.
std::shared_ptr<velk::NativeImageKeeper> acquireNativeImageKeeper();

// Runs action on the calling thread while the message thread is held between two of its messages (at once
// on the message thread itself, or when there is no message manager). A timer stopped or a flag cleared
// inside action is then in effect before any further timer callback or posted message runs, which is
// what a Host or processor destroyed on a host's worker thread needs.
void whileMessageThreadIsHeld(const std::function<void()>& action);

// The compiler's English messages in the UI language: unchanged in English; in Spanish four phrases
// are replaced ("syntax error", "missing ) or ]", "unknown function", "near").
juce::String translateEelError(const juce::String& message);

class Host : public juce::Thread, public juce::Timer {
public:
    static constexpr int kRetireSlotCount = 4;
    static constexpr int kMaxChannels = 64;
    static constexpr int kStemChannelCount = 16;
    static constexpr int kStemMasterPins = 18;
    static constexpr int kThreadStopWaitMs = 4000;
    static constexpr int kTimerIntervalMs = 50;

    // ---- the stem-bus hook -------------------------------------------------------------------------
    // The master's block processing mixes the stems of the bus into 16 channels of frames samples.
    // The stem bus wires this once per process (StemBus::mixInto); until it does, a master script
    // receives silent stems.
    using StemMixFunction = void (*)(StemBus& bus, float* const* channels16, std::int32_t frames,
                                     std::int64_t timelinePosition);
    static inline std::atomic<StemMixFunction> stemMixer { nullptr };

    Host();
    ~Host() override;

    // ---- requests (message thread) -----------------------------------------------------------------
    // Stores the request in the single pending slot (replacing one not yet started) and wakes the
    // compile thread.
    void submit(HostRequest request);
    // Loads an effect file.
    void loadFile(const juce::File& file);
    void loadFile(const std::string& utf8Path);
    // The restore path of the plug-in state: keeps the snapshot as pendingRestore and loads it.
    void loadSnapshot(ScriptSnapshot snapshot, const juce::String& notice);
    // Takes a posted load result over as the message thread's view of the effect.
    void applyLoadResult(LoadResult result);

    // ---- the load (compile thread) -----------------------------------------------------------------
    // One load: source, merge, compile, data files, file sliders, initial values, preparation and
    // serialized state. Returns the new effect (owned by the caller) or null; error is true unless
    // it returns an effect.
    std::unique_ptr<jsfx::Instance> loadJob(const HostRequest& request, jsfx::SourceBundle& outBundle,
                                            SliderFileLists& outFileLists, juce::String& outStatus,
                                            bool& outError);

    // ---- audio ------------------------------------------------------------------------------------
    // Audio thread, once per block, in place. Adopts a waiting effect, runs the current effect (and the
    // fading one during a crossfade) and publishes latency, invalid samples and the effect's own
    // slider changes. When swapLock is busy the block passes unprocessed.
    void process(juce::AudioBuffer<float>& buffer, const jsfx::Transport& transport);
    void process(float* const* channels, int channelCount, int frames, const jsfx::Transport& transport);

    // The message thread or the host's preparing thread, never during a block: a new audio format.
    // Ends a crossfade, adopts a waiting effect at once and prepares the current one.
    void prepare(double sampleRate, int maximumBlockSize, int channels);

    // ---- retirement --------------------------------------------------------------------------------
    // Audio thread: hands an effect back through a free retire slot; false when all four are full.
    bool retireEffect(jsfx::Instance* effect);
    // Message thread: an effect for deletion later (null ignored).
    void retireLater(jsfx::Instance* effect);
    // Message thread: deletes every retired effect that is no longer shown, drawn, held by a view or awaited.
    void releaseRetiredEffects();
    // Message thread: a view that lends its callbacks to an effect and reads it keeps it from deletion
    // until it lets go, even after the effect stopped being uiEffect. Holds are counted.
    void holdViewedEffect(jsfx::Instance* effect);
    void releaseViewedEffect(jsfx::Instance* effect);

    // ---- message-thread access to the running effect ------------------------------------------------
    // The @serialize values of the waiting, else the running effect; empty when there is none.
    std::vector<double> saveSerialized();
    // Takes the value slider index + 1 was last given by the effect itself, once.
    bool takeScriptChange(int index, double& value);

    // ---- lifetime ----------------------------------------------------------------------------------
    void timerCallback() override;
    // The right-hand text of the editor's status strip.
    juce::String statusLineText() const;
    // Replaces the search folders; the next load uses them.
    void setSearchRoots(std::vector<std::filesystem::path> roots);

    // Called on the message thread just before the Host deletes an effect (diagnostics and tests).
    std::function<void(jsfx::Instance*)> onEffectDeleted;

    // ---- fields, in this order --------------------------------------------------------------------
    std::function<void()> onScriptLoaded;  // after every successfully applied load
    std::vector<std::filesystem::path> searchRoots;
    juce::CriticalSection requestLock;
    std::optional<HostRequest> pendingRequest;
    std::int32_t requestCounter = 0;
    std::int32_t formatGeneration = 0;

    // The message thread's view of the loaded effect, written only by applyLoadResult.
    jsfx::SourceBundle bundle;
    std::optional<jsfx::Script> script;
    SliderFileLists fileLists;
    SliderValues loadedValues {};
    std::optional<ScriptSnapshot> pendingRestore;
    jsfx::Instance* uiEffect = nullptr;
    std::vector<jsfx::Instance*> viewedEffects;   // message thread; one entry per hold
    std::vector<jsfx::Instance*> retiredEffects;  // under requestLock
    std::int32_t pendingStamp = 0;
    juce::String status;
    juce::String warning;
    bool errorFlag = false;
    bool noticeFlag = false;

    // The hand-over state.
    std::atomic<jsfx::Instance*> nextEffect { nullptr };
    std::array<std::atomic<jsfx::Instance*>, kRetireSlotCount> retireSlots {};
    juce::CriticalSection swapLock;
    jsfx::Instance* currentEffect = nullptr;  // under swapLock
    jsfx::Instance* fadingEffect = nullptr;   // under swapLock
    std::int32_t fadePosition = 0;
    std::int32_t fadeLength = 960;
    juce::AudioBuffer<float> fadeInput;
    juce::AudioBuffer<float> stemInputs;
    std::atomic<StemBus*> stemBus { nullptr };  // set while this instance is the stem master

    // Per-slider tables, index i = slider i + 1.
    std::array<std::atomic<double>, jsfx::kSliderCount> hostValues {};
    SliderValues appliedValues {};  // under swapLock
    std::array<std::atomic<double>, jsfx::kSliderCount> scriptValues {};
    std::array<std::atomic<std::uint8_t>, jsfx::kSliderCount> scriptChanged {};

    std::atomic<std::int32_t> latencySamples { 0 };
    std::atomic<std::int32_t> invalidSamples { 0 };

    // The audio format, under requestLock.
    double sampleRate = 44100.0;
    std::int32_t blockSize = 512;
    std::int32_t channelCount = 2;

    std::shared_ptr<velk::NativeImageKeeper> imageKeeper;
    std::shared_ptr<std::atomic<bool>> alive;

private:
    void run() override;
    void publish(std::unique_ptr<jsfx::Instance> effect, const HostRequest& request,
                 std::int32_t generationAtStart, SliderValues& values);
    void postResult(LoadResult result);
    void adoptValuesOf(jsfx::Instance& effect);
    void deleteEffect(jsfx::Instance* effect);

    JUCE_DECLARE_NON_COPYABLE(Host)
};
