#pragma once

// A fixture with one VM that has every script function registered: scripts run against its memory, which
// the tests fill and read directly.

#include "eel/Eel.h"
#include "jsfx/ScriptApi.h"
#include "tests/support/RandomValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace jsfx::testing {

class ScriptMemory : public ::testing::Test {
protected:
    ScriptMemory() { ensureApiRegistered(); }

    // Compiles code and runs it once; the value of its last statement.
    double run(const std::string& code)
    {
        eel::Code* compiled = vm.compile(code);
        if (!compiled) {
            ADD_FAILURE() << "cannot compile " << code << ": " << vm.lastError();
            return -123456.0;
        }
        const double result = vm.execute(compiled);
        vm.freeCode(compiled);
        return result;
    }

    double& at(std::int64_t index)
    {
        double* slot = vm.slotAt(index);
        EXPECT_NE(slot, nullptr) << index;
        return slot ? *slot : dummy_;
    }

    void write(std::int64_t start, const std::vector<double>& values)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            at(start + static_cast<std::int64_t>(i)) = values[i];
    }

    std::vector<double> read(std::int64_t start, std::int64_t count)
    {
        std::vector<double> values;
        for (std::int64_t i = 0; i < count; ++i)
            values.push_back(at(start + i));
        return values;
    }

    double variable(const std::string& name)
    {
        const double* value = vm.findVariable(name);
        return value ? *value : -123456.0;
    }

    eel::Vm vm;

private:
    double dummy_ = 0.0;
};

using velk::testing::randomValues;

// The largest |a[i] - b[i]|.
inline double largestDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? largest : 1e300;
}

} // namespace jsfx::testing
