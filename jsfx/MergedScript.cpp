/*
 * Turns a SourceBundle into one MergedScript. The main text and each saved import are preprocessed
 * and parsed, and imports are resolved depth first from the bundle's own texts. Each of the six
 * sections is then joined across the units in dependency order, main file last, and every unit's
 * share is recorded as a SourceSpan so that mapLine can turn a merged line back into a file and
 * line. The first failure at any step stops the build and becomes its result.
 */
#include "jsfx/MergedScript.h"

#include "jsfx/Parser.h"
#include "jsfx/Preprocessor.h"
#include "jsfx/SourceLoader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace jsfx {

namespace {

// Saturates a 64-bit count into int32, so 3000000000 becomes 2147483647; merged line counts are
// summed in 64 bits so a long chain of units cannot wrap.
std::int32_t clampToInt32(std::int64_t value) {
    return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

void mergeSection(MergedScript& result, const std::vector<SourceUnit>& units, int sectionIndex) {
    const std::string name(kSectionNames[std::size_t(sectionIndex)]);
    std::string text;
    std::vector<SourceSpan> spans;
    std::int64_t lineCounter = 1;
    for (const SourceUnit& unit : units) {
        const Section& section = unit.script.sections[std::size_t(sectionIndex)];
        // A firstLine of 0 means the unit never opened this section, so it gets no span.
        if (section.firstLine == 0)
            continue;
        spans.push_back(SourceSpan{clampToInt32(lineCounter), unit.name, section.firstLine});
        // The separator stands at the start of the unit's first line, so it adds no line. A unit
        // whose section is empty adds no text at all.
        if (!text.empty() && !section.code.empty())
            text.push_back(';');
        text += section.code;
        // Every code line ends in '\n', so counting them gives the merged line where the next unit
        // starts.
        lineCounter += std::count(section.code.begin(), section.code.end(), '\n');
    }
    Section& merged = result.sections[std::size_t(sectionIndex)];
    // The section counts as present when any unit opened it, even if all their code is empty.
    merged.firstLine = (!text.empty() || !spans.empty()) ? 1 : 0;
    merged.code = std::move(text);
    result.sourceMap[name] = std::move(spans);
}

} // namespace

ParseResult<Script> parseSource(std::string_view text) {
    ParseResult<std::string> expanded = preprocess(text);
    if (!expanded)
        return expanded.error();
    return parseScript(expanded.value());
}

std::unique_ptr<ParseResult<Script>> parseSourceOnHeap(std::string_view text) {
    // Initialised straight from the returned value: no Script is ever built on this stack.
    return std::unique_ptr<ParseResult<Script>>(new ParseResult<Script>(parseSource(text)));
}

std::string mainUnitName(std::string_view bundlePath) {
    // Both separators count: a project saved on Windows may be reopened elsewhere.
    const std::size_t slash = bundlePath.find_last_of("/\\");
    const std::string_view fileName =
        slash == std::string_view::npos ? bundlePath : bundlePath.substr(slash + 1);
    return fileName.empty() ? std::string("efecto") : std::string(fileName);
}

void resolveSavedImports(SavedImportState& state, const Script& script) {
    for (const std::string& name : script.imports) {
        if (state.error)
            return;
        // A name still on the chain is being resolved further up, so meeting it again is a cycle,
        // as when A imports B and B imports A.
        if (std::find(state.chain.begin(), state.chain.end(), name) != state.chain.end()) {
            state.error = ParseError{0, "import circular: " + name};
            return;
        }
        // An import reached by two paths, such as two files that both import C, is parsed and
        // merged only once.
        if (state.resolved.count(name) != 0)
            continue;
        const auto saved = state.bundle.imports.find(name);
        if (saved == state.bundle.imports.end()) {
            state.error = ParseError{0, "falta el import guardado: " + name};
            return;
        }
        // The same nesting limit as reading from disk, so every bundle the loader makes builds, and
        // a crafted one cannot recurse deep enough to exhaust the stack.
        if (state.chain.size() + 1 >= std::size_t(kMaxImportDepth)) {
            state.error = ParseError{0, "demasiados import anidados"};
            return;
        }
        const std::unique_ptr<ParseResult<Script>> parsed = parseSourceOnHeap(saved->second);
        if (!parsed->ok()) {
            state.error = parsed->error();
            return;
        }
        // The name is on the chain only while its own imports resolve; it joins resolved and units
        // afterwards, so each unit follows the units it needs.
        state.chain.push_back(name);
        resolveSavedImports(state, parsed->value());
        state.chain.pop_back();
        if (state.error)
            return;
        state.resolved.insert(name);
        SourceUnit& unit = state.units.emplace_back();
        unit.name = name;
        unit.script = std::move(parsed->value());
    }
}

ParseResult<MergedScript> buildScript(const SourceBundle& bundle) {
    const std::unique_ptr<ParseResult<Script>> mainParsed = parseSourceOnHeap(bundle.text);
    if (!mainParsed->ok())
        return mainParsed->error();

    SavedImportState state(bundle);
    resolveSavedImports(state, mainParsed->value());
    if (state.error)
        return std::move(*state.error);

    auto result = std::make_unique<MergedScript>();
    // Copies the main script's own fields, such as its sliders and pins, into the result before
    // the main script is moved into its unit below; the sections copied here are then replaced by
    // mergeSection.
    static_cast<Script&>(*result) = mainParsed->value();
    // The main unit is appended after all imports, so its code comes last in every section.
    SourceUnit& mainUnit = state.units.emplace_back();
    mainUnit.name = mainUnitName(bundle.path);
    mainUnit.script = std::move(mainParsed->value());

    for (int section = 0; section < kSectionCount; ++section)
        mergeSection(*result, state.units, section);
    return std::move(*result);
}

SourceLocation MergedScript::mapLine(std::string_view sectionName, std::int32_t line) const {
    const auto entry = sourceMap.find(std::string(sectionName));
    if (entry == sourceMap.end() || entry->second.empty())
        return {};
    const std::vector<SourceSpan>& spans = entry->second;
    const SourceSpan* span = &spans.front();
    for (const SourceSpan& candidate : spans) {
        if (candidate.mergedFirstLine <= line)
            span = &candidate;
    }
    return SourceLocation{span->unit,
                          clampToInt32(std::int64_t(span->unitFirstLine) + line - span->mergedFirstLine)};
}

} // namespace jsfx
