#pragma once

#include <clocale>
#include <string>

namespace velk::testing {

// Switches LC_NUMERIC to an installed locale whose decimal point is a comma for as long as it lives, then
// back. scripts/install-deps.sh generates es_ES.UTF-8 for this; name() is empty when no such locale is
// installed, and the test skips.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : { "es_ES.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES", "de_DE" })
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                if (std::string(std::localeconv()->decimal_point) == ",") {
                    name_ = name;
                    return;
                }
                std::setlocale(LC_NUMERIC, previous_.c_str());
            }
    }
    ~CommaDecimalLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string previous_;
    std::string name_;
};

} // namespace velk::testing
