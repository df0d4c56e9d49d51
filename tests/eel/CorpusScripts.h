// Reads the third-party effect scripts of the shared corpus into sections of code, with the @init
// code of their imports placed first, and supplies stand-ins for the plug-in's script functions so
// the code compiles outside the plug-in. Used by the corpus test and the compile benchmark.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "eel/Eel.h"

namespace eeltest {

struct CorpusSection {
    std::string name;   // "init", "sample", ...
    std::string code;
};

struct CorpusScript {
    std::string path;
    std::vector<CorpusSection> sections;   // imports' @init code first, then the script's own
    std::size_t lines = 0;
};

// Every .jsfx file below the corpus folder that uses no preprocessor blocks.
std::vector<CorpusScript> loadCorpus(const std::filesystem::path& root);

// A function table holding every function name a JSFX script may call beyond the language's own,
// each accepting any number of arguments and returning 0 (or a reference where the plug-in does).
const eel::FunctionTable& jsfxStandIns();

}  // namespace eeltest
