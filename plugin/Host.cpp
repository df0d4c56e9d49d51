#include "plugin/Host.h"

#include "plugin/JuceImageLoader.h"
#include "plugin/Language.h"

#include "jsfx/Instance.h"
#include "jsfx/Transport.h"
#include "lice/juce/JuceFontSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

// ---- process-wide helpers ------------------------------------------------------------------------

velk::NativeImageKeeper::NativeImageKeeper()
    : image_(juce::Image::ARGB, 1, 1, true, juce::NativeImageType())
{
}

std::shared_ptr<velk::NativeImageKeeper> acquireNativeImageKeeper()
{
    static juce::SpinLock keeperLock;
    static std::weak_ptr<velk::NativeImageKeeper> sharedKeeper;

    const juce::SpinLock::ScopedLockType guard(keeperLock);
    if (auto keeper = sharedKeeper.lock())
        return keeper;
    auto keeper = std::make_shared<velk::NativeImageKeeper>();
    sharedKeeper = keeper;
    return keeper;
}

void whileMessageThreadIsHeld(const std::function<void()>& action)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread()
        || messages->currentThreadHasLockedMessageManager()) {
        action();
        return;
    }
    const juce::MessageManagerLock held;
    action();
}

// ---- construction and destruction --------------------------------------------------------------

Host::Host()
    : juce::Thread("VELK compilar"),
      searchRoots(defaultEffectRoots()),
      imageKeeper(acquireNativeImageKeeper()),
      alive(std::make_shared<std::atomic<bool>>(true))
{
    velk::registerJuceImageLoader();
    lice::installJuceFontSystem();
    startThread();
    startTimer(kTimerIntervalMs);
}

Host::~Host()
{
    // A timer callback or a load result already running on the message thread finishes first; none
    // starts afterwards.
    whileMessageThreadIsHeld([this] {
        alive->store(false);
        stopTimer();
    });

    signalThreadShouldExit();
    notify();
    // A load in progress runs to its end. The thread is never killed: a killed thread could leave our
    // locks held and its half-built effect behind, so a load that outlasts the first wait is waited for.
    if (!waitForThreadToExit(kThreadStopWaitMs))
        waitForThreadToExit(-1);

    uiEffect = nullptr;
    deleteEffect(nextEffect.exchange(nullptr));
    deleteEffect(std::exchange(currentEffect, nullptr));
    deleteEffect(std::exchange(fadingEffect, nullptr));
    for (auto& slot : retireSlots)
        deleteEffect(slot.exchange(nullptr));
    for (auto* effect : retiredEffects)
        deleteEffect(effect);
    retiredEffects.clear();
}

namespace {

// An effect whose gfx frame is still on the message thread's stack: a script's menu runs a modal loop
// inside the frame, and the plug-in can be closed from within that loop. The frame returns to this
// effect, so it is deleted on the message thread once no frame runs on it.
void deleteAfterItsFrames(jsfx::Instance* effect)
{
    juce::MessageManager::callAsync([effect] {
        if (effect->gfxFramesRunning().load() > 0)
            deleteAfterItsFrames(effect);
        else
            delete effect;
    });
}

} // namespace

void Host::deleteEffect(jsfx::Instance* effect)
{
    if (effect == nullptr)
        return;
    if (onEffectDeleted)
        onEffectDeleted(effect);
    if (effect->gfxFramesRunning().load() > 0)
        deleteAfterItsFrames(effect);
    else
        delete effect;
}

// ---- requests -------------------------------------------------------------------------------------

void Host::submit(HostRequest request)
{
    request.sequence = ++requestCounter;
    {
        const juce::ScopedLock guard(requestLock);
        pendingRequest = std::move(request);
    }
    // A machine out of threads can refuse the compile thread; every request tries to start it again,
    // unless the Host is closing.
    if (!isThreadRunning() && !threadShouldExit() && !startThread()) {
        status = pickText("No se pudo iniciar el hilo de compilaci\xc3\xb3n", "Could not start the compile thread");
        errorFlag = true;
        noticeFlag = false;
        return;
    }
    notify();
}

