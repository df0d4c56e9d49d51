// Runs a Program. Operands are addresses resolved at compile time; with GCC and Clang each handler
// jumps straight to the next one through a table of label addresses, elsewhere a switch dispatches.
#include <cmath>

#include "eel/Arith.h"
#include "eel/MemoryAccess.h"
#include "eel/VmState.h"

#if defined(__GNUC__) || defined(__clang__)
// GCC and Clang accept taking label addresses (&&label) and jumping through them (goto*), the
// extension the handler table below relies on.
#define EEL_COMPUTED_GOTO 1
#else
#define EEL_COMPUTED_GOTO 0
#endif

namespace eel::detail {
namespace {

// With indirectContext set, context holds the address of a void* that is read at each call, so
// later changes to that pointer are seen by the callee.
inline void* contextOf(const Insn& in) {
    return in.indirectContext ? *static_cast<void**>(in.context) : in.context;
}

// gmem[] storage is looked up (and allocated) on the first gmem access of a run.
inline void ensureShared(BlockStore*& shared, VmState& vm) {
    // Only a null pointer triggers the lookup; a run that never touches gmem never asks for shared
    // memory, and one that got null asks again on each gmem access.
    if (!shared) shared = vm.sharedMemory();
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif

namespace {

// Runs the program, or with labelsOut set only hands out the handler table.
double execute(VmState* vmState, Program* prog, const void* const** labelsOut) {

#if EEL_COMPUTED_GOTO
    // Indexed by static_cast<int>(op), so entries must follow the OpCode enumerator order; the
    // static_assert checks only the count, not the order.
    static const void* const labels[] = {
        &&L_Mov, &&L_Add, &&L_Sub, &&L_Mul, &&L_Div, &&L_Pow, &&L_Mod, &&L_Shl, &&L_Shr, &&L_BitOr, &&L_BitAnd,
        &&L_BitXor, &&L_Neg, &&L_Not, &&L_Bool, &&L_Eq, &&L_Ne, &&L_ExactEq, &&L_ExactNe, &&L_Lt, &&L_Gt, &&L_Le,
        &&L_Ge, &&L_Jump, &&L_JumpIfFalse, &&L_JumpIfTrue, &&L_JumpUnlessEq, &&L_JumpUnlessNe,
        &&L_JumpUnlessExactEq, &&L_JumpUnlessExactNe, &&L_JumpUnlessLt, &&L_JumpUnlessGt, &&L_JumpUnlessLe,
        &&L_JumpUnlessGe, &&L_LoadMem, &&L_StoreMem, &&L_MemRef, &&L_LoadGmem, &&L_StoreGmem, &&L_GmemRef,
        &&L_AddrOf, &&L_LoadRef, &&L_StoreRef, &&L_SetArgRef, &&L_Math1, &&L_Math2, &&L_CallValues, &&L_CallRefs,
        &&L_CallRefResult, &&L_LoopStart, &&L_LoopNext, &&L_WhileStart, &&L_WhileNext, &&L_Call, &&L_Enter, &&L_Return, &&L_End};
    static_assert(sizeof labels / sizeof *labels == static_cast<int>(OpCode::Count_));
#else
    const void* const* const labels = nullptr;
#endif
    // The labels-only call returns before vmState and prog are used, so prepareDispatch may pass
    // nulls.
    if (labelsOut) {
        *labelsOut = labels;
        return 0.0;
    }
    VmState& vm = *vmState;
    Program& program = *prog;
    BlockStore& memory = vm.memory.impl().store;
    BlockStore* shared = nullptr;
    const Insn* const code = program.code.data();
    const Insn* in = code;
    // The program's scratch slot: stores with no shared memory land here, and refMem is handed it
    // as the slot to use in place of a memory slot.
    double* discard = &program.discard;
#if EEL_COMPUTED_GOTO
#define CASE(name) L_##name
#define DISPATCH() goto* in->handler
    // Jumps to the first instruction's stored handler, so prepareDispatch must have filled every
    // handler field before a run.
    DISPATCH();
#else
#define CASE(name) case OpCode::name
#define DISPATCH() goto dispatch
// Without computed goto, every handler returns here and the switch picks the next case from
// in->op.
dispatch:
    switch (in->op) {
#endif
#define NEXT() \
    do {       \
        ++in;  \
        DISPATCH(); \
    } while (0)
// n is an absolute index into code, not an offset: n = 7 resumes at code + 7, otherwise the next
// instruction runs.
#define JUMP_IF(condition) \
    do {                   \
        in = (condition) ? code + in->n : in + 1; \
        DISPATCH();        \
    } while (0)

    CASE(Mov): *in->d = *in->a; NEXT();
    CASE(Add): *in->d = *in->a + *in->b; NEXT();
    CASE(Sub): *in->d = *in->a - *in->b; NEXT();
    CASE(Mul): *in->d = *in->a * *in->b; NEXT();
    CASE(Div): *in->d = *in->a / *in->b; NEXT();
    CASE(Pow): *in->d = std::pow(*in->a, *in->b); NEXT();
    CASE(Mod): *in->d = opMod(*in->a, *in->b); NEXT();
    CASE(Shl): *in->d = opShl(*in->a, *in->b); NEXT();
    CASE(Shr): *in->d = opShr(*in->a, *in->b); NEXT();
    CASE(BitOr): *in->d = opOr(*in->a, *in->b); NEXT();
    CASE(BitAnd): *in->d = opAnd(*in->a, *in->b); NEXT();
    CASE(BitXor): *in->d = opXor(*in->a, *in->b); NEXT();
    CASE(Neg): *in->d = -*in->a; NEXT();
    CASE(Not): *in->d = truth(*in->a) ? 0.0 : 1.0; NEXT();
    CASE(Bool): *in->d = truth(*in->a) ? 1.0 : 0.0; NEXT();
    CASE(Eq): *in->d = opEq(*in->a, *in->b); NEXT();
    CASE(Ne): *in->d = 1.0 - opEq(*in->a, *in->b); NEXT();
    CASE(ExactEq): *in->d = *in->a == *in->b ? 1.0 : 0.0; NEXT();
    CASE(ExactNe): *in->d = *in->a != *in->b ? 1.0 : 0.0; NEXT();
    CASE(Lt): *in->d = *in->a < *in->b ? 1.0 : 0.0; NEXT();
    CASE(Gt): *in->d = *in->a > *in->b ? 1.0 : 0.0; NEXT();
    CASE(Le): *in->d = *in->a <= *in->b ? 1.0 : 0.0; NEXT();
    CASE(Ge): *in->d = *in->a >= *in->b ? 1.0 : 0.0; NEXT();
    CASE(Jump): in = code + in->n; DISPATCH();
    CASE(JumpIfFalse): JUMP_IF(!truth(*in->a));
    CASE(JumpIfTrue): JUMP_IF(truth(*in->a));
    CASE(JumpUnlessEq): JUMP_IF(opEq(*in->a, *in->b) == 0.0);
    CASE(JumpUnlessNe): JUMP_IF(opEq(*in->a, *in->b) != 0.0);
    CASE(JumpUnlessExactEq): JUMP_IF(!(*in->a == *in->b));
    CASE(JumpUnlessExactNe): JUMP_IF(!(*in->a != *in->b));
    CASE(JumpUnlessLt): JUMP_IF(!(*in->a < *in->b));
    CASE(JumpUnlessGt): JUMP_IF(!(*in->a > *in->b));
    CASE(JumpUnlessLe): JUMP_IF(!(*in->a <= *in->b));
    CASE(JumpUnlessGe): JUMP_IF(!(*in->a >= *in->b));
    // The slot index is the sum of both operands, base plus offset: a = 100, b = 3 reads slot 103.
    CASE(LoadMem): *in->d = readMem(memory, *in->a + *in->b); NEXT();
    CASE(StoreMem): *refMem(memory, *in->a + *in->b, discard) = *in->d; NEXT();
    // Stores the slot's address into the pointer slot p, where LoadRef, StoreRef and SetArgRef
    // later read it.
    CASE(MemRef): *in->p = refMem(memory, *in->a + *in->b, discard); NEXT();
    CASE(LoadGmem):
        ensureShared(shared, vm);
        *in->d = shared ? readMem(*shared, *in->a) : 0.0;
        NEXT();
    CASE(StoreGmem):
        ensureShared(shared, vm);
        *(shared ? refMem(*shared, *in->a, discard) : discard) = *in->d;
        NEXT();
    CASE(GmemRef):
        ensureShared(shared, vm);
        *in->p = shared ? refMem(*shared, *in->a, discard) : (*discard = 0.0, discard);
        NEXT();
    CASE(AddrOf): *in->p = in->a; NEXT();
    CASE(LoadRef): *in->d = **in->p; NEXT();
    CASE(StoreRef): **in->p = *in->a; NEXT();
    // Copies a reference into entry n of the argument array that a later call instruction passes
    // in args.
    CASE(SetArgRef): in->args[in->n] = *in->p; NEXT();
    CASE(Math1): *in->d = reinterpret_cast<Math1Fn>(in->fn)(*in->a); NEXT();
    CASE(Math2): *in->d = reinterpret_cast<Math2Fn>(in->fn)(*in->a, *in->b); NEXT();
    CASE(CallValues): *in->d = reinterpret_cast<ValueFn>(in->fn)(contextOf(*in), in->a); NEXT();
    CASE(CallRefs): *in->d = reinterpret_cast<RefFn>(in->fn)(contextOf(*in), in->n, in->args); NEXT();
    CASE(CallRefResult): {
        double* r = reinterpret_cast<RefResultFn>(in->fn)(contextOf(*in), in->n, in->args);
        *in->p = r ? r : (*discard = 0.0, discard);
        NEXT();
    }
    CASE(LoopStart): {
        const double n = *in->a;
        // This test is also true for NaN, so NaN and counts below 1 skip the body by jumping to n.
        if (!(n >= 1.0)) {
            in = code + in->n;
            DISPATCH();
        }
        *in->d = n >= static_cast<double>(kMaxLoopIterations) ? static_cast<double>(kMaxLoopIterations)
                                                               : std::trunc(n);
        NEXT();
    }
    CASE(LoopNext): JUMP_IF((*in->d -= 1.0) > 0.0);
    CASE(WhileStart): *in->d = static_cast<double>(kMaxLoopIterations); NEXT();
    // The condition is tested first, so the counter drops only when the loop would go on; this
    // caps a while loop at kMaxLoopIterations passes.
    CASE(WhileNext): JUMP_IF(truth(*in->a) && (*in->d -= 1.0) > 0.0);
    // The program's value is read through a, or is 0 when End has no operand.
    CASE(End): return in->a ? *in->a : 0.0;
    // The return address, the instruction after this one, goes into the slot that fn names; Return
    // reads that slot back.
    CASE(Call):
        *static_cast<const Insn**>(in->fn) = in + 1;
        in = code + in->n;
        DISPATCH();
    // Does nothing at run time.
    CASE(Enter): NEXT();
    CASE(Return):
        in = *static_cast<const Insn* const*>(in->fn);
        DISPATCH();
#if !EEL_COMPUTED_GOTO
    // Count_ is only the enumerator count and never stored in an instruction.
    case OpCode::Count_: return 0.0;
    }
#endif
#undef CASE
#undef DISPATCH
#undef NEXT
#undef JUMP_IF
    // Reached only with the switch, when in->op matches no case.
    return 0.0;
}

}  // namespace

// The table comes from a labels-only call; under the switch build it is null and the handler
// fields are left untouched.
void prepareDispatch(Program& program) {
    const void* const* labels = nullptr;
    execute(nullptr, nullptr, &labels);
    if (!labels) return;
    for (Insn& in : program.code) in.handler = labels[static_cast<int>(in.op)];
}

double run(VmState& vm, Program& program) { return execute(&vm, &program, nullptr); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace eel::detail
