// The lowered form of compiled code: a flat array of three-address instructions whose operands are
// fixed addresses (variables, constants, temporaries), so running it needs no look-up and no
// allocation. A native backend can translate the same array instruction by instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace eel::detail {

struct VmState;

enum class OpCode : std::uint8_t {
    Mov,          // *d = *a
    Add, Sub, Mul, Div, Pow, Mod, Shl, Shr, BitOr, BitAnd, BitXor,   // *d = *a op *b
    Neg, Not, Bool,                                                    // *d = op *a
    Eq, Ne, ExactEq, ExactNe, Lt, Gt, Le, Ge,                          // *d = *a cmp *b
    Jump,         // goto n
    JumpIfFalse,  // if !truth(*a) goto n
    JumpIfTrue,   // if truth(*a) goto n
    JumpUnlessEq, JumpUnlessNe, JumpUnlessExactEq, JumpUnlessExactNe,   // goto n unless *a cmp *b
    JumpUnlessLt, JumpUnlessGt, JumpUnlessLe, JumpUnlessGe,
    LoadMem,      // *d = mem[*a + *b]
    StoreMem,     // mem[*a + *b] = *d
    MemRef,       // *p = &mem[*a + *b] (a scratch cell when out of range)
    LoadGmem,     // *d = gmem[*a]
    StoreGmem,    // gmem[*a] = *d
    GmemRef,      // *p = &gmem[*a]
    AddrOf,       // *p = a
    LoadRef,      // *d = **p
    StoreRef,     // **p = *a
    SetArgRef,    // args[n] = *p
    Math1,        // *d = f1(*a)
    Math2,        // *d = f2(*a, *b)
    CallValues,   // *d = byValue(context, a)  (a: first of n consecutive values)
    CallRefs,     // *d = byReference(context, n, args)
    CallRefResult,// *p = returnsReference(context, n, args)
    LoopStart,    // counter *d = trunc(*a) capped; if < 1 goto n
    LoopNext,     // if --counter > 0 goto n
    WhileStart,   // counter *d = cap
    WhileNext,    // if truth(*a) && --counter > 0 goto n
    Call,         // run the function body whose Enter is at n, then go on here (fn: the body's return slot)
    Enter,        // first instruction of a function body
    Return,       // back to the instruction after the Call that ran this body (n: its Enter; fn: its return slot)
    End,
    Count_
};

using Math1Fn = double (*)(double);
using Math2Fn = double (*)(double, double);
using ValueFn = double (*)(void*, const double*);
using RefFn = double (*)(void*, int, double* const*);
using RefResultFn = double* (*)(void*, int, double* const*);

struct Insn {
    const void* handler = nullptr;  // with threaded dispatch: the address of op's handler
    OpCode op = OpCode::End;
    std::int32_t n = 0;
    double* d = nullptr;
    double* a = nullptr;
    double* b = nullptr;
    double** p = nullptr;
    double** args = nullptr;  // argument array of reference calls
    void* fn = nullptr;       // function to call (Call, Return: the address of the body's return slot)
    void* context = nullptr;  // direct context, or (with indirectContext) the address of one
    bool indirectContext = false;
};

struct Program {
    std::vector<Insn> code;
    std::unique_ptr<double[]> temps;     // temporaries and constants; addresses fixed after lowering
    std::size_t tempCount = 0;           // temps[0, tempCount) are temporaries, the next constantCount constants
    std::size_t constantCount = 0;
    std::unique_ptr<double*[]> pointers; // pointer temporaries and argument arrays
    std::size_t pointerCount = 0;
    double discard = 0.0;                // out-of-range memory references point here
    // Function bodies follow the code of the program itself (which ends with its first End). A body is
    // never active twice at once (the language has no recursion), so each keeps its parameters, locals
    // and return address in fixed places; the interpreter keeps the return addresses here.
    std::unique_ptr<const Insn*[]> returns;
    std::size_t bodyCount = 0;
};

// Fills each instruction's handler for threaded dispatch (a no-op where the switch is used).
void prepareDispatch(Program& program);

// The iteration cap of loop() and while().
constexpr std::int64_t kMaxLoopIterations = 1048576;

}  // namespace eel::detail