void Host::loadFile(const juce::File& file)
{
    loadFile(file.getFullPathName().toStdString());
}

void Host::loadFile(const std::string& utf8Path)
{
    HostRequest request;
    request.filePath = utf8Path;
    submit(std::move(request));
}

void Host::loadSnapshot(ScriptSnapshot snapshot, const juce::String& notice)
{
    pendingRestore = snapshot;

    HostRequest request;
    request.bundle = std::move(snapshot.bundle);
    request.serializeData = std::move(snapshot.serializeData);
    request.sliderValues = std::move(snapshot.sliderValues);
    request.notice = notice;
    submit(std::move(request));

    pendingStamp = requestCounter;
}

void Host::run()
{
    while (!threadShouldExit()) {
        std::optional<HostRequest> request;
        {
            const juce::ScopedLock guard(requestLock);
            request.swap(pendingRequest);
        }
        if (!request) {
            wait(-1);
            continue;
        }

        std::int32_t generationAtStart = 0;
        {
            const juce::ScopedLock guard(requestLock);
            generationAtStart = formatGeneration;
        }

        LoadResult result;
        result.host = this;
        result.alive = alive;
        result.sequence = request->sequence;

        try {
            if (auto effect = loadJob(*request, result.bundle, result.fileLists, result.status, result.error)) {
                result.script = static_cast<const jsfx::Script&>(effect->script());
                jsfx::Instance* handedOver = effect.get();
                publish(std::move(effect), *request, generationAtStart, result.sliderValues);
                result.effect = handedOver;
            }
        } catch (const std::exception& failure) {
            result.error = true;
            result.status = pickText("Error al cargar: ", "Error loading: ")
                            + juce::String::fromUTF8(failure.what() != nullptr ? failure.what() : "");
        } catch (...) {
            result.error = true;
            result.status = pickText("Error al cargar el efecto", "Error loading the effect");
        }

        if (result.effect == nullptr) {
            // What a failed load filled in is not part of its answer; an effect it created is gone.
            result.error = true;
            result.bundle = {};
            result.fileLists = {};
            result.script.reset();
            result.sliderValues = {};
        }

        postResult(std::move(result));
    }
}

void Host::publish(std::unique_ptr<jsfx::Instance> effect, const HostRequest& request,
                   std::int32_t generationAtStart, SliderValues& values)
{
    const juce::ScopedLock requestGuard(requestLock);
    if (formatGeneration != generationAtStart) {
        effect->prepare(sampleRate, blockSize, channelCount);
        effect->loadSerialized(serializeValuesFromBytes(request.serializeData));
    }
    for (int i = 0; i < jsfx::kSliderCount; ++i)
        values[static_cast<std::size_t>(i)] = effect->getSliderValue(i + 1);

    // Room for a replaced effect is made before swapLock is taken, so the audio thread's try-lock
    // only ever meets the exchange itself.
    retiredEffects.reserve(retiredEffects.size() + 1);

    const juce::ScopedLock swapGuard(swapLock);
    if (auto* neverAdopted = nextEffect.exchange(effect.release()))
        retiredEffects.push_back(neverAdopted);
}

void Host::postResult(LoadResult result)
{
    juce::MessageManager::callAsync([result = std::move(result)]() mutable {
        // The alive flag is read before the Host is touched: the Host may be gone.
        if (result.alive != nullptr && result.alive->load())
            result.host->applyLoadResult(std::move(result));
    });
}

