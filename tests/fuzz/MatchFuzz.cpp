// Matches any input split into a pattern and a text (at the first byte 0xFF; without one, the input
// is matched against itself), with and without case folding, capturing into variables, user strings
// and named strings of a string table whose VM registers new variables. The pattern and the text are
// strings of the table, so captures that aim at them are tried too. Inputs with more than three
// wildcards and captures are skipped: each one multiplies the work by the text length.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "eel/Eel.h"
#include "jsfx/Match.h"
#include "jsfx/StringContext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t branching = 0;
    for (char c : input)
        branching += (c == '*' || c == '+' || c == '%') ? 1 : 0;
    if (branching > 3)
        return 0;
    const std::size_t split = input.find('\xff');
    const std::string pattern = input.substr(0, split);
    const std::string text = split == std::string::npos ? input : input.substr(split + 1);

    eel::Vm vm;
    jsfx::StringContext table;
    table.attachVm(vm);
    std::lock_guard<std::recursive_mutex> lock(table.lock());
    jsfx::ScriptString& patternString = *table.resolve(10, true, false).object;
    jsfx::ScriptString& textString = *table.resolve(11, true, false).object;
    patternString = pattern;
    textString = text;

    for (bool ignoreCase : {false, true}) {
        double targets[] = {1, 2, 10, 11, 0, 190000, 90000};
        std::vector<double*> values;
        for (double& v : targets)
            values.push_back(&v);
        jsfx::MatchSubject subject;
        subject.pattern = patternString.data();
        subject.patternEnd = patternString.data() + patternString.size();
        subject.text = textString.data();
        subject.textEnd = textString.data() + textString.size();
        subject.ignoreCase = ignoreCase;
        jsfx::matchPattern(table, subject, static_cast<int>(values.size()), values.data());
        if (patternString != pattern || textString != text)
            __builtin_trap();  // a capture wrote into the pattern or the text
    }
    return 0;
}
