#pragma once

#include <ostream>
#include <string>
#include <vector>

// The shared EEL2 conformance table (eel2-conformance.tsv beside the sources): one case per row.
namespace velktest {

struct ConformanceCase {
    std::string id, category, code, read, note;
    double expected = 0, tolerance = 0;
};

// Test names show the row's id.
inline void PrintTo(const ConformanceCase& c, std::ostream* os) { *os << c.id; }

std::string conformanceTablePath();

// Every row, with "\n" outside string literals turned into a line break. An unreadable table gives a
// single case with the id "missing", for the caller to skip.
std::vector<ConformanceCase> loadConformanceTable();

}  // namespace velktest
