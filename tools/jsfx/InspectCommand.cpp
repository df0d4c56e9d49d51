/*
 * Implements the inspect subcommand. It parses the arguments, loads the file's source bundle with
 * the given search folders, merges it, and prints the merged script as JSON on standard output.
 * Help exits 0, usage errors exit 2 with a message on standard error, and a load or merge error
 * prints the error JSON on standard output and exits 1.
 */
#include "tools/jsfx/InspectCommand.h"

#include "jsfx/MergedScript.h"
#include "jsfx/SourceLoader.h"
#include "platform/Paths.h"
#include "tools/HelpOption.h"
#include "tools/jsfx/InspectJson.h"

#include <filesystem>
#include <iostream>

namespace velk::tools {

namespace {
constexpr const char* kUsage = "usage: jsfx inspect FILE [--root DIR]...\n";
} // namespace

int runInspect(const std::vector<std::string>& arguments) {
    if (hasHelpOption(arguments)) {
        std::cout << kUsage;
        return 0;
    }
    std::string file;
    std::vector<std::filesystem::path> searchFolders;
    // The first argument that is not --root is the file; any second one is rejected.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--root") {
            // A trailing --root with no folder after it is a usage error.
            if (i + 1 == arguments.size()) {
                std::cerr << "jsfx inspect: --root needs a folder\n";
                return 2;
            }
            searchFolders.push_back(platform::pathFromUtf8(arguments[++i]));
        } else if (file.empty()) {
            file = arguments[i];
        } else {
            std::cerr << "jsfx inspect: unexpected argument " << arguments[i] << "\n";
            return 2;
        }
    }
    if (file.empty()) {
        std::cerr << kUsage;
        return 2;
    }

    const jsfx::ParseResult<jsfx::SourceBundle> bundle =
        jsfx::loadSourceBundle(platform::pathFromUtf8(file), searchFolders);
    // Load errors go to standard output as JSON, like the successful result.
    if (!bundle) {
        std::cout << parseErrorJson(bundle.error());
        return 1;
    }
    const jsfx::ParseResult<jsfx::MergedScript> merged = jsfx::buildScript(bundle.value());
    if (!merged) {
        std::cout << parseErrorJson(merged.error());
        return 1;
    }
    std::cout << mergedScriptJson(merged.value());
    return 0;
}

} // namespace velk::tools
