#include "platform/FileReading.h"

#include "platform/Paths.h"

#include <fstream>
#include <system_error>
#include <vector>

namespace velk::platform {

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes)
{
    // Only regular files: reading a pipe or a device could block for ever.
    if (!isExistingFile(path))
        return std::nullopt;
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    if (sizeError || size > maxBytes)
        return std::nullopt;

    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // Read in chunks rather than trusting the size: the file may change while it is read.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    std::vector<char> chunk(65536);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::size_t count = static_cast<std::size_t>(file.gcount());
        if (bytes.size() + count > maxBytes)
            return std::nullopt;
        bytes.append(chunk.data(), count);
    }
    if (file.bad() || !file.eof())
        return std::nullopt;
    return bytes;
}

}
