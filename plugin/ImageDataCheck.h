#pragma once

// A full trial decode of PNG and JPEG data with error handling that stops at the first fault. JUCE's
// decoders on this platform use the system's PNG and JPEG libraries with error handlers that return
// instead of jumping out, which crashes on damaged data; data that passes this check decodes without
// reaching those handlers.

#include <cstddef>
#include <cstdint>

namespace velk {

bool pngDecodesCleanly(const std::uint8_t* data, std::size_t size);
bool jpegDecodesCleanly(const std::uint8_t* data, std::size_t size);

} // namespace velk
