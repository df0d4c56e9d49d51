/*
 * Reads the tab-separated conformance table into cases. The first line is skipped as the header,
 * each further row is split on tabs, and rows with fewer than six fields or an empty id are
 * dropped. The third field goes through decodeCode, the fourth to sixth become read, expected and
 * tolerance, and a ninth field, when there is one, becomes the note.
 */
#include "tests/support/ConformanceTable.h"

#include <cstdlib>
#include <fstream>

namespace velktest {

namespace {

// "\n" outside string literals stands for a line break; inside a literal it is the escape itself.
std::string decodeCode(const std::string& field)
{
    std::string out;
    bool inString = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Inside a literal a backslash copies the character after it unchanged, so an escaped
        // quote does not end the literal and a backslash-n there stays two characters.
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < field.size())
                out.push_back(field[++i]);
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        // Outside literals only backslash followed by n is turned into a line break; any other
        // backslash is copied as it is.
        if (c == '\\' && i + 1 < field.size() && field[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        // On the last field tab is npos, and substr then takes the rest of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace

std::string conformanceTablePath()
{
    return std::string(VELK_SHARED_DIR) + "/eel2-conformance.tsv";
}

std::vector<ConformanceCase> loadConformanceTable()
{
    std::vector<ConformanceCase> cases;
    std::ifstream in(conformanceTablePath());
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        // Drops the carriage return of a line ending in CR LF, which would otherwise end up in the
        // last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (header) {
            header = false;
            continue;
        }
        const auto f = splitTabs(line);
        if (f.size() < 6 || f[0].empty())
            continue;
        ConformanceCase c;
        c.id = f[0];
        c.category = f[1];
        c.code = decodeCode(f[2]);
        c.read = f[3];
        // strtod gives 0 for a field it cannot parse, so an empty expected or tolerance reads as
        // 0.
        c.expected = std::strtod(f[4].c_str(), nullptr);
        c.tolerance = std::strtod(f[5].c_str(), nullptr);
        if (f.size() > 8)
            c.note = f[8];
        cases.push_back(c);
    }
    if (cases.empty())
        cases.push_back(ConformanceCase{"missing", "", "", "", "", 0, 0});
    return cases;
}

}  // namespace velktest
