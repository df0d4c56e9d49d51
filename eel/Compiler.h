// Turns script text into a Code: parse, resolve names and functions, lower to a Program.
#pragma once

#include <memory>
#include <string_view>

#include "eel/VmState.h"

namespace eel::detail {

// Null on failure, with vm.lastError set to "<line>: <message>".
std::unique_ptr<Code> compile(VmState& vm, std::string_view text, int lineOffset, int flags);

// How calls of user functions are compiled: inlined where it pays and otherwise calls of a body
// compiled once per binding (the default), or (for tests comparing the two) always one or the other.
enum class CallPolicy { Measured, InlineAll, CallAll };
void setCallPolicy(CallPolicy policy);

// Upper bounds that keep any input text from exhausting memory, and the longest chain of function
// frames. The compiler's own recursion is bounded by its stack (MachineStack.h).
constexpr std::size_t kMaxInstructions = 4'000'000;
constexpr int kMaxInlineDepth = 64;

}  // namespace eel::detail
