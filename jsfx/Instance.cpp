/*
 * Owns one compiled script and its VM. build copies the merged script, creates a VM with this
 * instance as its context, attaches named shared gmem, registers the spl, slider and host
 * variables, and compiles each section. Audio calls prepare and then processBlock for each block:
 * @slider runs when changes are pending, the transport variables are filled, @block runs, and then
 * @sample runs once per frame. runGfxFrame runs the gfx section against GfxState. The atomics
 * inGfx_, sliderChangePending_ and sliderChangedByScript_ carry slider changes made there to the
 * next processBlock and to takeSliderChanged.
 */
#include "jsfx/Instance.h"

#include "jsfx/CompileErrorText.h"
#include "jsfx/ScriptApi.h"
#include "jsfx/ScriptIntegers.h"
#include "jsfx/SharedMemoryTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace jsfx {

namespace {

// The variables a script may set for hosts that read them; this host never does.
constexpr std::array<std::string_view, 4> kUnreadVariableNames = {"pdc_bot_ch", "pdc_top_ch", "pdc_midi",
                                                                 "ext_nodenorm"};

// Doubles from here on round to an infinite float (half-way between FLT_MAX and 2^128 rounds up).
constexpr double kFloatOverflow = 0x1.ffffffp127;

} // namespace

// ---- creation ----------------------------------------------------------------------------------------

CreateResult Instance::create(const MergedScript& merged)
{
    // The API is registered before the first VM compiles anything, because sections may call it.
    ensureApiRegistered();
    InstancePtr instance(new Instance());
    // On failure, the stored compile error is returned and the partly built instance is destroyed.
    if (!instance->build(merged))
        return *instance->compileError_;
    return instance;
}

bool Instance::build(const MergedScript& merged)
{
    // The instance keeps its own copy of the script, because setFileSliderFiles later rewrites the
    // slider records in it.
    script_ = merged;

    vm_ = std::make_unique<eel::Vm>();
    // Host functions cast this context back to the Instance.
    vm_->setContext(this);
    vm_->setMemorySize(script_.maxmem);

    if (!script_.gmemName.empty()) {
        // The shared memory is acquired by name and released by the same name in the destructor.
        sharedGmem_ = acquireSharedGmem(script_.gmemName);
        vm_->attachSharedMemory(sharedGmem_);
    }

    stringContext_ = std::make_unique<StringContext>();
    vm_->setStringHooks(&StringContext::addStringCallback, &StringContext::addNamedStringCallback);

    // The gfx variables are registered before ours.
    if (!script_.sections[kGfxSection].code.empty())
        gfxState_ = std::make_unique<GfxState>(*vm_, *this, kGfxImageSlotCount, kGfxFontSlotCount);

    registerVariables();
    // Lets a script use a slider's name as an alias for its slider variable.
    vm_->setVariableResolver(&Instance::resolveSliderAlias, this);

    // Sections compile in this order. After the first error, compileSection returns null for every
    // remaining section.
    for (SectionIndex section : {kInitSection, kSliderSection, kBlockSection, kSampleSection, kSerializeSection})
        code_[section] = compileSection(section);
    if (compileError_)
        return false;
    splChangedBySample_ = 0;
    // Bit j records that @sample may write spl j. processBlock uses this to clear only those
    // unused spl variables on every frame.
    for (int j = 0; j < kSplCount; ++j)
        if (vm_->mayChange(code_[kSampleSection], splVars_[static_cast<std::size_t>(j)]))
            splChangedBySample_ |= std::uint64_t{1} << j;

    // The gfx section compiles only after all audio sections have succeeded. Its error is kept as
    // text in gfxError_ and then cleared, so the instance still builds without gfx code.
    if (!script_.sections[kGfxSection].code.empty()) {
        code_[kGfxSection] = compileSection(kGfxSection);
        if (compileError_) {
            gfxError_ = compileError_->unit + ", línea " + std::to_string(compileError_->line) + ": " +
                        compileError_->message;
            compileError_.reset();
        }
    }

    // The string context is attached only after all compilation is done.
    stringContext_->attachVm(*vm_);
    return true;
}

