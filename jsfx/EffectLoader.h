#pragma once

// Loading an effect from its file into a prepared instance, in the order the plug-in's load job
// follows: source and imports, merge, compile, data files, file sliders, initial slider values,
// prepare, serialized state. Used by the command-line tool, the corpus tests and the benchmarks.

#include "jsfx/DataFileLookup.h"
#include "jsfx/Instance.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jsfx {

struct EffectLoadRequest {
    std::filesystem::path file;
    PathList searchFolders;
    PathList extraDataFolders;                        // looked in after the usual data folders
    std::vector<std::pair<std::int32_t, double>> sliderValues;  // slider number, value (undefined sliders ignored)
    double sampleRate = 48000.0;
    std::int32_t blockSize = 512;
    std::int32_t channels = 2;
    std::vector<double> serialized;
};

// Why a load failed: the effect's file name (or, for a compile error, the unit) and the message.
struct EffectLoadFailure {
    std::string where;
    std::optional<std::int32_t> line;  // set for compile errors, and for merge errors on a line
    std::string message;
    bool compileError = false;
};

Result<InstancePtr, EffectLoadFailure> loadEffect(const EffectLoadRequest& request);

// "Error in <where>, line <N>: <message>", or without ", line <N>" when the failure has no line.
std::string loadFailureText(const EffectLoadFailure& failure);

} // namespace jsfx
