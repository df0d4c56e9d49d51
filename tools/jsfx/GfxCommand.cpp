/*
 * Implements the jsfx gfx subcommand. It parses its arguments into GfxRunOptions plus an output
 * path, runs the effect's drawing through runGfxEffect, writes the resulting frame as a PNG, and
 * prints frame timings, menus and changed sliders. Help anywhere in the arguments prints the usage
 * with status 0. Bad arguments print a reason and the usage with status 2, and each failure of the
 * run prints one line with status 1. With VELK_JSFX_WITH_JUCE, the JUCE image loader and font
 * system are installed before the run.
 */
#include "tools/jsfx/GfxCommand.h"

#include "lice/PngFile.h"
#include "tools/HelpOption.h"
#include "tools/jsfx/CommandArguments.h"
#include "tools/jsfx/GfxRun.h"
#include "platform/Paths.h"
#if VELK_JSFX_WITH_JUCE
#include "lice/juce/JuceFontSystem.h"
#include "plugin/JuceImageLoader.h"
#endif

#include <algorithm>
#include <iostream>
#include <numeric>
#include <optional>

namespace velk::tools {

namespace {

constexpr const char* kUsage =
    "usage: jsfx gfx FILE --out OUT.png [--root DIR]... [--data DIR]... [--size WxH] [--scale S] [--frames N]\n"
    "                [--seconds S] [--slider N=V]... [--mouse X,Y,CAP@FRAME]... [--key CODE@FRAME]...\n"
    "                [--drop FILE@FRAME]...\n"
    "  frames count from 1; CODE is a number or a single character\n";

// Sets the upper bound for --frames and for every @FRAME suffix; frames start at 1.
constexpr double kMaxFrames = 100000.0;

// "WHAT@FRAME": the text before the last '@' and the frame number after it.
bool splitAtFrame(const std::string& text, std::string& what, int& frame)
{
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos || at == 0)
        return false;
    what = text.substr(0, at);
    return parseWholeNumber(text.substr(at + 1), 1.0, kMaxFrames, frame);
}

bool parseMouse(const std::string& text, GfxMouseEvent& event)
{
    std::string position;
    if (!splitAtFrame(text, position, event.frame))
        return false;
    const std::size_t first = position.find(',');
    // The second comma is searched for only after a first is found, and a missing one leaves npos
    // and fails. "10,-5,1@4" gives x 10, y -5 and cap 1 at frame 4, while "1,2,3,4@1" leaves "3,4"
    // as the cap and fails.
    const std::size_t second = first == std::string::npos ? first : position.find(',', first + 1);
    if (second == std::string::npos)
        return false;
    int x = 0, y = 0, cap = 0;
    if (!parseWholeNumber(position.substr(0, first), -1e6, 1e6, x) ||
        !parseWholeNumber(position.substr(first + 1, second - first - 1), -1e6, 1e6, y) ||
        !parseWholeNumber(position.substr(second + 1), 0.0, 2147483647.0, cap))
        return false;
    event.x = x;
    event.y = y;
    event.cap = cap;
    return true;
}

bool parseKey(const std::string& text, GfxKeyEvent& event)
{
    std::string code;
    if (!splitAtFrame(text, code, event.frame))
        return false;
    int number = 0;
    // A number is tried first, so "7@2" gives code 7 rather than the character '7'. Any other
    // single character gives its byte value, and longer text fails.
    if (parseWholeNumber(code, -2147483647.0, 2147483647.0, number))
        event.code = number;
    else if (code.size() == 1)
        event.code = static_cast<unsigned char>(code[0]);
    else
        return false;
    return true;
}

bool parseSize(const std::string& text, GfxRunOptions& options)
{
    // The first 'x' splits width from height. Each may be 0 to 8192, so "640x400" and "0x0" both
    // parse.
    const std::size_t x = text.find('x');
    int width = 0, height = 0;
    if (x == std::string::npos || !parseWholeNumber(text.substr(0, x), 0.0, 8192.0, width) ||
        !parseWholeNumber(text.substr(x + 1), 0.0, 8192.0, height))
        return false;
    options.width = width;
    options.height = height;
    return true;
}

struct GfxCommandOptions {
    GfxRunOptions run;
    std::string output;
};

std::optional<GfxCommandOptions> parseOptions(const std::vector<std::string>& arguments)
{
    GfxCommandOptions options;
    GfxRunOptions& run = options.run;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto fail = [&](const std::string& why) -> std::optional<GfxCommandOptions> {
            std::cerr << "jsfx gfx: " << why << "\n" << kUsage;
            return std::nullopt;
        };
        // Any argument not starting with "--" is the effect file, even one with a single dash; a
        // second such argument is rejected.
        if (argument.rfind("--", 0) != 0) {
            if (!run.file.empty())
                return fail("unexpected argument " + argument);
            run.file = argument;
            continue;
        }
        // Every option takes the next argument as its value, even one starting with "--". A
        // repeated --out, --size, --scale, --frames or --seconds keeps the last, while --root,
        // --data, --slider, --mouse, --key and --drop accumulate.
        if (i + 1 >= arguments.size())
            return fail(argument + " needs a value");
        const std::string& value = arguments[++i];
        double number = 0.0;
        if (argument == "--out") {
            options.output = value;
        } else if (argument == "--root") {
            run.roots.push_back(platform::pathFromUtf8(value));
        } else if (argument == "--data") {
            run.dataFolders.push_back(platform::pathFromUtf8(value));
        } else if (argument == "--size") {
            if (!parseSize(value, run))
                return fail("--size needs WxH, each from 0 to 8192");
        } else if (argument == "--scale") {
            if (!parseNumber(value, number) || number <= 0.0 || number > 8.0)
                return fail("--scale needs a number above 0 and at most 8");
            run.scale = number;
        } else if (argument == "--frames") {
            if (!parseWholeNumber(value, 1.0, kMaxFrames, run.frames))
                return fail("--frames needs a whole number from 1 to 100000");
        } else if (argument == "--seconds") {
            if (!parseNumber(value, number) || number < 0.0 || number > 3600.0)
                return fail("--seconds needs a number from 0 to 3600");
            run.seconds = number;
        } else if (argument == "--slider") {
            std::pair<std::int32_t, double> slider;
            if (!parseSliderValue(value, slider))
                return fail("--slider needs N=V with N from 1 to 256");
            run.sliders.push_back(slider);
        } else if (argument == "--mouse") {
            GfxMouseEvent event;
            if (!parseMouse(value, event))
                return fail("--mouse needs X,Y,CAP@FRAME");
            run.mouse.push_back(event);
        } else if (argument == "--key") {
            GfxKeyEvent event;
            if (!parseKey(value, event))
                return fail("--key needs CODE@FRAME");
            run.keys.push_back(event);
        } else if (argument == "--drop") {
            GfxDropEvent event;
            if (!splitAtFrame(value, event.file, event.frame))
                return fail("--drop needs FILE@FRAME");
            run.drops.push_back(event);
        } else {
            return fail("unknown option " + argument);
        }
    }
    // The file and --out are checked only after all options have been parsed.
    if (run.file.empty() || options.output.empty()) {
        std::cerr << "jsfx gfx: FILE and --out are required\n" << kUsage;
        return std::nullopt;
    }
    return options;
}

} // namespace

