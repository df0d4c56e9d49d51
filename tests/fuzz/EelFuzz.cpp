// Compiles any input as script text in a fresh VM and runs it when it compiles. A crash, a sanitizer
// report or a time-out is a finding. Inputs with more than one loop are only compiled: nested loops
// are capped per loop, so their run time multiplies legitimately.
#include <cstddef>
#include <cstdint>
#include <string>

#include "eel/Eel.h"
#include "eel/ScriptHost.h"

namespace {

int loopWords(const std::string& text) {
    int count = 0;
    std::string lower = text;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    for (const char* word : {"loop", "while"})
        for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    eel::Vm vm;
    vm.setMemorySize(1 << 20);
    eel::ScriptHost host(vm);
    eel::Code* code = vm.compile(text, 0, eel::kCompileCommonFunctions);
    if (!code) {
        if (vm.lastError().empty()) __builtin_trap();   // a failure must always say why
        return 0;
    }
    if (loopWords(text) <= 1) vm.execute(code);
    return 0;
}
