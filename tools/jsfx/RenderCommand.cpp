/*
 * Implements the render subcommand. It parses the options and takes audio from a WAV file or
 * generates noise or a sine. It loads the effect at that audio's rate and channel count with the
 * chosen block size. The audio is split into one buffer per channel and processed in place block
 * by block while the transport advances, then interleaved back. The result is written as a 32-bit
 * float WAV, after which the effect name, the invalid-sample total and the real-time factor are
 * printed. Usage errors exit 2, and read, load or write failures exit 1.
 */
#include "tools/jsfx/RenderCommand.h"

#include "tools/jsfx/CommandArguments.h"
#include "jsfx/EffectLoader.h"
#include "jsfx/SourceLoader.h"
#include "tools/HelpOption.h"
#include "jsfx/WavReader.h"
#include "platform/Paths.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <cstring>
#include <algorithm>

namespace velk::tools {

namespace {

constexpr const char* kUsage =
    "usage: jsfx render FILE --in IN.wav|--signal noise|sine --out OUT.wav [--root DIR]... [--data DIR]...\n"
    "                   [--rate R] [--block N] [--slider N=V]... [--seconds S]\n";

// rate and seconds are optional so that an unset value can fall back to the WAV's own rate and
// length, or to the defaults for a generated signal.
struct RenderOptions {
    std::string file;
    std::string input;
    std::string signal;
    std::string output;
    jsfx::PathList roots;
    jsfx::PathList dataFolders;
    std::optional<double> rate;
    int block = 512;
    std::vector<std::pair<std::int32_t, double>> sliders;
    std::optional<double> seconds;
};

// Interleaved float audio.
struct Audio {
    int channels = 0;
    double rate = 0.0;
    std::vector<float> samples;
    // Integer division drops a partial trailing frame; with zero channels the result is 0.
    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

std::optional<RenderOptions> parseOptions(const std::vector<std::string>& arguments)
{
    RenderOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        auto fail = [&](const std::string& why) -> std::optional<RenderOptions> {
            std::cerr << "jsfx render: " << why << "\n" << kUsage;
            return std::nullopt;
        };
        // Anything not starting with "--" is the effect file, and only one is allowed.
        if (argument.rfind("--", 0) != 0) {
            if (!options.file.empty())
                return fail("unexpected argument " + argument);
            options.file = argument;
            continue;
        }
        // Every option takes the next argument as its value, even when that argument starts with
        // "--".
        if (!hasValue)
            return fail(argument + " needs a value");
        const std::string& value = arguments[++i];
        double number = 0.0;
        if (argument == "--in") {
            options.input = value;
        } else if (argument == "--signal") {
            if (value != "noise" && value != "sine")
                return fail("--signal is noise or sine");
            options.signal = value;
        } else if (argument == "--out") {
            options.output = value;
        } else if (argument == "--root") {
            options.roots.push_back(platform::pathFromUtf8(value));
        } else if (argument == "--data") {
            options.dataFolders.push_back(platform::pathFromUtf8(value));
        } else if (argument == "--rate") {
            if (!parseNumber(value, number) || number <= 0.0)
                return fail("--rate needs a positive number");
            options.rate = number;
        } else if (argument == "--block") {
            if (!parseWholeNumber(value, 1.0, 1048576.0, options.block))
                return fail("--block needs a whole number from 1 to 1048576");
        } else if (argument == "--slider") {
            std::pair<std::int32_t, double> slider;
            if (!parseSliderValue(value, slider))
                return fail("--slider needs N=V with N from 1 to 256");
            options.sliders.push_back(slider);
        } else if (argument == "--seconds") {
            if (!parseNumber(value, number) || number < 0.0 || number > 86400.0)
                return fail("--seconds needs a number from 0 to 86400");
            options.seconds = number;
        } else {
            return fail("unknown option " + argument);
        }
    }
    // The comma expression prints the usage and then returns nullopt.
    if (options.file.empty())
        return std::cerr << kUsage, std::nullopt;
    // The empties are equal both when neither option is given and when both are, and both cases
    // are rejected.
    if (options.input.empty() == options.signal.empty()) {
        std::cerr << "jsfx render: give either --in or --signal\n" << kUsage;
        return std::nullopt;
    }
    if (options.output.empty()) {
        std::cerr << "jsfx render: --out is required\n" << kUsage;
        return std::nullopt;
    }
    return options;
}

Audio makeSignal(const std::string& kind, double rate, double seconds)
{
    Audio audio;
    audio.channels = 2;
    audio.rate = rate;
    // The length is rounded to whole frames; for example, 2 s at 48000 gives 96000 frames, or
    // 192000 samples.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    audio.samples.resize(frames * 2);
    // The fixed seed makes the noise repeat from run to run. Noise draws a new value per channel
    // so left and right differ, while the sine is identical on both channels.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    // This is the phase advance per sample of a 440 Hz sine.
    const double step = 2.0 * 3.14159265358979323846 * 440.0 / rate;
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < 2; ++c)
            audio.samples[i * 2 + c] =
                kind == "noise" ? noise(random) : static_cast<float>(0.5 * std::sin(step * static_cast<double>(i)));
    }
    return audio;
}

