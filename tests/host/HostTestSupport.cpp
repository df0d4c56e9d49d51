/*
 * Helpers for the Host tests: they run JUCE's message loop on the calling thread, switch the UI
 * language, and build bundles, requests and compiled instances from plain script text.
 * ScratchFolder gives each test its own temporary folder and deletes it afterwards. WatchedHost
 * owns a Host and hooks its load and deletion callbacks to record what happened. Its load() plants
 * a marker in the Host's status, submits the request and pumps the loop until the status changes,
 * so callers must run on the message thread. runBlock fills a buffer with a constant and returns
 * what Host::process made of it.
 */
#include "HostTestSupport.h"

#include "plugin/Language.h"

#include "jsfx/MergedScript.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace host_test {

void pumpFor(int milliseconds)
{
    // Dispatches pending messages on this thread for the given time, so posted load results get
    // applied while the test waits.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

void useEnglish(bool english)
{
    // Reached through UiLanguage::process(), so the setting outlives the test; HostTest sets
    // English again in both SetUp and TearDown to stop a change leaking into the next test.
    UiLanguage::process().setEnglish(english);
}

jsfx::SourceBundle bundleOf(const std::string& text, const std::string& path)
{
    // Imports stay empty, so a script that imports anything fails to build from this bundle.
    jsfx::SourceBundle bundle;
    bundle.path = path;
    bundle.text = text;
    return bundle;
}

HostRequest requestFor(const std::string& text, const std::string& path)
{
    HostRequest request;
    request.bundle = bundleOf(text, path);
    return request;
}

std::unique_ptr<jsfx::Instance> makeInstance(const std::string& text)
{
    // A merge failure returns nullptr and drops the error text; tests that need the message use
    // tryCreate instead.
    auto merged = jsfx::buildScript(bundleOf(text));
    if (!merged)
        return nullptr;
    auto created = jsfx::Instance::create(merged.value());
    if (!created)
        return nullptr;
    // Moves the owned instance out of the result instead of copying it.
    return std::move(created).value();
}

std::string constantScript(const std::string& value, const std::string& desc)
{
    // constantScript("0.5") gives "desc:Constant\n@sample\nspl0 = 0.5;\nspl1 = 0.5;\n"; the value
    // is pasted in verbatim, so it may be any expression.
    return "desc:" + desc + "\n@sample\nspl0 = " + value + ";\nspl1 = " + value + ";\n";
}

ScratchFolder::ScratchFolder()
{
    // The random number keeps separate processes apart, and the counter keeps folders made in one
    // process apart.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path()
            / ("velk-host-scratch-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++counter));
    // The overload without an error_code throws when the folder cannot be made, so a test fails at
    // once.
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder()
{
    // The non-throwing overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchFolder::write(const std::string& relative, const std::string& text) const
{
    const auto file = path_ / relative;
    // Parent folders are created, so relative may be a nested path such as
    // "library/deep/shared.jsfx-inc".
    std::filesystem::create_directories(file.parent_path());
    // Binary mode writes the text byte for byte with no newline conversion, and the temporary
    // stream closes at the end of the statement, so the file is complete before its path is
    // returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

WatchedHost::WatchedHost() : host(std::make_unique<Host>())
{
    // Takes uiEffect at the moment the load is applied; load() counts these entries to tell
    // whether its result was applied.
    host->onScriptLoaded = [this] { shown.push_back(host->uiEffect); };
    host->onEffectDeleted = [this](jsfx::Instance* effect) {
        deleted.insert(effect);
        // Any deletion made outside the message thread sets the flag, and nothing clears it again.
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            deletedOffMessageThread = true;
    };
}

WatchedHost::~WatchedHost()
{
    // The Host is reset first, while shown and deleted still exist, because its deletion callback
    // writes into them.
    destroy();
}

void WatchedHost::destroy()
{
    host.reset();
}

bool WatchedHost::load(HostRequest request)
{
    // Every applied result overwrites the status, success or not; the tests load one request at a time.
    const juce::String marker = "(waiting for the load)";
    // load() only works if the Host overwrites status when it applies a result. The marker is a
    // text no real status uses, so any change means a result arrived.
    host->status = marker;
    // Only one new entry is accepted, so a stale or duplicate apply also makes load() return
    // false.
    const auto shownBefore = shown.size();
    host->submit(std::move(request));
    // pumpUntil gives up after its time limit; a load that never answers returns false here and
    // does not hang.
    const bool answered = pumpUntil([&] { return host->status != marker; });
    return answered && !host->errorFlag && shown.size() == shownBefore + 1;
}

bool WatchedHost::waitForLoads(int count)
{
    // Counts every entry in shown, including earlier loads, so the count is a running total and
    // not a number of new loads.
    return pumpUntil([&] { return static_cast<int>(shown.size()) >= count; });
}

std::vector<std::vector<float>> runBlock(Host& host, int channels, int frames, float input,
                                         const jsfx::Transport& transport)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    // Every sample of every channel gets the same input value before processing.
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), input, frames);
    // Processing happens in place, so the buffer now holds the output.
    host.process(buffer, transport);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels));
    for (int ch = 0; ch < channels; ++ch)
        out[static_cast<std::size_t>(ch)].assign(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + frames);
    return out;
}

}  // namespace host_test
