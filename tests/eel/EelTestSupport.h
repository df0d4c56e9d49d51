// A fresh VM with the test host, for running snippets.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

#include "eel/Eel.h"
#include "eel/ScriptHost.h"

namespace eeltest {

// s written n times over.
inline std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct Script {
    eel::Vm vm;
    eel::ScriptHost host{vm};

    // Compiles and runs code once; false (with the error in error()) when it does not compile.
    bool run(const std::string& code) {
        eel::Code* c = vm.compile(code, 0, eel::kCompileCommonFunctions);
        if (!c) return false;
        vm.execute(c);
        return true;
    }
    double get(const std::string& name) {
        const double* v = vm.findVariable(name);
        return v ? *v : -12345.678;
    }
    // The value of variable y after running code, or NaN when the code does not compile.
    double y(const std::string& code) { return run(code) ? get("y") : std::nan(""); }
    std::string error(const std::string& code) {
        eel::Code* c = vm.compile(code);
        return c ? std::string("(compiled)") : vm.lastError();
    }
};

}  // namespace eeltest
