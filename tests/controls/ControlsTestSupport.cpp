/*
 * Helpers for the control tests: loading effects or inline script text into a processor and
 * waiting until the load has taken effect, switching the interface language, recording what a host
 * is told about parameters, building mouse events, and copying images into bitmaps. Loads go
 * through the processor's host and are awaited with velktest::pumpUntil. HostView adds itself as a
 * listener on construction and removes itself in its destructor, so it has to be destroyed before
 * the processor.
 */
#include "tests/controls/ControlsTestSupport.h"

#include "plugin/Language.h"

namespace controls_test {

std::string effectFixture(const std::string& name)
{
    return std::string(VELK_SOURCE_DIR) + "/tests/support/effects/" + name;
}

bool loadEffect(VelkAudioProcessor& processor, const std::string& path)
{
    // The counter is read before loadFile so the wait cannot be satisfied by an earlier load. The
    // wait also needs the script, the bundle path and the UI effect to match this file.
    const int before = processor.host.requestCounter;
    processor.host.loadFile(path);
    return velktest::pumpUntil([&] {
        return processor.host.requestCounter != before && processor.host.script.has_value()
               && processor.host.bundle.path == path && processor.host.uiEffect != nullptr;
    });
}

void useEnglish(bool english)
{
    UiLanguage::process().setEnglish(english);
}

HostView::HostView(juce::AudioProcessor& p) : processor(p)
{
    processor.addListener(this);
}

HostView::~HostView()
{
    processor.removeListener(this);
}

std::string HostView::eventsOf(int parameterIndex) const
{
    std::string result;
    // One character per event, in arrival order, for the given index only.
    for (const auto& event : events)
        if (event.index == parameterIndex)
            result += event.kind;
    return result;
}

float HostView::lastValueOf(int parameterIndex) const
{
    // Walks from the newest event backwards and returns the first value change; begin and end
    // events are skipped.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->index == parameterIndex && it->kind == 'v')
            return it->value;
    return -1.0f;
}

void HostView::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value)
{
    events.push_back({ 'v', index, value });
}

void HostView::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    events.push_back({ 'b', index, 0.0f });
}

void HostView::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    events.push_back({ 'e', index, 0.0f });
}

juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::Point<float> pressedAt,
                            juce::ModifierKeys modifiers, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // Both the down time and the event time are now. The last argument marks the event as a drag
    // whenever position differs from pressedAt.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, pressedAt, now, clicks,
                            position != pressedAt);
}

} // namespace controls_test

namespace controls_test {

bool loadScriptText(VelkAudioProcessor& processor, const std::string& text)
{
    // One folder for the whole run, removed at exit.
    struct Scratch {
        // createTempFile gives a unique name, which the constructor turns into a directory. The
        // static instance is destroyed at program exit, deleting the folder and every script
        // written into it.
        juce::File dir = juce::File::createTempFile("velk-controls");
        Scratch() { dir.createDirectory(); }
        ~Scratch() { dir.deleteRecursively(); }
    };
    static Scratch scratch;
    const auto& dir = scratch.dir;
    // Each call writes a fresh numbered file, so each load has its own path for loadEffect to wait
    // on.
    static int counter = 0;
    const auto file = dir.getChildFile("script" + juce::String(++counter) + ".jsfx");
    // If writing the file fails, false is returned without attempting a load.
    if (!file.replaceWithText(juce::String::fromUTF8(text.c_str())))
        return false;
    return loadEffect(processor, file.getFullPathName().toStdString());
}

} // namespace controls_test

namespace controls_test {

std::unique_ptr<lice::MemBitmap> bitmapOf(const juce::Image& image)
{
    auto bitmap = std::make_unique<lice::MemBitmap>(image.getWidth(), image.getHeight());
    // Each pixel is copied as its ARGB value into row y, column x of a bitmap of the same size.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            bitmap->row(y)[x] = image.getPixelAt(x, y).getARGB();
    return bitmap;
}

} // namespace controls_test
