/*
 * Turns a merged script, or a parse error, into indented JSON using JsonWriter. Each field is
 * written as a key call followed by exactly one value or container, and the order of the calls
 * fixes the order of the keys in the output. The helpers write only values, so the caller must
 * already have written the key. Sliders the script never defined are left out. Each section is
 * reported with its presence, its newline count and its source spans.
 */
#include "tools/jsfx/InspectJson.h"

#include "tools/jsfx/JsonWriter.h"

#include <algorithm>

namespace velk::tools {

namespace {

// Writes a JSON array of strings in the given order; an empty list becomes [].
void writeTexts(JsonWriter& json, const std::vector<std::string>& texts) {
    json.beginArray();
    for (const std::string& text : texts)
        json.value(text);
    json.endArray();
}

void writeSlider(JsonWriter& json, const jsfx::Slider& slider) {
    json.beginObject();
    json.key("index").value(slider.index);
    json.key("name").value(slider.name);
    json.key("label").value(slider.label);
    json.key("hidden").value(slider.hidden);
    json.key("defaultValue").value(slider.defaultValue);
    json.key("minimum").value(slider.minimum);
    json.key("maximum").value(slider.maximum);
    json.key("step").value(slider.step);
    json.key("logScale").value(slider.logScale);
    json.key("choices");
    writeTexts(json, slider.choices);
    json.key("folder").value(slider.folder);
    json.key("defaultFile").value(slider.defaultFile);
    json.endObject();
}

void writeSection(JsonWriter& json, const jsfx::MergedScript& script, int index) {
    // The section name serves both as the output field and as the lookup key into the source map.
    const std::string name(jsfx::kSectionNames[std::size_t(index)]);
    const jsfx::Section& section = script.sections[std::size_t(index)];
    json.beginObject();
    json.key("name").value(name);
    // A section counts as present when its first line is nonzero.
    json.key("present").value(section.firstLine != 0);
    // Counts newline characters, so a last line without a newline is not counted; for example,
    // "a\nb" gives 1.
    json.key("lines").value(std::int64_t(std::count(section.code.begin(), section.code.end(), '\n')));
    json.key("sourceMap").beginArray();
    // A section with no source map entry gets an empty array.
    const auto spans = script.sourceMap.find(name);
    if (spans != script.sourceMap.end()) {
        for (const jsfx::SourceSpan& span : spans->second) {
            json.beginObject();
            json.key("mergedFirstLine").value(span.mergedFirstLine);
            json.key("unit").value(span.unit);
            json.key("unitFirstLine").value(span.unitFirstLine);
            json.endObject();
        }
    }
    json.endArray();
    json.endObject();
}

} // namespace

std::string mergedScriptJson(const jsfx::MergedScript& script) {
    JsonWriter json;
    json.beginObject();
    json.key("desc").value(script.desc);

    json.key("sliders").beginArray();
    // Undefined sliders are skipped, so array positions do not match slider numbers; the index
    // field carries the number.
    for (const jsfx::Slider& slider : script.sliders)
        if (slider.defined)
            writeSlider(json, slider);
    json.endArray();

    json.key("inPins");
    writeTexts(json, script.inPins);
    json.key("inPinsNone").value(script.inPinsNone);
    json.key("outPins");
    writeTexts(json, script.outPins);
    json.key("outPinsNone").value(script.outPinsNone);
    json.key("imports");
    writeTexts(json, script.imports);
    json.key("filenames");
    writeTexts(json, script.filenames);

    json.key("options").beginObject();
    json.key("maxmem").value(script.maxmem);
    json.key("gmem").value(script.gmemName);
    json.endObject();

    json.key("gfx").beginObject();
    json.key("width").value(script.gfxWidth);
    json.key("height").value(script.gfxHeight);
    json.endObject();

    json.key("sections").beginArray();
    for (int index = 0; index < jsfx::kSectionCount; ++index)
        writeSection(json, script, index);
    json.endArray();

    json.endObject();
    // The trailing newline ends the printed output.
    return json.text() + "\n";
}

std::string parseErrorJson(const jsfx::ParseError& error) {
    JsonWriter json;
    json.beginObject();
    json.key("line").value(error.line);
    json.key("message").value(error.message);
    json.endObject();
    return json.text() + "\n";
}

} // namespace velk::tools