int runGfx(const std::vector<std::string>& arguments)
{
    // Help is checked before parsing, so -h or --help wins even where it would be an option's
    // value.
    if (hasHelpOption(arguments)) {
        std::cout << kUsage;
        return 0;
    }
    const std::optional<GfxCommandOptions> options = parseOptions(arguments);
    if (!options)
        return 2;
#if VELK_JSFX_WITH_JUCE
    // As in the plug-in: PNG, JPEG and GIF images and native fonts through JUCE.
    velk::registerJuceImageLoader();
    lice::installJuceFontSystem();
#endif
    // Results are checked in order: load error, no @gfx code, drawing error, missing frame, then
    // the PNG write. Each stops with status 1.
    const GfxRunResult result = runGfxEffect(options->run);
    if (!result.loadError.empty()) {
        std::cout << result.loadError << "\n";
        return 1;
    }
    if (!result.hasGfx) {
        std::cout << "the effect has no @gfx code\n";
        return 1;
    }
    if (!result.gfxError.empty()) {
        std::cout << "gfx: " << result.gfxError << "\n";
        return 1;
    }
    if (!result.frame) {
        std::cout << "no frame: the framebuffer could not be made\n";
        return 1;
    }
    if (!lice::writePng(options->output, *result.frame)) {
        std::cerr << "jsfx gfx: cannot write " << options->output << "\n";
        return 1;
    }
    const std::vector<double>& times = result.frameSeconds;
    // frameSeconds holds seconds, printed as milliseconds: a mean of 0.004 prints as 4 ms.
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    const double worst = *std::max_element(times.begin(), times.end());
    std::cout << "frame " << result.frame->width() << " x " << result.frame->height() << ", " << times.size()
              << " frames: mean " << mean * 1000.0 << " ms, worst " << worst * 1000.0 << " ms\n";
    for (const std::string& menu : result.menus)
        std::cout << "menu: " << menu << "\n";
    for (const auto& [slider, value] : result.changedSliders)
        std::cout << "slider" << slider << " = " << value << "\n";
    return 0;
}

} // namespace velk::tools
