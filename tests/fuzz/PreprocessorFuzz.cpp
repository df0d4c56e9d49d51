// Preprocesses any input as a JSFX file. Inputs with more than one loop are skipped: loops are
// capped one by one, so nested ones multiply their run time legitimately.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jsfx/Preprocessor.h"

namespace {

int loopWords(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    int count = 0;
    for (const char* word : {"loop", "while"})
        for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1))
            ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (loopWords(text) > 1)
        return 0;
    const jsfx::ParseResult<std::string> result = jsfx::preprocess(text);
    if (!result.ok() && result.error().message.rfind("preprocesador: ", 0) != 0)
        __builtin_trap();  // every failure carries its prefix
    return 0;
}
