#include "jsfx/SourceLoader.h"

#include "jsfx/MergedScript.h"
#include "platform/FileReading.h"
#include "platform/Paths.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace jsfx {

namespace {

// Import names come from script text and need not be valid UTF-8; on Windows such a name names no
// path, and the conversion would throw.
std::optional<fs::path> pathFromUtf8(std::string_view utf8) {
    // A NUL byte cannot occur in a file name, so such a name gives no path.
    if (utf8.find('\0') != std::string_view::npos)
        return std::nullopt;
    try {
        return fs::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string utf8FromPath(const fs::path& path) {
    try {
        const std::u8string utf8 = path.u8string();
        return std::string(utf8.begin(), utf8.end());
    } catch (const std::exception&) {
        return {};
    }
}

std::string utf8WithForwardSlashes(const fs::path& path) {
    std::string text = utf8FromPath(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The path ends with the name and either is the name or has "/" just before it.
bool pathMatchesName(std::string_view path, std::string_view name) {
    if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0)
        return false;
    // With name "a/x.inc", "lib/a/x.inc" matches, while name "x.inc" does not match "lib/ax.inc"
    // because the byte before it is not "/".
    return path.size() == name.size() || path[path.size() - name.size() - 1] == '/';
}

std::optional<fs::path> walkForImport(const fs::path& searchFolder, std::string_view name) {
    std::error_code error;
    // The error_code overloads keep failures from throwing, and unreadable subfolders are skipped
    // instead of ending the walk.
    fs::recursive_directory_iterator entry(searchFolder, fs::directory_options::skip_permission_denied,
                                           error);
    if (error)
        return std::nullopt;
    for (const fs::recursive_directory_iterator end; entry != end; entry.increment(error)) {
        if (error)
            return std::nullopt;
        std::error_code statusError;
        // An entry whose status cannot be read counts as not a regular file and is skipped.
        if (!entry->is_regular_file(statusError))
            continue;
        if (pathMatchesName(utf8WithForwardSlashes(entry->path()), name))
            return entry->path();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> readTextFile(const fs::path& path) {
    return velk::platform::readWholeFile(path, kMaxTextFileBytes);
}

std::optional<fs::path> findImportFile(const fs::path& importingFolder, std::string_view name,
                                       const std::vector<fs::path>& searchFolders) {
    // A name that cannot be a path skips the direct lookups but is still searched for by the
    // walks.
    const std::optional<fs::path> relative = pathFromUtf8(name);
    if (relative) {
        const fs::path besideImporter = importingFolder / *relative;
        if (velk::platform::isExistingFile(besideImporter))
            return besideImporter;
    }

    std::string wanted(name);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    for (const fs::path& searchFolder : searchFolders) {
        if (relative) {
            const fs::path direct = searchFolder / *relative;
            if (velk::platform::isExistingFile(direct))
                return direct;
        }
        if (std::optional<fs::path> found = walkForImport(searchFolder, wanted))
            return found;
    }
    return std::nullopt;
}

std::optional<ParseError> collectImports(SourceBundle& bundle, const std::vector<fs::path>& searchFolders,
                                         std::vector<std::string>& chain, const fs::path& file,
                                         std::string_view text, int depth) {
    // The main file calls with 0, so a file reached through 17 nested imports fails the whole
    // load.
    if (depth >= kMaxImportDepth)
        return ParseError{0, "demasiados import anidados"};

    // Only the import names are kept across the recursion.
    std::vector<std::string> names;
    {
        // Only the names leave this block, so the parsed Script is freed before the recursion
        // below and no frame keeps one.
        const std::unique_ptr<ParseResult<Script>> parsed = parseSourceOnHeap(text);
        if (!parsed->ok())
            return parsed->error();
        names = std::move(parsed->value().imports);
    }

    const fs::path folder = file.parent_path();
    for (const std::string& name : names) {
        // A name still being read is a cycle: with chain {a, b}, b importing a fails. This check
        // must come before the next one, since every name in the chain is already in the bundle.
        if (std::find(chain.begin(), chain.end(), name) != chain.end())
            return ParseError{0, "import circular: " + name};
        // A name read earlier, through another file or a repeated line, is not read again.
        if (bundle.imports.count(name) != 0)
            continue;

        const std::optional<fs::path> found = findImportFile(folder, name, searchFolders);
        if (!found)
            return ParseError{0, "no se encuentra el import: " + name};
        std::optional<std::string> importText = readTextFile(*found);
        if (!importText)
            return ParseError{0, "no se puede leer el import: " + name};

        // Stored before recursing so deeper calls see it; the reference stays valid while they
        // insert more map entries.
        const std::string& stored = bundle.imports[name] = std::move(*importText);
        chain.push_back(name);
        if (std::optional<ParseError> error =
                collectImports(bundle, searchFolders, chain, *found, stored, depth + 1))
            return error;
        chain.pop_back();
    }
    return std::nullopt;
}

ParseResult<SourceBundle> loadSourceBundle(const fs::path& mainFile,
                                           const std::vector<fs::path>& searchFolders) {
    std::optional<std::string> text = readTextFile(mainFile);
    if (!text)
        return ParseError{0, "no se puede leer el archivo"};

    SourceBundle bundle;
    bundle.path = utf8FromPath(mainFile);
    bundle.text = std::move(*text);
    std::vector<std::string> chain;
    if (std::optional<ParseError> error =
            collectImports(bundle, searchFolders, chain, mainFile, bundle.text, 0))
        return std::move(*error);
    return bundle;
}

} // namespace jsfx
