#pragma once

#include "plugin/BypassMix.h"
#include "plugin/Host.h"
#include "plugin/StemBus.h"
#include "plugin/VelkParam.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

namespace jsfx {
class Instance;
}

class VelkAudioProcessor;

// A new plug-in window for the processor; defined by the editor layer (ui/).
juce::AudioProcessorEditor* createVelkEditor(VelkAudioProcessor& processor);

// The plug-in's audio processor: one per plug-in instance. It owns the effect engine (Host), declares
// one input and one output bus of equal channels, exposes the 256 slider parameters "s1".."s256" and
// "bypass" to the host, runs each audio block through the effect with bypass, latency and CPU figures,
// and saves and restores the effect with its script text.
class VelkAudioProcessor : public juce::AudioProcessor, private juce::Timer
{
public:
    static constexpr int kParameterCount = jsfx::kSliderCount;
    static constexpr int kTimerIntervalMs = 100;

    VelkAudioProcessor();
    ~VelkAudioProcessor() override;

    const juce::String getName() const override { return "VELK"; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    // Ours, so that JUCE's VST3 wrapper adds no bypass parameter of its own: the host sees 257.
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

    // The plug-in window (VelkEditor), built by the editor layer each time the host opens the view.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // VST3 validators reject a program without a name.
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // ---- parameters (message thread) ---------------------------------------------------------------
    // After every applied load: binds the 256 parameters to the new script's sliders, sends the
    // loaded values of the defined ones to the host and tells it that names changed.
    void refreshParameters();
    // Sends the values the effect changed by itself (a gfx frame) to the host.
    void pushChangedSliders(jsfx::Instance& effect);

    // The play position in samples while the host plays and gives one; else -1. Audio thread.
    std::int64_t getTimelinePositionSamples();

    // ---- stem bus (message thread, except sendStems) ------------------------------------------------
    void setSendSlot(int stem);
    void updateReceiverRole();
    void sendStems(juce::AudioBuffer<float>& buffer, std::int64_t timelinePosition);
    // The stem status line and its warning flag in the interface language; for the receiver it also
    // moves stemOnTimeSeen and stemLateSeen forward (the editor's timer calls it).
    StemStatusLine getStemStatusText();

    // ---- fields --------------------------------------------------------------------------------------
    std::function<void()> onScriptChanged; // set by the editor
    Host host;
    std::array<VelkParam*, kParameterCount> params {}; // owned by the AudioProcessor base
    juce::AudioParameterBool* bypass = nullptr;        // owned by the AudioProcessor base
    std::array<float, kParameterCount> lastHostValues {};
    BypassMix bypassMix;
    std::atomic<float> cpuLoad { 0.0f };
    // The latency last reported to the host, for the audio thread (JUCE's own copy is a plain int that the
    // timer writes).
    std::atomic<int> reportedLatency { 0 };
    int busSlot = -1;
    std::atomic<int> sendSlot { 0 };
    bool isReceiver = false;
    bool receiverConflict = false;
    std::array<int, 9> stemOnTimeSeen {};
    std::array<int, 9> stemLateSeen {};

private:
    // The parameters block processing sent to the effect in the current block, and what it sent.
    std::array<int, kParameterCount> sentThisBlock {};
    std::array<double, kParameterCount> sentValues {};
    int sentCount = 0;
    // Counts the loads whose slider values went to the parameters; block processing compares it with the
    // count it last saw (audio thread only).
    std::atomic<int> parameterRebinds { 0 };
    int parameterRebindsSeen = 0;

    void timerCallback() override;
    void syncHostAutomation();
    void resendAutomationLostToAdoption();
    void sendParameterToHost(int index, double sliderValue);
    double savedSliderValue(int index) const;

    // ---- calls into the process-wide stem bus ---------------------------------------------------------
    // The stem bus is wired in here; until then this instance neither sends nor receives stems (a
    // send request finds no free slot and stays at 0).
    int stemBusRegisterSender();
    void stemBusUnregisterSender(int slot);
    void stemBusSetSenderStem(int slot, int stem);
    bool stemBusClaimReceiver();
    void stemBusReleaseReceiver();
    bool stemBusHasReceiver();
    StemBus* stemBusInstance();
    void stemBusWriteBlock(int slot, const float* left, const float* right, int frames, std::int64_t timeline,
                           int latency);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelkAudioProcessor)
};
