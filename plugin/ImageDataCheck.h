#pragma once

// Trial decodes that tell whether JUCE's decoders can take the data safely. JUCE's PNG and JPEG decoders
// on this platform use the system's libraries with error handlers that return instead of jumping out,
// which crashes on damaged data: the check decodes fully with handlers that stop at the first fault. Its
// GIF decoder trusts the data (code sizes, table links, the stack of its LZW decoder, palette indexes):
// the check runs the same decoding steps with every index checked and the work bounded.

#include <cstddef>
#include <cstdint>

namespace velk {

bool pngDecodesCleanly(const std::uint8_t* data, std::size_t size);
bool jpegDecodesCleanly(const std::uint8_t* data, std::size_t size);
bool gifDecodesCleanly(const std::uint8_t* data, std::size_t size);

} // namespace velk
