/*
 * Builds and reads the plug-in's saved-state format without the plug-in. The format is a ValueTree
 * tagged VELK holding the main script's path, its base-64 text and each import's base-64 text,
 * stored as JUCE binary XML. effectStateFromFile loads a script and its imports from disk, merges
 * them to learn the sliders and writes such a state. effectStateFromSaved decodes an existing
 * state and runs the same slider description. Both fill expectedNames through describeSliders, so
 * the names agree however the state was made.
 */
#include "tools/velk-host/EffectState.h"

#include "jsfx/MergedScript.h"
#include "jsfx/SourceLoader.h"
#include "platform/Paths.h"
#include "plugin/SearchRoots.h"

#include <filesystem>

namespace velkhost
{

namespace
{

// Passes the byte count explicitly instead of relying on a terminator.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), (int) text.size());
}

std::string base64(const std::string& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size()).toBase64Encoding().toStdString();
}

std::string fromBase64(const juce::String& text)
{
    // JUCE allocates whatever byte count the text starts with; a damaged count must not get there.
    const int dot = text.indexOfChar('.');
    const auto count = text.substring(0, dot);
    // The text is "count.data", and n characters of data hold at most n*6/8 bytes. Example: in
    // "3.abcd", 4*6/8 = 3, so a count of 3 passes and 4 is refused. The 12-digit limit keeps
    // getLargeIntValue from overflowing. Any refusal returns an empty string.
    if (dot < 1 || !count.containsOnly("0123456789") || count.length() > 12
        || count.getLargeIntValue() > (juce::int64) (text.length() - dot - 1) * 6 / 8)
        return {};
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(text))
        return {};
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// Fills the expected names from the merged script; false when the bundle does not parse.
bool describeSliders(const jsfx::SourceBundle& bundle, EffectState& out, juce::String& valuesText, std::string& error)
{
    // Merges the main text with its imports to get the slider list; on failure the error carries
    // the merge's line and message.
    const auto merged = jsfx::buildScript(bundle);
    if (!merged)
    {
        error = "line " + std::to_string(merged.error().line) + ": " + merged.error().message;
        return false;
    }
    juce::StringArray values;
    for (const auto& slider : merged.value().sliders)
    {
        // Sliders are numbered from 1 in merged-script order, so names read like "1: Gain", with
        // "-" for an undefined slot.
        const int n = (int) out.expectedNames.size() + 1;
        out.expectedNames.add(juce::String(n) + ": " + (slider.defined ? utf8(slider.label) : juce::String("-")));
        // Defaults are written with 10 decimal places; an undefined slot gets 0 so the positions
        // stay aligned with the names.
        values.add(juce::String(slider.defined ? slider.defaultValue : 0.0, 10));
        if (slider.defined)
            ++out.definedSliders;
    }
    valuesText = values.joinIntoString(" ");
    return true;
}

} // namespace

std::vector<std::filesystem::path> effectSearchFolders(const std::vector<std::string>& moreFolders)
{
    std::vector<std::filesystem::path> folders = configuredSearchRoots();
    for (const std::string& folder : moreFolders)
        folders.push_back(std::filesystem::absolute(velk::platform::pathFromUtf8(folder)));
    return folders;
}

std::optional<EffectState> effectStateFromFile(const std::string& path,
                                               const std::vector<std::filesystem::path>& searchFolders,
                                               std::string& error, int sendStem)
{
    // The effect path is made absolute before loading, so a relative path resolves against the
    // current directory.
    auto loaded = jsfx::loadSourceBundle(std::filesystem::absolute(velk::platform::pathFromUtf8(path)), searchFolders);
    if (!loaded)
    {
        error = "cannot read the effect " + path + ": " + loaded.error().message;
        return std::nullopt;
    }
    const jsfx::SourceBundle& bundle = loaded.value();

    EffectState state;
    juce::String valuesText;
    std::string why;
    if (!describeSliders(bundle, state, valuesText, why))
    {
        error = "the effect " + path + " does not parse: " + why;
        return std::nullopt;
    }

    // The tag, property names and IMPORT children form the layout the plug-in reads back;
    // effectStateFromSaved reads the same names.
    juce::ValueTree tree("VELK");
    tree.setProperty("version", 1, nullptr);
    tree.setProperty("bypass", false, nullptr);
    tree.setProperty("send", sendStem, nullptr);
    tree.setProperty("mainPath", utf8(bundle.path), nullptr);
    tree.setProperty("mainText64", juce::String(base64(bundle.text)), nullptr);
    for (const auto& [name, text] : bundle.imports)
    {
        juce::ValueTree child("IMPORT");
        child.setProperty("name", utf8(name), nullptr);
        child.setProperty("text64", juce::String(base64(text)), nullptr);
        tree.appendChild(child, nullptr);
    }
    // "0." is the count.data form with a zero count and no data, which means no @serialize data.
    tree.setProperty("serialize", "0.", nullptr);
    tree.setProperty("values", valuesText, nullptr);
    // copyXmlToBinary writes JUCE's binary XML wrapper, the same one getXmlFromBinary unwraps in
    // effectStateFromSaved.
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, state.bytes);
    return state;
}

std::optional<EffectState> effectStateFromSaved(const juce::MemoryBlock& saved)
{
    // Anything that is not binary XML with a VELK root carries no effect.
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int) saved.getSize());
    if (xml == nullptr || !xml->hasTagName("VELK"))
        return std::nullopt;
    const auto tree = juce::ValueTree::fromXml(*xml);
    jsfx::SourceBundle bundle;
    bundle.path = tree["mainPath"].toString().toStdString();
    bundle.text = fromBase64(tree["mainText64"].toString());
    // A missing, empty or refused main text means no effect.
    if (bundle.text.empty())
        return std::nullopt;
    for (const auto& child : tree)
        if (child.hasType("IMPORT"))
            bundle.imports[child["name"].toString().toStdString()] = fromBase64(child["text64"].toString());
    EffectState state;
    // The saved bytes are kept unchanged. Only the names and the defined-slider count are rebuilt,
    // and the values text is dropped.
    state.bytes = saved;
    juce::String valuesText;
    std::string error;
    if (!describeSliders(bundle, state, valuesText, error))
        return std::nullopt;
    return state;
}

} // namespace velkhost
