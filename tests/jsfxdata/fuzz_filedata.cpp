// libFuzzer target: any bytes as the contents of a data file. Besides the sanitizers' checks it holds
// the readers to what they promise about their results.
#include "jsfx/FileData.h"
#include "jsfx/TextNumberReader.h"
#include "jsfx/WavReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkWav(std::string_view bytes)
{
    const std::optional<jsfx::WavLayout> layout = jsfx::findWavLayout(bytes);
    const std::optional<jsfx::WavData> wav = jsfx::readWav(bytes);
    require(layout.has_value() == wav.has_value());
    if (!wav)
        return;
    require(wav->channels > 0);
    require(layout->bytesPerSample >= 2 && layout->bytesPerSample <= 4);
    require(layout->firstByte + layout->sampleCount * layout->bytesPerSample <= bytes.size());
    require(wav->samples.size() == layout->sampleCount);
    if (!layout->isFloat)
        for (float sample : wav->samples)
            require(sample >= -1.0f && sample <= 1.0f);
}

void checkText(std::string_view bytes)
{
    const std::size_t nul = bytes.find('\0');
    const std::size_t textLength = nul == std::string_view::npos ? bytes.size() : nul;
    // Every number takes at least one byte.
    require(jsfx::readTextNumbers(bytes).size() <= textLength);

    // The C library's strtod, in the "C" locale the fuzzer runs in, is the reference for one number.
    const std::string text(bytes.substr(0, textLength));
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    double value = 0;
    const std::size_t used = jsfx::convertNumber(text, value);
    require(used == static_cast<std::size_t>(end - text.c_str()));
    if (used > 0)
        require(std::isnan(expected) ? std::isnan(value) : value == expected && std::signbit(value) == std::signbit(expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkWav(bytes);
    checkText(bytes);

    const jsfx::FileDataPtr file = jsfx::fileDataFromBytes(bytes);
    const bool riff = bytes.substr(0, 4) == "RIFF" && bytes.size() >= 4;
    if (!riff)
        require(file != nullptr && file->isText() && file->channels == 0 && file->sampleRate == 0);
    if (file && file->isWav())
        require(riff && file->channels > 0);
    return 0;
}
