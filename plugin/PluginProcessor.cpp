#include "plugin/PluginProcessor.h"

#include "jsfx/Instance.h"
#include "plugin/BusLayout.h"
#include "plugin/HostTransport.h"
#include "plugin/Language.h"
#include "plugin/PluginState.h"
#include "plugin/SearchRoots.h"
#include "plugin/Settings.h"
#include "plugin/StemBus.h"

#include <cmath>
#include <limits>

VelkAudioProcessor::VelkAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int n = 1; n <= kParameterCount; ++n)
    {
        auto param = std::make_unique<VelkParam>(n);
        params[(size_t) n - 1] = param.get();
        addParameter(param.release());
    }
    auto bypassParam = std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "bypass", 1 }, "Bypass", false);
    bypass = bypassParam.get();
    addParameter(bypassParam.release());

    host.onScriptLoaded = [this] { refreshParameters(); };

    host.setSearchRoots(configuredSearchRoots());

    startTimer(kTimerIntervalMs);
}

VelkAudioProcessor::~VelkAudioProcessor()
{
    // Some hosts delete instances on a thread of their own: a timer callback running on the message
    // thread finishes first and no later one starts.
    whileMessageThreadIsHeld([this] {
        stopTimer();
        host.onScriptLoaded = nullptr;
    });
    host.stemBus.store(nullptr);
    if (isReceiver)
        stemBusReleaseReceiver();
    stemBusUnregisterSender(busSlot);
    bypassMix.release();
}

juce::AudioProcessorEditor* VelkAudioProcessor::createEditor()
{
    return createVelkEditor(*this);
}

double VelkAudioProcessor::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::infinity();
}

bool VelkAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return isSupportedBusLayout(layouts);
}

void VelkAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int channels = getTotalNumOutputChannels();
    host.prepare(sampleRate, maximumExpectedSamplesPerBlock, channels);
    // Hosts prepare on a thread of their own; the effect the role depends on is the message thread's.
    whileMessageThreadIsHeld([this] { updateReceiverRole(); });
    bypassMix.prepare(sampleRate, maximumExpectedSamplesPerBlock, channels);
}

void VelkAudioProcessor::timerCallback()
{
    if (receiverConflict && !stemBusHasReceiver())
        updateReceiverRole();

    // The host takes the latency as a count of samples: a script's negative pdc_delay is none.
    const int latency = std::max(0, host.latencySamples.load());
    if (latency != getLatencySamples())
    {
        reportedLatency.store(latency);
        setLatencySamples(latency);
    }

    for (int i = 0; i < kParameterCount; ++i)
    {
        double value = 0.0;
        if (host.takeScriptChange(i, value))
            sendParameterToHost(i, value);
    }
}

void VelkAudioProcessor::sendParameterToHost(int index, double sliderValue)
{
    auto* param = params[(size_t) index];
    param->setValueNotifyingHost(param->normalisedFor(sliderValue));
}

// ---- block processing ------------------------------------------------------------------------------

void VelkAudioProcessor::syncHostAutomation()
{
    sentCount = 0;
    // A load gives the parameters and the effect new values behind the back of this comparison: a host
    // value equal to the one seen before the load would never go out again, and a host that sets a
    // parameter once right after a load would find its value lost. After a load every parameter is
    // compared afresh with the value the effect holds, except those the effect itself changed since,
    // whose new value is on its way to the host, and those that stand for no slider of the effect.
    const int rebinds = parameterRebinds.load(std::memory_order_acquire);
    if (rebinds != parameterRebindsSeen)
    {
        parameterRebindsSeen = rebinds;
        for (int i = 0; i < kParameterCount; ++i)
            if (host.scriptChanged[(size_t) i].load() == 0 && params[(size_t) i]->isBound())
                lastHostValues[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
    }
    for (int i = 0; i < kParameterCount; ++i)
    {
        const float v = params[(size_t) i]->getValue();
        const float last = lastHostValues[(size_t) i];
        if (v == last)
            continue; // NaN on either side compares unequal and is converted
        lastHostValues[(size_t) i] = v;
        // A parameter the processor itself set to the effect's value (after a load, or after the effect
        // changed the slider) already stands for that value: sending it back would hand the effect a
        // value rounded through the host's float and run @slider for nothing. It is still noted as sent,
        // since an effect adopted in this block may hold another value.
        auto& effectValue = host.hostValues[(size_t) i];
        double x = effectValue.load();
        if (params[(size_t) i]->normalisedFor(x) != v)
        {
            x = params[(size_t) i]->sliderValueFor(v);
            effectValue.store(x);
        }
        sentThisBlock[(size_t) sentCount] = i;
        sentValues[(size_t) i] = x;
        ++sentCount;
    }
}

void VelkAudioProcessor::resendAutomationLostToAdoption()
{
    // An effect adopted in this block starts from its own slider values, which replace what this block
    // sent. Unless the effect itself changed the slider, the host's value goes out again next block.
    for (int k = 0; k < sentCount; ++k)
    {
        const int i = sentThisBlock[(size_t) k];
        if (host.hostValues[(size_t) i].load() != sentValues[(size_t) i] && host.scriptChanged[(size_t) i].load() == 0)
            lastHostValues[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
    }
    sentCount = 0;
}

void VelkAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, n);

    // Before the first preparation there is no dry ring and no audio format: the block passes.
    if (!bypassMix.isPrepared())
        return;

    syncHostAutomation();
    bypassMix.record(buffer);
    const jsfx::Transport transport = transportFrom(getPlayHead());

    const auto start = juce::Time::getHighResolutionTicks();
    host.process(buffer, transport);
    const auto end = juce::Time::getHighResolutionTicks();
    resendAutomationLostToAdoption();
    const double seconds = juce::Time::highResolutionTicksToSeconds(end - start);
    cpuLoad.store(smoothedCpuLoad(cpuLoad.load(), seconds, getSampleRate(), n));

    bypassMix.mix(buffer, bypass->get(), reportedLatency.load());
    bypassMix.advance(n);

    sendStems(buffer, transport.timelinePosition);
}

void VelkAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (sendSlot.load() > 0)
    {
        sendStems(buffer, getTimelinePositionSamples());
        return;
    }
    for (int c = getMainBusNumInputChannels(); c < getTotalNumOutputChannels() && c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, buffer.getNumSamples());
}

std::int64_t VelkAudioProcessor::getTimelinePositionSamples()
{
    return timelinePositionFrom(getPlayHead());
}

// ---- parameters -------------------------------------------------------------------------------------

void VelkAudioProcessor::refreshParameters()
{
    for (int i = 0; i < kParameterCount; ++i)
        params[(size_t) i]->bindSlider(host.script ? &host.script->sliders[(size_t) i] : nullptr);
    for (int i = 0; i < kParameterCount; ++i)
        if (params[(size_t) i]->isBound())
            sendParameterToHost(i, host.loadedValues[(size_t) i]);
    parameterRebinds.fetch_add(1, std::memory_order_release);
    updateHostDisplay(ChangeDetails().withParameterInfoChanged(true));
    updateReceiverRole();
    if (onScriptChanged)
        onScriptChanged();
}

void VelkAudioProcessor::pushChangedSliders(jsfx::Instance& effect)
{
    for (int n = 1; n <= kParameterCount; ++n)
        if (effect.takeSliderChanged(n))
            sendParameterToHost(n - 1, effect.getSliderValue(n));
}

// ---- state ---------------------------------------------------------------------------------------------

void VelkAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // Some hosts call this from a thread of their own while our message thread applies loads.
    const juce::MessageManagerLock messageThread;
    PluginStateRecord record;
    record.bypass = bypass->get();
    record.send = sendSlot.load();

    SavedEffect effect;
    if (host.pendingRestore.has_value())
    {
        const auto& snapshot = *host.pendingRestore;
        effect.bundle = snapshot.bundle;
        effect.serializeBytes.assign(snapshot.serializeData.begin(), snapshot.serializeData.end());
        for (size_t i = 0; i < effect.sliderValues.size() && i < snapshot.sliderValues.size(); ++i)
            effect.sliderValues[i] = snapshot.sliderValues[i];
    }
    else
    {
        effect.bundle = host.bundle;
        const auto bytes = serializeBytesFromValues(host.saveSerialized());
        effect.serializeBytes.assign(bytes.begin(), bytes.end());
        for (int i = 0; i < kParameterCount; ++i)
            effect.sliderValues[(size_t) i] = savedSliderValue(i);
    }
    if (!effect.bundle.text.empty())
        record.effect = std::move(effect);
    writePluginState(record, destData);
}

double VelkAudioProcessor::savedSliderValue(int index) const
{
    const auto* param = params[(size_t) index];
    if (!param->isBound())
        return 0.0;
    // The parameter's float value loses digits of the slider's own value. When it stands for the
    // value the effect has (or was loaded with), that exact value is saved, so that a save and a
    // restore give the effect the very same value.
    const float normalised = param->getValue();
    for (const double candidate : { host.hostValues[(size_t) index].load(), host.loadedValues[(size_t) index] })
        if (param->normalisedFor(candidate) == normalised)
            return candidate;
    return param->sliderValueFor(normalised);
}

void VelkAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const juce::MessageManagerLock messageThread;
    auto reading = readPluginState(data, sizeInBytes);
    if (!reading.record.has_value())
    {
        // The running effect stays; the status says why nothing was restored.
        host.status = reading.problem;
        host.errorFlag = true;
        host.noticeFlag = false;
        return;
    }
    const auto& record = *reading.record;
    *bypass = record.bypass;
    setSendSlot(record.send);
    if (!record.effect.has_value())
        return;

    const auto& saved = *record.effect;
    juce::StringArray notices;
    notices.add(reading.problem);
    notices.add(restoreNoticeFor(saved.bundle));
    notices.removeEmptyStrings();

    ScriptSnapshot snapshot;
    snapshot.bundle = saved.bundle;
    snapshot.serializeData.assign(saved.serializeBytes.begin(), saved.serializeBytes.end());
    snapshot.sliderValues.assign(saved.sliderValues.begin(), saved.sliderValues.end());
    host.loadSnapshot(std::move(snapshot), notices.joinIntoString(juce::String(" ") + juce::String::fromUTF8("\xc2\xb7") + " "));
}

// ---- stem bus -------------------------------------------------------------------------------------------

void VelkAudioProcessor::setSendSlot(int value)
{
    int stem = value < 0 ? 0 : std::min(value, 8);
    if (stem != 0 && busSlot == -1)
        busSlot = stemBusRegisterSender();
    if (busSlot == -1)
        stem = 0;
    else
        stemBusSetSenderStem(busSlot, stem);
    sendSlot.store(stem);
    updateReceiverRole();
}

void VelkAudioProcessor::updateReceiverRole()
{
    const bool mayReceive = host.script.has_value() && (int) host.script->inPins.size() >= Host::kStemMasterPins
                            && getTotalNumOutputChannels() <= 2 && sendSlot.load() == 0;
    if (!mayReceive)
    {
        isReceiver = false;
        receiverConflict = false;
        stemBusReleaseReceiver();
        host.stemBus.store(nullptr);
        return;
    }
    if (stemBusClaimReceiver())
    {
        // Blocks counted before the role was taken are no news to this instance's status line.
        if (!isReceiver)
            StemBus::instance().copyCounters(stemOnTimeSeen, stemLateSeen);
        isReceiver = true;
        receiverConflict = false;
        host.stemBus.store(stemBusInstance());
    }
    else
    {
        isReceiver = false;
        receiverConflict = true;
        host.stemBus.store(nullptr);
    }
}

void VelkAudioProcessor::sendStems(juce::AudioBuffer<float>& buffer, std::int64_t timelinePosition)
{
    if (sendSlot.load() == 0)
        return;
    if (busSlot != -1 && buffer.getNumChannels() > 0)
        stemBusWriteBlock(busSlot, buffer.getReadPointer(0), buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0),
                          buffer.getNumSamples(), timelinePosition, reportedLatency.load());
    buffer.clear();
}

StemStatusLine VelkAudioProcessor::getStemStatusText()
{
    return stemStatusLine(StemBus::instance(), { isReceiver, receiverConflict, sendSlot.load() }, isEnglish(),
                          stemOnTimeSeen, stemLateSeen);
}

// ---- calls into the process-wide stem bus ------------------------------------------------------------------

namespace
{
void mixStems(StemBus& bus, float* const* channels16, std::int32_t frames, std::int64_t timelinePosition)
{
    bus.mixInto(channels16, frames, timelinePosition);
}
} // namespace

int VelkAudioProcessor::stemBusRegisterSender() { return StemBus::instance().registerSender(); }
void VelkAudioProcessor::stemBusUnregisterSender(int slot) { StemBus::instance().unregisterSender(slot); }
void VelkAudioProcessor::stemBusSetSenderStem(int slot, int stem) { StemBus::instance().setSenderStem(slot, stem); }
bool VelkAudioProcessor::stemBusClaimReceiver() { return StemBus::instance().claimReceiver(this); }
void VelkAudioProcessor::stemBusReleaseReceiver() { StemBus::instance().releaseReceiver(this); }
bool VelkAudioProcessor::stemBusHasReceiver() { return StemBus::instance().hasReceiver(); }

StemBus* VelkAudioProcessor::stemBusInstance()
{
    // The Host mixes through this hook; it is in place before any Host is given the bus.
    Host::stemMixer.store(&mixStems);
    return &StemBus::instance();
}

void VelkAudioProcessor::stemBusWriteBlock(int slot, const float* left, const float* right, int frames,
                                           std::int64_t timeline, int latency)
{
    StemBus::instance().writeBlock(slot, left, right, frames, timeline, latency);
}
