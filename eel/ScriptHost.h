// A small self-contained host for tools and tests: a string table with the usual string
// functions, slider(n) and spl(n), time(), time_precise() and the atomic functions, registered in a
// private function table that it gives the Vm. The plug-in has its own, richer host; this one lets
// eel-run, the tests and the benchmarks run scripts that use strings without it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "eel/Eel.h"

namespace eel {

class ScriptHost {
public:
    // Installs itself on vm: context pointer, string hooks and function table. Must outlive vm's use.
    explicit ScriptHost(Vm& vm);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // The text of the string a script number names, or null.
    const std::string* text(double number) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eel
