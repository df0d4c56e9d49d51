// The same script run through the interpreter and through native code, compared bit for bit:
// every variable, the script memory, gmem[] and the values the runs return. Each side may also be
// compiled with its own way of compiling user function calls (inlined, called, or as measured).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eel/Compiler.h"
#include "eel/Eel.h"
#include "eel/ScriptHost.h"

namespace eeltest {

struct Backend {
    explicit Backend(bool interpretOnly, bool withScriptHost,
                     eel::detail::CallPolicy calls = eel::detail::CallPolicy::Measured);
    ~Backend();

    eel::Vm vm;
    std::unique_ptr<eel::ScriptHost> host;
    eel::SharedMemory* shared = nullptr;   // this Vm's own gmem[], so the two runs do not meet there
    std::vector<eel::Code*> codes;
    std::vector<double> results;   // what the runs returned, in order
    eel::detail::CallPolicy calls;

    // Compiles into codes; false (with vm.lastError()) when the text does not compile.
    bool compile(const std::string& text);
    // Whether every compiled code has native code.
    bool allNative() const;
};

class BackendPair {
public:
    explicit BackendPair(bool withScriptHost = false);
    // The interpreter compiled with one call policy against native code compiled with another (or, with
    // bothInterpret, against the interpreter again).
    BackendPair(eel::detail::CallPolicy interpretedCalls, eel::detail::CallPolicy nativeCalls, bool bothInterpret = false);

    Backend& interpreted() { return interpreted_; }
    Backend& native() { return native_; }

    // Compiles text in both; false when it does not compile (in either).
    bool compile(const std::string& text);

    // Runs run() on the interpreting backend, then, from the same process-wide variables and rand()
    // state, on the native one. Returns the differences, "" when there are none. Variables named in
    // ignored (results of time functions) are left out.
    std::string runAndCompare(const std::function<void(Backend&)>& run, const std::vector<std::string>& ignored = {});

private:
    Backend interpreted_;
    Backend native_;
};

}  // namespace eeltest
