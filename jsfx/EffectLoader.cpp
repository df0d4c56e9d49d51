/*
 * Turns one effect file into a prepared instance, stopping at the first stage that fails. Sources
 * are loaded, merged and compiled, then data files, file slider folders and initial slider values
 * are applied, followed by preparation and saved state. Each failure becomes an EffectLoadFailure,
 * which loadFailureText renders as one line.
 */
#include "jsfx/EffectLoader.h"

#include "jsfx/MergedScript.h"
#include "jsfx/SourceLoader.h"

namespace jsfx {

Result<InstancePtr, EffectLoadFailure> loadEffect(const EffectLoadRequest& request)
{
    const std::string name = fileNameUtf8(request.file);

    ParseResult<SourceBundle> bundle = loadSourceBundle(request.file, request.searchFolders);
    if (!bundle)
        return EffectLoadFailure{name, std::nullopt, bundle.error().message, false};

    ParseResult<MergedScript> merged = buildScript(bundle.value());
    if (!merged) {
        const ParseError& error = merged.error();
        // A merge error carries a line only when it is 1 or more; a lower value is reported as
        // having no line.
        return EffectLoadFailure{name, error.line >= 1 ? std::optional<std::int32_t>(error.line) : std::nullopt,
                                 error.message, false};
    }

    CreateResult created = Instance::create(merged.value());
    if (!created) {
        const CompileError& error = created.error();
        // Only a compile failure names its unit instead of the effect's file name.
        return EffectLoadFailure{error.unit, error.line, error.message, true};
    }
    InstancePtr instance = std::move(created).value();

    PathList folders = dataFolders(request.file, request.searchFolders);
    folders.insert(folders.end(), request.extraDataFolders.begin(), request.extraDataFolders.end());
    instance->loadDataFiles(folders);
    instance->setDataFilePaths(resolveDataFilePaths(instance->script().filenames, folders),
                               request.file.parent_path());

    for (const Slider& slider : instance->script().sliders)
        if (slider.defined && !slider.folder.empty())
            instance->setFileSliderFiles(slider.index, listFileSliderFiles(slider.folder, folders));

    for (const auto& [number, value] : request.sliderValues)
        if (number >= 1 && number <= kSliderCount && instance->script().sliders[static_cast<std::size_t>(number - 1)].defined)
            instance->setSliderValue(number, value);

    // Slider values are set before prepare and the serialized state is loaded after it, so the
    // saved state is applied last.
    instance->prepare(request.sampleRate, request.blockSize, request.channels);
    instance->loadSerialized(request.serialized);
    return instance;
}

std::string loadFailureText(const EffectLoadFailure& failure)
{
    std::string text = "Error in " + failure.where;
    if (failure.line)
        text += ", line " + std::to_string(*failure.line);
    return text + ": " + failure.message;
}

} // namespace jsfx
