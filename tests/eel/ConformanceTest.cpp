// Every case of the shared conformance table, each run in a fresh VM with the test host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eel/Eel.h"
#include "eel/ScriptHost.h"
#include "tests/support/ConformanceTable.h"

namespace {

using Case = velktest::ConformanceCase;

// Parameterised over the rows loadConformanceTable returns; each row gives the code, the variable
// to read afterwards and the value it must hold.
class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, GivesTheExpectedValue) {
    const Case& c = GetParam();
    // A row with id "missing" stands for an absent table and is skipped with the table's path in
    // the message instead of failing.
    if (c.id == "missing") GTEST_SKIP() << "no conformance table at " << velktest::conformanceTablePath();
    eel::Vm vm;
    eel::ScriptHost host(vm);
    eel::Code* code = vm.compile(c.code, 0, eel::kCompileCommonFunctions);
    ASSERT_NE(code, nullptr) << c.id << ": " << vm.lastError() << "\n" << c.code;
    vm.execute(code);
    const double* value = vm.findVariable(c.read);
    ASSERT_NE(value, nullptr) << c.id << ": variable " << c.read << " does not exist";
    // A tolerance of zero demands exact equality; any other tolerance compares with EXPECT_NEAR
    // within that bound.
    if (c.tolerance == 0) EXPECT_EQ(*value, c.expected) << c.id << ": " << c.code << "  (" << c.note << ")";
    else EXPECT_NEAR(*value, c.expected, c.tolerance) << c.id << ": " << c.code << "  (" << c.note << ")";
}

// The name generator uses each row's id as the test name, so ids must be unique and valid as gtest
// names.
INSTANTIATE_TEST_SUITE_P(Table, Conformance, ::testing::ValuesIn(velktest::loadConformanceTable()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.id; });

}  // namespace
