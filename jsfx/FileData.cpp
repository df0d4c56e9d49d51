#include "jsfx/FileData.h"

#include "jsfx/TextNumberReader.h"
#include "jsfx/WavReader.h"
#include "platform/Paths.h"

#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <system_error>

namespace jsfx {

namespace {

// The whole file, or nothing when it cannot be read or holds more than kMaxDataFileBytes. The limit is
// enforced on the bytes actually read, so a file that grows after its size was asked stays bounded.
std::optional<std::string> readWholeFileWithinLimit(const std::filesystem::path& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxDataFileBytes)
        return std::nullopt;

    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    constexpr std::size_t kChunkBytes = 1 << 20;
    std::string chunk(kChunkBytes, '\0');
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::size_t got = static_cast<std::size_t>(file.gcount());
        if (bytes.size() + got > kMaxDataFileBytes)
            return std::nullopt;
        bytes.append(chunk.data(), got);
    }
    if (file.bad())
        return std::nullopt;
    return bytes;
}

FileDataPtr wavFileData(std::string_view bytes)
{
    const std::optional<WavLayout> layout = findWavLayout(bytes);
    if (!layout)
        return nullptr;
    auto data = std::make_shared<FileData>();
    data->kind = FileData::kWav;
    data->channels = layout->channels;
    data->sampleRate = layout->sampleRate;
    data->values.resize(layout->sampleCount);
    for (std::size_t i = 0; i < layout->sampleCount; ++i)
        data->values[i] = wavSample(bytes, *layout, i);
    return data;
}

} // namespace

FileDataPtr fileDataFromBytes(std::string_view bytes)
{
    // A file near the size limit can need gigabytes once widened to doubles; running out of memory
    // leaves the file unloaded rather than ending the load of the effect.
    try {
        if (bytes.size() >= 4 && bytes.substr(0, 4) == "RIFF")
            return wavFileData(bytes);
        auto data = std::make_shared<FileData>();
        data->values = readTextNumbers(bytes);
        return data;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

FileDataPtr loadFileData(const std::filesystem::path& path)
{
    // Only regular files: reading a pipe or a device could block the load for ever.
    if (!velk::platform::isExistingFile(path))
        return nullptr;
    std::optional<std::string> bytes;
    try {
        bytes = readWholeFileWithinLimit(path);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!bytes)
        return nullptr;
    return fileDataFromBytes(*bytes);
}

} // namespace jsfx