void Instance::registerVariables()
{
    char name[16];
    for (int i = 0; i < kSplCount; ++i) {
        std::snprintf(name, sizeof name, "spl%d", i);
        splVars_[static_cast<std::size_t>(i)] = vm_->registerVariable(name);
    }
    for (int n = 1; n <= kSliderCount; ++n) {
        std::snprintf(name, sizeof name, "slider%d", n);
        double* variable = vm_->registerVariable(name);
        const Slider& record = script_.sliders[static_cast<std::size_t>(n - 1)];
        *variable = record.defined ? record.defaultValue : 0.0;
        sliderVars_[static_cast<std::size_t>(n - 1)] = variable;
    }
    for (std::size_t i = 0; i < kHostVariableNames.size(); ++i)
        hostVars_[i] = vm_->registerVariable(kHostVariableNames[i]);
    // These variables are registered so scripts can assign them; the returned pointers are not
    // kept.
    for (std::string_view unread : kUnreadVariableNames)
        vm_->registerVariable(unread);
}

eel::Code* Instance::compileSection(SectionIndex section)
{
    const Section& text = script_.sections[static_cast<std::size_t>(section)];
    // An empty section, or any section after an error, gets null code, which runSection skips.
    if (compileError_ || text.code.empty())
        return nullptr;
    if (eel::Code* code = vm_->compile(text.code, 0, eel::kCompileCommonFunctions))
        return code;

    // The VM reports a line within the section; mapLine turns it into the unit and line of the
    // merged source.
    CompileError error = compileErrorFromVmText(vm_->lastError());
    const SourceLocation where = script_.mapLine(kSectionNames[static_cast<std::size_t>(section)], error.line);
    error.unit = where.unit;
    error.line = where.line;
    compileError_ = std::move(error);
    return nullptr;
}

double* Instance::resolveSliderAlias(void* context, const char* name)
{
    const Instance& self = *static_cast<const Instance*>(context);
    const std::string_view wanted(name);
    // A linear search; the first defined slider with a matching, non-empty name wins. Returning
    // null leaves the name unresolved by this callback.
    for (std::size_t i = 0; i < self.script_.sliders.size(); ++i) {
        const Slider& record = self.script_.sliders[i];
        if (record.defined && !record.name.empty() && record.name == wanted)
            return self.sliderVars_[i];
    }
    return nullptr;
}

Instance::~Instance()
{
    if (vm_) {
        // Code is freed through the VM, from the gfx section down to @init, before the states and
        // the VM itself are destroyed.
        for (int section = kGfxSection; section >= kInitSection; --section)
            vm_->freeCode(code_[static_cast<std::size_t>(section)]);
        code_ = {};
        gfxState_.reset();
        stringContext_.reset();
        vm_.reset();
    }
    if (sharedGmem_)
        releaseSharedGmem(script_.gmemName);
}

// ---- running -----------------------------------------------------------------------------------------

void Instance::runSection(SectionIndex section)
{
    if (eel::Code* code = code_[static_cast<std::size_t>(section)])
        vm_->execute(code);
}

void Instance::prepare(double sampleRate, std::int32_t blockSize, std::int32_t channels)
{
    const double previousRate = *hostVars_[kSrateVar];
    // For example, a first prepare with a NaN srate counts as a rate change.
    const bool rateChanged = !(previousRate == sampleRate);  // NaN on either side counts as changed

    *hostVars_[kSrateVar] = sampleRate;
    *hostVars_[kNumChVar] = static_cast<double>(channels);
    *hostVars_[kSamplesBlockVar] = static_cast<double>(blockSize);

    const bool noInit = *hostVars_[kExtNoInitVar] != 0.0;  // a NaN counts as set
    // @init runs on the first prepare, whenever ext_noinit is 0, and on every rate change. For
    // example, if the script set ext_noinit to 1, a second prepare at the same rate skips @init.
    if (!initialised_ || !noInit || rateChanged)
        runSection(kInitSection);
    initialised_ = true;

    // @slider always follows, and it covers any slider values the host set before this, so the
    // host flag is cleared.
    runSection(kSliderSection);
    slidersChanged_ = false;
}

