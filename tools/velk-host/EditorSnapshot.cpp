/*
 * Drives the plug-in's editor through repeated open, capture and close cycles while an AudioRunner
 * keeps feeding blocks to the same PluginSession on another thread, so window handling and audio
 * processing overlap. Each cycle creates the editor and pumps the JUCE message loop until a
 * captured frame of the native window is drawn and filled by the view. When a size is requested,
 * it resizes and waits again, then judges the final capture. Only the last cycle writes the PNG.
 * The runner lives across all cycles, and its destructor joins the thread, so processing has
 * stopped by the time runEditorSnapshot returns.
 */
#include "tools/velk-host/EditorSnapshot.h"

#include "tools/velk-host/WindowCapture.h"

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

namespace velkhost
{

namespace
{

// Upper bound for each waitUntil; a window that never paints holds a cycle for up to a minute,
// twice when a size is requested.
constexpr int kOpenTimeoutMs = 60000;
// Extra pumping after the picture is first judged drawn, so later repaints reach the final
// capture.
constexpr int kSettleMs = 300;
// Fewer colours than this is an empty or unpainted window; a drawn window has text edges in many.
constexpr int kMinimumColours = 16;

// Processes the input signal block by block on a thread of its own for as long as it lives, as a playing
// DAW does; the signal starts over at its end, and an empty one is silence.
class AudioRunner
{
public:
    // The thread starts in the initializer list and calls run() at once, so it must stay the last
    // member declared: running, count and peak are built before it reads them. session and input
    // must outlive the runner.
    AudioRunner(PluginSession& s, const juce::AudioBuffer<float>& in) : session(s), input(in), thread([this] { run(); })
    {
    }
    ~AudioRunner()
    {
        // Clearing the flag ends the loop at its next check; join then waits for the block in
        // progress, so the session is not touched after the runner is gone.
        running = false;
        thread.join();
    }
    long blocks() const { return count.load(); }
    float lastPeak() const { return peak.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(session.channels(), session.blockSize());
        const int length = input.getNumSamples();
        const int inputChannels = input.getNumChannels();
        int position = 0;
        // Wall-clock length of one block; 512 samples at 48000 Hz gives 10 ms after truncation,
        // and the loop sleeps half of that (at least 1 ms).
        const auto blockMs = (int) (1000.0 * session.blockSize() / session.sampleRate());
        while (running)
        {
            buffer.clear();
            // Fills the block from the input, wrapping to its start. With an empty input or no
            // channels the loop does not run and the cleared block stays silent. Example: length
            // 1000, position 900 and a 512-sample block copy 100 samples, then 412 from the start,
            // leaving position 412.
            for (int done = 0; length > 0 && inputChannels > 0 && done < buffer.getNumSamples();)
            {
                const int n = std::min(buffer.getNumSamples() - done, length - position);
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.copyFrom(ch, done, input, std::min(ch, inputChannels - 1), position, n);
                done += n;
                position = (position + n) % length;
            }
            session.processBlock(buffer);
            // Largest absolute sample over all channels of the processed block; only the latest is
            // kept for the report.
            peak = buffer.getMagnitude(0, buffer.getNumSamples());
            ++count;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, blockMs / 2)));
        }
    }

    PluginSession& session;
    const juce::AudioBuffer<float>& input;
    std::atomic<bool> running { true };
    std::atomic<long> count { 0 };
    std::atomic<float> peak { 0.0f };
    std::thread thread;
};

// Counts distinct ARGB values but stops once more than 4096 are seen, so large windows stay cheap
// and the result is at most 4097.
int countColours(const WindowPixels& pixels)
{
    std::set<std::uint32_t> colours;
    for (auto p : pixels.argb)
        if (colours.insert(p).second && colours.size() > 4096)
            break;
    return (int) colours.size();
}

