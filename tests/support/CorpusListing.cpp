/*
 * Turns the corpus manifest into script paths and lists the corpus folders. corpusScriptNames
 * skips the header row, splits each row on tabs, and joins the folder column, with its first '/'
 * made "__", to the fourth column. A section filter looks the name up in the sixth column's
 * comma-separated list. The two folder listings sort their paths, so the order does not depend on
 * the file system.
 */
#include "tests/support/CorpusListing.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velk::testing {

namespace {

// The manifest's sections column: names separated by commas.
bool hasSection(const std::string& sections, const std::string& wanted)
{
    std::stringstream list(sections);
    // Whole-name match only: "@gfx" does not match "@gfx2" or " @gfx" with a space.
    for (std::string name; std::getline(list, name, ',');)
        if (name == wanted)
            return true;
    return false;
}

} // namespace

std::vector<std::string> corpusScriptNames(const std::filesystem::path& corpus, const std::string& section)
{
    std::vector<std::string> scripts;
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) {
        std::vector<std::string> columns;
        std::stringstream row(line);
        for (std::string column; std::getline(row, column, '\t');)
            columns.push_back(column);
        // Rows without at least four columns, blank lines included, are skipped.
        if (columns.size() < 4)
            continue;
        // With a filter, a row that has no sixth column cannot have the section and is dropped.
        if (!section.empty() && (columns.size() < 6 || !hasSection(columns[5], section)))
            continue;
        std::string folder = columns[0];
        // Only the first slash is replaced: "a/b/c" becomes "a__b/c".
        const std::size_t slash = folder.find('/');
        if (slash != std::string::npos)
            folder.replace(slash, 1, "__");
        scripts.push_back(folder + "/" + columns[3]);
    }
    return scripts;
}

std::vector<std::filesystem::path> corpusSearchFolders(const std::filesystem::path& corpus)
{
    std::vector<std::filesystem::path> folders;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(corpus))
        if (entry.is_directory())
            folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::vector<std::filesystem::path> corpusDataFolders(const std::filesystem::path& corpus)
{
    std::vector<std::filesystem::path> folders;
    // Walks the whole tree, so a "Data" folder at any depth is found.
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(corpus))
        if (entry.is_directory() && entry.path().filename() == "Data")
            folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

} // namespace velk::testing
