#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkhost
{

// One --param: host parameter `id` ("1".."256" or "bypass") set to a normalised value, at a time in
// seconds from the start of processing (0 = before the first block).
struct ParamSetting
{
    std::string id;
    float value = 0.0f;
    double atSeconds = 0.0;
};

// One --sender: a further VELK instance that loads `effectPath` and sends to stem `stem` (1..8).
struct SenderSetting
{
    std::string effectPath;
    int stem = 1;
};

struct HostOptions
{
    std::string pluginPath;
    std::string effectPath;
    std::vector<std::string> effectFolders; // searched for imports after the plug-in's own folders
    std::vector<SenderSetting> senders;
    std::string stateIn;
    std::string stateOut;
    std::vector<ParamSetting> params;
    std::string inputWav;
    std::string signal = "noise"; // noise, sine or silence
    double seconds = 1.0;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    std::string outputWav;
    std::string compareWav; // the output must equal this WAV sample for sample
    int instances = 1;
    std::string editorSnapshot; // open the plug-in's window, write a PNG of it and close it
    int editorWidth = 0;        // 0: the window's own size
    int editorHeight = 0;
    int editorCycles = 1;       // open, snapshot and close this many times while audio runs
    bool restoreCheck = false;
    bool validate = false;
    bool quiet = false;
    bool allParameters = false; // list every parameter, not only the effect's sliders
};

// Parses the command line; on a bad argument returns nothing and sets `error`.
std::optional<HostOptions> parseHostOptions(const std::vector<std::string>& args, std::string& error);

const char* hostUsage();

} // namespace velkhost
