/*
 * Converts between UTF-8 text and std::filesystem::path through char8_t strings. It tests a path's
 * kind with one status lookup, which treats an empty path, a path holding a NUL and any status
 * error as a missing entry.
 */
#include "platform/Paths.h"

#include <system_error>

namespace velk::platform {

namespace {

// A NUL inside a path would cut it short at the operating system, which would then test another entry.
bool holdsNul(const std::filesystem::path& path)
{
    return path.native().find(std::filesystem::path::value_type{0}) != std::filesystem::path::string_type::npos;
}

std::filesystem::file_status statusOf(const std::filesystem::path& path)
{
    if (path.empty() || holdsNul(path))
        return std::filesystem::file_status{std::filesystem::file_type::not_found};
    // With the error_code overload a failure does not throw; the status then has type none or
    // not_found, which neither test accepts.
    std::error_code error;
    return std::filesystem::status(path, error);
}

}

std::filesystem::path pathFromUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool isExistingFile(const std::filesystem::path& path)
{
    return std::filesystem::is_regular_file(statusOf(path));
}

bool isExistingFolder(const std::filesystem::path& path)
{
    return std::filesystem::is_directory(statusOf(path));
}

}
