#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The reader of RIFF WAVE files: 16-, 24- and 32-bit integer PCM and 32-bit float samples, also in
// the extensible format. It walks the chunk list of a file held in memory, never reading past the
// bytes it was given, whatever sizes the chunks declare.
namespace jsfx {

struct WavData {
    std::int32_t channels = 0;
    double sampleRate = 0.0;
    std::vector<float> samples;  // interleaved frame by frame
};

// Where the samples of a readable WAV lie and how to convert them; what readWav and the data-file
// loader share, so that the loader can widen samples without a second copy of the whole file.
struct WavLayout {
    std::int32_t channels = 0;
    double sampleRate = 0.0;
    bool isFloat = false;             // 32-bit IEEE float; otherwise signed integer PCM
    std::uint32_t bytesPerSample = 0; // 2, 3 or 4
    std::size_t firstByte = 0;        // offset of sample 0 in the file
    std::size_t sampleCount = 0;      // whole samples present; need not be a multiple of channels
};

// The layout of the first "data" chunk that follows a usable "fmt " chunk, or nothing when the bytes
// are no WAV this reader can read.
std::optional<WavLayout> findWavLayout(std::string_view bytes);

// Sample i of a layout found in the same bytes, as a value of -1..1 (float files: as stored).
float wavSample(std::string_view bytes, const WavLayout& layout, std::size_t i);

// The whole WAV: channel count, sample rate and every sample; nothing when it cannot be read.
std::optional<WavData> readWav(std::string_view bytes);

} // namespace jsfx
