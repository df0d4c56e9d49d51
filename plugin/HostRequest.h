#pragma once

// The records that carry one effect load between the threads of a Host: the order the message thread
// gives (HostRequest), the answer the compile thread posts back (LoadResult), and the state a project
// restore keeps until its load has gone through (ScriptSnapshot).

#include "jsfx/Script.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jsfx {
class Instance;
}
class Host;

// List i holds the file names (UTF-8, extension included) that file slider i + 1 offers; empty for a
// slider that is not a file slider.
using SliderFileLists = std::array<std::vector<std::string>, jsfx::kSliderCount>;

// One value per slider: element i belongs to slider i + 1.
using SliderValues = std::array<double, jsfx::kSliderCount>;

// The @serialize values of a saved state travel as bytes: consecutive little-endian 64-bit floats.
using SerializeBytes = std::vector<std::uint8_t>;

// The values of whole 8-byte groups; trailing bytes that make no whole value are ignored.
std::vector<double> serializeValuesFromBytes(const SerializeBytes& bytes);
SerializeBytes serializeBytesFromValues(const std::vector<double>& values);

// One load order for the compile thread.
struct HostRequest {
    // A full path (UTF-8). When present the effect is read from disk, otherwise from bundle.
    std::optional<std::string> filePath;
    jsfx::SourceBundle bundle;
    SerializeBytes serializeData;
    // Element i is the value of slider i + 1; values for undefined sliders are ignored.
    std::optional<std::vector<double>> sliderValues;
    // When not empty, the status text of a successful load instead of "Loaded: ...".
    juce::String notice;
    // Set by Host::submit.
    std::int32_t sequence = 0;
};

// The content of a restored plug-in state.
struct ScriptSnapshot {
    jsfx::SourceBundle bundle;
    SerializeBytes serializeData;
    std::vector<double> sliderValues;  // slider i + 1 at index i
};

// What the compile thread posts to the message thread after each request, successful or not. It
// never owns the effect it names: by the time it is posted the effect belongs to the Host.
struct LoadResult {
    Host* host = nullptr;
    std::shared_ptr<std::atomic<bool>> alive;  // false once the Host's destruction began
    jsfx::SourceBundle bundle;                 // empty after a failure
    SliderFileLists fileLists;
    std::optional<jsfx::Script> script;        // the merged script the effect runs; none after a failure
    SliderValues sliderValues {};              // at the hand-over; all 0 after a failure
    juce::String status;
    bool error = true;
    std::int32_t sequence = 0;
    jsfx::Instance* effect = nullptr;          // null after a failure
};
