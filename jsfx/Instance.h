#pragma once

// The running form of one merged script: an EEL2 virtual machine with the script's variables and
// memory, the compiled code of its six sections, and the state the script functions work on (slider
// and sample variables, data files, file handles, the @serialize stream, slider-change flags).
//
// Threads: create, loadDataFiles, setDataFilePaths and setFileSliderFiles run on the compile thread
// before anyone else sees the instance. prepare and saveSerialized run on the message thread while
// the audio thread is kept out; processBlock, setSliderValue, getSliderValue, takeSliderChanged and
// getLatencySamples run on the audio thread. A @gfx frame may run on the message thread at the same
// time as a block; the flags that cross between the two are atomics.

#include "eel/Eel.h"
#include "jsfx/DataFileLookup.h"
#include "jsfx/FileData.h"
#include "jsfx/FileHandles.h"
#include "jsfx/GfxFrame.h"
#include "jsfx/GfxState.h"
#include "jsfx/KeyQueue.h"
#include "jsfx/Script.h"
#include "jsfx/SerializeStream.h"
#include "jsfx/StringContext.h"
#include "jsfx/Transport.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jsfx {

inline constexpr int kSplCount = 64;        // spl0..spl63; channels from 64 on are left alone
inline constexpr int kHostVariableCount = 12;

// Positions in the host-variable table, in registration order.
enum HostVariable : int {
    kSrateVar = 0,
    kNumChVar,
    kSamplesBlockVar,
    kTempoVar,
    kPlayStateVar,
    kPlayPositionVar,
    kBeatPositionVar,
    kTsNumVar,
    kTsDenomVar,
    kPdcDelayVar,
    kExtNoInitVar,
    kTriggerVar,
};

inline constexpr std::array<std::string_view, kHostVariableCount> kHostVariableNames = {
    "srate", "num_ch", "samplesblock", "tempo", "play_state", "play_position",
    "beat_position", "ts_num", "ts_denom", "pdc_delay", "ext_noinit", "trigger"};

class Instance;
using InstancePtr = std::unique_ptr<Instance>;
using CreateResult = Result<InstancePtr, CompileError>;

class Instance {
public:
    // ---- creation ------------------------------------------------------------------------------

    // Builds and compiles an instance of merged. A compile error in @init, @slider, @block, @sample
    // or @serialize is returned (the first one, in that order); one in @gfx leaves a working
    // instance without gfx code and with gfxError() set.
    static CreateResult create(const MergedScript& merged);

    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // ---- running -------------------------------------------------------------------------------

    // Sets srate, num_ch and samplesblock, runs @init when due (first time, ext_noinit == 0, or a
    // new sample rate), then @slider.
    void prepare(double sampleRate, std::int32_t blockSize, std::int32_t channels);

    // Runs @slider when due, @block, then @sample once per frame on the first min(channelCount, 64)
    // channels, in place. Output that is infinite or NaN as a float is written as 0 and counted in
    // invalidSampleCount(). Allocates nothing and takes no lock itself.
    void processBlock(float* const* channels, std::int32_t channelCount, std::int32_t frames,
                      const Transport& transport);

    // pdc_delay rounded half away from zero; 0 when it is NaN, clamped to the int32 range.
    std::int32_t getLatencySamples() const;

    // Runs @serialize in write mode and returns what it wrote to handle 0.
    std::vector<double> saveSerialized();
    // Runs @serialize in read mode over values, then @slider. An empty list does nothing at all.
    void loadSerialized(const std::vector<double>& values);

    // Slider n (1..256); other numbers are ignored / read as 0 / report false.
    void setSliderValue(std::int32_t n, double value);
    double getSliderValue(std::int32_t n) const;
    // Whether the script changed slider n since the last call; clears the flag.
    bool takeSliderChanged(std::int32_t n);

    // What sliderchange() and slider_automate() do: marks the slider whose variable this is, or, for
    // any other variable, the sliders 1..64 whose bits are set in its value. Called from @gfx it also
    // makes the next block run @slider.
    void markSliderChanged(const double* variable);

    // ---- gfx frames (message thread) -------------------------------------------------------------

    // Runs one @gfx frame and returns the framebuffer's top row, with its size and the distance
    // between rows in pixels (negative when rows run backwards through memory). The pixels stay valid
    // until the next frame or the instance's deletion. Null (and zero sizes) when the instance has no
    // compiled @gfx code or no framebuffer could be made.
    const std::uint32_t* runGfxFrame(const GfxFrameInput& input, std::int32_t& width, std::int32_t& height,
                                     std::int32_t& rowSpan);

    // Takes both callbacks over (leaving the given ones empty); empty callbacks clear them.
    void setHostCallbacks(HostCallbacks&& callbacks);
    // Replaces the dropped-file list gfx_getdropfile reads; nothing without a gfx state.
    void setDroppedFiles(const std::vector<std::string>& files);
    // True once the script has called gfx_getchar: the view then queues key presses.
    bool wantsKeyboard() const;
    // Queues a key press for gfx_getchar (at most 256 wait; more are dropped); nothing without a gfx
    // state.
    void queueKey(std::int32_t key);

    // ---- data files (compile thread, before prepare) -------------------------------------------

    // Loads every non-image "filename:" entry from the first of folders where it loads.
    void loadDataFiles(const PathList& folders);
    // One resolved path per "filename:" entry (empty where not found) and the main script's folder.
    void setDataFilePaths(PathList paths, std::filesystem::path scriptFolder);
    // The files of file slider n, in choice order; the slider becomes 0..count-1 in steps of 1.
    void setFileSliderFiles(std::int32_t n, const PathList& files);

