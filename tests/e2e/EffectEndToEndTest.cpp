// Effects loaded into the built VELK.vst3 through velk-host, the headless VST3 host, and compared with
// what `jsfx render` makes of the same effect.

#include "tests/support/ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Run = velktest::ToolRun;
using velktest::runTool;

// Inserting at 0, 1 and 2 keeps the executable, `--plugin` and the bundle path ahead of the
// caller's options, so every call loads the built plug-in. The list is taken by value, so the
// caller's array is left as it was.
Run velkHost(juce::StringArray arguments)
{
    arguments.insert(0, VELK_HOST_EXE);
    arguments.insert(1, "--plugin");
    arguments.insert(2, VELK_BUNDLE);
    return runTool(arguments);
}

// Reads every channel and sample of a WAV file into one buffer. A missing or unreadable file gives
// an empty buffer with 0 channels and 0 samples, so the callers' sample-count assertions fail
// instead of reading past the end.
juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    // Once the reader opens, it owns the released stream; the `true` argument makes JUCE delete
    // the stream also when opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;
    // Half a second at 48 kHz is 24000 samples, so the length fits easily into an `int`.
    audio.setSize((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read(&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

// Corpus effects may be absent. Callers check `existsAsFile()` and then either skip the test or
// leave that effect out.
juce::File corpusEffect(const char* relative)
{
    return juce::File(VELK_SHARED_DIR "/corpus").getChildFile(relative);
}

juce::File exampleEffect()
{
    return juce::File(VELK_SOURCE_DIR "/examples/velk_tremolo.jsfx");
}

juce::File fixture(const char* name)
{
    return juce::File(VELK_E2E_FIXTURES).getChildFile(name);
}

// A scratch folder with the dry input every test runs: half a second of noise at 48 kHz, written by
// velk-host with no effect loaded (the plug-in then passes audio through).
class EffectEndToEnd : public ::testing::Test {
protected:
    // `createTempFile` only picks an unused name, and `createDirectory` turns it into the scratch
    // folder. A failed ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        folder = juce::File::createTempFile("velk-e2e");
        ASSERT_TRUE(folder.createDirectory());
        dry = folder.getChildFile("dry.wav");
        // Every test reads this `dry.wav` as its input. `--quiet` keeps the run's output short, so
        // a failure message shows little more than errors.
        const auto run = velkHost({"--signal", "noise", "--seconds", "0.5", "--out", dry.getFullPathName(), "--quiet"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    // Removes every file the test wrote, including `dry.wav`.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    juce::File dry;
};

// 257 parameters are 256 slider slots plus bypass. Parameter index 0 is slider 1, an unused slot
// prints as "- = -", and the last index, 256, is Bypass.
TEST_F(EffectEndToEnd, ACorpusEffectShowsItsSlidersAsParameters)
{
    const auto effect = corpusEffect("chkhld__jsfx/Utility/volume_trim.jsfx");
    if (!effect.existsAsFile())
        GTEST_SKIP() << "no corpus effect at " << effect.getFullPathName();
    const auto run = velkHost({"--effect", effect.getFullPathName(), "--in", dry.getFullPathName(),
                               "--all-parameters"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("parameters: 257")) << run.output;
    EXPECT_TRUE(run.output.contains("[0] 1: Trim [dB] = 0.0000 ")) << run.output;
    EXPECT_TRUE(run.output.contains("[1] 2: - = -")) << run.output;
    EXPECT_TRUE(run.output.contains("[255] 256: - = -")) << run.output;
    EXPECT_TRUE(run.output.contains("[256] Bypass = Off")) << run.output;
}

// Without --all-parameters only the effect's named sliders get a line each; one line counts the rest.
TEST_F(EffectEndToEnd, TheParameterListShowsTheEffectsOwnSlidersUnlessAllAreAskedFor)
{
    // No `--all-parameters` here, so only the effect's own sliders get a line each.
    const auto run = velkHost({"--effect", exampleEffect().getFullPathName(), "--in", dry.getFullPathName()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Only lines that begin with two spaces and a bracket are counted as parameter lines.
    const auto lines = juce::StringArray::fromLines(run.output);
    int parameterLines = 0;
    for (const auto& line : lines)
        if (line.startsWith("  ["))
            ++parameterLines;
    // The example effect has four sliders.
    EXPECT_EQ(parameterLines, 4) << run.output;
    EXPECT_TRUE(run.output.contains("parameters: 257")) << run.output;
    EXPECT_TRUE(run.output.contains("[0] 1: Rate (Hz) = ")) << run.output;
    EXPECT_TRUE(run.output.contains("[3] 4: Output (dB) = ")) << run.output;
    EXPECT_FALSE(run.output.contains("Bypass")) << run.output;
    // 257 parameters minus the 4 sliders listed leaves 253 for the summary line.
    EXPECT_TRUE(run.output.contains("  ... and 253 more: free slider slots and bypass")) << run.output;
}

// Every tool and subcommand prints its usage for -h and --help and succeeds.
TEST(CommandLineTools, HelpPrintsTheUsageAndSucceeds)
{
    // Each entry is a tool alone or a tool with its subcommand. Both option spellings are tried on
    // every entry.
    const juce::StringArray commands[] = {{VELK_HOST_EXE}, {VELK_JSFX_EXE}, {VELK_JSFX_EXE, "render"},
                                          {VELK_JSFX_EXE, "inspect"}, {VELK_JSFX_EXE, "gfx"}, {VELK_EEL_RUN_EXE}};
    for (const auto& command : commands) {
        for (const char* option : {"--help", "-h"}) {
            // A fresh copy on each pass keeps `--help` and `-h` from piling up on one list.
            auto arguments = command;
            arguments.add(option);
            const auto run = runTool(arguments);
            EXPECT_EQ(run.exitCode, 0) << arguments.joinIntoString(" ") << "\n" << run.output;
            EXPECT_TRUE(run.output.startsWith("usage")) << arguments.joinIntoString(" ") << "\n" << run.output;
        }
    }
}

TEST_F(EffectEndToEnd, OutputEqualsJsfxRenderSampleForSample)
{
    // The example effect is always compared. Corpus effects join the list only when their files
    // exist.
    std::vector<juce::File> effects = {exampleEffect()};
    for (const char* relative : {"chkhld__jsfx/Utility/volume_trim.jsfx", "chkhld__jsfx/Distortion/foldback_distortion.jsfx",
                                 "JClones__JSFXClones/jsfx/JClones_TubeDriver.jsfx"})
        if (corpusEffect(relative).existsAsFile())
            effects.push_back(corpusEffect(relative));
    for (const auto& effect : effects) {
        SCOPED_TRACE(effect.getFileName().toStdString());
        // Every effect's reference overwrites the same `render.wav`; each render finishes before
        // its comparison reads the file.
        const auto reference = folder.getChildFile("render.wav");
        // `jsfx render` and velk-host below both use 512-sample blocks, so each run feeds the
        // effect the same block sizes when the outputs are compared sample for sample.
        const auto render = runTool({VELK_JSFX_EXE, "render", effect.getFullPathName(), "--in", dry.getFullPathName(),
                                     "--out", reference.getFullPathName(), "--block", "512"});
        ASSERT_EQ(render.exitCode, 0) << render.output;
        const auto run = velkHost({"--effect", effect.getFullPathName(), "--in", dry.getFullPathName(), "--block",
                                   "512", "--compare", reference.getFullPathName(), "--quiet"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("compare: equal")) << run.output;
    }
}

TEST_F(EffectEndToEnd, AutomationChangesTheOutput)
{
    const auto plain = folder.getChildFile("plain.wav");
    const auto louder = folder.getChildFile("louder.wav");
    const auto effect = exampleEffect().getFullPathName();
    // This first run leaves every slider at its default and is the reference for the louder run.
    ASSERT_EQ(velkHost({"--effect", effect, "--in", dry.getFullPathName(), "--out", plain.getFullPathName()}).exitCode, 0);
    // Slider 4 is the output trim, -12..12 dB: 1.0 is +12 dB from the start, depth to 0 half-way.
    const auto run = velkHost({"--effect", effect, "--in", dry.getFullPathName(), "--out", louder.getFullPathName(),
                               "--param", "4=1", "--param", "2=0@0.25"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto a = readWav(plain);
    const auto b = readWav(louder);
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    // For the 24000-sample dry signal, `half` is 12000, the sample at 0.25 s where depth is set to
    // 0.
    const int half = a.getNumSamples() / 2;
    // +12 dB is a factor of about 3.98. An RMS more than three times the plain output's shows the
    // trim was applied from the first sample.
    EXPECT_GT(b.getRMSLevel(0, 0, half), 3.0f * a.getRMSLevel(0, 0, half));
    // With depth 0 the second half is the input at +12 dB.
    const auto in = readWav(dry);
    // The check starts 1024 samples past the switch at 0.25 s, at 13024, so it stays clear of the
    // samples around the change.
    const int from = half + 1024;
    for (int i = from; i < from + 100; ++i)
        EXPECT_NEAR(b.getSample(0, i), in.getSample(0, i) * std::pow(10.0f, 12.0f / 20.0f), 1e-4) << i;
}

TEST_F(EffectEndToEnd, BypassRampsOver480SamplesToTheDrySignal)
{
    const auto out = folder.getChildFile("out.wav");
    // Depth 100 % and a square wave at 20 Hz: half the time the effect's output is silence.
    const auto run = velkHost({"--effect", exampleEffect().getFullPathName(), "--in", dry.getFullPathName(), "--out",
                               out.getFullPathName(), "--param", "2=1", "--param", "3=1", "--param", "bypass=1@0.1"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto in = readWav(dry);
    const auto o = readWav(out);
    ASSERT_EQ(in.getNumSamples(), o.getNumSamples());
    // 0.1 s at 48 kHz is 4800 samples. 4800 / 512 is 9.375, so the first block that starts at or
    // after 0.1 s begins at 10 × 512 = 5120.
    const int start = 10 * 512; // the first block at or after 0.1 s
    // The ramp covers samples 5120 to 5599.
    const int end = start + 480;
    bool effectWasHeard = false;
    // Before the bypass starts, at least one sample must differ from the dry input by more than
    // 0.01.
    for (int i = 0; i < start; ++i)
        effectWasHeard |= std::abs(o.getSample(0, i) - in.getSample(0, i)) > 0.01f;
    EXPECT_TRUE(effectWasHeard);
    // ASSERT stops at the first sample after the ramp that is not the dry input.
    for (int i = end; i < o.getNumSamples(); ++i)
        ASSERT_NEAR(o.getSample(0, i), in.getSample(0, i), 1e-6) << i;
    // Midway through the ramp the output lies between the effect's and the dry signal.
    int between = 0;
    // A ramp sample counts when its magnitude is no larger than the dry sample's, plus a 1e-6
    // margin. All 480 ramp samples must count.
    for (int i = start; i < end; ++i)
        between += std::abs(o.getSample(0, i)) < std::abs(in.getSample(0, i)) + 1e-6f;
    EXPECT_EQ(between, 480);
}

TEST_F(EffectEndToEnd, LatencyIsReported)
{
    const auto run = velkHost({"--effect", fixture("lookahead_delay.jsfx").getFullPathName(), "--in",
                               dry.getFullPathName(), "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The fixture reports a latency of 64 samples, and velk-host prints that value.
    EXPECT_TRUE(run.output.contains("latency: 64 samples")) << run.output;
}

TEST_F(EffectEndToEnd, StateRestoresIntoAFreshInstanceAlsoWithoutTheFile)
{
    // A copy with a space in its name. It is deleted further down, so the final run can only get
    // the effect from the saved state.
    const auto copy = folder.getChildFile("tremolo copy.jsfx");
    ASSERT_TRUE(exampleEffect().copyFileTo(copy));
    const auto state = folder.getChildFile("saved.state");
    const auto first = folder.getChildFile("first.wav");
    // `--restore-check` compares, inside one run, both the state and the output of a fresh
    // instance restored from this one.
    const auto check = velkHost({"--effect", copy.getFullPathName(), "--in", dry.getFullPathName(), "--param", "2=0.25",
                                 "--restore-check", "--quiet"});
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_TRUE(check.output.contains("restore-check: state equal, output equal")) << check.output;

    ASSERT_EQ(velkHost({"--effect", copy.getFullPathName(), "--in", dry.getFullPathName(), "--param", "2=0.25", "--out",
                        first.getFullPathName(), "--save-state", state.getFullPathName(), "--quiet"})
                  .exitCode,
              0);
    // With the file gone, the `--state` run below has only the saved state to load the effect
    // from.
    ASSERT_TRUE(copy.deleteFile());
    // No `--effect` here. The output must still equal `first.wav`, which was rendered with slider
    // 2 at 0.25.
    const auto run = velkHost({"--state", state.getFullPathName(), "--in", dry.getFullPathName(), "--compare",
                               first.getFullPathName(), "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("compare: equal")) << run.output;
}

// velk-host finds an effect's imports where the plug-in does: in sub-folders of REAPER's Effects folder,
// of the user's own effects folders from the settings file, and of each --effects-folder. The user's
// configuration is a folder of the test's own (XDG_CONFIG_HOME, HOME).
TEST_F(EffectEndToEnd, ImportsAreFoundInTheEffectsFoldersAsThePluginFindsThem)
{
    // `&&` skips writing the text when the parent folder cannot be made. The lambda returns false
    // if either step fails.
    const auto write = [](const juce::File& file, const juce::String& text) {
        return file.getParentDirectory().createDirectory() && file.replaceWithText(text);
    };
    // `main.jsfx` lies outside every searched folder, so its import can only be found through the
    // folders each case sets up.
    const auto main = folder.getChildFile("elsewhere/main.jsfx");
    ASSERT_TRUE(write(main, "desc:imports from an effects folder\nimport level.jsfx-inc\n"
                            "@sample\nspl0 = level; spl1 = level;\n"));
    const auto library = folder.getChildFile("library");
    // The include sits two folders deep, so it is only found if sub-folders are searched.
    ASSERT_TRUE(write(library.getChildFile("deep/er/level.jsfx-inc"), "@init\nlevel = 0.25;\n"));
    // The empty folder is listed ahead of the library, so the search must go on past a folder
    // without the include.
    ASSERT_TRUE(folder.getChildFile("empty").createDirectory());

    struct Case {
        const char* name;
        std::function<void(const juce::File& config)> configure;
        juce::StringArray options;
        bool loads;
    };
    // Writes the settings file as XML under the config folder. The `roots` value lists folders one
    // per line, with the empty folder first and the library second.
    const auto settingsWithRoots = [&](const juce::File& config) {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        const auto file = config.getChildFile("Yarnowelt/Velk.settings");
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        juce::PropertiesFile settings(file, options);
        settings.setValue("roots",
                          folder.getChildFile("empty").getFullPathName() + "\n" + library.getFullPathName());
        ASSERT_TRUE(settings.save());
    };
    // Copies the whole library, including `deep/er`, into an `Effects` folder under the config
    // folder.
    const auto reaperEffects = [&](const juce::File& config) {
        ASSERT_TRUE(library.copyDirectoryTo(config.getChildFile("REAPER/Effects")));
    };
    const Case cases[] = {
        {"no folders", [](const juce::File&) {}, {}, false},
        {"--effects-folder", [](const juce::File&) {}, {"--effects-folder", library.getFullPathName()}, true},
        {"--effects-folder twice",
         [](const juce::File&) {},
         {"--effects-folder", folder.getChildFile("empty").getFullPathName(), "--effects-folder",
          library.getFullPathName()},
         true},
        {"the settings file's folders", settingsWithRoots, {}, true},
        {"REAPER's Effects folder", reaperEffects, {}, true},
    };
    // A separate numbered config folder for each case keeps one case's settings or copied folders
    // out of the next.
    int n = 0;
    for (const Case& c : cases) {
        const auto config = folder.getChildFile("config" + juce::String(++n));
        ASSERT_TRUE(config.createDirectory());
        c.configure(config);
        // `/usr/bin/env` starts velk-host with `XDG_CONFIG_HOME` and `HOME` set to the case's
        // folder, so no real user configuration is read.
        juce::StringArray arguments{"/usr/bin/env", "XDG_CONFIG_HOME=" + config.getFullPathName(),
                                    "HOME=" + config.getFullPathName(), VELK_HOST_EXE, "--plugin", VELK_BUNDLE,
                                    "--effect", main.getFullPathName(), "--signal", "silence", "--seconds", "0.1",
                                    "--quiet"};
        arguments.addArray(c.options);
        const auto run = runTool(arguments);
        if (c.loads) {
            EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
            // The include sets `level` to 0.25, and the effect writes that level to both channels,
            // so the output peak is 0.25.
            EXPECT_TRUE(run.output.contains("output: peak 0.250000")) << c.name << "\n" << run.output;
        } else {
            EXPECT_NE(run.exitCode, 0) << c.name << "\n" << run.output;
            // When the import is not found, the run fails and its output names the missing
            // include.
            EXPECT_TRUE(run.output.contains("level.jsfx-inc")) << c.name << "\n" << run.output;
        }
    }
}

TEST_F(EffectEndToEnd, AnEffectThatDoesNotCompileFailsTheRun)
{
    const auto run = velkHost({"--effect", fixture("compile_error.jsfx").getFullPathName(), "--in",
                               dry.getFullPathName(), "--quiet"});
    // A failed compile must give a non-zero exit code together with the "did not load" message.
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("did not load")) << run.output;
}

TEST_F(EffectEndToEnd, DamagedStatesNeitherCrashNorStopTheAudio)
{
    using namespace std::string_literals;
    // The `s` suffix makes each literal a `std::string`, so embedded zero bytes stay in the data.
    const std::string damaged[] = {"VC2!"s, "VC2!\x2a\0\0\0<VELK mainText64=\"-9.AAA\"/>\0"s,
                                   "VC2!\xff\xff\xff\x7f<VELK mainText64=\"3.gI"s, "random \x01\x02\xff bytes"s};
    int n = 0;
    for (const auto& bytes : damaged) {
        // `n` is traced before it is incremented, so the trace and the file name carry the same
        // index.
        SCOPED_TRACE(n);
        const auto file = folder.getChildFile("damaged" + juce::String(n++) + ".state");
        // Writing `size()` bytes keeps any zero bytes in the file.
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
        // Nothing loads: the plug-in keeps passing the audio through.
        const auto run = velkHost({"--state", file.getFullPathName(), "--in", dry.getFullPathName(), "--compare",
                                   dry.getFullPathName(), "--quiet"});
        // Each run must exit with 0, and its output is compared against the dry file itself.
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
}

} // namespace
