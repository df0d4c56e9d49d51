#pragma once

#include "jsfx/Instance.h"
#include "jsfx/MergedScript.h"
#include "jsfx/StringContext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace jsfx::testing {

// An instance of a small effect whose code runs on demand, with a view of its string table.
class ScriptStrings : public ::testing::Test {
protected:
    void SetUp() override { create("desc:strings\n@init\nx = 0;\n"); }

    void create(std::string_view text)
    {
        ParseResult<MergedScript> merged = buildScript(SourceBundle{"/effects/strings.jsfx", std::string(text), {}});
        ASSERT_TRUE(merged.ok()) << merged.error().message;
        CreateResult created = Instance::create(merged.value());
        ASSERT_TRUE(created.ok()) << created.error().message;
        instance = std::move(created).value();
        instance->prepare(44100, 64, 2);  // runs @init
    }

    // Compiles code in the instance's VM and runs it once; the value of its last statement.
    double run(const std::string& code)
    {
        eel::Code* compiled = instance->vm().compile(code, 0, eel::kCompileCommonFunctions);
        if (!compiled) {
            ADD_FAILURE() << "cannot compile " << code << ": " << instance->vm().lastError();
            return -123456.0;
        }
        const double result = instance->vm().execute(compiled);
        instance->vm().freeCode(compiled);
        return result;
    }

    double var(std::string_view name)
    {
        const double* value = instance->vm().findVariable(name);
        return value ? *value : -123456.0;
    }

    StringContext& table() { return *instance->stringContext(); }

    // The bytes of the string a number names; "<none>" when it names none.
    std::string text(double number)
    {
        const ResolvedString resolved = table().resolve(number, false, false);
        return resolved.text ? *resolved.text : std::string("<none>");
    }

    // The bytes of the string an expression evaluates to, e.g. textOf("#a").
    std::string textOf(const std::string& expression) { return text(run(expression)); }

    InstancePtr instance;
};

} // namespace jsfx::testing
