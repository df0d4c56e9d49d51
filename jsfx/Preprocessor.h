#pragma once

// Expands the preprocessor blocks of one JSFX file: EEL2 code between "<?" and "?>" runs once, in a
// private VM, and what its printf calls write takes the block's place in the text. Inside blocks:
//   printf(format, ...)  appends formatted text (format is a string literal of the blocks)
//   include(name)        answers -2 for no or an empty name, -4 otherwise; includes nothing
//   _suppress            while above 0, the file's own text between blocks is left out
// Functions and variables defined in one block are usable in the later blocks of the same file.
// Runs are serialised process-wide by preprocessorMutex().

#include "jsfx/Script.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace jsfx {

// The expanded text, or the first error: {line of the file, "preprocesador: " + text}. A text
// without "<?" comes back unchanged without any set-up.
ParseResult<std::string> preprocess(std::string_view text);

std::mutex& preprocessorMutex();

// Once the output reaches this many bytes, printf appends nothing more.
inline constexpr std::size_t kPreprocessorOutputLimit = 0x4000000;

} // namespace jsfx
