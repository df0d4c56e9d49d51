#pragma once

// Reads an effect's main file and, recursively, every file its "import" lines name into one
// SourceBundle. After this nothing reads the disk for the script's code again.

#include "jsfx/Script.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jsfx {

// Files above this size are not read: nothing a script or its data needs comes close, and reading
// a runaway file into memory would take the whole process down.
inline constexpr std::uintmax_t kMaxTextFileBytes = 536870912;

// The main file is depth 0; a file this deep is refused, so at most 16 levels of imports load.
inline constexpr int kMaxImportDepth = 17;

// The whole contents of a regular file (links followed), byte for byte, or nothing when it cannot
// be opened or read to its end. Folders, devices and pipes are not read, nor files above
// kMaxTextFileBytes. An empty file gives an empty text.
std::optional<std::string> readTextFile(const std::filesystem::path& path);

ParseResult<SourceBundle> loadSourceBundle(const std::filesystem::path& mainFile,
                                           const std::vector<std::filesystem::path>& searchFolders);

// The recursive step of loadSourceBundle: reads the imports of one file (its path and text) into
// the bundle. The chain holds the import names being read, outermost first.
std::optional<ParseError> collectImports(SourceBundle& bundle,
                                         const std::vector<std::filesystem::path>& searchFolders,
                                         std::vector<std::string>& chain,
                                         const std::filesystem::path& file, std::string_view text,
                                         int depth);

// The file an import name stands for: next to the importing file first, then in each search folder
// directly, then anywhere below it (the first file whose path ends with the name at a folder
// boundary, compared byte for byte with "\" read as "/").
std::optional<std::filesystem::path> findImportFile(
    const std::filesystem::path& importingFolder, std::string_view name,
    const std::vector<std::filesystem::path>& searchFolders);

} // namespace jsfx