bool writePng(const std::string& path, const WindowPixels& pixels, std::string& error)
{
    juce::Image image(juce::Image::RGB, pixels.width, pixels.height, false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt(x, y, juce::Colour(pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]));
    // Relative paths resolve against the working directory. The old file is deleted first because
    // FileOutputStream appends to an existing file.
    juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path)));
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void pump(int ms)
{
    // Runs the JUCE message loop on this thread for ms milliseconds, letting the editor attach,
    // paint and handle native events.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// One open, snapshot and close. The PNG is written when `path` is not empty.
bool openSnapshotClose(PluginSession& session, const HostOptions& options, int cycle, const std::string& path)
{
    // The editor is owned here and destroyed at the end of the cycle; a plug-in without one fails
    // the cycle.
    std::unique_ptr<juce::AudioProcessorEditor> editor(session.plugin().createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::fprintf(stderr, "velk-host: the plug-in has no window\n");
        return false;
    }
    editor->setOpaque(true);
    editor->addToDesktop(0);
    editor->setVisible(true);

    // The plug-in attaches its view and paints it through the host's run loop: pump until the view
    // fills the window and shows a drawn picture. A requested size is then asked of the shown view, as a
    // DAW does when its user drags the window's corner.
    WindowPixels pixels;
    std::string error;
    // Captures the native window behind the editor's peer into pixels; false while there is no
    // peer yet or when the capture fails, with error set.
    const auto capture = [&] {
        auto* peer = editor->getPeer();
        return peer != nullptr
               && captureWindow((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), pixels, error);
    };
    // Pumps in 50 ms steps and captures again after each, until condition holds on a fresh capture
    // or the timeout passes.
    const auto waitUntil = [&](auto condition) {
        const auto deadline = juce::Time::getMillisecondCounter() + kOpenTimeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            pump(50);
            if (capture() && condition())
                return true;
        }
        return false;
    };
    // Drawn means enough colours and a plug-in view exactly as large as the captured window.
    const auto drawn = [&] {
        return countColours(pixels) >= kMinimumColours && pixels.innerWidth == pixels.width
               && pixels.innerHeight == pixels.height;
    };
    bool ready = waitUntil(drawn);
    // The resize is tried only after the window has first been drawn at its own size.
    if (ready && options.editorWidth > 0)
    {
        editor->setSize(options.editorWidth, options.editorHeight);
        ready = waitUntil([&] {
            return drawn() && pixels.width == options.editorWidth && pixels.height == options.editorHeight;
        });
    }
    if (ready)
    {
        pump(kSettleMs);
        // Its return value is not checked; this is the capture that is printed, judged and
        // written.
        capture();
    }
    const int colours = countColours(pixels);
    std::printf("editor %d: window %dx%d, plug-in view %dx%d, %d colours%s\n", cycle, pixels.width, pixels.height,
                pixels.innerWidth, pixels.innerHeight, colours, colours >= kMinimumColours ? "" : " (blank)");
    // The capture error is shown only when no capture ever produced a window size.
    if (!error.empty() && pixels.width == 0)
        std::fprintf(stderr, "velk-host: %s\n", error.c_str());

    // Success needs a non-blank picture, and a view of exactly the requested size when one was
    // asked for. ready itself is not required.
    bool ok = colours >= kMinimumColours;
    if (options.editorWidth > 0 && (pixels.innerWidth != options.editorWidth || pixels.innerHeight != options.editorHeight))
        ok = false;
    if (ok && !path.empty())
    {
        if (!writePng(path, pixels, error))
        {
            std::fprintf(stderr, "velk-host: %s\n", error.c_str());
            ok = false;
        }
        else
            std::printf("wrote: %s\n", path.c_str());
    }
    // The editor is destroyed before pumping, so the native window's teardown is handled while
    // audio keeps running.
    editor.reset();
    pump(100);
    std::printf("editor %d: closed\n", cycle);
    return ok;
}

} // namespace

int runEditorSnapshot(PluginSession& session, const HostOptions& options, const juce::AudioBuffer<float>& input)
{
    bool ok = true;
    {
        AudioRunner audio(session, input);
        // Cycles stop at the first failure. Only the last cycle gets the snapshot path, so with N
        // cycles the PNG shows the Nth opening.
        for (int cycle = 1; cycle <= options.editorCycles && ok; ++cycle)
            ok = openSnapshotClose(session, options, cycle, cycle == options.editorCycles ? options.editorSnapshot : "");
        // One more pump after the last close; the counters are read before the runner's destructor
        // stops the thread.
        pump(100);
        std::printf("audio: %ld blocks processed while the window came and went, last block's output peak %.6f\n",
                    audio.blocks(), (double) audio.lastPeak());
    }
    return ok ? 0 : 1;
}

} // namespace velkhost
