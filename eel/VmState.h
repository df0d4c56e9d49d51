// Everything a Vm holds. Shared by the compiler, the interpreter and the built-in functions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "eel/Ast.h"
#include "eel/BlockStore.h"
#include "eel/Eel.h"
#include "eel/NativeCode.h"
#include "eel/Program.h"
#include "eel/VariableStore.h"

namespace eel {

class SharedMemory {
public:
    explicit SharedMemory(std::int64_t size) : store(size) {}
    detail::BlockStore store;
};

struct Memory::Impl {
    detail::BlockStore store{kDefaultMemorySize};
};

class Code {
public:
    detail::Program program;
    detail::SlotPool slots;                          // parameters and locals of inlined functions
    std::shared_ptr<detail::SyntaxTree> tree;        // kept while functions defined here are callable
    detail::NativeCode native;                       // the program as machine code, when there is one
};

namespace detail {

constexpr int kStackSize = 4096;

// A user function visible to later compiles.
struct VisibleFunction {
    const FunctionDef* def;
    int sequence;   // definition order within the Vm
};

struct VmState {
    void* context = nullptr;
    const FunctionTable* functions = nullptr;   // null: the global table
    Memory memory;
    SharedMemory** sharedHandle = nullptr;
    VariableStore variables;
    VariableResolver resolver = nullptr;
    void* resolverContext = nullptr;
    LiteralHook literalHook = nullptr;
    NamedStringHook namedHook = nullptr;
    double nextDefaultLiteral = 10000;
    double nextDefaultNamed = 90000;
    std::unordered_map<std::string, double> defaultNamedStrings;

    // The user stack: a ring of kStackSize values.
    double stack[kStackSize] = {};
    int stackTop = 0;      // index of the next push
    int stackCount = 0;
    double stackScratch = 0.0;

    // Functions kept by kCompileCommonFunctions, by lower-case name.
    std::unordered_map<std::string, std::vector<VisibleFunction>> commonFunctions;
    std::vector<std::shared_ptr<SyntaxTree>> keptTrees;
    int nextFunctionSequence = 0;
    SlotPool hiddenSlots;   // static() variables
    std::map<std::pair<const FunctionDef*, std::string>, double*> statics;

    bool interpretOnly = false;   // compile without native code (tests compare the two backends)

    std::vector<std::unique_ptr<Code>> codes;
    std::string lastError;

    // The variable of a name as written in the source (resolver, process-wide names, creation).
    double* variable(std::string_view name, bool hostMutexHeld = false);
    // Current gmem[] storage (allocated on first use).
    BlockStore* sharedMemory();
};

double run(VmState& vm, Program& program);

// The state behind a Vm (for tests that look inside).
VmState& stateOf(Vm& vm);

}  // namespace detail
}  // namespace eel
