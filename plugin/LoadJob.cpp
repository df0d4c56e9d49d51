// The body of one load on the compile thread: turns a HostRequest into a compiled, prepared effect,
// with the status text the user sees for success and for each kind of failure.

#include "plugin/Host.h"

#include "plugin/Language.h"

#include "jsfx/DataFileLookup.h"
#include "jsfx/Instance.h"
#include "jsfx/MergedScript.h"
#include "jsfx/SourceLoader.h"
#include "platform/Paths.h"

#include <string_view>

namespace {

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// The text after the last '/' or '\': a saved bundle may carry a path written on another system.
std::string fileNamePart(std::string_view path)
{
    // A path with no separator comes back whole. Both "C:\fx\eq.jsfx" and "/fx/eq.jsfx" give
    // "eq.jsfx", and a path ending in a separator gives the empty text.
    const auto separator = path.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::filesystem::path folderOfMainFile(const std::string& bundlePath)
{
    if (bundlePath.empty())
        return {};
    return velk::platform::pathFromUtf8(bundlePath).parent_path();
}

// The first data folder that holds the file slider's folder, or nothing.
std::optional<std::filesystem::path> findSliderFolder(std::string_view sliderFolder, const jsfx::PathList& dataFolders)
{
    // Leading separators are dropped because std::filesystem's / replaces the left side when the
    // right side is absolute, so "/samples" would leave the data folder. Folders are tried in
    // order and the first match wins.
    const std::string_view relative = jsfx::withoutLeadingSeparators(sliderFolder);
    for (const auto& folder : dataFolders)
        if (velk::platform::isExistingFolder(folder / velk::platform::pathFromUtf8(relative)))
            return folder;
    return std::nullopt;
}

juce::String errorIn(const juce::String& where)
{
    return pickText("Error en ", "Error in ") + where;
}

}  // namespace

// In English the message passes through unchanged. In Spanish only the listed phrases are
// replaced, wherever they occur, and the rest of the message stays as it came.
juce::String translateEelError(const juce::String& message)
{
    if (isEnglish())
        return message;
    return message.replace("syntax error", juce::String::fromUTF8("error de sintaxis"))
        .replace("missing ) or ]", juce::String::fromUTF8("falta ) o ]"))
        .replace("unknown function", juce::String::fromUTF8("funci\xc3\xb3n desconocida"))
        .replace("near", juce::String::fromUTF8("cerca de"));
}

// On failure the result is null, outError stays true, and outStatus names the file and the cause,
// while outBundle and outFileLists stay as they were. On success the effect comes back prepared
// for the copied rate, block size and channel count.
std::unique_ptr<jsfx::Instance> Host::loadJob(const HostRequest& request, jsfx::SourceBundle& outBundle,
                                              SliderFileLists& outFileLists, juce::String& outStatus,
                                              bool& outError)
{
    std::vector<std::filesystem::path> roots;
    double rate = 0.0;
    std::int32_t frames = 0;
    std::int32_t channels = 0;
    {
        const juce::ScopedLock guard(requestLock);
        roots = searchRoots;
        rate = sampleRate;
        frames = blockSize;
        channels = channelCount;
    }
    // This is set first so that every early return reports a failure. Only the final step clears
    // it.
    outError = true;

    const juce::String name = fromUtf8(fileNamePart(request.filePath ? *request.filePath : request.bundle.path));

    // Source.
    jsfx::SourceBundle source;
    // A file path means a fresh read from disk, with imports looked up in the search roots.
    // Without one, the request's bundle is used as it stands.
    if (request.filePath) {
        auto loaded = jsfx::loadSourceBundle(velk::platform::pathFromUtf8(*request.filePath), roots);
        if (!loaded) {
            outStatus = errorIn(name) + ": " + fromUtf8(loaded.error().message);
            return nullptr;
        }
        source = std::move(loaded).value();
    } else {
        source = request.bundle;
    }

    auto merged = jsfx::buildScript(source);
    if (!merged) {
        const auto& failure = merged.error();
        outStatus = errorIn(name);
        if (failure.line >= 1)
            outStatus << pickText(", l\xc3\xadnea ", ", line ") << juce::String(failure.line);
        outStatus << ": " << fromUtf8(failure.message);
        return nullptr;
    }

    auto created = jsfx::Instance::create(merged.value());
    if (!created) {
        const auto& failure = created.error();
        // This error names the unit reported by the failure, which may be an import rather than
        // the main file.
        outStatus = errorIn(fromUtf8(failure.unit)) + pickText(", l\xc3\xadnea ", ", line ")
                    + juce::String(failure.line) + ": " + translateEelError(fromUtf8(failure.message));
        return nullptr;
    }
    std::unique_ptr<jsfx::Instance> effect = std::move(created).value();
    const jsfx::Script& script = effect->script();

    // Data files: beside the main file, then in each search folder and the "Data" folder beside it.
    const std::filesystem::path scriptFolder = folderOfMainFile(source.path);
    const jsfx::PathList folders =
        jsfx::dataFolders(source.path.empty() ? std::filesystem::path() : velk::platform::pathFromUtf8(source.path),
                          roots);
    effect->loadDataFiles(folders);
    effect->setDataFilePaths(jsfx::resolveDataFilePaths(script.filenames, folders), scriptFolder);

    for (const auto& slider : script.sliders) {
        // Only defined sliders that name a folder get file lists. An index outside 1..kSliderCount
        // is skipped because outFileLists is indexed by index - 1.
        if (!slider.defined || slider.folder.empty() || slider.index < 1 || slider.index > jsfx::kSliderCount)
            continue;
        const auto folder = findSliderFolder(slider.folder, folders);
        if (!folder)
            continue;
        const jsfx::PathList files = jsfx::listFileSliderFiles(slider.folder, {*folder});
        effect->setFileSliderFiles(slider.index, files);
        auto& names = outFileLists[static_cast<std::size_t>(slider.index - 1)];
        names.clear();
        for (const auto& file : files)
            names.push_back(jsfx::fileNameUtf8(file));
    }

    // Saved values match sliders by position, with value i going to slider i + 1. Values beyond
    // the script's sliders, and values for undefined sliders, are dropped.
    if (request.sliderValues) {
        const auto& values = *request.sliderValues;
        for (std::size_t i = 0; i < values.size() && i < script.sliders.size(); ++i)
            if (script.sliders[i].defined)
                effect->setSliderValue(static_cast<std::int32_t>(i) + 1, values[i]);
    }

    effect->prepare(rate, frames, channels);
    effect->loadSerialized(serializeValuesFromBytes(request.serializeData));

    outBundle = std::move(source);
    // A notice carried by the request replaces the usual text. Otherwise the script's description
    // is shown, or the file name when the script has none.
    if (request.notice.isNotEmpty())
        outStatus = request.notice;
    else
        outStatus = pickText("Cargado: ", "Loaded: ") + (script.desc.empty() ? name : fromUtf8(script.desc));
    outError = false;
    return effect;
}
