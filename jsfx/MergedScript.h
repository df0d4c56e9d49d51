#pragma once

// Builds the program an instance is compiled from: the main file's script whose six sections hold
// the code of the main file and all its imports, imports first, with a source map from every
// section back to the files. Works on a SourceBundle alone, so a bundle restored from a saved
// project builds exactly the effect that was saved.

#include "jsfx/Script.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace jsfx {

// One file's text to its script: preprocessor blocks expanded, then parsed. Every reader of a
// script file goes through here, so the loader and the merge always see the same script.
ParseResult<Script> parseSource(std::string_view text);

// parseSource with the result on the heap. A Script is some 50 KB; the import recursions keep
// only this pointer on the stack of each level, so that sixteen levels fit the stack of any thread.
std::unique_ptr<ParseResult<Script>> parseSourceOnHeap(std::string_view text);

ParseResult<MergedScript> buildScript(const SourceBundle& bundle);

// The name of the main file's unit: the last component of the bundle's path ("efecto" when the
// path names no file).
std::string mainUnitName(std::string_view bundlePath);

// The state one buildScript call shares across its recursion.
struct SavedImportState {
    explicit SavedImportState(const SourceBundle& source) : bundle(source) {}

    const SourceBundle& bundle;
    std::vector<SourceUnit> units;      // depth-first post-order: each import after those it needs
    std::vector<std::string> chain;     // names being resolved, outermost first
    std::set<std::string> resolved;
    std::optional<ParseError> error;    // the first failure; stops everything
};

// Resolves the imports of one script from the bundle's saved texts, appending a unit for each.
void resolveSavedImports(SavedImportState& state, const Script& script);

} // namespace jsfx
