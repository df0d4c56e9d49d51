#pragma once

#include "jsfx/Script.h"

#include <string_view>

namespace jsfx {

// Reads a VM compile error text of the form "<line>: <message>" into a CompileError without a
// unit. A text without a leading number gives line 0; one without a colon gives the message
// "error de compilación". One blank after the colon is dropped.
CompileError compileErrorFromVmText(std::string_view text);

} // namespace jsfx
