// The stack the compiler's recursive passes run on, and the check that keeps them within it.
#pragma once

#include <cstddef>
#include <functional>

namespace eel::detail {

// Stack a compile runs on. Only reserved address space: pages are committed when touched, so a compile
// of ordinary code costs no more memory than on any other stack.
constexpr std::size_t kCompileStackBytes = std::size_t{256} << 20;

// Stack kept free below the deepest level of a recursive pass: room for the work one level does
// between two checks and for reporting the error.
constexpr std::size_t kStackReserve = std::size_t{512} << 10;

// Runs job on this thread with a stack of kCompileStackBytes: on its own stack when that is large
// enough, otherwise on a compile stack it switches to and back from (x86-64 Linux; elsewhere, or when no
// such stack can be mapped, on its own stack). An exception job throws reaches the caller.
void runWithLargeStack(const std::function<void()>& job);

// Whether the current thread's stack has more than kStackReserve bytes left below the caller's frame.
// Each recursive pass checks it at every level and turns false into its "nesting too deep" error.
bool stackRoomLeft();

}  // namespace eel::detail
