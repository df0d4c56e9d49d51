// Internal view of a FunctionTable: registrations looked up by name and argument count.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "eel/Eel.h"

namespace eel {

struct FunctionTable::Impl {
    // Registrations by lower-case name, in registration order.
    std::unordered_map<std::string, std::vector<FunctionSpec>> byName;
    std::size_t count = 0;

    enum class Lookup { Found, WrongCount, Unknown };
    // The first registration of name that accepts argCount.
    Lookup find(const std::string& lowerName, int argCount, FunctionSpec& out) const;
};

}  // namespace eel