void Host::applyLoadResult(LoadResult result)
{
    if (result.alive == nullptr || !result.alive->load())
        return;

    status = result.status;
    errorFlag = result.error;
    noticeFlag = !result.error && status.isNotEmpty()
                 && !status.startsWith(pickText("Cargado: ", "Loaded: "));
    if (result.error)
        return;

    bundle = std::move(result.bundle);
    script = std::move(result.script);
    for (std::size_t i = 0; i < fileLists.size(); ++i)
        fileLists[i] = std::move(result.fileLists[i]);
    loadedValues = result.sliderValues;
    if (result.effect != nullptr)
        result.effect->published().store(true);
    uiEffect = result.effect;

    if (pendingRestore.has_value() && result.sequence >= pendingStamp)
        pendingRestore.reset();

    warning = {};
    invalidSamples.store(0);

    if (onScriptLoaded)
        onScriptLoaded();
}

// ---- the audio thread --------------------------------------------------------------------------

void Host::process(juce::AudioBuffer<float>& buffer, const jsfx::Transport& transport)
{
    process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), transport);
}

void Host::adoptValuesOf(jsfx::Instance& effect)
{
    for (int i = 0; i < jsfx::kSliderCount; ++i) {
        const double value = effect.getSliderValue(i + 1);
        appliedValues[static_cast<std::size_t>(i)] = value;
        hostValues[static_cast<std::size_t>(i)].store(value, std::memory_order_relaxed);
    }
}

