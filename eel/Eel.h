// The EEL2 script language: compiler and virtual machine.
//
// A Vm holds a script's variables, memory, stack and compiled code. Code is compiled from text into a
// compact form whose operands are fixed addresses, then executed any number of times. Nothing here
// throws: every failure is a return value, and no script can crash or hang the host.
//
// Threads: one Vm may run two Code objects at once on two threads (the audio sections and the gfx
// section share variables and memory), and a running script may register new variables (they are
// registered under the host mutex). Compiling and freeing must not overlap with anything else on the
// same Vm. Work shared between Vms (the global function table, first touch of a memory block, shared
// memory, process-wide variables, releasing a Vm) is done under the host mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace eel {

// ---- process ----------------------------------------------------------------------------------------

// One-time process initialisation. Safe to call any number of times from any thread.
void initialise();

// The process-wide mutex that the host supplies. Until both are set, an internal mutex is used.
using MutexHook = void (*)();
void setHostMutex(MutexHook enter, MutexHook leave);

// ---- functions ----------------------------------------------------------------------------------------

enum class ArgRule { Exactly, AtLeast };

// Value: the call's value is the returned number. Reference: the callee returns the address of a
// number and the call stands for it, so a script may assign to it (slider(3) = 0.5).
enum class ReturnKind { Value, Reference };

// What the callee receives as its first parameter: the Vm's context pointer, or the Vm's Memory*.
enum class ContextKind { VmContext, VmMemory };

// How the callee receives its arguments.
//  Values:     double f(void* context, const double* args)             (ArgRule::Exactly only)
//  References: double f(void* context, int count, double* const* args)
//              or, with ReturnKind::Reference, double* f(void* context, int count, double* const* args)
// A reference is the address of the variable or memory slot the script named, or of a temporary
// holding the value of any other expression. A Reference-returning callee must not return null.
using ValueCallee = double (*)(void* context, const double* args);
using ReferenceCallee = double (*)(void* context, int count, double* const* args);
using ReferenceResultCallee = double* (*)(void* context, int count, double* const* args);

struct FunctionSpec {
    std::string name;                   // as scripts write it; compared ignoring ASCII case
    ArgRule rule = ArgRule::Exactly;
    int argCount = 0;                   // exactly / at least this many (0..64)
    ContextKind context = ContextKind::VmContext;
    ValueCallee byValue = nullptr;      // set exactly one of the three
    ReferenceCallee byReference = nullptr;
    ReferenceResultCallee returnsReference = nullptr;
};

// A set of host functions. One name may be registered several times with different argument counts
// (str_getchar with 2 and with 3); a call uses the first registration whose rule accepts its count.
// Calls with a count no registration accepts are compile errors. Built-in language functions (sin,
// loop, memset, stack_push, ...) are always available and cannot be replaced.
class FunctionTable {
public:
    FunctionTable();
    ~FunctionTable();
    FunctionTable(const FunctionTable&) = delete;
    FunctionTable& operator=(const FunctionTable&) = delete;

    // False (and nothing added) when the registration is malformed: empty or invalid name, no callee or more
    // than one, Values with ArgRule::AtLeast, argCount outside 0..64.
    bool add(const FunctionSpec& registration);
    std::size_t size() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The table shared by every Vm that was not given a private one. Adding to it takes the host mutex.
FunctionTable& globalFunctions();

// ---- memory ---------------------------------------------------------------------------------------------

constexpr std::int64_t kMemoryBlockSize = 65536;
constexpr std::int64_t kDefaultMemorySize = 8388608;
constexpr std::int64_t kMaxMemorySize = 134217728;
constexpr std::int64_t kDefaultSharedMemorySize = 1048576;   // gmem[] without a name
constexpr std::int64_t kNamedSharedMemorySize = 8388608;     // gmem[] of a named shared memory

// A Vm's script memory: slots of doubles in blocks of 65,536, each allocated on first touch.
class Memory {
public:
    // The slot at index and, in runLength (may be null), the number of consecutive slots from it
    // (to the end of its block or of the memory). Allocates the block on first touch under the host
    // mutex. Null (and runLength 0) for an index outside 0..size()-1 or when allocation fails.
    double* slotAt(std::int64_t index, std::int64_t* runLength = nullptr);
    std::int64_t size() const;

