#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths as the rest of the system sees them: UTF-8 text in, std::filesystem::path out, on every platform.
namespace velk::platform {

// The path named by a UTF-8 text (also on Windows, where paths are UTF-16 underneath).
std::filesystem::path pathFromUtf8(std::string_view utf8);

// The UTF-8 text of a path.
std::string utf8FromPath(const std::filesystem::path& path);

// True when the path names an existing regular file (symbolic links followed). Folders, missing entries,
// devices, pipes and sockets are not files one can load: reading a pipe or a device would never end.
bool isExistingFile(const std::filesystem::path& path);

// True when the path names an existing folder (symbolic links followed).
bool isExistingFolder(const std::filesystem::path& path);

}
