// The editor's 33 ms timer and the texts of the bottom status strip.

#include "ui/EditorStatus.h"
#include "ui/VelkEditor.h"

#include "plugin/Host.h"
#include "plugin/Language.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

// Rounds the magnitude to tenths, splits it into whole and tenth digits, then puts the sign back:
// -2.46 gives 24.6 + 0.5, floor 25, so whole 2 and fraction 5, shown as "-2.5" or "-2,5".
juce::String formatDecimal(double x)
{
    const double tenths = std::floor(std::abs(x) * 10.0 + 0.5);
    const auto whole = (long long) (tenths / 10.0);
    const auto fraction = (int) (tenths - (double) whole * 10.0);
    const juce::String separator = isEnglish() ? "." : ",";
    return (x < 0.0 ? "-" : "") + juce::String(whole) + separator + juce::String(fraction);
}

juce::String VelkEditor::figuresLine() const
{
    const int latency = velkProcessor.getLatencySamples();
    // A rate of zero or less falls back to 48000, so the millisecond figure never divides by zero;
    // 480 samples at 48000 shows 10.0 ms.
    const double rate = velkProcessor.getSampleRate() > 0.0 ? velkProcessor.getSampleRate() : 48000.0;
    const juce::String dot = juce::String::fromUTF8(" \xc2\xb7 ");
    return "CPU " + formatDecimal((double) velkProcessor.cpuLoad.load() * 100.0) + " %" + dot
           + pickText("latencia ", "latency ") + juce::String(latency) + pickText(" muestras (", " samples (")
           + formatDecimal((double) latency * 1000.0 / rate) + " ms)" + dot
           + juce::String(velkProcessor.getTotalNumOutputChannels()) + pickText(" canales", " channels");
}

void VelkEditor::timerCallback()
{
    for (auto* control : controls)
        control->refresh();

    const juce::String status = velkProcessor.host.statusLineText();
    if (status != statusText)
        statusText = status;

    stemWarning = false;
    const StemStatusLine stem = velkProcessor.getStemStatusText();
    stemText = juce::String::fromUTF8(stem.text.c_str());
    stemWarning = stem.warning;

    updateSendButton();

    // Only the bottom strip is repainted, at most 26 px tall and never taller than the editor
    // itself.
    const int strip = std::min(getHeight(), 26);
    repaint(0, getHeight() - strip, getWidth(), strip);
}