void Instance::processBlock(float* const* channels, std::int32_t channelCount, std::int32_t frames,
                            const Transport& transport)
{
    // Reset first, so a block that ends early reports 0.
    invalidSampleCount_ = 0;

    // Host-set changes are handled first. If both flags are set, @slider runs once here, and the
    // pending flag from gfx stays set, so @slider runs again on the next block.
    if (slidersChanged_) {
        slidersChanged_ = false;
        runSection(kSliderSection);
    } else if (sliderChangePending_.exchange(false)) {
        runSection(kSliderSection);
    }

    *hostVars_[kTempoVar] = transport.tempo;
    *hostVars_[kPlayStateVar] = static_cast<double>(transport.playState);
    *hostVars_[kPlayPositionVar] = transport.playPosition;
    *hostVars_[kBeatPositionVar] = transport.beatPosition;
    *hostVars_[kTsNumVar] = transport.timeSigNumerator;
    *hostVars_[kTsDenomVar] = transport.timeSigDenominator;
    *hostVars_[kSamplesBlockVar] = static_cast<double>(frames);

    runSection(kBlockSection);

    eel::Code* sample = code_[kSampleSection];
    if (!sample)
        return;

    // The channel count is clamped to 0..kSplCount, and null channel arrays count as none.
    int used = channelCount < 0 ? 0 : (channelCount > kSplCount ? kSplCount : channelCount);
    if (!channels)
        used = 0;
    std::int32_t invalid = 0;
    // The spl variables beyond the channels are 0 at every sample: set once here (other sections may have
    // written them) and after that only those @sample may change.
    for (int j = used; j < kSplCount; ++j)
        *splVars_[static_cast<std::size_t>(j)] = 0.0;
    // Bits for the unused spl variables that @sample may write. It is 0 when all spl variables are
    // in use, which also avoids shifting by 64. For example, with used = 2, bits 0 and 1 are
    // cleared from the mask.
    const std::uint64_t unusedChanged = used >= kSplCount ? 0 : splChangedBySample_ & (~std::uint64_t{0} << used);
    for (std::int32_t i = 0; i < frames; ++i) {
        for (int j = 0; j < used; ++j)
            *splVars_[static_cast<std::size_t>(j)] = channels[j] ? static_cast<double>(channels[j][i]) : 0.0;
        // Frame 0 already had these variables zeroed above; later frames clear only those @sample
        // may have changed. Each pass of the inner loop removes the lowest set bit.
        if (i > 0)
            for (std::uint64_t m = unusedChanged; m != 0; m &= m - 1)
                *splVars_[static_cast<std::size_t>(std::countr_zero(m))] = 0.0;

        vm_->execute(sample);

        for (int j = 0; j < used; ++j) {
            if (!channels[j])
                continue;
            const double value = *splVars_[static_cast<std::size_t>(j)];
            // The comparison fails for NaN, so NaN takes the else branch. For example, 1e39 would
            // overflow a float, so the sample is written as 0 and counted.
            if (std::fabs(value) < kFloatOverflow) {
                channels[j][i] = static_cast<float>(value);
            } else {  // infinite, NaN, or beyond the float range
                channels[j][i] = 0.0f;
                ++invalid;
            }
        }
    }
    // The count is stored once, after the whole block.
    invalidSampleCount_ = invalid;
}

