#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velk::platform {

// The bytes of the regular file at path, or nothing when it is no regular file, cannot be read or holds
// more than maxBytes. The limit holds for the bytes actually read, so a file that grows while it is read
// stays bounded. Throws std::bad_alloc only.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

}
