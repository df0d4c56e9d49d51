#pragma once

#include "plugin/Language.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Settings.h"
#include "tests/support/JuceMessageThread.h"
#include "tests/support/TemporaryFolder.h"
#include "ui/VelkEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace ui_test {

inline juce::String u8(const char* text)
{
    return juce::String::fromUTF8(text);
}

inline bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A processor with its editor window (not on screen), a fresh settings file and English texts.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settingsFileLocation().deleteFile();
        setEnglish(true);
        processor = std::make_unique<VelkAudioProcessor>();
        openEditor();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        setEnglish(true);
    }

    void openEditor() { editor.reset(static_cast<VelkEditor*>(processor->createEditor())); }

    // Loads a script text from a file of the temporary folder through the editor and waits for its result.
    juce::File writeScript(const std::string& name, const std::string& text) const
    {
        return juce::File(folder.makeFile(name, text).string());
    }

    // Runs the action, then waits until the Host has taken the load's result over.
    template <typename Action>
    bool loadThrough(Action action)
    {
        processor->host.status.clear();
        action();
        return velktest::pumpUntil([&] { return processor->host.status.isNotEmpty(); });
    }

    bool load(const std::string& name, const std::string& text)
    {
        const auto file = writeScript(name, text);
        return loadThrough([&] { editor->loadEffectFile(file); });
    }

    velk::testing::TemporaryFolder folder;
    std::unique_ptr<VelkAudioProcessor> processor;
    std::unique_ptr<VelkEditor> editor;
};

constexpr const char* kTremolo = "desc:Test tremolo\n"
                                 "slider1:rate=5<0.1,20,0.1>Rate (Hz)\n"
                                 "slider2:depth=60<0,100,1>Depth (%)\n"
                                 "slider3:hidden=0<0,1,1>-Hidden\n"
                                 "slider4:shape=0<0,1,1{Sine,Square}>Shape\n"
                                 "@sample\n"
                                 "spl0 *= 1 - depth / 200;\n";

// A drawing that compiles, with a size, and one visible and one hidden slider.
constexpr const char* kGfxScript = "desc:Drawn\n"
                                   "slider1:gain=0<-12,12,0.1>Gain\n"
                                   "slider2:secret=1<0,2,1>-Secret\n"
                                   "@gfx 400 300\n"
                                   "x = 1;\n";

// A drawing whose code does not compile.
constexpr const char* kBrokenGfxScript = "desc:Broken drawing\n"
                                         "slider1:gain=0<-12,12,0.1>Gain\n"
                                         "slider2:secret=1<0,2,1>-Secret\n"
                                         "@gfx\n"
                                         "x = (1;\n";

} // namespace ui_test
