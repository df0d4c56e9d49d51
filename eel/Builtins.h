// The functions every Vm knows: math, memory utilities and the user stack.
#pragma once

#include <cstdint>
#include <string>

namespace eel::detail {

struct Builtin {
    enum class Kind { Math1, Math2, Refs, RefResult };
    const char* name;
    int minArgs;
    int maxArgs;   // -1: no upper limit
    Kind kind;
    void* fn;      // Math1Fn, Math2Fn, RefFn or RefResultFn; the Ref kinds get the VmState as context
};

const Builtin* findBuiltin(const std::string& lowerName);

// Restarts rand()'s sequence (for tests that run one script twice and compare).
void seedRandom(std::uint64_t state);

}  // namespace eel::detail
