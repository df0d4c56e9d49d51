#pragma once

#include "jsfx/FileData.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Finding a script's data files: the folders to look in, the "filename:" entries found there, and the
// files a file slider offers.
namespace jsfx {

using PathList = std::vector<std::filesystem::path>;

// The folders data files are looked for in, in order: the main file's folder (when mainFile is not
// empty), then each search folder followed by the folder "Data" beside it.
PathList dataFolders(const std::filesystem::path& mainFile, const PathList& searchFolders);

// The entry without its leading '/' and '\' characters: entries are relative to a data folder.
std::string_view withoutLeadingSeparators(std::string_view entry);

// The extension of the entry's last component ('/' and '\' both separate components) from its last
// '.' on; empty for "." and "..", for a name whose only '.' is its first character, and without a '.'.
std::string_view entryExtension(std::string_view entry);

// True for the entries the gfx state loads as images instead (".png", ".PNG", ".jpg", ".jpeg", ".gif",
// ".bmp", compared as written).
bool isImageEntry(std::string_view entry);

// One element per "filename:" entry, in order: the data of the first folder where the entry loads,
// or null for an image entry and for one that loads in no folder.
FileDataList loadDataFileEntries(const std::vector<std::string>& entries, const PathList& folders);

// The path of the first folder where the entry names an existing regular file, or an empty path.
std::filesystem::path resolveDataFilePath(std::string_view entry, const PathList& folders);

// resolveDataFilePath for each entry, in order.
PathList resolveDataFilePaths(const std::vector<std::string>& entries, const PathList& folders);

// The regular files directly inside the file slider's folder (its text as the script writes it, such
// as "/Tale/wavetables") within the first data folder that holds such a folder, sorted by file name
// in UTF-16 code units. Empty when no data folder holds it or when it cannot be listed.
PathList listFileSliderFiles(std::string_view sliderFolder, const PathList& folders);

// The last component of a path as UTF-8 text.
std::string fileNameUtf8(const std::filesystem::path& path);

// What a file slider offers: one choice per file, in the order given.
struct FileSliderFiles {
    FileDataList files;              // null where a file does not load, so positions match the names
    std::vector<std::string> names;  // each file's name, extension included, as UTF-8
    double maximum = 0.0;            // the number of files - 1; 0 without files (minimum 0, step 1)
    double defaultValue = 0.0;       // position of the last file named as the slider's default file; else 0
};

FileSliderFiles loadFileSliderFiles(const PathList& paths, std::string_view defaultFile);

} // namespace jsfx
