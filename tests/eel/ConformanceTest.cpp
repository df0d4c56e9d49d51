// Every case of the shared conformance table, each run in a fresh VM with the test host.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eel/Eel.h"
#include "eel/ScriptHost.h"

namespace {

struct Case {
    std::string id, category, code, read, note;
    double expected = 0, tolerance = 0;
};

std::string tablePath() { return std::string(VELK_SHARED_DIR) + "/eel2-conformance.tsv"; }

// "\n" outside string literals stands for a line break; inside a literal it is the escape itself.
std::string decodeCode(const std::string& field) {
    std::string out;
    bool inString = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (inString) {
            out.push_back(c);
            if (c == '\\' && i + 1 < field.size()) out.push_back(field[++i]);
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        if (c == '\\' && i + 1 < field.size() && field[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

std::vector<Case> loadCases() {
    std::vector<Case> cases;
    std::ifstream in(tablePath());
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (header) {
            header = false;
            continue;
        }
        const auto f = splitTabs(line);
        if (f.size() < 6 || f[0].empty()) continue;
        Case c;
        c.id = f[0];
        c.category = f[1];
        c.code = decodeCode(f[2]);
        c.read = f[3];
        c.expected = std::strtod(f[4].c_str(), nullptr);
        c.tolerance = std::strtod(f[5].c_str(), nullptr);
        if (f.size() > 8) c.note = f[8];
        cases.push_back(c);
    }
    if (cases.empty()) cases.push_back(Case{"missing", "", "", "", "", 0, 0});
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.id; }

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, GivesTheExpectedValue) {
    const Case& c = GetParam();
    if (c.id == "missing") GTEST_SKIP() << "no conformance table at " << tablePath();
    eel::Vm vm;
    eel::ScriptHost host(vm);
    eel::Code* code = vm.compile(c.code, 0, eel::kCompileCommonFunctions);
    ASSERT_NE(code, nullptr) << c.id << ": " << vm.lastError() << "\n" << c.code;
    vm.execute(code);
    const double* value = vm.findVariable(c.read);
    ASSERT_NE(value, nullptr) << c.id << ": variable " << c.read << " does not exist";
    if (c.tolerance == 0) EXPECT_EQ(*value, c.expected) << c.id << ": " << c.code << "  (" << c.note << ")";
    else EXPECT_NEAR(*value, c.expected, c.tolerance) << c.id << ": " << c.code << "  (" << c.note << ")";
}

INSTANTIATE_TEST_SUITE_P(Table, Conformance, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.id; });

}  // namespace
