/*
 * Locates a script's data files by building an ordered list of folders, then resolving each
 * "filename:" entry or file slider folder against the first folder that holds it. Entries are
 * script text, so each loses its leading separators and goes through the platform's UTF-8 path
 * conversion. A failed conversion counts as not found in that folder. Data entries load into
 * shared FileData, and image entries stay null so positions still match the entries. A file
 * slider's folder is listed, sorted by UTF-16 name, and its files are then loaded and named.
 */
#include "jsfx/DataFileLookup.h"

#include "platform/Paths.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace jsfx {

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Script texts need not be valid UTF-8; a path that cannot be formed names no file.
std::optional<std::filesystem::path> pathFromScriptText(std::string_view text)
{
    // Any exception the conversion throws becomes "no path", so one unconvertible entry fails only
    // its own lookup.
    try {
        return velk::platform::pathFromUtf8(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> joinEntry(const std::filesystem::path& folder, std::string_view entry)
{
    // Leading separators go first: "/a.txt" joined with / would replace the folder with a rooted
    // path instead of naming a file inside it.
    const std::optional<std::filesystem::path> relative = pathFromScriptText(withoutLeadingSeparators(entry));
    if (!relative)
        return std::nullopt;
    return folder / *relative;
}

// The code point of the UTF-8 sequence at bytes[i] and its length in bytes; length 0 when no valid
// sequence starts there.
std::pair<char32_t, std::size_t> decodeUtf8At(const std::string& bytes, std::size_t i)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t code = 0;
    // An ASCII byte is its own code point, one byte long.
    if (lead < 0x80) {
        return {lead, 1};
    } else if ((lead & 0xE0u) == 0xC0u) {
        length = 2;
        code = lead & 0x1Fu;
    } else if ((lead & 0xF0u) == 0xE0u) {
        length = 3;
        code = lead & 0x0Fu;
    } else if ((lead & 0xF8u) == 0xF0u) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the string is invalid rather than read past the end.
    if (i + length > bytes.size())
        return {0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
        // Each continuation byte must be 10xxxxxx and adds six bits, e.g. C3 A9 gives (0x03 << 6)
        // | 0x29 = 0xE9.
        if ((next & 0xC0u) != 0x80u)
            return {0, 0};
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code > 0x10FFFF)
        return {0, 0};
    return {code, length};
}

// Sort key of a file name: its UTF-16 code units, as the platform's own paths compare on Windows.
// A byte that starts no valid UTF-8 sequence stands for one code unit of its own value, so any name
// gets a key.
std::u16string utf16Key(const std::filesystem::path& name)
{
#ifdef _WIN32
    // On Windows the native path already holds UTF-16 units, so they are copied unchanged.
    const std::wstring& native = name.native();
    return std::u16string(native.begin(), native.end());
#else
    const std::string& bytes = name.native();
    std::u16string key;
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto [code, length] = decodeUtf8At(bytes, i);
        if (length == 0) {
            // The lone byte becomes one unit of its value, e.g. a stray 0xFF sorts as U+00FF.
            key.push_back(static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        // Code points past U+FFFF become a surrogate pair, e.g. U+1F600: 0xF600 gives 0xD83D then
        // 0xDE00. Such names therefore sort before names starting with U+E000 to U+FFFF.
        if (code >= 0x10000) {
            code -= 0x10000;
            key.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            key.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            key.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return key;
#endif
}

} // namespace

PathList dataFolders(const std::filesystem::path& mainFile, const PathList& searchFolders)
{
    PathList folders;
    // An empty main file adds no folder; otherwise its folder is searched before any search
    // folder.
    if (!mainFile.empty())
        folders.push_back(mainFile.parent_path());
    for (const std::filesystem::path& searchFolder : searchFolders) {
        folders.push_back(searchFolder);
        // "Effects/" names the same folder as "Effects": its Data folder is beside it, not inside it.
        const std::filesystem::path folder = searchFolder.has_filename() ? searchFolder : searchFolder.parent_path();
        // For "/fx/Effects" this adds "/fx/Data" right after it, before the next search folder.
        folders.push_back(folder.parent_path() / "Data");
    }
    return folders;
}

std::string_view withoutLeadingSeparators(std::string_view entry)
{
    std::size_t first = 0;
    while (first < entry.size() && isSeparator(entry[first]))
        ++first;
    return entry.substr(first);
}

std::string_view entryExtension(std::string_view entry)
{
    std::size_t start = entry.size();
    while (start > 0 && !isSeparator(entry[start - 1]))
        --start;
    const std::string_view name = entry.substr(start);
    // A last component of "." or ".." refers to a folder, not to a name with an extension.
    if (name == "." || name == "..")
        return {};
    const std::size_t dot = name.rfind('.');
    // So ".png" alone has no extension, and "a.tar.gz" gives ".gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot);
}

bool isImageEntry(std::string_view entry)
{
    const std::string_view extension = entryExtension(entry);
    return extension == ".png" || extension == ".PNG" || extension == ".jpg" || extension == ".jpeg"
           || extension == ".gif" || extension == ".bmp";
}

FileDataList loadDataFileEntries(const std::vector<std::string>& entries, const PathList& folders)
{
    FileDataList files;
    files.reserve(entries.size());
    for (const std::string& entry : entries) {
        FileDataPtr loaded;
        // The image test looks at the entry with separators stripped. The null element keeps each
        // result at its entry's position.
        if (!isImageEntry(withoutLeadingSeparators(entry))) {
            for (const std::filesystem::path& folder : folders) {
                const std::optional<std::filesystem::path> path = joinEntry(folder, entry);
                // A folder where no path forms or the file does not load is skipped, and the first
                // successful load ends the search.
                if (path && (loaded = loadFileData(*path)))
                    break;
            }
        }
        files.push_back(std::move(loaded));
    }
    return files;
}

std::filesystem::path resolveDataFilePath(std::string_view entry, const PathList& folders)
{
    for (const std::filesystem::path& folder : folders) {
        const std::optional<std::filesystem::path> path = joinEntry(folder, entry);
        // No matching folder gives an empty path, which keeps this entry's position in
        // resolveDataFilePaths.
        if (path && velk::platform::isExistingFile(*path))
            return *path;
    }
    return {};
}

PathList resolveDataFilePaths(const std::vector<std::string>& entries, const PathList& folders)
{
    PathList paths;
    paths.reserve(entries.size());
    for (const std::string& entry : entries)
        paths.push_back(resolveDataFilePath(entry, folders));
    return paths;
}

PathList listFileSliderFiles(std::string_view sliderFolder, const PathList& folders)
{
    std::optional<std::filesystem::path> found;
    for (const std::filesystem::path& folder : folders) {
        const std::optional<std::filesystem::path> path = joinEntry(folder, sliderFolder);
        // Only the first data folder that has the slider's folder is listed, even when that folder
        // holds no files.
        if (path && velk::platform::isExistingFolder(*path)) {
            found = path;
            break;
        }
    }
    if (!found)
        return {};

    PathList files;
    std::error_code error;
    std::filesystem::directory_iterator entry(*found, error);
    // The error_code overloads keep a failed listing from throwing, and the loop stops at the
    // first error.
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code statusError;
        // A status error on one entry counts as "not a regular file", so that entry is skipped
        // without ending the listing.
        if (entry->is_regular_file(statusError))  // links followed
            files.push_back(entry->path());
    }
    // A listing cut short would shift the positions the slider's saved values refer to.
    if (error)
        return {};

    // Each key is computed once and sorted with its path, so equal keys fall back to comparing the
    // paths.
    std::vector<std::pair<std::u16string, std::filesystem::path>> keyed;
    keyed.reserve(files.size());
    for (std::filesystem::path& file : files)
        keyed.emplace_back(utf16Key(file.filename()), std::move(file));
    std::sort(keyed.begin(), keyed.end());
    PathList sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, file] : keyed)
        sorted.push_back(std::move(file));
    return sorted;
}

std::string fileNameUtf8(const std::filesystem::path& path)
{
    try {
        // A name that cannot be converted to UTF-8 becomes empty rather than failing the slider.
        return velk::platform::utf8FromPath(path.filename());
    } catch (const std::exception&) {
        return {};
    }
}

FileSliderFiles loadFileSliderFiles(const PathList& paths, std::string_view defaultFile)
{
    FileSliderFiles slider;
    slider.files.reserve(paths.size());
    slider.names.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        slider.files.push_back(loadFileData(path));
        slider.names.push_back(fileNameUtf8(path));
    }
    // Three files give maximum 2; with no files it stays 0.
    if (!paths.empty())
        slider.maximum = static_cast<double>(paths.size() - 1);
    // The loop does not stop at a match, so when names repeat the last one sets the default; no
    // match leaves 0.
    for (std::size_t i = 0; i < slider.names.size(); ++i)
        if (slider.names[i] == defaultFile)
            slider.defaultValue = static_cast<double>(i);
    return slider;
}

} // namespace jsfx
