// Turns script text into a Code: parse, resolve names and functions, lower to a Program.
#pragma once

#include <memory>
#include <string_view>

#include "eel/VmState.h"

namespace eel::detail {

// Null on failure, with vm.lastError set to "<line>: <message>".
std::unique_ptr<Code> compile(VmState& vm, std::string_view text, int lineOffset, int flags);

// Upper bound that keeps any input text from exhausting memory. Stack depth is bounded by the stack
// itself (MachineStack.h).
constexpr std::size_t kMaxInstructions = 4'000'000;

}  // namespace eel::detail