    // Created only by a Vm.
    Memory();
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Shared memory for gmem[], owned through a handle variable that the host keeps (one per shared
// name). It is allocated on the first gmem[] access of a Vm attached to the handle's address.
class SharedMemory;
// Frees the shared memory a handle holds and sets the handle to null. Takes the host mutex.
void freeSharedMemory(SharedMemory** handle);

// ---- strings -----------------------------------------------------------------------------------------

// A string literal as written in the code: one or more adjacent quoted segments ("ab" "cd"), escape
// sequences not yet resolved.
class StringLiteral {
public:
    // Renders the bytes, escapes resolved and segments joined, into out (at most capacity bytes; no
    // terminating zero is added). Returns the rendered length. With out == nullptr it returns an upper
    // bound of the length without writing anything.
    std::size_t render(char* out, std::size_t capacity) const;
    std::string text() const;   // the rendered bytes

    std::size_t segmentCount() const;
    std::string_view segment(std::size_t i) const;   // raw text between the quotes

    explicit StringLiteral(const std::string_view* segments, std::size_t count)
        : segments_(segments), count_(count) {}

private:
    const std::string_view* segments_;
    std::size_t count_;
};

// Called while compiling; answer the number that stands for the string. Both receive the Vm's
// context pointer. The named hook gets the name after '#' ("" for a bare '#', which must be a new
// string each time). Without hooks, literals are numbered from 10000 and named strings from 90000
// in order of first appearance, with no storage behind them.
using LiteralHook = double (*)(void* context, const StringLiteral& literal);
using NamedStringHook = double (*)(void* context, const char* name);

// ---- variables ---------------------------------------------------------------------------------------

// Asked (while compiling) for a variable name the Vm does not know yet; return the address to use
// for it (which must stay valid for the Vm's life), or null to make an ordinary new variable.
using VariableResolver = double* (*)(void* resolverContext, const char* name);

// Called once per variable; return true to go on, false to stop. The name lives as long as the Vm.
using VariableVisitor = bool (*)(void* user, const char* name, double* value);

// ---- the virtual machine ------------------------------------------------------------------------------

class Code;   // compiled code, owned by its Vm

enum CompileFlags : int {
    kCompileDefault = 0,
    // Functions defined by this compile stay callable from code compiled later in the same Vm.
    kCompileCommonFunctions = 1,
};

class Vm {
public:
    Vm();
    ~Vm();   // frees every Code still held; takes the host mutex for shared state
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    void setContext(void* context);
    void* context() const;

    // Null means the global table (the default).
    void setFunctionTable(const FunctionTable* table);

    // Memory size in slots, clamped to 1..kMaxMemorySize; default kDefaultMemorySize. Set it before
    // compiling; shrinking frees the blocks beyond the new size.
    void setMemorySize(std::int64_t slots);
    Memory& memory();
    // Same as memory().slotAt.
    double* slotAt(std::int64_t index, std::int64_t* runLength = nullptr);

    // gmem[] uses the shared memory held at *handle (allocated there on first use, 8,388,608 slots).
    // Without an attached handle, gmem[] is one process-wide buffer of 1,048,576 slots.
    void attachSharedMemory(SharedMemory** handle);

    // The variable of that name (case ignored), created at 0 when new. The address never changes
    // while the Vm lives. Names starting with "_global." and reg00..reg99 are process-wide variables
    // shared by every Vm. storedName (may be null) receives the Vm's own copy of the name.
    double* registerVariable(std::string_view name, const char** storedName = nullptr);
    // The variable if it exists, else null; never creates one.
    double* findVariable(std::string_view name) const;
    void setVariableResolver(VariableResolver resolver, void* resolverContext);
    void enumerateVariables(VariableVisitor visitor, void* user) const;

    void setStringHooks(LiteralHook literalHook, NamedStringHook namedHook);

    // Compiles text. Returns a code handle, or null with lastError() = "<line>: <message>", where line
    // is 1-based within text plus lineOffset.
    Code* compile(std::string_view text, int lineOffset = 0, int flags = kCompileDefault);
    const std::string& lastError() const;
    // Runs code compiled by this Vm (null is ignored). Returns the value of its last statement.
    // One Code runs on one thread at a time; two different Codes of one Vm may run at once.
    double execute(Code* code);
    // False only when running code certainly leaves the double at address alone: no instruction writes
    // it, none takes a reference to it and the code calls no function (which could reach it).
    bool mayChange(const Code* code, const double* address) const;
    void freeCode(Code* code);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eel
