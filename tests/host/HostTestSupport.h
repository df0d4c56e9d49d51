#pragma once

#include "tests/support/JuceMessageThread.h"

// What the Host tests share: a message thread (the test's main thread, with JUCE's message loop pumped
// on demand), a private settings folder with the UI language under the test's control, scratch folders
// for effect files, and a Host wrapper that records every applied load and every deletion.

#include "plugin/Host.h"

#include "jsfx/Instance.h"
#include "jsfx/Transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace host_test {

// Runs the message loop until the condition holds or the time is up; true when it holds.
using velktest::pumpUntil;
// Runs the message loop for a while.
void pumpFor(int milliseconds);

// Sets the interface language for the rest of the test.
void useEnglish(bool english);

// A bundle that holds one script text and no imports.
jsfx::SourceBundle bundleOf(const std::string& text, const std::string& path = "/virtual/efecto.jsfx");

// A request that loads the text as a saved bundle.
HostRequest requestFor(const std::string& text, const std::string& path = "/virtual/efecto.jsfx");

// A compiled instance of the text, built outside any Host.
std::unique_ptr<jsfx::Instance> makeInstance(const std::string& text);

// A script whose @sample writes the value to its first two outputs.
std::string constantScript(const std::string& value, const std::string& desc = "Constant");

// A fresh folder below the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }
    // Writes a file (folders created) and returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& text) const;

private:
    std::filesystem::path path_;
};

// A Host on the message thread, watched: every applied load, every deleted effect and the thread that
// deleted it.
class WatchedHost {
public:
    WatchedHost();
    ~WatchedHost();

    Host& operator*() { return *host; }
    Host* operator->() { return host.get(); }

    // Submits the request and runs the message loop until a result for it has been applied; true when
    // it was applied as a success.
    bool load(HostRequest request);
    // Runs the message loop until the given number of successful results has been applied.
    bool waitForLoads(int count);
    // Destroys the Host now (the records stay).
    void destroy();

    std::unique_ptr<Host> host;
    std::vector<jsfx::Instance*> shown;         // uiEffect after every applied load, in order
    std::multiset<jsfx::Instance*> deleted;     // every deletion
    bool deletedOffMessageThread = false;
};

// Runs one block of n frames of c channels through the Host, every input sample set to input; returns
// the block, channel-major.
std::vector<std::vector<float>> runBlock(Host& host, int channels, int frames, float input = 0.0f,
                                         const jsfx::Transport& transport = {});

// A message-thread test with English texts and its own settings folder.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { useEnglish(true); }
    void TearDown() override { useEnglish(true); }
};

}  // namespace host_test
