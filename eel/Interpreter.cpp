// Runs a Program. One switch per instruction; operands are addresses resolved at compile time.
#include <cmath>

#include "eel/Arith.h"
#include "eel/VmState.h"

namespace eel::detail {
namespace {

inline bool memIndex(double sum, std::int64_t size, std::int64_t& index) {
    const double s = sum + 0.00001;
    if (!(s > -1.0 && s < static_cast<double>(size))) return false;
    index = static_cast<std::int64_t>(s);
    return true;
}

inline double readMem(const BlockStore& store, double sum) {
    std::int64_t index;
    if (!memIndex(sum, store.size(), index)) return 0.0;
    const double* slot = store.existingSlot(index);
    return slot ? *slot : 0.0;
}

inline double* refMem(BlockStore& store, double sum, double* discard) {
    std::int64_t index;
    if (memIndex(sum, store.size(), index)) {
        double* slot = store.existingSlot(index);
        if (!slot) slot = store.slotForWrite(index);
        if (slot) return slot;
    }
    *discard = 0.0;
    return discard;
}

inline void* contextOf(const Insn& in) {
    return in.indirectContext ? *static_cast<void**>(in.context) : in.context;
}

}  // namespace

double run(VmState& vm, Program& program) {
    BlockStore& memory = vm.memory.impl().store;
    BlockStore* shared = nullptr;
    const Insn* const code = program.code.data();
    const Insn* in = code;
    double* discard = &program.discard;
    double last = 0.0;
    for (;;) {
        switch (in->op) {
            case OpCode::Mov: *in->d = *in->a; break;
            case OpCode::Add: *in->d = *in->a + *in->b; break;
            case OpCode::Sub: *in->d = *in->a - *in->b; break;
            case OpCode::Mul: *in->d = *in->a * *in->b; break;
            case OpCode::Div: *in->d = *in->a / *in->b; break;
            case OpCode::Pow: *in->d = std::pow(*in->a, *in->b); break;
            case OpCode::Mod: *in->d = opMod(*in->a, *in->b); break;
            case OpCode::Shl: *in->d = opShl(*in->a, *in->b); break;
            case OpCode::Shr: *in->d = opShr(*in->a, *in->b); break;
            case OpCode::BitOr: *in->d = opOr(*in->a, *in->b); break;
            case OpCode::BitAnd: *in->d = opAnd(*in->a, *in->b); break;
            case OpCode::BitXor: *in->d = opXor(*in->a, *in->b); break;
            case OpCode::Neg: *in->d = -*in->a; break;
            case OpCode::Not: *in->d = truth(*in->a) ? 0.0 : 1.0; break;
            case OpCode::Bool: *in->d = truth(*in->a) ? 1.0 : 0.0; break;
            case OpCode::Eq: *in->d = opEq(*in->a, *in->b); break;
            case OpCode::Ne: *in->d = 1.0 - opEq(*in->a, *in->b); break;
            case OpCode::ExactEq: *in->d = *in->a == *in->b ? 1.0 : 0.0; break;
            case OpCode::ExactNe: *in->d = *in->a != *in->b ? 1.0 : 0.0; break;
            case OpCode::Lt: *in->d = *in->a < *in->b ? 1.0 : 0.0; break;
            case OpCode::Gt: *in->d = *in->a > *in->b ? 1.0 : 0.0; break;
            case OpCode::Le: *in->d = *in->a <= *in->b ? 1.0 : 0.0; break;
            case OpCode::Ge: *in->d = *in->a >= *in->b ? 1.0 : 0.0; break;
            case OpCode::Jump: in = code + in->n; continue;
            case OpCode::JumpIfFalse:
                if (!truth(*in->a)) {
                    in = code + in->n;
                    continue;
                }
                break;
            case OpCode::JumpIfTrue:
                if (truth(*in->a)) {
                    in = code + in->n;
                    continue;
                }
                break;
            case OpCode::LoadMem: *in->d = readMem(memory, *in->a + *in->b); break;
            case OpCode::StoreMem: *refMem(memory, *in->a + *in->b, discard) = *in->d; break;
            case OpCode::MemRef: *in->p = refMem(memory, *in->a + *in->b, discard); break;
            case OpCode::LoadGmem:
                if (!shared) shared = vm.sharedMemory();
                *in->d = shared ? readMem(*shared, *in->a) : 0.0;
                break;
            case OpCode::StoreGmem:
                if (!shared) shared = vm.sharedMemory();
                if (shared) *refMem(*shared, *in->a, discard) = *in->d;
                break;
            case OpCode::GmemRef:
                if (!shared) shared = vm.sharedMemory();
                if (shared) *in->p = refMem(*shared, *in->a, discard);
                else *in->p = (*discard = 0.0, discard);
                break;
            case OpCode::AddrOf: *in->p = in->a; break;
            case OpCode::LoadRef: *in->d = **in->p; break;
            case OpCode::StoreRef: **in->p = *in->a; break;
            case OpCode::SetArgRef: in->args[in->n] = *in->p; break;
            case OpCode::Math1: *in->d = reinterpret_cast<Math1Fn>(in->fn)(*in->a); break;
            case OpCode::Math2: *in->d = reinterpret_cast<Math2Fn>(in->fn)(*in->a, *in->b); break;
            case OpCode::CallValues: *in->d = reinterpret_cast<ValueFn>(in->fn)(contextOf(*in), in->a); break;
            case OpCode::CallRefs:
                *in->d = reinterpret_cast<RefFn>(in->fn)(contextOf(*in), in->n, in->args);
                break;
            case OpCode::CallRefResult: {
                double* r = reinterpret_cast<RefResultFn>(in->fn)(contextOf(*in), in->n, in->args);
                *in->p = r ? r : (*discard = 0.0, discard);
                break;
            }
            case OpCode::LoopStart: {
                const double n = *in->a;
                std::int64_t count = 0;
                if (n >= 1.0) count = n >= static_cast<double>(kMaxLoopIterations) ? kMaxLoopIterations : static_cast<std::int64_t>(n);
                if (count < 1) {
                    in = code + in->n;
                    continue;
                }
                *in->d = static_cast<double>(count);
                break;
            }
            case OpCode::LoopNext:
                if ((*in->d -= 1.0) > 0.0) {
                    in = code + in->n;
                    continue;
                }
                break;
            case OpCode::WhileStart: *in->d = static_cast<double>(kMaxLoopIterations); break;
            case OpCode::WhileNext:
                if (truth(*in->a) && (*in->d -= 1.0) > 0.0) {
                    in = code + in->n;
                    continue;
                }
                break;
            case OpCode::End:
                if (in->a) last = *in->a;
                return last;
        }
        ++in;
    }
}

}  // namespace eel::detail
