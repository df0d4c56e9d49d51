#pragma once

// The third-party corpus as the corpus tests and benchmarks walk it.

#include <filesystem>
#include <string>
#include <vector>

namespace velk::testing {

// The scripts the corpus manifest lists, each as "folder/path" below the corpus folder. A '/' in the
// manifest's folder column is "__" on disk. Empty when there is no manifest. With a section ("@gfx"),
// only the scripts that have it.
std::vector<std::string> corpusScriptNames(const std::filesystem::path& corpus, const std::string& section = "");

// The folders directly inside the corpus folder, sorted: where imports are looked up.
std::vector<std::filesystem::path> corpusSearchFolders(const std::filesystem::path& corpus);

// The folders named "Data" below the corpus, sorted: where the effects' data files are.
std::vector<std::filesystem::path> corpusDataFolders(const std::filesystem::path& corpus);

} // namespace velk::testing