    // ---- what the plug-in core and the editor read ----------------------------------------------

    const MergedScript& script() const { return script_; }
    int inputPinCount() const { return static_cast<int>(script_.inPins.size()); }
    std::int32_t gfxWidth() const { return script_.gfxWidth; }
    std::int32_t gfxHeight() const { return script_.gfxHeight; }
    bool hasGfxCode() const { return code_[kGfxSection] != nullptr; }
    const std::string& gfxError() const { return gfxError_; }
    // Output samples of the last block that were replaced by 0.
    std::int32_t invalidSampleCount() const { return invalidSampleCount_; }

    // Set by the Host when this instance's load result reaches the message thread.
    std::atomic<bool>& published() { return published_; }
    // Gfx frames in progress; the instance is never deleted while above 0.
    std::atomic<std::int32_t>& gfxFramesRunning() { return gfxFramesRunning_; }
    // A slider changed during @gfx; cleared by the gfx view.
    std::atomic<bool>& gfxSlidersChanged() { return gfxSlidersChanged_; }
    // Written by the gfx view.
    std::atomic<bool>& viewShowing() { return viewShowing_; }
    std::atomic<bool>& viewFocused() { return viewFocused_; }
    // True while @gfx code runs.
    std::atomic<bool>& inGfx() { return inGfx_; }
    // Slider values taken before each gfx frame.
    std::array<double, kSliderCount>& gfxSnapshot() { return gfxSnapshot_; }

    // ---- what the script functions work on ----------------------------------------------------

    eel::Vm& vm() { return *vm_; }
    // The gfx state; null when the script has no @gfx code.
    GfxState* gfxState() { return gfxState_.get(); }
    const HostCallbacks& hostCallbacks() const { return hostCallbacks_; }
    // Keys waiting for gfx_getchar; use under the gfx state's access.
    KeyQueue& keyQueue() { return keyQueue_; }
    // The string table; null only while create has not made it yet.
    StringContext* stringContext() { return stringContext_.get(); }
    eel::Code* sectionCode(SectionIndex section) const { return code_[static_cast<std::size_t>(section)]; }

    // Where slider(n) and spl(n) out of range point.
    double* scratchVariable() { return &scratch_; }
    // slider n's variable for n in 1..256, else null.
    double* sliderVariable(std::int32_t n) const;
    // spl i's variable for i in 0..63, else null.
    double* splVariable(std::int32_t i) const;
    double* hostVariable(HostVariable which) const { return hostVars_[static_cast<std::size_t>(which)]; }
    // The slider number 1..256 whose variable lives at variable, else 0.
    std::int32_t sliderNumberOf(const double* variable) const;

    FileHandles& fileHandles() { return fileHandles_; }
    SerializeStream& serializeStream() { return serialize_; }
    const FileDataList& dataFiles() const { return dataFiles_; }
    // Slider n's files (1..256); an empty list for any other n.
    const FileDataList& sliderFiles(std::int32_t n) const;
    const std::vector<std::string>& sliderFileNames(std::int32_t n) const;
    const PathList& dataFilePaths() const { return dataFilePaths_; }
    const std::filesystem::path& scriptFolder() const { return scriptFolder_; }
    bool imagesLoaded() const { return imagesLoaded_; }
    void setImagesLoaded(bool loaded) { imagesLoaded_ = loaded; }

    // Runs a section's code; a section without code does nothing.
    void runSection(SectionIndex section);

private:
    Instance() = default;

    bool build(const MergedScript& merged);  // steps of create; false leaves compileError_ set
    void registerVariables();
    void preloadImages();
    eel::Code* compileSection(SectionIndex section);
    static double* resolveSliderAlias(void* instance, const char* name);

    // Stored in field order; every field starts empty until create fills it.
    double scratch_ = 0.0;
    std::atomic<bool> published_{false};
    MergedScript script_;
    std::unique_ptr<eel::Vm> vm_;
    eel::SharedMemory** sharedGmem_ = nullptr;
    std::array<eel::Code*, kSectionCount> code_{};
    std::unique_ptr<StringContext> stringContext_;
    std::unique_ptr<GfxState> gfxState_;
    std::string gfxError_;
    HostCallbacks hostCallbacks_;
    KeyQueue keyQueue_;
    std::atomic<bool> viewShowing_{false};
    std::atomic<bool> viewFocused_{false};
    std::atomic<bool> inGfx_{false};
    std::atomic<std::int32_t> gfxFramesRunning_{0};
    std::array<double, kSliderCount> gfxSnapshot_{};
    std::atomic<bool> gfxSlidersChanged_{false};
    std::atomic<bool> sliderChangePending_{false};
    PathList dataFilePaths_;
    std::filesystem::path scriptFolder_;
    bool imagesLoaded_ = false;
    std::array<double*, kSplCount> splVars_{};
    std::uint64_t splChangedBySample_ = ~std::uint64_t{0};   // bit j: @sample may change splj
    std::array<double*, kSliderCount> sliderVars_{};
    std::array<std::atomic<bool>, kSliderCount> sliderChangedByScript_{};
    std::array<double*, kHostVariableCount> hostVars_{};
    bool initialised_ = false;
    bool slidersChanged_ = false;
    std::int32_t invalidSampleCount_ = 0;
    FileDataList dataFiles_;
    std::array<FileDataList, kSliderCount> sliderFiles_{};
    std::array<std::vector<std::string>, kSliderCount> sliderFileNames_{};
    FileHandles fileHandles_;
    SerializeStream serialize_;

    std::optional<CompileError> compileError_;  // the first compile error of create
};

} // namespace jsfx