std::optional<Audio> readInput(const std::string& path, const std::optional<double>& seconds)
{
    const std::optional<std::string> bytes = jsfx::readTextFile(platform::pathFromUtf8(path));
    if (!bytes) {
        std::cerr << "jsfx render: cannot read " << path << "\n";
        return std::nullopt;
    }
    std::optional<jsfx::WavData> wav = jsfx::readWav(*bytes);
    // !(rate > 0.0) also rejects a NaN rate.
    if (!wav || wav->channels < 1 || !(wav->sampleRate > 0.0)) {
        std::cerr << "jsfx render: " << path << " is no readable WAV\n";
        return std::nullopt;
    }
    Audio audio{wav->channels, wav->sampleRate, std::move(wav->samples)};
    // Drops a trailing partial frame so that samples always hold whole frames.
    audio.samples.resize(audio.frames() * static_cast<std::size_t>(audio.channels));  // whole frames only
    if (seconds) {
        // --seconds only shortens the input and never pads it; for example, 1.5 s at 44100 Hz
        // keeps 66150 frames.
        const auto frames = static_cast<std::size_t>(std::llround(*seconds * audio.rate));
        if (frames < audio.frames())
            audio.samples.resize(frames * static_cast<std::size_t>(audio.channels));
    }
    return audio;
}

void putLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    // Low byte first; for example, 0x12345678 over 4 bytes gives 78 56 34 12.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool writeFloatWav(const std::string& path, const Audio& audio)
{
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(audio.samples.size()) * 4;
    // The RIFF size field holds 36 plus the data size, and it must fit in 32 bits. The 36 covers
    // "WAVE", the fmt chunk with its header (24 bytes), and the data chunk header (8 bytes).
    if (dataBytes > 0xFFFFFFFFull - 36) {
        std::cerr << "jsfx render: output too long for a WAV file\n";
        return false;
    }
    std::string header = "RIFF";
    putLittleEndian(header, static_cast<std::uint32_t>(36 + dataBytes), 4);
    header += "WAVEfmt ";
    putLittleEndian(header, 16, 4);
    putLittleEndian(header, 3, 2);  // IEEE float
    putLittleEndian(header, static_cast<std::uint32_t>(audio.channels), 2);
    // The rate is rounded, so a fractional --rate is written as the nearest whole rate.
    putLittleEndian(header, static_cast<std::uint32_t>(std::llround(audio.rate)), 4);
    // Byte rate is rate times 4 bytes times channels; for example, 48000 Hz stereo gives 384000.
    putLittleEndian(header, static_cast<std::uint32_t>(std::llround(audio.rate)) * 4u * static_cast<std::uint32_t>(audio.channels), 4);
    // Block align is one frame's bytes: 8 for stereo.
    putLittleEndian(header, 4u * static_cast<std::uint32_t>(audio.channels), 2);
    putLittleEndian(header, 32, 2);
    header += "data";
    putLittleEndian(header, static_cast<std::uint32_t>(dataBytes), 4);

    std::ofstream file(platform::pathFromUtf8(path), std::ios::binary);
    file.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::string body;
    body.reserve(static_cast<std::size_t>(dataBytes));
    for (float sample : audio.samples) {
        std::uint32_t bits = 0;
        static_assert(sizeof bits == sizeof sample);
        // The float's bits go through the little-endian writer, so the file is little-endian
        // whatever the host's byte order.
        std::memcpy(&bits, &sample, sizeof bits);
        putLittleEndian(body, bits, 4);
    }
    file.write(body.data(), static_cast<std::streamsize>(body.size()));
    // A single check after both writes also catches a file that failed to open, since the stream
    // stays failed.
    if (!file) {
        std::cerr << "jsfx render: cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int runRender(const std::vector<std::string>& arguments)
{
    if (hasHelpOption(arguments)) {
        std::cout << kUsage;
        return 0;
    }
    const std::optional<RenderOptions> options = parseOptions(arguments);
    if (!options)
        return 2;

    std::optional<Audio> input;
    if (!options->input.empty()) {
        input = readInput(options->input, options->seconds);
        if (!input)
            return 1;
        // --rate relabels the WAV's samples at the new rate without resampling them.
        if (options->rate)
            input->rate = *options->rate;
    } else {
        // A generated signal defaults to 48000 Hz and 2 seconds.
        input = makeSignal(options->signal, options->rate.value_or(48000.0), options->seconds.value_or(2.0));
    }
    Audio& audio = *input;

    jsfx::EffectLoadRequest request;
    request.file = platform::pathFromUtf8(options->file);
    request.searchFolders = options->roots;
    request.extraDataFolders = options->dataFolders;
    request.sliderValues = options->sliders;
    request.sampleRate = audio.rate;
    request.blockSize = options->block;
    request.channels = audio.channels;

    jsfx::Result<jsfx::InstancePtr, jsfx::EffectLoadFailure> loaded = jsfx::loadEffect(request);
    if (!loaded) {
        std::cout << jsfx::loadFailureText(loaded.error()) << "\n";
        return 1;
    }
    jsfx::Instance& instance = *loaded.value();
    // A @gfx compile error is reported but does not stop the render.
    if (!instance.gfxError().empty())
        std::cout << "gfx: " << instance.gfxError() << "\n";

    // Deinterleave into channel buffers, run block by block, interleave back.
    const std::size_t frames = audio.frames();
    const auto channelCount = static_cast<std::size_t>(audio.channels);
    // One buffer per channel; the effect processes them in place.
    std::vector<std::vector<float>> channels(channelCount, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channelCount; ++c)
            channels[c][i] = audio.samples[i * channelCount + c];
    std::vector<float*> pointers(channelCount);

    jsfx::Transport transport;
    transport.playState = 1;
    std::int64_t invalidSamples = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < frames;) {
        // Only the last block can be shorter than --block.
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(options->block), frames - done);
        for (std::size_t c = 0; c < channelCount; ++c)
            pointers[c] = channels[c].data() + done;
        transport.playPosition = static_cast<double>(done) / audio.rate;
        transport.beatPosition = transport.playPosition * transport.tempo / 60.0;
        transport.timelinePosition = static_cast<std::int64_t>(done);
        instance.processBlock(pointers.data(), audio.channels, static_cast<std::int32_t>(count), transport);
        // The invalid-sample counts are summed over all blocks.
        invalidSamples += instance.invalidSampleCount();
        done += count;
    }
    // Only the processing loop is timed, not the splitting or the file writing.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The processed output overwrites the input samples before they are written.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channelCount; ++c)
            audio.samples[i * channelCount + c] = channels[c][i];
    if (!writeFloatWav(options->output, audio))
        return 1;

    const double audioSeconds = static_cast<double>(frames) / audio.rate;
    // Falls back to the file name when the script has no description.
    std::cout << "Loaded: " << (instance.script().desc.empty() ? request.file.filename().string() : instance.script().desc)
              << "\n";
    std::cout << "invalid samples: " << invalidSamples << "\n";
    // The factor is elapsed time over audio time. For example, 0.5 s to render 2 s gives 0.25, and
    // zero frames gives 0.
    std::cout << "rendered " << audioSeconds << " s of audio in " << elapsed << " s: real-time factor "
              << (audioSeconds > 0.0 ? elapsed / audioSeconds : 0.0) << " (below 1 is faster than real time)\n";
    return 0;
}

} // namespace velk::tools
