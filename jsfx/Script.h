#pragma once

// The value types that describe a JSFX script from the moment its text is read until a running
// instance is built from it, and the error records of loading and compiling. All are plain
// records: copies are deep, nothing is shared.
//
// Script text is kept byte for byte as read; paths are UTF-8.

#include "jsfx/Result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace jsfx {

inline constexpr int kSliderCount = 256;
inline constexpr int kSectionCount = 6;
inline constexpr std::int32_t kDefaultMaxmem = 8388608;

// Positions in Script::sections.
enum SectionIndex : int {
    kInitSection = 0,
    kSliderSection = 1,
    kBlockSection = 2,
    kSampleSection = 3,
    kSerializeSection = 4,
    kGfxSection = 5,
};

// The section names as they appear after "@", in the order of Script::sections. They are also the
// keys of MergedScript::sourceMap.
inline constexpr std::array<std::string_view, kSectionCount> kSectionNames = {
    "init", "slider", "block", "sample", "serialize", "gfx"};

struct Slider {
    std::int32_t index = 0;    // 1..256 once parsed
    bool defined = false;      // a "slider" line with this number was parsed
    bool hidden = false;       // the label began with "-"
    std::string name;          // alias variable name written before "="
    double defaultValue = 0.0;
    double minimum = 0.0;
    double maximum = 1.0;
    double step = 0.0;         // 0: continuous
    std::vector<std::string> choices;
    std::string label;
    std::string folder;        // non-empty for a file slider, with its leading "/"
    std::string defaultFile;   // file slider only
    bool logScale = false;

    // Hides the slider when the text begins with "-" (never un-hides), then stores the rest,
    // trimmed of blanks and tabs, as the label.
    void setLabel(std::string_view text);

    // The slider value for a host value 0..1 (linear, or logarithmic for a log slider with
    // 0 < minimum < maximum), on the step grid counted from the minimum, within the range.
    double fromNormalised(float x) const;
    // The host value 0..1 for a slider value; no step rounding.
    float toNormalised(double v) const;

    bool operator==(const Slider&) const = default;
};

struct Section {
    std::string code;            // the code lines, each followed by one line feed
    std::int32_t firstLine = 0;  // line after the "@" line; 0 when the section does not occur

    bool operator==(const Section&) const = default;
};

struct Script {
    std::string desc;
    std::array<Slider, kSliderCount> sliders{};  // element i describes slider i + 1
    std::vector<std::string> inPins;
    std::vector<std::string> outPins;
    bool inPinsNone = false;
    bool outPinsNone = false;
    std::vector<std::string> imports;    // as written, in file order, duplicates kept
    std::vector<std::string> filenames;  // position = the index scripts use
    std::int32_t maxmem = kDefaultMaxmem;
    std::string gmemName;                // empty: no shared memory
    std::array<Section, kSectionCount> sections{};  // see SectionIndex
    std::int32_t gfxWidth = 0;
    std::int32_t gfxHeight = 0;

    bool operator==(const Script&) const = default;
};

// What a load needs and what the plug-in state keeps.
struct SourceBundle {
    std::string path;                            // main file, UTF-8; may be empty
    std::string text;                            // main file contents as read
    std::map<std::string, std::string> imports;  // import name as written -> contents as read

    bool operator==(const SourceBundle&) const = default;
};

// One parsed file taking part in a merge.
struct SourceUnit {
    std::string name;  // import name as written, or the main file's name ("efecto" without a path)
    Script script;

    bool operator==(const SourceUnit&) const = default;
};

struct SourceSpan {
    std::int32_t mergedFirstLine = 0;  // 1-based line of the merged section text where the unit begins
    std::string unit;
    std::int32_t unitFirstLine = 0;    // the section's firstLine in the unit's own script

    bool operator==(const SourceSpan&) const = default;
};

struct SourceLocation {
    std::string unit;
    std::int32_t line = 0;

    bool operator==(const SourceLocation&) const = default;
};

// The main file's script whose sections hold the code of all its files, imports first.
struct MergedScript : Script {
    // One entry per section name, each with one span per unit that has the section.
    std::map<std::string, std::vector<SourceSpan>> sourceMap;

    // Turns a 1-based line of a section's merged text into the unit and the line of that unit's own
    // text. A section without spans gives {"", 0}.
    SourceLocation mapLine(std::string_view sectionName, std::int32_t line) const;

    bool operator==(const MergedScript&) const = default;
};

struct ParseError {
    std::int32_t line = 0;  // 1-based line of the failing text; 0 when the error concerns a whole file
    std::string message;    // Spanish

    bool operator==(const ParseError&) const = default;
};

struct CompileError {
    std::string unit;
    std::int32_t line = 0;
    std::string message;

    bool operator==(const CompileError&) const = default;
};

template <typename T>
using ParseResult = Result<T, ParseError>;

} // namespace jsfx
