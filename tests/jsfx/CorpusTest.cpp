// Loads and merges every script of the third-party corpus with the corpus folders as search folders,
// and compares the failures with the checked-in list, so that any change shows up as a diff.

#include "jsfx/MergedScript.h"
#include "jsfx/Parser.h"
#include "jsfx/Preprocessor.h"
#include "jsfx/SourceLoader.h"
#include "tests/support/CorpusListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace jsfx {
namespace {

namespace fs = std::filesystem;

// The corpus sits under the shared folder given at build time. Both tests skip when its
// MANIFEST.tsv is absent.
const fs::path kCorpus = fs::path(VELK_SHARED_DIR) / "corpus";
const fs::path kExpectedFailures = fs::path(VELK_SOURCE_DIR) / "tests/jsfx/corpus_expected_failures.txt";

// name is the key in both the failure maps and the checked-in list. path is the same script as a
// full path.
struct CorpusScript {
    std::string name;  // folder/path below the corpus, as in the failures list
    fs::path path;
};

// Pairs each name from the corpus listing with its full path under kCorpus.
std::vector<CorpusScript> corpusScripts() {
    std::vector<CorpusScript> scripts;
    for (const std::string& name : velk::testing::corpusScriptNames(kCorpus))
        scripts.push_back({name, kCorpus / name});
    return scripts;
}

// Reads the list, one name and message per line, separated by a tab. Blank lines and lines
// starting with '#' are skipped. A line without a tab gives an empty message, and a repeated name
// keeps its last message. A missing file gives an empty map.
std::map<std::string, std::string> expectedFailures() {
    std::map<std::string, std::string> failures;
    std::ifstream file(kExpectedFailures);
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        failures[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return failures;
}

// The lines of a text as the parser numbers them.
std::vector<std::string_view> textLines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A trailing line feed adds no empty line: "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives
    // {"a", "", "b"}.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A carriage return before the line feed is dropped, so files with CRLF endings compare
        // equal to the parser's code.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The lines of a section's code: split at line feeds and nothing else.
std::vector<std::string_view> codeLines(std::string_view code) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < code.size()) {
        // When no line feed is left, find returns npos and min turns it into the end of the text.
        // No byte order mark or carriage return is removed here.
        const std::size_t end = std::min(code.find('\n', start), code.size());
        lines.push_back(code.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every non-empty line of every merged section, traced back through the source map, is the same
// line in its own file (the separator before a unit's first line aside).
void expectSourceMapTracesEveryLine(const std::string& name, const SourceBundle& bundle,
                                    const MergedScript& merged) {
    // Line numbers count the lines of each file after its preprocessor blocks are expanded.
    std::map<std::string, std::string> expandedTexts;
    // The views point into the strings held by expandedTexts. std::map does not move its nodes, so
    // the views stay valid for the whole check.
    std::map<std::string, std::vector<std::string_view>> unitLines;
    const auto addUnit = [&](const std::string& unit, const std::string& text) {
        ParseResult<std::string> expanded = preprocess(text);
        // A file the preprocessor rejects is compared in its raw form.
        expandedTexts[unit] = expanded.ok() ? expanded.value() : text;
        unitLines[unit] = textLines(expandedTexts[unit]);
    };
    // The main file is keyed by the same unit name that the source map uses for it.
    addUnit(mainUnitName(bundle.path), bundle.text);
    for (const auto& [importName, text] : bundle.imports)
        addUnit(importName, text);

    for (int section = 0; section < kSectionCount; ++section) {
        const std::string sectionName(kSectionNames[std::size_t(section)]);
        const std::vector<std::string_view> mergedLines = codeLines(merged.sections[std::size_t(section)].code);
        for (std::size_t i = 0; i < mergedLines.size(); ++i) {
            std::string_view line = mergedLines[i];
            const std::int32_t mergedLine = std::int32_t(i + 1);
            const SourceLocation location = merged.mapLine(sectionName, mergedLine);
            const std::vector<SourceSpan>& spans = merged.sourceMap.at(sectionName);
            // This tells whether a span of the same unit begins at this merged line, which is
            // where the merge inserts a ';' separator.
            const bool startsUnit = std::any_of(spans.begin(), spans.end(), [&](const SourceSpan& span) {
                return span.mergedFirstLine == mergedLine && span.unit == location.unit;
            });
            // Only a unit that starts after the first merged line carries a separator. For
            // example, the merged line ";m1;" is compared as "m1;".
            if (startsUnit && i > 0 && !line.empty() && line.front() == ';')
                line.remove_prefix(1);
            // Empty lines are skipped, because several spans can map to the same merged line.
            if (line.empty())
                continue;
            const std::vector<std::string_view>& source = unitLines[location.unit];
            ASSERT_GE(location.line, 1) << name << " " << sectionName << ":" << mergedLine;
            ASSERT_LE(std::size_t(location.line), source.size()) << name << " " << sectionName;
            ASSERT_EQ(source[std::size_t(location.line - 1)], line)
                << name << " " << sectionName << ":" << mergedLine << " -> " << location.unit << ":"
                << location.line;
        }
    }
}

TEST(Corpus, EveryScriptLoadsAndMergesExceptTheListedOnes) {
    if (!fs::exists(kCorpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << kCorpus;

    const std::vector<CorpusScript> scripts = corpusScripts();
    // Requiring more than 100 scripts makes an empty or wrong corpus folder fail instead of
    // passing trivially.
    ASSERT_GT(scripts.size(), 100u);
    const std::vector<fs::path> searchFolders = velk::testing::corpusSearchFolders(kCorpus);

    std::map<std::string, std::string> failures;
    for (const CorpusScript& script : scripts) {
        const ParseResult<SourceBundle> bundle = loadSourceBundle(script.path, searchFolders);
        if (!bundle) {
            failures[script.name] = bundle.error().message;
            continue;
        }
        const ParseResult<MergedScript> merged = buildScript(bundle.value());
        if (!merged) {
            failures[script.name] = merged.error().message;
            continue;
        }
        // The source map is only checked for scripts that loaded and merged.
        expectSourceMapTracesEveryLine(script.name, bundle.value(), merged.value());
    }

    const std::map<std::string, std::string> expected = expectedFailures();
    // Each failure seen must be on the list and have the same message.
    for (const auto& [name, message] : failures) {
        const auto listed = expected.find(name);
        if (listed == expected.end())
            ADD_FAILURE() << "new failure: " << name << "\t" << message;
        else
            EXPECT_EQ(listed->second, message) << name;
    }
    // Each listed name must still fail, so the list cannot keep stale entries.
    for (const auto& [name, message] : expected)
        if (failures.count(name) == 0)
            ADD_FAILURE() << "listed failure now loads (remove it from the list): " << name;
}

TEST(Corpus, EveryFileKeepsItsCodeLinesAtTheirLineNumbers) {
    if (!fs::exists(kCorpus / "MANIFEST.tsv"))
        GTEST_SKIP() << "no corpus at " << kCorpus;

    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (!entry.is_regular_file())
            continue;
        const std::string extension = entry.path().extension().string();
        // Audio, notes, listing and plain text files are not scripts, so they are not parsed.
        if (extension == ".flac" || extension == ".md" || extension == ".tsv" || extension == ".txt")
            continue;
        const std::optional<std::string> text = readTextFile(entry.path());
        ASSERT_TRUE(text) << entry.path();
        const ParseResult<Script> parsed = parseScript(*text);
        // Files that do not parse are skipped here. The first test covers failures.
        if (!parsed)
            continue;
        ++files;
        const std::vector<std::string_view> lines = textLines(*text);
        for (const Section& section : parsed.value().sections) {
            // A firstLine of 0 marks a section that is absent from the file.
            if (section.firstLine == 0)
                continue;
            const std::vector<std::string_view> code = codeLines(section.code);
            for (std::size_t k = 0; k < code.size(); ++k) {
                if (code[k].empty())
                    continue;
                const std::size_t textLine = std::size_t(section.firstLine) + k;  // 1-based: firstLine + k
                ASSERT_LE(textLine, lines.size()) << entry.path();
                ASSERT_EQ(lines[textLine - 1], code[k]) << entry.path() << " line " << textLine;
            }
        }
    }
    // Requiring more than 100 parsed files keeps the walk from passing on an almost empty folder.
    EXPECT_GT(files, 100);
}

} // namespace
} // namespace jsfx
