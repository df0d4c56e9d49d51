// Random programs steered by the fuzzer's bytes run through the interpreter and through native code;
// any difference in variables, memory or results is a finding. The first byte also picks how user
// function calls compile on each side: as the compiler measures on both, or every call inlined on the
// interpreter's side against every call a real one (natively or interpreted) on the other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/eel/BackendPair.h"
#include "tests/eel/RandomProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using eel::detail::CallPolicy;
    eeltest::ByteChoices choices(data, size);
    const std::uint32_t calls = choices.next(3);
    const std::string text = eeltest::randomProgram(choices);
    eeltest::BackendPair pair(calls == 0 ? CallPolicy::Measured : CallPolicy::InlineAll,
                              calls == 0 ? CallPolicy::Measured : CallPolicy::CallAll, calls == 2);
    if (!pair.compile(text)) {
        std::fprintf(stderr, "generated program does not compile: %s\n%s\n",
                     pair.interpreted().vm.lastError().c_str(), text.c_str());
        __builtin_trap();
    }
    const std::string differences = pair.runAndCompare([](eeltest::Backend& b) {
        for (int run = 0; run < 2; ++run)
            for (eel::Code* c : b.codes) b.results.push_back(b.vm.execute(c));
    });
    if (!differences.empty()) {
        std::fprintf(stderr, "backends differ:\n%s\n%s\n", differences.c_str(), text.c_str());
        __builtin_trap();
    }
    return 0;
}
