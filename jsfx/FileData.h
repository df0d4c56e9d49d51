#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

// The contents of one data file a script reads through its file handles: a WAV file's samples, or
// the numbers found in a text file.
namespace jsfx {

// Larger files are not read at all.
inline constexpr std::uint64_t kMaxDataFileBytes = 536'870'912;

struct FileData {
    static constexpr std::int32_t kText = 0;
    static constexpr std::int32_t kWav = 1;

    std::int32_t kind = kText;
    std::int32_t channels = 0;   // WAV only
    double sampleRate = 0.0;     // WAV only, in Hz
    std::vector<double> values;  // the numbers in file order, or the WAV samples interleaved frame by frame

    bool isWav() const { return kind == kWav; }
    bool isText() const { return kind == kText; }
};

// Data files are loaded once and then only read, shared by the lists of the instance that loaded them.
using FileDataPtr = std::shared_ptr<const FileData>;
using FileDataList = std::vector<FileDataPtr>;

// The data in a file's bytes: a file beginning with "RIFF" is read as a WAV (null when it is no
// readable WAV; it is then never taken for text), anything else as numbers in text.
FileDataPtr fileDataFromBytes(std::string_view bytes);

// Reads the regular file at path: null when it does not exist, is no regular file, cannot be read,
// is larger than kMaxDataFileBytes, or is a RIFF file that is no readable WAV.
FileDataPtr loadFileData(const std::filesystem::path& path);

} // namespace jsfx