bool Host::retireEffect(jsfx::Instance* effect)
{
    for (auto& slot : retireSlots) {
        jsfx::Instance* expected = nullptr;
        if (slot.compare_exchange_strong(expected, effect, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void Host::process(float* const* channels, int channelCount, int frames, const jsfx::Transport& transport)
{
    const juce::ScopedTryLock guard(swapLock);
    if (!guard.isLocked())
        return;

    // Adoption of a published effect.
    if (auto* incoming = nextEffect.exchange(nullptr, std::memory_order_acq_rel)) {
        if (currentEffect == nullptr) {
            currentEffect = incoming;
            adoptValuesOf(*incoming);
        } else if (fadingEffect != nullptr && !retireEffect(fadingEffect)) {
            // No slot for the effect still fading out: the newcomer waits for a later block.
            nextEffect.store(incoming, std::memory_order_release);
        } else {
            fadingEffect = currentEffect;
            fadePosition = 0;
            currentEffect = incoming;
            adoptValuesOf(*incoming);
        }
    }

    if (currentEffect == nullptr)
        return;

    // Host automation the effect has not seen yet. NaN never equals anything, so it always counts as new.
    for (std::size_t i = 0; i < appliedValues.size(); ++i) {
        const double wanted = hostValues[i].load(std::memory_order_relaxed);
        if (!(wanted == appliedValues[i])) {
            currentEffect->setSliderValue(static_cast<std::int32_t>(i) + 1, wanted);
            appliedValues[i] = wanted;
        }
    }

    const int n = std::max(0, frames);
    const int c = std::clamp(channelCount, 0, kMaxChannels);

    // The effect fading out runs on its own copy of the block's input.
    bool fadeRan = false;
    if (fadingEffect != nullptr) {
        const bool fits = fadeInput.getNumSamples() >= n && fadeInput.getNumChannels() >= c;
        if (!fits && retireEffect(fadingEffect))
            fadingEffect = nullptr;
        if (fits && fadingEffect != nullptr) {
            float* fadeChannels[kMaxChannels];
            for (int ch = 0; ch < c; ++ch) {
                fadeChannels[ch] = fadeInput.getWritePointer(ch);
                std::copy_n(channels[ch], n, fadeChannels[ch]);
            }
            fadingEffect->processBlock(fadeChannels, c, n, transport);
            fadeRan = true;
        }
    }

    // The stem master gets its own input on channels 0 and 1 and the eight stems after them.
    float* effectChannels[kMaxChannels];
    int effectChannelCount = c;
    StemBus* bus = stemBus.load(std::memory_order_acquire);
    const bool feedStems = bus != nullptr && currentEffect->inputPinCount() >= kStemMasterPins
                           && stemInputs.getNumChannels() > kStemChannelCount
                           && n <= stemInputs.getNumSamples() && (c == 1 || c == 2);
    if (feedStems) {
        float* stems[kStemChannelCount];
        for (int s = 0; s < kStemChannelCount; ++s)
            stems[s] = stemInputs.getWritePointer(s);
        if (auto mix = stemMixer.load(std::memory_order_acquire))
            mix(*bus, stems, n, transport.timelinePosition);
        else
            for (auto* stem : stems)
                std::fill_n(stem, n, 0.0f);

        effectChannels[0] = channels[0];
        if (c == 2) {
            effectChannels[1] = channels[1];
        } else {
            effectChannels[1] = stemInputs.getWritePointer(kStemChannelCount);
            std::fill_n(effectChannels[1], n, 0.0f);
        }
        for (int s = 0; s < kStemChannelCount; ++s)
            effectChannels[2 + s] = stems[s];
        effectChannelCount = kStemMasterPins;
    } else {
        std::copy_n(channels, c, effectChannels);
    }

    currentEffect->processBlock(effectChannels, effectChannelCount, n, transport);

    // Linear crossfade from the old output to the new one, continued across blocks.
    if (fadeRan) {
        const float length = static_cast<float>(fadeLength);
        for (int ch = 0; ch < c; ++ch) {
            float* out = channels[ch];
            const float* old = fadeInput.getReadPointer(ch);
            for (int k = 0; k < n; ++k) {
                const float g = std::min(1.0f, static_cast<float>(fadePosition + k) / length);
                out[k] = (out[k] - old[k]) * g + old[k];
            }
        }
        // Kept at the end of the fade once there, so a fade that waits for a free slot cannot overflow.
        fadePosition = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(fadePosition) + n, fadeLength));
    }
    if (fadingEffect != nullptr && fadePosition >= fadeLength && retireEffect(fadingEffect))
        fadingEffect = nullptr;

    latencySamples.store(currentEffect->getLatencySamples(), std::memory_order_relaxed);
    if (const std::int32_t invalid = currentEffect->invalidSampleCount(); invalid > 0) {
        // Saturates rather than wrapping round to a negative count.
        std::int32_t seen = invalidSamples.load(std::memory_order_relaxed);
        std::int32_t wanted;
        do {
            wanted = seen > std::numeric_limits<std::int32_t>::max() - invalid
                         ? std::numeric_limits<std::int32_t>::max()
                         : seen + invalid;
        } while (!invalidSamples.compare_exchange_weak(seen, wanted, std::memory_order_relaxed));
    }

    // Slider changes the effect made itself go to the host, and are not sent back to the effect.
    for (std::int32_t s = 1; s <= jsfx::kSliderCount; ++s) {
        if (!currentEffect->takeSliderChanged(s))
            continue;
        const double value = currentEffect->getSliderValue(s);
        const auto i = static_cast<std::size_t>(s - 1);
        appliedValues[i] = value;
        hostValues[i].store(value, std::memory_order_relaxed);
        scriptValues[i].store(value, std::memory_order_relaxed);
        scriptChanged[i].store(1, std::memory_order_release);
    }
}

// ---- the message thread -------------------------------------------------------------------------

void Host::prepare(double newSampleRate, int maximumBlockSize, int channels)
{
    {
        const juce::ScopedLock guard(requestLock);
        sampleRate = newSampleRate;
        blockSize = maximumBlockSize;
        channelCount = channels;
        ++formatGeneration;
    }

    jsfx::Instance* endedFade = nullptr;
    jsfx::Instance* replaced = nullptr;
    {
        const juce::ScopedLock guard(swapLock);

        // 20 ms, at least one sample; a nonsense rate (negative, NaN, huge) must not make it undefined.
        const double length = 0.02 * newSampleRate;
        fadeLength = length >= 1.0 ? static_cast<std::int32_t>(std::min(length, 1.0e9)) : 1;

        const int fadeChannels = std::max(1, channels);
        const int frames = std::max(1, maximumBlockSize);
        if (fadeInput.getNumChannels() != fadeChannels || fadeInput.getNumSamples() != frames)
            fadeInput.setSize(fadeChannels, frames, false, true, false);
        if (stemInputs.getNumChannels() != kStemChannelCount + 1 || stemInputs.getNumSamples() != frames)
            stemInputs.setSize(kStemChannelCount + 1, frames, false, true, false);

        endedFade = std::exchange(fadingEffect, nullptr);
        fadePosition = 0;

        if (auto* incoming = nextEffect.exchange(nullptr, std::memory_order_acq_rel)) {
            replaced = currentEffect;
            currentEffect = incoming;
            adoptValuesOf(*incoming);
        }
        if (currentEffect != nullptr)
            currentEffect->prepare(newSampleRate, maximumBlockSize, channels);
    }

    // requestLock is never taken inside swapLock.
    retireLater(endedFade);
    retireLater(replaced);
}

void Host::retireLater(jsfx::Instance* effect)
{
    if (effect == nullptr)
        return;
    const juce::ScopedLock guard(requestLock);
    retiredEffects.push_back(effect);
}

void Host::releaseRetiredEffects()
{
    std::vector<jsfx::Instance*> candidates;
    for (auto& slot : retireSlots)
        if (auto* effect = slot.exchange(nullptr, std::memory_order_acq_rel))
            candidates.push_back(effect);

    std::vector<jsfx::Instance*> unused;
    {
        const juce::ScopedLock guard(requestLock);
        candidates.insert(candidates.end(), retiredEffects.begin(), retiredEffects.end());
        retiredEffects.clear();
        for (auto* effect : candidates) {
            // Still shown or held by a view, still drawing, or its load result is still on its way to
            // becoming shown.
            const bool needed = effect == uiEffect
                                || std::find(viewedEffects.begin(), viewedEffects.end(), effect) != viewedEffects.end()
                                || effect->gfxFramesRunning().load() > 0 || !effect->published().load();
            (needed ? retiredEffects : unused).push_back(effect);
        }
    }

    for (auto* effect : unused)
        deleteEffect(effect);
}

void Host::holdViewedEffect(jsfx::Instance* effect)
{
    if (effect != nullptr)
        viewedEffects.push_back(effect);
}

void Host::releaseViewedEffect(jsfx::Instance* effect)
{
    if (auto it = std::find(viewedEffects.begin(), viewedEffects.end(), effect); it != viewedEffects.end())
        viewedEffects.erase(it);
}

std::vector<double> Host::saveSerialized()
{
    const juce::ScopedLock guard(swapLock);
    jsfx::Instance* effect = nextEffect.load(std::memory_order_acquire);
    if (effect == nullptr)
        effect = currentEffect;
    if (effect == nullptr)
        return {};
    return effect->saveSerialized();
}

bool Host::takeScriptChange(int index, double& value)
{
    if (index < 0 || index >= jsfx::kSliderCount)
        return false;
    const auto i = static_cast<std::size_t>(index);
    if (scriptChanged[i].exchange(0, std::memory_order_acq_rel) == 0)
        return false;
    value = scriptValues[i].load(std::memory_order_relaxed);
    return true;
}

void Host::timerCallback()
{
    releaseRetiredEffects();

    const std::int32_t invalid = invalidSamples.load();
    if (invalid > 0)
        warning = pickText("El efecto dio ", "The effect produced ") + juce::String(invalid)
                  + pickText(" muestras no válidas (cambiadas por 0)", " invalid samples (replaced with 0)");
}

juce::String Host::statusLineText() const
{
    const juce::String main = status.isNotEmpty() ? status : pickText("Carga un efecto JSFX", "Load a JSFX effect");
    if (warning.isNotEmpty() && !errorFlag)
        return main + juce::String::fromUTF8(" \xc2\xb7 ") + warning;
    return main;
}

void Host::setSearchRoots(std::vector<std::filesystem::path> roots)
{
    const juce::ScopedLock guard(requestLock);
    searchRoots = std::move(roots);
}
