#include "jsfx/FileData.h"

#include "jsfx/TextNumberReader.h"
#include "jsfx/WavReader.h"
#include "platform/FileReading.h"

#include <new>
#include <optional>
#include <string>

namespace jsfx {

namespace {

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
    std::optional<std::string> bytes;
    try {
        bytes = velk::platform::readWholeFile(path, kMaxDataFileBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!bytes)
        return nullptr;
    return fileDataFromBytes(*bytes);
}

} // namespace jsfx
