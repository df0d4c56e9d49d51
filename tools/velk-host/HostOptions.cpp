/*
 * Turns velk-host's command line into a HostOptions value and supplies its usage text.
 * parseHostOptions walks the arguments once, left to right. Each option either sets a flag or
 * takes the following argument through the next helper, and numbers are range-checked as they are
 * read. The first bad or unknown argument stops parsing with an error and no options. A repeated
 * single-valued option keeps its last value, while --effects-folder, --sender and --param
 * accumulate in order.
 */
#include "tools/velk-host/HostOptions.h"

#include <cstdlib>

namespace velkhost
{

// One string literal; the ranges and forms it states match the checks in parseHostOptions and
// parseParam.
const char* hostUsage()
{
    return "usage: velk-host [--plugin BUNDLE] [--effect FILE] [--effects-folder DIR]... [--state IN]\n"
           "                 [--save-state OUT] [--param N=VALUE[@SECONDS]]...\n"
           "                 [--in IN.wav | --signal noise|sine|silence] [--seconds S] [--rate R] [--block N]\n"
           "                 [--channels C] [--out OUT.wav] [--compare REF.wav] [--instances K]\n"
           "                 [--sender FILE@STEM]... [--restore-check] [--validate] [--quiet] [--all-parameters]\n"
           "                 [--editor-snapshot OUT.png [--size WxH] [--editor-cycles N]]\n"
           "  --effect FILE     load a JSFX effect into the plug-in through its state, as a project would;\n"
           "                    its imports (and those of --sender files) are found as the plug-in finds\n"
           "                    them: beside the file, then in the plug-in's effects folders (REAPER's\n"
           "                    Effects folders, then your own from the plug-in's settings file) and their\n"
           "                    sub-folders, then in each --effects-folder DIR and its sub-folders\n"
           "  --effects-folder DIR  one more folder to search for imports (repeatable)\n"
           "  --state IN        restore a saved plug-in state; --save-state OUT saves it after processing\n"
           "  --param N=VALUE   host parameter N (1..256 or bypass) as a normalised value 0..1,\n"
           "                    optionally from SECONDS into the run (automation)\n"
           "  --sender FILE@STEM  one more instance in the same process that loads FILE and sends to stem\n"
           "                    STEM (1..8) of the stem bus; every block the senders run before the main\n"
           "                    instance, whose output is the one written and reported\n"
           "  --compare REF.wav exit non-zero unless the output equals REF.wav sample for sample\n"
           "  --restore-check   save the state after processing, restore it into a fresh instance,\n"
           "                    process the same input again and compare the outputs\n"
           "  --validate        run the standard VST3 host checks on the plug-in and exit\n"
           "  --editor-snapshot OUT.png  open the plug-in's own window as a DAW does (needs an X display),\n"
           "                    resize it to --size WxH, write a PNG of it and close it again; with\n"
           "                    --editor-cycles N it opens and closes N times while audio keeps running;\n"
           "                    the audio is the --in or --signal input, played in a loop; --param\n"
           "                    values without SECONDS are set before the window opens, timed ones unused\n"
           "  --all-parameters  list all 257 parameters, not only the effect's own sliders\n"
           "  -h, --help        print this text\n";
}

namespace
{
// Accepts only text that strtod consumes to the end, so "1.5x" and trailing spaces fail, while
// leading whitespace is skipped by strtod. Empty text is refused first because strtod would stop
// at the terminator and report success with 0.
bool toDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

bool toInt(const std::string& text, int& out)
{
    double d = 0;
    if (!toDouble(text, d) || d != (double) (int) d)
        return false;
    out = (int) d;
    return true;
}

std::optional<ParamSetting> parseParam(const std::string& text)
{
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return std::nullopt;
    ParamSetting p;
    p.id = text.substr(0, eq);
    std::string value = text.substr(eq + 1);
    const auto at = value.find('@');
    if (at != std::string::npos)
    {
        if (!toDouble(value.substr(at + 1), p.atSeconds) || p.atSeconds < 0)
            return std::nullopt;
        value = value.substr(0, at);
    }
    double v = 0;
    // Normalised values only: anything outside 0..1 is refused rather than clamped.
    if (!toDouble(value, v) || v < 0.0 || v > 1.0)
        return std::nullopt;
    p.value = (float) v;
    if (p.id != "bypass")
    {
        int n = 0;
        if (!toInt(p.id, n) || n < 1 || n > 256)
            return std::nullopt;
    }
    return p;
}
} // namespace

std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& args, std::string& error)
{
    HostOptions o;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Takes the following argument as this option's value and advances i past it, so the loop
        // never reads that value as an option. At the end of the list it sets error and fails.
        auto next = [&](std::string& out) {
            if (i + 1 >= args.size())
            {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--plugin") { if (!next(o.pluginPath)) return std::nullopt; }
        else if (a == "--effect") { if (!next(o.effectPath)) return std::nullopt; }
        else if (a == "--effects-folder")
        {
            if (!next(v))
                return std::nullopt;
            o.effectFolders.push_back(v);
        }
        else if (a == "--sender")
        {
            if (!next(v))
                return std::nullopt;
            const auto at = v.rfind('@');
            int stem = 0;
            if (at == std::string::npos || at == 0 || !toInt(v.substr(at + 1), stem) || stem < 1 || stem > 8)
            {
                error = "bad --sender '" + v + "': expected FILE@STEM, STEM 1..8";
                return std::nullopt;
            }
            o.senders.push_back({ v.substr(0, at), stem });
        }
        else if (a == "--state") { if (!next(o.stateIn)) return std::nullopt; }
        else if (a == "--save-state") { if (!next(o.stateOut)) return std::nullopt; }
        else if (a == "--in") { if (!next(o.inputWav)) return std::nullopt; }
        else if (a == "--out") { if (!next(o.outputWav)) return std::nullopt; }
        else if (a == "--compare") { if (!next(o.compareWav)) return std::nullopt; }
        else if (a == "--param")
        {
            if (!next(v))
                return std::nullopt;
            auto p = parseParam(v);
            if (!p)
            {
                error = "bad --param '" + v + "': expected N=VALUE[@SECONDS], N 1..256 or bypass, VALUE 0..1";
                return std::nullopt;
            }
            o.params.push_back(*p);
        }
        else if (a == "--signal")
        {
            // The value is stored before it is checked, but a bad one returns no options at all.
            if (!next(o.signal))
                return std::nullopt;
            if (o.signal != "noise" && o.signal != "sine" && o.signal != "silence")
            {
                error = "bad --signal '" + o.signal + "': noise, sine or silence";
                return std::nullopt;
            }
        }
        else if (a == "--seconds")
        {
            // Needs a value that parses completely and lies in 0..3600; 0 gives an empty generated
            // signal.
            if (!next(v) || !toDouble(v, o.seconds) || o.seconds < 0 || o.seconds > 3600)
            {
                error = "bad --seconds";
                return std::nullopt;
            }
        }
        else if (a == "--rate")
        {
            // Limits the sample rate to 1000..768000 Hz; makeInputSignal caps WAV lengths by the
            // upper bound.
            if (!next(v) || !toDouble(v, o.sampleRate) || o.sampleRate < 1000 || o.sampleRate > 768000)
            {
                error = "bad --rate (1000..768000)";
                return std::nullopt;
            }
        }
        else if (a == "--block")
        {
            // Whole numbers only, through toInt, so "512.0" is accepted and "512.5" is not.
            if (!next(v) || !toInt(v, o.blockSize) || o.blockSize < 1 || o.blockSize > 65536)
            {
                error = "bad --block (1..65536)";
                return std::nullopt;
            }
        }
        else if (a == "--channels")
        {
            if (!next(v) || !toInt(v, o.channels) || o.channels < 1 || o.channels > 8)
            {
                error = "bad --channels (1..8)";
                return std::nullopt;
            }
        }
        else if (a == "--instances")
        {
            if (!next(v) || !toInt(v, o.instances) || o.instances < 1 || o.instances > 64)
            {
                error = "bad --instances (1..64)";
                return std::nullopt;
            }
        }
        else if (a == "--editor-snapshot") { if (!next(o.editorSnapshot)) return std::nullopt; }
        else if (a == "--size")
        {
            // When next fails, x is npos and the --size message replaces the "needs a value" one.
            const auto x = next(v) ? v.find('x') : std::string::npos;
            // Splits at the first lowercase 'x': "800x600" gives 800 by 600, while "800X600" has
            // no such split and fails.
            if (x == std::string::npos || !toInt(v.substr(0, x), o.editorWidth) || !toInt(v.substr(x + 1), o.editorHeight)
                || o.editorWidth < 1 || o.editorHeight < 1 || o.editorWidth > 8192 || o.editorHeight > 8192)
            {
                error = "bad --size: expected WxH, each 1..8192";
                return std::nullopt;
            }
        }
        else if (a == "--editor-cycles")
        {
            if (!next(v) || !toInt(v, o.editorCycles) || o.editorCycles < 1 || o.editorCycles > 100)
            {
                error = "bad --editor-cycles (1..100)";
                return std::nullopt;
            }
        }
        else if (a == "--restore-check") o.restoreCheck = true;
        else if (a == "--validate") o.validate = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--all-parameters") o.allParameters = true;
        else
        {
            // There are no positional arguments; every word must be a known option or the value of
            // the option before it.
            error = "unknown argument '" + a + "'";
            return std::nullopt;
        }
    }
    return o;
}

} // namespace velkhost