std::int32_t Instance::getLatencySamples() const
{
    // PDC delay is rounded half away from zero, so 12.5 gives 13. NaN reports 0, and values
    // outside the int32 range saturate.
    const double delay = std::round(*hostVars_[kPdcDelayVar]);
    if (std::isnan(delay))
        return 0;
    if (delay >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (delay <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(delay);
}

std::vector<double> Instance::saveSerialized()
{
    // @serialize writes through serialize_ between beginWriting and finish; the collected values
    // are returned.
    serialize_.beginWriting();
    runSection(kSerializeSection);
    serialize_.finish();
    return serialize_.values();
}

void Instance::loadSerialized(const std::vector<double>& values)
{
    // Empty saved state leaves the instance untouched, and @serialize does not run.
    if (values.empty())
        return;
    serialize_.beginReading(values);
    runSection(kSerializeSection);
    serialize_.finish();
    // @slider runs after loading, so it sees the restored values.
    runSection(kSliderSection);
}

// ---- sliders -------------------------------------------------------------------------------------------

double* Instance::sliderVariable(std::int32_t n) const
{
    // Slider numbers are 1-based.
    if (n < 1 || n > kSliderCount)
        return nullptr;
    return sliderVars_[static_cast<std::size_t>(n - 1)];
}

double* Instance::splVariable(std::int32_t i) const
{
    if (i < 0 || i >= kSplCount)
        return nullptr;
    return splVars_[static_cast<std::size_t>(i)];
}

std::int32_t Instance::sliderNumberOf(const double* variable) const
{
    if (!variable)
        return 0;
    // Compares addresses; 0 means the pointer belongs to no slider.
    for (std::size_t i = 0; i < sliderVars_.size(); ++i)
        if (sliderVars_[i] == variable)
            return static_cast<std::int32_t>(i) + 1;
    return 0;
}

void Instance::setSliderValue(std::int32_t n, double value)
{
    if (double* variable = sliderVariable(n)) {
        *variable = value;
        // The next processBlock runs @slider because of this flag.
        slidersChanged_ = true;
    }
}

double Instance::getSliderValue(std::int32_t n) const
{
    const double* variable = sliderVariable(n);
    return variable ? *variable : 0.0;
}

bool Instance::takeSliderChanged(std::int32_t n)
{
    if (n < 1 || n > kSliderCount)
        return false;
    // exchange clears the flag, so each change is reported once.
    return sliderChangedByScript_[static_cast<std::size_t>(n - 1)].exchange(false);
}

void Instance::markSliderChanged(const double* variable)
{
    // A call made from the gfx section also makes the next processBlock run @slider.
    if (inGfx_.load()) {
        gfxSlidersChanged_.store(true);
        sliderChangePending_.store(true);
    }
    // A pointer to a slider variable marks just that slider.
    if (const std::int32_t n = sliderNumberOf(variable)) {
        sliderChangedByScript_[static_cast<std::size_t>(n - 1)].store(true);
        return;
    }
    if (!variable)
        return;
    // Any other value is a bit mask of sliders 1..64.
    const double rounded = std::round(*variable);
    if (std::isnan(rounded))
        return;
    std::int64_t mask;
    // Out-of-range values saturate. Any negative mask has the sign bit set, so slider 64 is
    // marked; -1 marks all 64 sliders.
    if (rounded >= 0x1p63)
        mask = std::numeric_limits<std::int64_t>::max();
    else if (rounded < -0x1p63)
        mask = std::numeric_limits<std::int64_t>::min();
    else
        mask = static_cast<std::int64_t>(rounded);
    const auto bits = static_cast<std::uint64_t>(mask);
    for (std::size_t b = 0; b < 64; ++b)
        if (bits & (std::uint64_t{1} << b))
            sliderChangedByScript_[b].store(true);
}

// ---- gfx frames ----------------------------------------------------------------------------------------

namespace {

// Counts a frame in progress for as long as it exists, whichever way the frame ends.
class RunningFrame {
public:
    // Counts the frame from construction until destruction, so early returns also decrement the
    // count.
    explicit RunningFrame(std::atomic<std::int32_t>& count) : count_(count) { count_.fetch_add(1); }
    ~RunningFrame() { count_.fetch_sub(1); }
    RunningFrame(const RunningFrame&) = delete;
    RunningFrame& operator=(const RunningFrame&) = delete;

private:
    std::atomic<std::int32_t>& count_;
};

// Rounded half away from zero, as an int32 (NaN reads 0, the range saturates).
std::int32_t roundToInt32(double value)
{
    // For example, 2.5 gives 3 and -2.5 gives -3.
    return truncateToInt32(std::round(value));
}

bool isImageExtension(const std::filesystem::path& path)
{
    // Only the part from the last dot on is compared, after lowering A-Z, so "Knob.PNG" matches
    // ".png". The names "." and "..", and any name without a dot, never match.
    const std::u8string name = path.filename().u8string();
    if (name == u8"." || name == u8"..")
        return false;
    const std::size_t dot = name.rfind(u8'.');
    if (dot == std::u8string::npos)
        return false;
    std::string extension(name.begin() + static_cast<std::ptrdiff_t>(dot), name.end());
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".gif" ||
           extension == ".bmp";
}

} // namespace

void Instance::preloadImages()
{
    // Preloading happens once per set of data file paths; setDataFilePaths clears the flag.
    if (imagesLoaded_)
        return;
    imagesLoaded_ = true;
    // Data file i loads into image slot i, but only when that slot exists and the file has an
    // image extension.
    for (std::size_t i = 0; i < dataFilePaths_.size(); ++i)
        if (i < gfxState_->images.size() && isImageExtension(dataFilePaths_[i]))
            gfxState_->loadImage(static_cast<std::int32_t>(i), static_cast<double>(i));
}

const std::uint32_t* Instance::runGfxFrame(const GfxFrameInput& input, std::int32_t& width, std::int32_t& height,
                                           std::int32_t& rowSpan)
{
    // The outputs are zeroed first, so every early return reports an empty frame.
    width = height = rowSpan = 0;
    if (!code_[kGfxSection] || !gfxState_)
        return nullptr;
    // Constructed before the FrameScope, so a frame that is rejected as re-entrant is still
    // counted while it runs.
    RunningFrame running(gfxFramesRunning_);
    GfxState::FrameScope frame(*gfxState_);
    if (!frame)  // a frame started from inside a frame (a callback re-entering the view)
        return nullptr;
    GfxState& gfx = *gfxState_;

    preloadImages();

    // The host scale applies only when the script has set gfx_ext_retina above 0. For example, a
    // width of 400 at scale 2 gives 800 pixels and scale256 = 512; otherwise scale256 is 0.
    const bool retina = *gfx.gfx_ext_retina > 0.0;
    const double scale = retina ? input.scale : 1.0;
    // Each side is at least 1 pixel.
    const std::int32_t frameWidth = std::max(1, roundToInt32(input.width * scale));
    const std::int32_t frameHeight = std::max(1, roundToInt32(input.height * scale));
    const std::int32_t scale256 = retina ? roundToInt32(input.scale * 256.0) : 0;
    if (gfx.setupFrame({0, 0, frameWidth, frameHeight}, roundToInt32(input.mouseX * scale),
                       roundToInt32(input.mouseY * scale), scale256) < 0)
        return nullptr;

    *gfx.mouse_cap = input.mouseCap;
    *gfx.mouse_wheel += input.wheel;
    *gfx.mouse_hwheel += input.hwheel;

    // Slider values are copied before the gfx code runs, so plain assignments to slider variables
    // are also caught as changes.
    for (std::size_t i = 0; i < gfxSnapshot_.size(); ++i)
        gfxSnapshot_[i] = *sliderVars_[i];

    // The flag brackets only the execution, so markSliderChanged can tell calls made from the gfx
    // code.
    inGfx_.exchange(true);
    vm_->execute(code_[kGfxSection]);
    inGfx_.store(false);

    for (std::size_t i = 0; i < gfxSnapshot_.size(); ++i) {
        // A NaN on either side counts as a change.
        if (script_.sliders[i].defined && !(*sliderVars_[i] == gfxSnapshot_[i])) {
            sliderChangedByScript_[i].store(true);
            gfxSlidersChanged_.store(true);
            sliderChangePending_.store(true);
        }
    }

    // The frame is finished before the framebuffer's size, stride and top row are read out.
    gfx.finishFrame();
    lice::SysBitmap& bitmap = *gfx.framebuffer;
    width = bitmap.width();
    height = bitmap.height();
    rowSpan = static_cast<std::int32_t>(bitmap.rowStride());
    return bitmap.topRow();
}

void Instance::setHostCallbacks(HostCallbacks&& callbacks)
{
    hostCallbacks_.showMenu = std::move(callbacks.showMenu);
    hostCallbacks_.setCursor = std::move(callbacks.setCursor);
    // A moved-from std::function has no guaranteed state, so the caller's copies are explicitly
    // set to null.
    callbacks.showMenu = nullptr;
    callbacks.setCursor = nullptr;
}

void Instance::setDroppedFiles(const std::vector<std::string>& files)
{
    if (!gfxState_)
        return;
    // Waits for access to the gfx state before replacing the list of dropped files.
    GfxState::Access access(*gfxState_, GfxState::Access::Mode::Wait);
    gfxState_->droppedFiles = files;
}

bool Instance::wantsKeyboard() const
{
    return gfxState_ && gfxState_->wantsKeys.load();
}

void Instance::queueKey(std::int32_t key)
{
    if (!gfxState_)
        return;
    GfxState::Access access(*gfxState_, GfxState::Access::Mode::Wait);
    // Keys are queued under the same access as the gfx state.
    keyQueue_.push(key);
}

// ---- data files ----------------------------------------------------------------------------------------

void Instance::loadDataFiles(const PathList& folders)
{
    // The data file entries are reloaded from the script's file names, looked up in the given
    // folders.
    dataFiles_ = loadDataFileEntries(script_.filenames, folders);
}

void Instance::setDataFilePaths(PathList paths, std::filesystem::path scriptFolder)
{
    dataFilePaths_ = std::move(paths);
    scriptFolder_ = std::move(scriptFolder);
    // Clearing the flag makes the next frame preload images from the new paths.
    imagesLoaded_ = false;
}

void Instance::setFileSliderFiles(std::int32_t n, const PathList& files)
{
    if (n < 1 || n > kSliderCount)
        return;
    const auto index = static_cast<std::size_t>(n - 1);
    Slider& record = script_.sliders[index];
    FileSliderFiles loaded = loadFileSliderFiles(files, record.defaultFile);
    sliderFiles_[index] = std::move(loaded.files);
    sliderFileNames_[index] = std::move(loaded.names);
    // A file slider becomes an index from 0 to the maximum in steps of 1. Its variable is set to
    // the default directly, without setting slidersChanged_.
    record.minimum = 0.0;
    record.maximum = loaded.maximum;
    record.step = 1.0;
    record.defaultValue = loaded.defaultValue;
    *sliderVars_[index] = record.defaultValue;
}

const FileDataList& Instance::sliderFiles(std::int32_t n) const
{
    // Out-of-range numbers return an empty static list, so the returned reference is always valid.
    static const FileDataList kNone;
    if (n < 1 || n > kSliderCount)
        return kNone;
    return sliderFiles_[static_cast<std::size_t>(n - 1)];
}

const std::vector<std::string>& Instance::sliderFileNames(std::int32_t n) const
{
    static const std::vector<std::string> kNone;
    if (n < 1 || n > kSliderCount)
        return kNone;
    return sliderFileNames_[static_cast<std::size_t>(n - 1)];
}

} // namespace jsfx
