/*
 * Sets or clears environment variables through ScopedEnvironment, which saves each variable's old
 * value the first time it is touched and puts all of them back in its destructor. It also brings
 * TemporaryFolder into this namespace.
 */
#pragma once

#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>

namespace velk::platform::test {

using velk::testing::TemporaryFolder;

// Sets or removes environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void set(const std::string& name, const std::string& value)
    {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void unset(const std::string& name)
    {
        remember(name);
        unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name)
    {
        // Only the first call for a name saves anything, so the destructor restores the value from
        // before the test and not one the test set in between.
        if (saved.count(name) != 0)
            return;
        const char* value = std::getenv(name.c_str());
        // An empty optional records that the variable did not exist, so the destructor removes it
        // instead of setting it to an empty string.
        saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved;
};

}
