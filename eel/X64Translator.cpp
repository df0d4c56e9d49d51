// Translates a Program into x86-64 machine code (System V calling convention) with asmjit, one
// instruction after the other, with the interpreter's results bit for bit.
//
// Registers: the most used values of the program (weighted by loop depth) live in xmm3..xmm15 for the
// whole run. A pinned variable assigned in its register is written to its address (it is "dirty" until
// then) before anything that may look there: host functions, calls of and returns from function
// bodies, references through unknown pointers and the end of the run; liveness counts those as reads
// of every variable, so what they need is kept.
// Outside loops the last assignment of a variable in the program writes it at once. After anything
// that may change variables or clobber registers (calls, stores through unknown pointers) a pinned
// register is loaded again where it is next read, and wherever paths join it is loaded when live there.
// Temporaries that no call or pointer can see stay in their register and go to memory only around
// calls (when read later) and at the end of the run (when the next run reads them first). xmm0..xmm2
// are scratch. Function bodies (after the program's End) are entered with call and left with ret, as
// a host function is called: registers live across are saved, and everything is reloaded after; a
// body starts with nothing loaded and stores at its return what its next call reads first.
// General registers: rbx, rbp, r12 hold base addresses for operands within 2 GB of them (other operands,
// the memory block table and size included, go through r11), r15 (r10 in programs without math calls,
// which then need not save it) the slot the last memory read found when a write to it follows; in
// programs with memory accesses in loops r13 and r14 the last block those used; in loops that neither
// branch nor call, rsi, rdi, r8, r9 the integer steps, read bases and counter of reads at stepping
// indexes; rax, rcx, rdx, r11 are scratch.
#include "eel/NativeCode.h"

#if defined(VELK_EEL_NATIVE)

#include <asmjit/x86.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "eel/Arith.h"
#include "eel/Builtins.h"
#include "eel/MemoryAccess.h"
#include "eel/VmState.h"

namespace eel::detail {
namespace {

using namespace asmjit;

// ---- functions the generated code calls ----

double callPow(double a, double b) { return std::pow(a, b); }
double callMod(double a, double b) { return opMod(a, b); }
double callShl(double a, double b) { return opShl(a, b); }
double callShr(double a, double b) { return opShr(a, b); }
double callOr(double a, double b) { return opOr(a, b); }
double callAnd(double a, double b) { return opAnd(a, b); }
double callXor(double a, double b) { return opXor(a, b); }

// First touch of a memory block (the index is in range).
double* slotForWrite(BlockStore* store, std::int64_t index, double* discard) {
    if (double* slot = store->slotForWrite(index)) return slot;
    *discard = 0.0;
    return discard;
}

double loadGmem(VmState* vm, double index) {
    BlockStore* shared = vm->sharedMemory();
    return shared ? readMem(*shared, index) : 0.0;
}

double* gmemRef(VmState* vm, double index, double* discard) {
    if (BlockStore* shared = vm->sharedMemory()) return refMem(*shared, index, discard);
    *discard = 0.0;
    return discard;
}

const void* builtinFunction(const char* name) { return findBuiltin(name)->fn; }

std::atomic<int> baseRegisterLimit{3};

class ErrorRecorder : public ErrorHandler {
public:
    void handleError(Error err, const char*, BaseEmitter*) override {
        if (error == kErrorOk) error = err;
    }
    Error error = kErrorOk;
};

// Where a pinned value lives besides its register.
enum class Residence {
    Deferred,       // a variable (parameters and locals too): written to its address before anything that
                    // can look there (host calls, references, the end of the run) and before calls that
                    // clobber its register
    RegisterOnly,   // a temporary nothing else can see: stored only around calls and at the end
    Constant,       // never written
};

struct Pinned {
    const double* address;
    x86::Xmm reg;
    Residence residence;
};

// What a pointer temporary is known to hold at a point of straight-line code.
struct PointerOrigin {
    enum class Kind { Unknown, Memory, Address } kind = Kind::Unknown;
    const double* address = nullptr;
};

class Translator {
public:
    Translator(Program& program, VmState& vm, CodeHolder& holder, bool hasSse41)
        : prog_(program), vm_(vm), a_(&holder), sse41_(hasSse41) {}

    bool translate();

private:
    Program& prog_;
    VmState& vm_;
    x86::Assembler a_;
    bool sse41_;

    std::vector<Label> targets_;   // per instruction; valid only where a jump lands
    Label epilogue_, absMask_, signMask_, one16_, tolerance_, one_, zero_, cap_;
    struct Base {
        std::uint64_t address;
        x86::Gp reg;
    };
    std::vector<Base> bases_;
    std::vector<x86::Gp> saved_;   // callee-saved registers the code uses
    int frame_ = 0;
    bool usesMemory_ = false;
    bool cachesBlocks_ = false;   // memory accesses in loops keep the last block in registers
    std::vector<int> loopDepth_;   // per instruction
    x86::Gp slot_ = x86::r15;   // the slot the last memory read found; r10 when no math call must keep it
    // The last memory block used by accesses in loops (blocks stay where they are during a run,
    // unless a host function resizes the memory). Outside loops the block is looked up each time:
    // a miss costs more than the look-up.
    const x86::Gp cacheBlock_ = x86::r13, cacheBase_ = x86::r14;
    void forgetCachedBlock() { a_.mov(cacheBlock_, -1); }
    std::size_t current_ = 0;   // the instruction being emitted
    std::vector<Pinned> pinned_;
    // Per instruction: outside loops, the last write of its target in the program. Deferring that
    // store saves nothing, so it is made right away.
    std::vector<bool> finalWrite_;
    std::unordered_map<double**, PointerOrigin> origins_;
    std::vector<std::function<void()>> stubs_;   // out-of-line slow paths, emitted after the code

    const double* tempsBegin() const { return prog_.temps.get(); }
    const double* tempsEnd() const { return prog_.temps.get() + prog_.tempCount; }
    const double* constantsEnd() const { return tempsEnd() + prog_.constantCount; }
    bool isConstant(const double* p) const { return p >= tempsEnd() && p < constantsEnd(); }

    // ---- analysis ----

    template <typename F>
    static void forEachValue(const Insn& in, F f) {   // f(address, written)
        switch (in.op) {
            case OpCode::Mov: case OpCode::Neg: case OpCode::Not: case OpCode::Bool: case OpCode::Math1:
            case OpCode::LoadGmem: case OpCode::LoopStart:
                f(in.d, true);
                f(in.a, false);
                return;
            case OpCode::Add: case OpCode::Sub: case OpCode::Mul: case OpCode::Div: case OpCode::Pow:
            case OpCode::Mod: case OpCode::Shl: case OpCode::Shr: case OpCode::BitOr: case OpCode::BitAnd:
            case OpCode::BitXor: case OpCode::Eq: case OpCode::Ne: case OpCode::ExactEq: case OpCode::ExactNe:
            case OpCode::Lt: case OpCode::Gt: case OpCode::Le: case OpCode::Ge: case OpCode::LoadMem:
            case OpCode::Math2:
                f(in.d, true);
                f(in.a, false);
                f(in.b, false);
                return;
            case OpCode::JumpIfFalse: case OpCode::JumpIfTrue: case OpCode::GmemRef: case OpCode::StoreRef:
                f(in.a, false);
                return;
            case OpCode::JumpUnlessEq: case OpCode::JumpUnlessNe: case OpCode::JumpUnlessExactEq:
            case OpCode::JumpUnlessExactNe: case OpCode::JumpUnlessLt: case OpCode::JumpUnlessGt:
            case OpCode::JumpUnlessLe: case OpCode::JumpUnlessGe: case OpCode::MemRef:
                f(in.a, false);
                f(in.b, false);
                return;
            case OpCode::StoreMem:
                f(in.d, false);
                f(in.a, false);
                f(in.b, false);
                return;
            case OpCode::StoreGmem:
                f(in.d, false);
                f(in.a, false);
                return;
            case OpCode::LoadRef: case OpCode::CallValues: case OpCode::CallRefs: case OpCode::WhileStart:
                f(in.d, true);
                return;
            case OpCode::LoopNext:
                f(in.d, false);
                f(in.d, true);
                return;
            case OpCode::WhileNext:
                f(in.d, false);
                f(in.d, true);
                f(in.a, false);
                return;
            case OpCode::End:
                f(in.a, false);
                return;
            default: return;
        }
    }

    void chooseBases();
    void choosePinned();

    // ---- operands ----

    x86::Mem at(const void* p) {
        const auto v = reinterpret_cast<std::uint64_t>(p);
        for (const Base& b : bases_) {
            const auto d = static_cast<std::int64_t>(v - b.address);
            if (d >= INT32_MIN && d <= INT32_MAX) return x86::qword_ptr(b.reg, static_cast<std::int32_t>(d));
        }
        a_.mov(x86::r11, v);
        return x86::qword_ptr(x86::r11);
    }

    const Pinned* pin(const double* p) const {
        for (const Pinned& q : pinned_)
            if (q.address == p) return &q;
        return nullptr;
    }

    // A pinned register after a call holds nothing until it is loaded again; it is loaded where it is
    // next read (or wherever code joins, since every path must agree there).
    using Mask = std::uint32_t;
    Mask valid_ = 0;
    // Deferred registers whose value may be newer than their address (always within valid_).
    Mask dirty_ = 0;
    Mask deferred_ = 0;   // all Deferred registers
    std::vector<Mask> joinDirty_;        // per jump target: dirty on the forward jumps to it
    std::vector<Mask> backDirty_;        // per jump target: what backward jumps to it may bring dirty
    void setValid(Mask valid) {
        valid_ = valid;
        dirty_ &= valid;
    }
    static Mask bit(const Pinned& q) { return Mask(1) << q.reg.id(); }
    bool isValid(const Pinned& q) const { return (valid_ & bit(q)) != 0; }
    const Pinned* readable(const double* p) {
        const Pinned* q = pin(p);
        if (q && !isValid(*q)) {
            a_.movsd(q->reg, at(q->address));
            valid_ |= bit(*q);
        }
        return q;
    }
    // Loads the pinned registers of need that hold nothing.
    void validate(Mask need) {
        for (const Pinned& q : pinned_)
            if (need & bit(q)) readable(q.address);
    }

    // ---- liveness of pinned registers ----

    // Per instruction, the pinned registers whose values are read later before being written
    // (liveOut_) and the ones it reads and writes. Calls save, and joins load, only live ones.
    std::vector<Mask> liveIn_, liveOut_, uses_, defs_;
    Mask endUses_ = 0;   // temporaries the next run may read before writing: kept at the end

    Mask maskOf(const double* p) const {
        const Pinned* q = p ? pin(p) : nullptr;
        return q ? bit(*q) : 0;
    }
    void computeLiveness();

    void load(const x86::Xmm& dst, const double* p) {
        if (const Pinned* q = readable(p)) {
            if (q->reg != dst) a_.movaps(dst, q->reg);
        } else {
            a_.movsd(dst, at(p));
        }
    }

    // The register holding p: its pinned one, or scratch loaded from memory.
    x86::Xmm regOf(const double* p, const x86::Xmm& scratch) {
        if (const Pinned* q = readable(p)) return q->reg;
        a_.movsd(scratch, at(p));
        return scratch;
    }

    // dst = dst <op> *p, with p from its register or straight from memory.
    void op(InstId id, const x86::Xmm& dst, const double* p) {
        if (const Pinned* q = readable(p)) a_.emit(id, dst, q->reg);
        else a_.emit(id, dst, at(p));
    }
    void cmp(const x86::Xmm& dst, const double* p, int predicate) {
        if (const Pinned* q = readable(p)) a_.cmpsd(dst, q->reg, predicate);
        else a_.cmpsd(dst, at(p), predicate);
    }

    // The register to compute d = a <op> b in: d's own when pinned, unless loading a into it would
    // overwrite b first.
    x86::Xmm target(const double* d, const double* a = nullptr, const double* b = nullptr) {
        const Pinned* q = pin(d);
        if (!q || (b == d && a != d)) return x86::xmm0;
        return q->reg;
    }

    // Stores the value in v as the new value of d.
    void store(const double* d, const x86::Xmm& v) {
        if (d == readSlot_.a || d == readSlot_.b) forgetSlot();
        if (const Pinned* q = pin(d)) {
            if (q->reg != v) a_.movaps(q->reg, v);
            valid_ |= bit(*q);
            if (q->residence == Residence::Deferred) {
                if (finalWrite_[current_]) {
                    a_.movsd(at(d), q->reg);
                    dirty_ &= ~bit(*q);
                } else {
                    dirty_ |= bit(*q);
                }
            }
        } else {
            a_.movsd(at(d), v);
        }
    }

    // The slot the last LoadMem read (0 when it found none) stays in slot_, so a StoreMem to the same
    // place with the same operands unchanged (x[i] = f(x[i])) needs no second look-up.
    struct ReadSlot {
        const double* a = nullptr;
        const double* b = nullptr;
    } readSlot_;
    void forgetSlot() { readSlot_ = {}; }
    // After code with an out-of-line call: a caller-saved slot register may hold anything.
    void afterStubCall() {
        if (slot_ != x86::r15) forgetSlot();
    }
    // Whether a write to the same place (same operands, unchanged) follows the read at index in the
    // same straight-line code, so the read keeps the slot's address for it.
    bool slotWrittenNext(std::size_t index) const {
        const Insn& read = prog_.code[index];
        for (std::size_t i = index + 1; i < prog_.code.size(); ++i) {
            const Insn& in = prog_.code[i];
            if (targets_[i].isValid() || jumpsToTarget(in.op)) return false;
            if ((in.op == OpCode::StoreMem || in.op == OpCode::MemRef) && in.a == read.a && in.b == read.b) return true;
            bool changed = false;
            forEachValue(in, [&](const double* p, bool written) { changed |= written && (p == read.a || p == read.b); });
            if (changed) return false;
        }
        return false;
    }
    bool slotKnown(const double* a, const double* b) const { return readSlot_.a && readSlot_.a == a && readSlot_.b == b; }

    // ---- calls ----

    // Before a call: values that live only in registers and are needed afterwards (live) go to their
    // addresses; of the Deferred ones only those that may be newer there (dirty).
    void saveForCall(Mask valid, Mask live, Mask dirty) {
        for (const Pinned& q : pinned_) {
            const bool kept = q.residence == Residence::RegisterOnly ||
                              (q.residence == Residence::Deferred && (dirty & bit(q)));
            if (kept && (valid & live & bit(q))) a_.movsd(at(q.address), q.reg);
        }
    }
    // For out-of-line code that calls and comes back with the registers reloaded (reload()).
    void saveForStubCall(Mask valid) { saveForCall(valid, valid, deferred_); }
    // Before anything that may look at variables through their addresses: every newer value goes there.
    void flushDeferred() {
        for (const Pinned& q : pinned_)
            if (dirty_ & bit(q)) a_.movsd(at(q.address), q.reg);
        dirty_ = 0;
    }
    // Saves what is read after the call: what is live after the instruction and, for StoreGmem, the
    // value it stores once the call has found the slot.
    void saveForCall() {
        const Insn& in = prog_.code[current_];
        const Mask readAfter = in.op == OpCode::StoreGmem ? maskOf(in.d) : 0;
        saveForCall(valid_, (liveOut_[current_] & ~defs_[current_]) | readAfter, dirty_);
    }
    // What an instruction with an out-of-line call keeps in registers: what it reads and what is live after.
    Mask keptAcross() const { return liveOut_[current_] | uses_[current_]; }
    // After a call every pinned register is clobbered.
    void afterCall() {
        setValid(0);
        forgetSlot();
        if (cachesBlocks_) forgetCachedBlock();   // a host function may have resized the memory
    }
    // For out-of-line code that must come back with the registers as they were.
    void reload(Mask valid) {
        for (const Pinned& q : pinned_)
            if (valid & bit(q)) a_.movsd(q.reg, at(q.address));
    }
    // After a store through an unknown pointer: any variable may have changed.
    void forgetVariables() {
        forgetSlot();
        for (const Pinned& q : pinned_)
            if (q.residence == Residence::Deferred) setValid(valid_ & ~bit(q));
    }
    void call(const void* fn) {
        a_.mov(x86::rax, reinterpret_cast<std::uint64_t>(fn));
        a_.call(x86::rax);
    }
    void contextArgument(const Insn& in) {
        a_.mov(x86::rdi, reinterpret_cast<std::uint64_t>(in.context));
        if (in.indirectContext) a_.mov(x86::rdi, x86::qword_ptr(x86::rdi));
    }
    // A call of a double(double) or double(double, double) function with its arguments in xmm0, xmm1.
    void callMath(const Insn& in, const void* fn) {
        load(x86::xmm0, in.a);
        if (in.b) load(x86::xmm1, in.b);
        saveForCall();
        call(fn);
        setValid(0);   // math functions change no variable and no memory: the slot in r15 stays good
        afterStubCall();
        store(in.d, x86::xmm0);
    }

    // ---- pieces of instructions ----

    void binary(const Insn& in, InstId id) {
        const x86::Xmm t = target(in.d, in.a, in.b);
        load(t, in.a);
        op(id, t, in.b);
        store(in.d, t);
    }
    // d = 1 or 0 from an SSE compare predicate of a against b.
    void compare(const double* d, const double* a, const double* b, int predicate) {
        load(x86::xmm0, a);
        cmp(x86::xmm0, b, predicate);
        a_.andpd(x86::xmm0, x86::xmmword_ptr(one16_));
        store(d, x86::xmm0);
    }
    // xmm0 = |a - b| (or |a| without b).
    void distance(const double* a, const double* b) {
        load(x86::xmm0, a);
        if (b) op(x86::Inst::kIdSubsd, x86::xmm0, b);
        a_.andpd(x86::xmm0, x86::xmmword_ptr(absMask_));
    }
    // Flags for "tolerance > xmm0": above means within the tolerance (false, or equal).
    void againstTolerance() {
        a_.movsd(x86::xmm1, x86::qword_ptr(tolerance_));
        a_.ucomisd(x86::xmm1, x86::xmm0);
    }
    void toleranceFlag(const double* d, int predicate) {
        a_.cmpsd(x86::xmm0, x86::qword_ptr(tolerance_), predicate);
        a_.andpd(x86::xmm0, x86::xmmword_ptr(one16_));
        store(d, x86::xmm0);
    }

    bool isZeroConstant(const double* p) const { return p && isConstant(p) && *p == 0.0; }

    // rax = trunc(*a + *b + 0.00001), the memory index when it is in range. Outside the memory it is
    // negative or at least the size (cvttsd2si gives 0x8000000000000000 for NaN and huge sums).
    void memoryIndex(const double* a, const double* b) {
        load(x86::xmm0, a);
        if (b && !isZeroConstant(b)) op(x86::Inst::kIdAddsd, x86::xmm0, b);
        a_.addsd(x86::xmm0, x86::qword_ptr(tolerance_));
        a_.cvttsd2si(x86::rax, x86::xmm0);
    }
    // Jumps to miss unless index rax lies in the cached block (cacheBlock_ its number, cacheBase_ the
    // address of slot 0 as if the memory were one array). Only blocks wholly inside the memory are
    // cached, so a hit is in range; negative and out-of-range indexes never match a block number.
    void cachedBlockCheck(const Label& miss) {
        a_.mov(x86::rcx, x86::rax);
        a_.shr(x86::rcx, BlockStore::kBlockShift);
        a_.cmp(x86::rcx, cacheBlock_);
        a_.jne(miss);
    }
    x86::Mem cachedSlot() { return x86::qword_ptr(cacheBase_, x86::rax, 3); }
    // The cache misses: rax = index; jumps to missing (see memoryBlock), else leaves rcx = the block and,
    // with rax unchanged, caches the block when it lies wholly inside the memory.
    void memoryBlockOnMiss(const Label& missing) {
        memoryBlock(missing);
        Label uncached = a_.newLabel();
        a_.mov(x86::rdx, x86::rax);
        a_.shr(x86::rdx, BlockStore::kBlockShift);
        a_.add(x86::rdx, 1);
        a_.shl(x86::rdx, BlockStore::kBlockShift);
        a_.cmp(x86::rdx, at(vm_.memory.impl().store.sizeAddress()));
        a_.ja(uncached);
        a_.mov(cacheBlock_, x86::rax);
        a_.shr(cacheBlock_, BlockStore::kBlockShift);
        a_.mov(cacheBase_, cacheBlock_);
        a_.shl(cacheBase_, BlockStore::kBlockShift + 3);
        a_.neg(cacheBase_);
        a_.add(cacheBase_, x86::rcx);
        a_.bind(uncached);
    }
    // to = the address of the slot of index rax in its block (rcx the block).
    void slotInBlock(const x86::Gp& to = x86::rcx) {
        a_.and_(x86::eax, static_cast<std::uint32_t>(BlockStore::kBlockMask));
        a_.lea(to, x86::ptr(x86::rcx, x86::rax, 3));
    }
    // to = the address of the slot of index rax, looked up in the block table.
    void lookUpSlot(const Label& missing, const x86::Gp& to) {
        memoryBlock(missing);
        slotInBlock(to);
    }
    bool cachedAccess() const { return cachesBlocks_ && loopDepth_[current_] > 0; }
    // rcx = the block of index rax; jumps to missing when rax lies outside the memory or its block does
    // not exist yet.
    void memoryBlock(const Label& missing) {
        a_.cmp(x86::rax, at(vm_.memory.impl().store.sizeAddress()));
        a_.jae(missing);
        a_.mov(x86::rcx, x86::rax);
        a_.shr(x86::rcx, BlockStore::kBlockShift);
        const x86::Mem table = at(vm_.memory.impl().store.blockTable());
        a_.mov(x86::rcx, x86::qword_ptr(x86::gpq(table.baseId()), x86::rcx, 3, table.offsetLo32()));
        a_.test(x86::rcx, x86::rcx);
        a_.jz(missing);
    }
    // rax = the address of the memory slot *a + *b for a write (allocating its block, or the discard
    // slot, cleared as the interpreter does for references, when out of range). An index out of range
    // takes the same out-of-line call as an untouched block (slotForWrite answers the discard slot),
    // shared by the writes with the same registers valid (writeSlowPath).
    void memoryWriteAddress(const double* a, const double* b) {
        Label slow = a_.newLabel(), join = a_.newLabel();
        if (slotKnown(a, b)) {
            validate(maskOf(a) | maskOf(b));   // the same on both ways to join
            a_.mov(x86::rax, slot_);
            a_.test(x86::rax, x86::rax);
            a_.jnz(join);
        }
        const bool cached = cachedAccess();
        const Label miss = cached ? a_.newLabel() : Label();
        memoryIndex(a, b);
        if (cached) {
            cachedBlockCheck(miss);
            a_.lea(x86::rax, cachedSlot());
        } else {
            lookUpSlot(slow, x86::rax);
        }
        a_.bind(join);
        const Mask valid = valid_ & keptAcross();
        setValid(valid);
        const Label shared = writeSlowPath(valid);
        stubs_.push_back([this, cached, miss, slow, join, shared] {
            if (cached) {
                a_.bind(miss);
                memoryBlockOnMiss(slow);
                slotInBlock(x86::rax);
                a_.jmp(join);
            }
            a_.bind(slow);
            a_.call(shared);
            a_.jmp(join);
        });
        afterStubCall();
    }
    // The out-of-line part of the memory writes made with the registers of valid valid: saves them,
    // rax = slotForWrite(index rax), reloads them and returns.
    std::map<Mask, Label> writeSlowPaths_;
    Label writeSlowPath(Mask valid) {
        auto [it, added] = writeSlowPaths_.try_emplace(valid);
        if (added) it->second = a_.newLabel();
        return it->second;
    }
    void emitWriteSlowPaths() {
        for (const auto& [valid, label] : writeSlowPaths_) {
            a_.bind(label);
            a_.sub(x86::rsp, 8);   // back to the alignment the call's return address took away
            saveForStubCall(valid);
            a_.mov(x86::rdi, reinterpret_cast<std::uint64_t>(&vm_.memory.impl().store));
            a_.mov(x86::rsi, x86::rax);
            a_.mov(x86::rdx, reinterpret_cast<std::uint64_t>(&prog_.discard));
            call(reinterpret_cast<const void*>(&slotForWrite));
            reload(valid);
            a_.add(x86::rsp, 8);
            a_.ret();
        }
    }

    // The integer operators: rax = toInt64(*a) and rcx = toInt64(*b) where cvttsd2si gives the same
    // (anything but its 0x8000000000000000 answer; a constant b is converted here), combine(), then the
    // result in xmm0; the rest go to the C++ operator out of line.
    template <typename Combine>
    void integerOp(const Insn& in, const void* fallback, Combine combine) {
        Label slow = a_.newLabel(), join = a_.newLabel();
        load(x86::xmm0, in.a);
        load(x86::xmm1, in.b);
        const Mask valid = valid_ & keptAcross();
        a_.cvttsd2si(x86::rax, x86::xmm0);
        a_.cmp(x86::rax, 1);
        a_.jo(slow);   // only 0x8000000000000000 - 1 overflows
        if (isConstant(in.b)) {
            a_.mov(x86::rcx, static_cast<std::uint64_t>(toInt64(*in.b)));
        } else {
            a_.cvttsd2si(x86::rcx, x86::xmm1);
            a_.cmp(x86::rcx, 1);
            a_.jo(slow);
        }
        combine();
        a_.bind(join);
        setValid(valid);
        afterStubCall();
        store(in.d, x86::xmm0);
        stubs_.push_back([this, slow, join, fallback, valid] {
            a_.bind(slow);
            saveForStubCall(valid);
            call(fallback);
            reload(valid);
            a_.jmp(join);
        });
    }
    // |, &, ~ on 64 bits; << and >> on 32 bits (the count masked to 5 bits by the processor as by the language).
    void bitwise(const Insn& in, double (*fallback)(double, double), InstId id, bool thirtyTwoBits) {
        integerOp(in, reinterpret_cast<const void*>(fallback), [&] {
            if (thirtyTwoBits) {
                a_.emit(id, x86::eax, x86::cl);
                a_.cvtsi2sd(x86::xmm0, x86::eax);
            } else {
                a_.emit(id, x86::rax, x86::rcx);
                a_.cvtsi2sd(x86::xmm0, x86::rax);
            }
        });
    }

    void loopCountDown(const double* counter, const Label& repeat) {
        const x86::Xmm t = target(counter);
        load(t, counter);
        a_.subsd(t, x86::qword_ptr(one_));
        store(counter, t);
        a_.ucomisd(t, x86::qword_ptr(zero_));
        a_.ja(repeat);
    }

    // ---- counted loops reading memory at a variable that steps by a whole number ----
    //
    // In a loop() whose body has no branch and calls nothing, a read mem[v + w] where v changes only
    // by "v += c" (c a whole constant) and w not at all reads slot v + w as long as both are whole
    // numbers: v + w + 0.00001 truncates to v + w. So at the loop's start a check finds whether v and
    // w are whole and every index the loop can reach lies in one existing block; then base holds
    // that block's address offset by w, step holds v as an integer (kept in step with v), and the read
    // is one load in a copy of the body run when every check passed. When one fails, its base is 0 and
    // the loop runs its general body.
    struct StepRead {
        const double* v;
        const double* w;        // null for none
        int vsBefore;           // how many times v has stepped in this iteration before the read
        std::int64_t c;
        x86::Gp step, base;
    };
    struct StepLoop {
        std::size_t top, next;   // the body's first instruction and its LoopNext
        std::vector<StepRead> reads;
        x86::Gp counter;   // the iterations left as an integer, when a register is left for it
        bool hasCounter = false;
    };
    std::unordered_map<std::size_t, StepLoop> stepLoops_;          // by the index of their LoopStart
    std::unordered_map<std::size_t, const StepRead*> stepReads_;   // by the index of the read
    std::unordered_map<std::size_t, std::pair<x86::Gp, std::int64_t>> stepUpdates_;   // v += c: register, c
    std::unordered_map<std::size_t, x86::Gp> stepCounters_;   // by the index of their LoopNext
    void findStepLoops();
    bool inlineWithoutCall(const Insn& in) const;
    void emitStepCheck(const StepLoop& loop, const double* counter);
    // Emits the loop's body a first time with every read at a stepping index as one load, entered when
    // all checks passed; the general body follows (emitted as usual).
    bool emitFastCopy(const StepLoop& loop);
    bool fastCopy_ = false;   // emitting that first body

    static bool jumpsToTarget(OpCode op);
    // Whether the instruction may read or write variables through their addresses (host functions,
    // function bodies, which start with nothing loaded and leave everything to be reloaded, references
    // whose target is not known here, the end of the run).
    static bool looksAtVariables(OpCode op) {
        switch (op) {
            case OpCode::CallValues: case OpCode::CallRefs: case OpCode::CallRefResult: case OpCode::LoadRef:
            case OpCode::StoreRef: case OpCode::Call: case OpCode::Return: case OpCode::End:
                return true;
            default: return false;
        }
    }
    bool emit(std::size_t index);
    void prologue();
    void epilogueAndData();
};

void Translator::chooseBases() {
    // Uses per address (the same few addresses recur all through the code), then the addresses in order.
    std::unordered_map<std::uint64_t, std::size_t> usesOf;
    usesOf.reserve(prog_.code.size());
    auto add = [&](const void* p) {
        if (p) ++usesOf[reinterpret_cast<std::uint64_t>(p)];
    };
    for (const Insn& in : prog_.code) {
        forEachValue(in, [&](const double* p, bool) { add(p); });
        add(in.p);
        if (in.args) add(in.args + in.n);
    }
    add(prog_.temps.get());
    add(&prog_.discard);
    const BlockStore& store = vm_.memory.impl().store;
    add(store.blockTable());
    add(store.sizeAddress());
    std::vector<std::pair<std::uint64_t, std::size_t>> addresses(usesOf.begin(), usesOf.end());
    std::sort(addresses.begin(), addresses.end());
    struct Range {
        std::uint64_t first;
        std::size_t uses;
    };
    std::vector<Range> ranges;
    for (const auto& [v, uses] : addresses) {
        if (ranges.empty() || v - ranges.back().first > static_cast<std::uint64_t>(INT32_MAX) - 16)
            ranges.push_back({v, 0});
        ranges.back().uses += uses;
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& x, const Range& y) { return x.uses > y.uses; });
    const x86::Gp regs[] = {x86::rbx, x86::rbp, x86::r12};
    const std::size_t limit = static_cast<std::size_t>(baseRegisterLimit.load(std::memory_order_relaxed));
    for (std::size_t i = 0; i < ranges.size() && i < limit; ++i) bases_.push_back({ranges[i].first, regs[i]});
}

void Translator::choosePinned() {
    const std::size_t n = prog_.code.size();
    // Loop depth per instruction: every backward jump encloses the instructions it repeats.
    std::vector<int> depthChange(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Insn& in = prog_.code[i];
        if ((in.op == OpCode::LoopNext || in.op == OpCode::WhileNext) && in.n >= 0 &&
            static_cast<std::size_t>(in.n) <= i) {
            ++depthChange[static_cast<std::size_t>(in.n)];
            --depthChange[i + 1];
        }
    }
    std::vector<int> depths(n);
    for (std::size_t i = 0, depth = 0; i < n; ++i) depths[i] = static_cast<int>(depth += depthChange[i]);
    // A function body counts at the loop depth of its deepest call (calls come from the program or from
    // other bodies; as there is no recursion, a few rounds settle it).
    std::vector<std::size_t> bodyOf(n, n);   // the Enter an instruction's body starts at (n: the program)
    for (std::size_t i = 0, body = n; i < n; ++i) bodyOf[i] = body = prog_.code[i].op == OpCode::Enter ? i : body;
    std::vector<int> callDepth(n + 1, 0);   // per Enter; callDepth[n] = 0 for the program
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Insn& in = prog_.code[i];
            if (in.op != OpCode::Call) continue;
            const int d = std::min(depths[i] + callDepth[bodyOf[i]], 20);
            int& entry = callDepth[static_cast<std::size_t>(in.n)];
            if (d > entry) {
                entry = d;
                changed = true;
            }
        }
    }
    // What the instructions do with each address, gathered in one map (one lookup per operand).
    struct Use {
        double weight = 0.0;
        bool written = false;
        bool visible = false;   // calls or pointers can reach it
    };
    std::unordered_map<const double*, Use> uses;
    uses.reserve(n);
    finalWrite_.assign(n, false);
    std::unordered_map<const double*, std::size_t> lastWrite;
    loopDepth_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const int depth = depths[i] + callDepth[bodyOf[i]];
        loopDepth_[i] = depth;
        const Insn& in = prog_.code[i];
        if (depth > 0 && (in.op == OpCode::LoadMem || in.op == OpCode::StoreMem || in.op == OpCode::MemRef))
            cachesBlocks_ = true;
        if (depth == 0) forEachValue(in, [&](const double* p, bool isWrite) {
            if (isWrite && p) lastWrite[p] = i;
        });
        const double w = std::ldexp(1.0, std::min(3 * depth, 60));
        forEachValue(in, [&](const double* p, bool isWrite) {
            if (!p) return;
            Use& u = uses[p];
            u.weight += w;
            if (isWrite) u.written = true;
        });
        if (in.op == OpCode::AddrOf) uses[in.a].visible = true;
        if (in.op == OpCode::CallValues)
            for (int k = 0; k < std::max(in.n, 1); ++k) uses[in.a + k].visible = true;
    }
    for (std::size_t i = 0; i < prog_.pointerCount; ++i) uses[prog_.pointers[i]].visible = true;

    std::vector<std::pair<double, const double*>> ranked;
    for (const auto& [p, i] : lastWrite) finalWrite_[i] = true;
    for (const auto& [p, u] : uses)
        if (u.weight >= 2.0) ranked.emplace_back(isConstant(p) ? u.weight * 0.5 : u.weight, p);
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    constexpr int kFirstPinned = 3, kRegisters = 16;
    for (std::size_t i = 0; i < ranked.size() && kFirstPinned + static_cast<int>(i) < kRegisters; ++i) {
        const double* p = ranked[i].second;
        Residence r = Residence::Deferred;
        const Use& u = uses[p];
        if (isConstant(p) && !u.written) r = Residence::Constant;
        else if (p >= tempsBegin() && p < tempsEnd() && !u.visible) r = Residence::RegisterOnly;
        pinned_.push_back({p, x86::xmm(kFirstPinned + static_cast<int>(i)), r});
        if (r == Residence::Deferred) deferred_ |= bit(pinned_.back());
    }
}

void Translator::prologue() {
    // Only the callee-saved registers the code uses, and rsp 16-byte aligned at calls.
    for (const Base& b : bases_) saved_.push_back(b.reg);
    if (usesMemory_ && slot_ == x86::r15) saved_.push_back(x86::r15);
    if (cachesBlocks_) {
        saved_.push_back(cacheBlock_);
        saved_.push_back(cacheBase_);
    }
    for (const x86::Gp& r : saved_) a_.push(r);
    frame_ = saved_.size() % 2 == 0 ? 8 : 0;
    if (frame_) a_.sub(x86::rsp, frame_);
    for (const Base& b : bases_) a_.mov(b.reg, b.address);
    if (cachesBlocks_) forgetCachedBlock();
    valid_ = 0;   // each register is loaded where it is first read (or at the first jump or join)
    dirty_ = 0;
}

void Translator::epilogueAndData() {
    a_.bind(epilogue_);
    saveForCall(endUses_, endUses_, 0);   // temporaries the next run reads first keep their values
    if (frame_) a_.add(x86::rsp, frame_);
    for (auto r = saved_.rbegin(); r != saved_.rend(); ++r) a_.pop(*r);
    a_.ret();
    for (std::size_t i = 0; i < stubs_.size(); ++i) stubs_[i]();
    emitWriteSlowPaths();

    a_.align(AlignMode::kData, 16);
    a_.bind(absMask_);
    a_.embedUInt64(0x7FFFFFFFFFFFFFFFull, 2);
    a_.bind(signMask_);
    a_.embedUInt64(0x8000000000000000ull, 2);
    a_.bind(one16_);
    a_.embedDouble(1.0);
    a_.embedDouble(0.0);
    a_.bind(tolerance_);
    a_.embedDouble(kEqualityTolerance);
    a_.bind(one_);
    a_.embedDouble(1.0);
    a_.bind(zero_);
    a_.embedDouble(0.0);
    a_.bind(cap_);
    a_.embedDouble(static_cast<double>(kMaxLoopIterations));
}

bool Translator::emit(std::size_t index) {
    const Insn& in = prog_.code[index];
    current_ = index;
    if (in.op == OpCode::Enter) {
        // A function body, reached only by Call: nothing is loaded yet. Its own call left rsp 8 bytes
        // off the 16-byte alignment the calls it makes need.
        a_.bind(targets_[index]);
        a_.sub(x86::rsp, 8);
        afterCall();
        origins_.clear();
        return true;
    }
    if (targets_[index].isValid()) {
        // Every way into a jump target arrives with the registers live there loaded.
        validate(liveIn_[index]);
        a_.bind(targets_[index]);
        const OpCode before = index > 0 ? prog_.code[index - 1].op : OpCode::Jump;
        const bool fallsIn = before != OpCode::Jump && before != OpCode::End && before != OpCode::Return;
        const Mask arriving = joinDirty_[index] | backDirty_[index] | (fallsIn ? dirty_ : 0);
        valid_ = liveIn_[index];
        dirty_ = arriving & valid_ & deferred_;
        origins_.clear();
        forgetSlot();
    }
    if (jumpsToTarget(in.op) && in.op != OpCode::End && static_cast<std::size_t>(in.n) > index)
        joinDirty_[static_cast<std::size_t>(in.n)] |= dirty_;
    if (jumpsToTarget(in.op)) {
        // Loaded before the first branch, so both ways on agree.
        const Mask target = in.op == OpCode::End ? endUses_ : liveIn_[static_cast<std::size_t>(in.n)];
        validate(target | uses_[index]);
    }
    if (looksAtVariables(in.op)) {
        const bool knownAddress = (in.op == OpCode::LoadRef || in.op == OpCode::StoreRef) && origins_.count(in.p) &&
                                  origins_[in.p].kind == PointerOrigin::Kind::Address;
        if (!knownAddress) flushDeferred();
    }
    auto jumpTarget = [&]() -> const Label& { return targets_[static_cast<std::size_t>(in.n)]; };
    namespace I = x86::Inst;
    switch (in.op) {
        case OpCode::Mov: {
            const x86::Xmm t = target(in.d);
            load(t, in.a);
            store(in.d, t);
            return true;
        }
        case OpCode::Add:
        case OpCode::Sub:
            binary(in, in.op == OpCode::Add ? I::kIdAddsd : I::kIdSubsd);
            if (auto found = stepUpdates_.find(index); fastCopy_ && found != stepUpdates_.end())
                a_.add(found->second.first, static_cast<std::int32_t>(found->second.second));
            return true;
        case OpCode::Mul: binary(in, I::kIdMulsd); return true;
        case OpCode::Div: binary(in, I::kIdDivsd); return true;
        case OpCode::Pow: callMath(in, reinterpret_cast<const void*>(&callPow)); return true;
        case OpCode::Mod:
            integerOp(in, reinterpret_cast<const void*>(&callMod), [&] {
                Label zero = a_.newLabel(), done = a_.newLabel();
                for (const x86::Gp& r : {x86::rax, x86::rcx}) {   // |r|
                    a_.mov(x86::rdx, r);
                    a_.sar(x86::rdx, 63);
                    a_.xor_(r, x86::rdx);
                    a_.sub(r, x86::rdx);
                }
                a_.test(x86::rcx, x86::rcx);
                a_.jz(zero);
                a_.xor_(x86::edx, x86::edx);
                a_.div(x86::rcx);
                a_.cvtsi2sd(x86::xmm0, x86::rdx);
                a_.jmp(done);
                a_.bind(zero);
                a_.xorps(x86::xmm0, x86::xmm0);
                a_.bind(done);
            });
            return true;
        case OpCode::Shl: bitwise(in, &callShl, I::kIdShl, true); return true;
        case OpCode::Shr: bitwise(in, &callShr, I::kIdSar, true); return true;
        case OpCode::BitOr: bitwise(in, &callOr, I::kIdOr, false); return true;
        case OpCode::BitAnd: bitwise(in, &callAnd, I::kIdAnd, false); return true;
        case OpCode::BitXor: bitwise(in, &callXor, I::kIdXor, false); return true;
        case OpCode::Neg: {
            const x86::Xmm t = target(in.d);
            load(t, in.a);
            a_.xorpd(t, x86::xmmword_ptr(signMask_));
            store(in.d, t);
            return true;
        }
        case OpCode::Not: distance(in.a, nullptr); toleranceFlag(in.d, 1); return true;     // |a| < tol
        case OpCode::Bool: distance(in.a, nullptr); toleranceFlag(in.d, 5); return true;    // !(|a| < tol)
        case OpCode::Eq: distance(in.a, in.b); toleranceFlag(in.d, 1); return true;
        case OpCode::Ne: distance(in.a, in.b); toleranceFlag(in.d, 5); return true;
        case OpCode::ExactEq: compare(in.d, in.a, in.b, 0); return true;   // ordered equal
        case OpCode::ExactNe: compare(in.d, in.a, in.b, 4); return true;   // unordered or not equal
        case OpCode::Lt: compare(in.d, in.a, in.b, 1); return true;
        case OpCode::Le: compare(in.d, in.a, in.b, 2); return true;
        case OpCode::Gt: compare(in.d, in.b, in.a, 1); return true;
        case OpCode::Ge: compare(in.d, in.b, in.a, 2); return true;
        case OpCode::Jump:
            if (static_cast<std::size_t>(in.n) != index + 1) a_.jmp(jumpTarget());
            return true;
        case OpCode::JumpIfFalse: distance(in.a, nullptr); againstTolerance(); a_.ja(jumpTarget()); return true;
        case OpCode::JumpIfTrue: distance(in.a, nullptr); againstTolerance(); a_.jbe(jumpTarget()); return true;
        case OpCode::JumpUnlessEq: distance(in.a, in.b); againstTolerance(); a_.jbe(jumpTarget()); return true;
        case OpCode::JumpUnlessNe: distance(in.a, in.b); againstTolerance(); a_.ja(jumpTarget()); return true;
        case OpCode::JumpUnlessExactEq: {
            const x86::Xmm x = regOf(in.a, x86::xmm0);
            op(I::kIdUcomisd, x, in.b);
            a_.jne(jumpTarget());
            a_.jp(jumpTarget());
            return true;
        }
        case OpCode::JumpUnlessExactNe: {
            Label unordered = a_.newLabel();
            const x86::Xmm x = regOf(in.a, x86::xmm0);
            op(I::kIdUcomisd, x, in.b);
            a_.jp(unordered);
            a_.je(jumpTarget());
            a_.bind(unordered);
            return true;
        }
        case OpCode::JumpUnlessLt: op(I::kIdUcomisd, regOf(in.b, x86::xmm0), in.a); a_.jbe(jumpTarget()); return true;
        case OpCode::JumpUnlessGt: op(I::kIdUcomisd, regOf(in.a, x86::xmm0), in.b); a_.jbe(jumpTarget()); return true;
        case OpCode::JumpUnlessLe: op(I::kIdUcomisd, regOf(in.b, x86::xmm0), in.a); a_.jb(jumpTarget()); return true;
        case OpCode::JumpUnlessGe: op(I::kIdUcomisd, regOf(in.a, x86::xmm0), in.b); a_.jb(jumpTarget()); return true;
        case OpCode::LoadMem: {
            if (auto found = stepReads_.find(index); fastCopy_ && found != stepReads_.end()) {
                const StepRead& read = *found->second;
                const x86::Xmm t = target(in.d);
                a_.movsd(t, x86::qword_ptr(read.base, read.step, 3));
                store(in.d, t);
                return true;
            }
            Label miss = a_.newLabel(), zero = a_.newLabel(), done = a_.newLabel();
            const x86::Xmm t = target(in.d);
            const bool keepSlot = in.d != in.a && in.d != in.b && slotWrittenNext(index);
            const bool cached = cachedAccess();
            memoryIndex(in.a, in.b);
            if (cached) {
                cachedBlockCheck(miss);
                if (keepSlot) {
                    a_.lea(slot_, cachedSlot());
                    a_.movsd(t, x86::qword_ptr(slot_));
                } else {
                    a_.movsd(t, cachedSlot());
                }
            } else {
                const x86::Gp slot = keepSlot ? slot_ : x86::Gp(x86::rcx);
                lookUpSlot(zero, slot);
                a_.movsd(t, x86::qword_ptr(slot));
            }
            a_.bind(done);
            store(in.d, t);
            if (keepSlot) readSlot_ = {in.a, in.b};
            stubs_.push_back([this, cached, miss, zero, done, t, keepSlot] {
                if (cached) {
                    a_.bind(miss);
                    memoryBlockOnMiss(zero);
                    const x86::Gp slot = keepSlot ? slot_ : x86::Gp(x86::rcx);
                    slotInBlock(slot);
                    a_.movsd(t, x86::qword_ptr(slot));
                    a_.jmp(done);
                }
                a_.bind(zero);   // outside memory or an untouched block: 0
                if (keepSlot) a_.xor_(slot_.r32(), slot_.r32());
                a_.xorps(t, t);
                a_.jmp(done);
            });
            return true;
        }
        case OpCode::StoreMem:
            memoryWriteAddress(in.a, in.b);
            a_.movsd(x86::qword_ptr(x86::rax), regOf(in.d, x86::xmm0));
            return true;
        case OpCode::MemRef:
            memoryWriteAddress(in.a, in.b);
            a_.mov(at(in.p), x86::rax);
            origins_[in.p] = {PointerOrigin::Kind::Memory, nullptr};
            return true;
        case OpCode::LoadGmem:
            load(x86::xmm0, in.a);
            saveForCall();
            a_.mov(x86::rdi, reinterpret_cast<std::uint64_t>(&vm_));
            call(reinterpret_cast<const void*>(&loadGmem));
            afterCall();
            store(in.d, x86::xmm0);
            return true;
        case OpCode::StoreGmem:
        case OpCode::GmemRef:
            load(x86::xmm0, in.a);
            saveForCall();
            a_.mov(x86::rdi, reinterpret_cast<std::uint64_t>(&vm_));
            a_.mov(x86::rsi, reinterpret_cast<std::uint64_t>(&prog_.discard));
            call(reinterpret_cast<const void*>(&gmemRef));
            afterCall();
            if (in.op == OpCode::StoreGmem) {
                a_.movsd(x86::qword_ptr(x86::rax), regOf(in.d, x86::xmm0));
            } else {
                a_.mov(at(in.p), x86::rax);
                origins_[in.p] = {PointerOrigin::Kind::Memory, nullptr};
            }
            return true;
        case OpCode::AddrOf:
            a_.mov(x86::rax, reinterpret_cast<std::uint64_t>(in.a));
            a_.mov(at(in.p), x86::rax);
            origins_[in.p] = {PointerOrigin::Kind::Address, in.a};
            return true;
        case OpCode::LoadRef: {
            const PointerOrigin origin = origins_.count(in.p) ? origins_[in.p] : PointerOrigin{};
            const x86::Xmm t = target(in.d);
            if (origin.kind == PointerOrigin::Kind::Address) {
                load(t, origin.address);
            } else {
                a_.mov(x86::rax, at(in.p));
                a_.movsd(t, x86::qword_ptr(x86::rax));
            }
            store(in.d, t);
            return true;
        }
        case OpCode::StoreRef: {
            const PointerOrigin origin = origins_.count(in.p) ? origins_[in.p] : PointerOrigin{};
            if (origin.kind == PointerOrigin::Kind::Address) {
                const double* to = origin.address;
                store(to, regOf(in.a, x86::xmm0));
                return true;
            }
            a_.mov(x86::rax, at(in.p));
            a_.movsd(x86::qword_ptr(x86::rax), regOf(in.a, x86::xmm0));
            if (origin.kind != PointerOrigin::Kind::Memory) forgetVariables();
            return true;
        }
        case OpCode::SetArgRef:
            a_.mov(x86::rax, at(in.p));
            a_.mov(at(in.args + in.n), x86::rax);
            return true;
        case OpCode::Math1: {
            const void* fn = in.fn;
            if (fn == builtinFunction("sqrt")) {
                const x86::Xmm t = target(in.d);
                op(I::kIdSqrtsd, t, in.a);
                store(in.d, t);
            } else if (fn == builtinFunction("abs")) {
                const x86::Xmm t = target(in.d);
                load(t, in.a);
                a_.andpd(t, x86::xmmword_ptr(absMask_));
                store(in.d, t);
            } else if (fn == builtinFunction("sqr")) {
                const x86::Xmm t = target(in.d);
                load(t, in.a);
                a_.mulsd(t, t);
                store(in.d, t);
            } else if (fn == builtinFunction("invsqrt")) {
                op(I::kIdSqrtsd, x86::xmm1, in.a);
                a_.movsd(x86::xmm0, x86::qword_ptr(one_));
                a_.divsd(x86::xmm0, x86::xmm1);
                store(in.d, x86::xmm0);
            } else if (sse41_ && (fn == builtinFunction("floor") || fn == builtinFunction("ceil"))) {
                const x86::Xmm t = target(in.d);
                const int mode = fn == builtinFunction("floor") ? 9 : 10;   // down / up, no precision exception
                if (const Pinned* q = readable(in.a)) a_.roundsd(t, q->reg, mode);
                else a_.roundsd(t, at(in.a), mode);
                store(in.d, t);
            } else {
                callMath(in, fn);
            }
            return true;
        }
        case OpCode::Math2: {
            const void* fn = in.fn;
            const bool isMin = fn == builtinFunction("min");
            if (isMin || fn == builtinFunction("max")) {
                const x86::Xmm t = target(in.d, in.a, in.b);
                load(t, in.a);
                op(isMin ? I::kIdMinsd : I::kIdMaxsd, t, in.b);
                store(in.d, t);
            } else {
                callMath(in, fn);
            }
            return true;
        }
        case OpCode::CallValues:
            saveForCall();
            contextArgument(in);
            a_.mov(x86::rsi, reinterpret_cast<std::uint64_t>(in.a));
            call(in.fn);
            afterCall();
            store(in.d, x86::xmm0);
            return true;
        case OpCode::CallRefs:
        case OpCode::CallRefResult:
            saveForCall();
            contextArgument(in);
            a_.mov(x86::esi, in.n);
            a_.mov(x86::rdx, reinterpret_cast<std::uint64_t>(in.args));
            call(in.fn);
            if (in.op == OpCode::CallRefs) {
                afterCall();
                store(in.d, x86::xmm0);
            } else {
                Label ok = a_.newLabel();
                a_.test(x86::rax, x86::rax);
                a_.jnz(ok);
                a_.mov(x86::rax, reinterpret_cast<std::uint64_t>(&prog_.discard));
                a_.mov(x86::qword_ptr(x86::rax), 0);
                a_.bind(ok);
                a_.mov(at(in.p), x86::rax);
                afterCall();
                origins_[in.p] = {};
            }
            return true;
        case OpCode::LoopStart:
            load(x86::xmm0, in.a);
            a_.ucomisd(x86::xmm0, x86::qword_ptr(one_));
            a_.jb(jumpTarget());   // below 1 or NaN: no iteration
            a_.minsd(x86::xmm0, x86::qword_ptr(cap_));
            a_.cvttsd2si(x86::rax, x86::xmm0);
            a_.cvtsi2sd(x86::xmm0, x86::rax);
            store(in.d, x86::xmm0);
            if (auto found = stepLoops_.find(index); found != stepLoops_.end()) {
                emitStepCheck(found->second, in.d);
                return emitFastCopy(found->second);
            }
            return true;
        case OpCode::LoopNext:
            if (auto found = stepCounters_.find(index); found != stepCounters_.end()) {
                // Only LoopNext reads the counter: it counts down in its register alone.
                a_.sub(found->second, 1);
                a_.jg(jumpTarget());
                return true;
            }
            loopCountDown(in.d, jumpTarget());
            return true;
        case OpCode::WhileStart:
            a_.movsd(x86::xmm0, x86::qword_ptr(cap_));
            store(in.d, x86::xmm0);
            return true;
        case OpCode::WhileNext: {
            Label stop = a_.newLabel();
            distance(in.a, nullptr);
            againstTolerance();
            a_.ja(stop);
            loopCountDown(in.d, jumpTarget());
            a_.bind(stop);
            return true;
        }
        case OpCode::Call:
            saveForCall();
            a_.call(jumpTarget());
            afterCall();
            origins_.clear();
            return true;
        case OpCode::Return:
            saveForCall(valid_, liveOut_[index], 0);   // temporaries the body's next call reads first
            a_.add(x86::rsp, 8);
            a_.ret();
            return true;
        case OpCode::End:
            if (in.a) load(x86::xmm0, in.a);
            else a_.xorps(x86::xmm0, x86::xmm0);
            if (index + 1 < prog_.code.size()) a_.jmp(epilogue_);   // the last End falls into it
            return true;
        default: return false;
    }
}

bool Translator::inlineWithoutCall(const Insn& in) const {
    switch (in.op) {
        case OpCode::Mov: case OpCode::Add: case OpCode::Sub: case OpCode::Mul: case OpCode::Div: case OpCode::Neg:
        case OpCode::Not: case OpCode::Bool: case OpCode::Eq: case OpCode::Ne: case OpCode::ExactEq:
        case OpCode::ExactNe: case OpCode::Lt: case OpCode::Gt: case OpCode::Le: case OpCode::Ge: case OpCode::LoadMem:
            return true;
        case OpCode::Math1:
            for (const char* name : {"sqrt", "abs", "sqr", "invsqrt"})
                if (in.fn == builtinFunction(name)) return true;
            return sse41_ && (in.fn == builtinFunction("floor") || in.fn == builtinFunction("ceil"));
        case OpCode::Math2: return in.fn == builtinFunction("min") || in.fn == builtinFunction("max");
        default: return false;
    }
}

void Translator::findStepLoops() {
    const std::size_t n = prog_.code.size();
    for (std::size_t next = 1; next < n; ++next) {
        const Insn& loopNext = prog_.code[next];
        if (loopNext.op != OpCode::LoopNext || loopNext.n < 1 || static_cast<std::size_t>(loopNext.n) > next) continue;
        const std::size_t top = static_cast<std::size_t>(loopNext.n), startAt = top - 1;
        const Insn& start = prog_.code[startAt];
        if (start.op != OpCode::LoopStart || static_cast<std::size_t>(start.n) != next + 1 || start.d != loopNext.d ||
            targets_[next].isValid())
            continue;
        bool simple = true;
        std::unordered_map<const double*, int> writes;
        for (std::size_t k = top; k < next && simple; ++k) {
            simple = (k == top || !targets_[k].isValid()) && inlineWithoutCall(prog_.code[k]);
            forEachValue(prog_.code[k], [&](const double* p, bool written) {
                if (written && p) ++writes[p];
            });
        }
        if (!simple) continue;
        // v = v + c or v = v - c, v's only write in the body, c a whole constant.
        struct Step {
            std::size_t at;
            std::int64_t c;
        };
        std::unordered_map<const double*, Step> steps;
        for (std::size_t k = top; k < next; ++k) {
            const Insn& in = prog_.code[k];
            if ((in.op != OpCode::Add && in.op != OpCode::Sub) || writes[in.d] != 1) continue;
            const double* c = in.a == in.d && isConstant(in.b)                               ? in.b
                              : in.op == OpCode::Add && in.b == in.d && isConstant(in.a) ? in.a
                                                                                           : nullptr;
            if (!c || !(*c == std::trunc(*c) && std::fabs(*c) <= 1048576.0)) continue;
            const auto whole = static_cast<std::int64_t>(*c);
            steps[in.d] = {k, in.op == OpCode::Add ? whole : -whole};
        }
        if (steps.empty()) continue;
        const x86::Gp pool[] = {x86::rsi, x86::rdi, x86::r8, x86::r9};
        std::size_t used = 0;
        std::unordered_map<const double*, x86::Gp> stepRegister;
        StepLoop loop;
        loop.top = top;
        loop.next = next;
        std::vector<std::size_t> readAt;
        for (std::size_t k = top; k < next; ++k) {
            const Insn& in = prog_.code[k];
            if (in.op != OpCode::LoadMem) continue;
            const double* v = nullptr;
            const double* w = nullptr;
            if (steps.count(in.a) && in.b != in.a && !writes.count(in.b)) v = in.a, w = in.b;
            else if (steps.count(in.b) && in.a != in.b && !writes.count(in.a)) v = in.b, w = in.a;
            if (!v) continue;
            const std::size_t needed = (stepRegister.count(v) ? 0 : 1) + 1;
            if (used + needed > std::size(pool)) break;
            if (!stepRegister.count(v)) stepRegister.emplace(v, pool[used++]);
            const Step& step = steps[v];
            loop.reads.push_back({v, isZeroConstant(w) ? nullptr : w, step.at < k ? 1 : 0, step.c, stepRegister.at(v),
                                  pool[used++]});
            readAt.push_back(k);
        }
        if (loop.reads.empty()) continue;
        if (used < std::size(pool)) {
            loop.counter = pool[used++];
            loop.hasCounter = true;
            stepCounters_.emplace(next, loop.counter);
        }
        const StepLoop& kept = stepLoops_.emplace(startAt, std::move(loop)).first->second;
        for (std::size_t r = 0; r < readAt.size(); ++r) stepReads_[readAt[r]] = &kept.reads[r];
        for (const auto& [v, reg] : stepRegister) stepUpdates_[steps[v].at] = {reg, steps[v].c};
    }
}

void Translator::emitStepCheck(const StepLoop& loop, const double* counter) {
    if (loop.hasCounter) {
        load(x86::xmm0, counter);
        a_.cvttsd2si(loop.counter, x86::xmm0);
    }
    for (const StepRead& r : loop.reads) {
        Label skip = a_.newLabel(), ordered = a_.newLabel();
        a_.xor_(r.base.r32(), r.base.r32());
        // rcx = (iterations - 1) * c
        load(x86::xmm0, counter);
        a_.cvttsd2si(x86::rcx, x86::xmm0);
        a_.sub(x86::rcx, 1);
        a_.imul(x86::rcx, x86::rcx, static_cast<std::int32_t>(r.c));
        // step = v, rdx = w: whole numbers within 32 bits (NaN and the rest fail the round trip)
        auto loadWholeNumber = [&](const x86::Gpd& into, const double* variable) {
            load(x86::xmm0, variable);
            a_.cvttsd2si(into, x86::xmm0);
            a_.cvtsi2sd(x86::xmm1, into);
            a_.ucomisd(x86::xmm0, x86::xmm1);
            a_.jne(skip);
            a_.jp(skip);
        };
        loadWholeNumber(x86::eax, r.v);
        a_.movsxd(r.step, x86::eax);
        if (r.w) {
            loadWholeNumber(x86::edx, r.w);
            a_.movsxd(x86::rdx, x86::edx);
        } else {
            a_.xor_(x86::edx, x86::edx);
        }
        // rax = the first index, rcx = the last; both in one block of the memory
        a_.lea(x86::rax, x86::ptr(r.step, x86::rdx));
        if (r.vsBefore) a_.add(x86::rax, static_cast<std::int32_t>(r.c));
        a_.add(x86::rcx, x86::rax);
        a_.cmp(x86::rax, x86::rcx);
        a_.jle(ordered);
        a_.xchg(x86::rax, x86::rcx);
        a_.bind(ordered);
        a_.test(x86::rax, x86::rax);
        a_.js(skip);
        a_.cmp(x86::rcx, at(vm_.memory.impl().store.sizeAddress()));
        a_.jge(skip);
        a_.shr(x86::rax, BlockStore::kBlockShift);
        a_.shr(x86::rcx, BlockStore::kBlockShift);
        a_.cmp(x86::rax, x86::rcx);
        a_.jne(skip);
        const x86::Mem table = at(vm_.memory.impl().store.blockTable());
        a_.mov(x86::rcx, x86::qword_ptr(x86::gpq(table.baseId()), x86::rax, 3, table.offsetLo32()));
        a_.test(x86::rcx, x86::rcx);
        a_.jz(skip);
        // base = the block's address less its first index, plus w
        a_.shl(x86::rax, BlockStore::kBlockShift);
        a_.sub(x86::rdx, x86::rax);
        a_.lea(r.base, x86::ptr(x86::rcx, x86::rdx, 3));
        a_.bind(skip);
    }
}

bool Translator::emitFastCopy(const StepLoop& loop) {
    Label general = a_.newLabel();
    for (const StepRead& r : loop.reads) {
        a_.test(r.base, r.base);
        a_.jz(general);
    }
    const Mask validBefore = valid_, dirtyBefore = dirty_;
    const ReadSlot slotBefore = readSlot_;
    const auto originsBefore = origins_;
    Label fastTop = a_.newLabel();
    std::swap(targets_[loop.top], fastTop);
    fastCopy_ = true;
    bool emitted = true;
    for (std::size_t k = loop.top; k <= loop.next && emitted; ++k) emitted = emit(k);
    fastCopy_ = false;
    std::swap(targets_[loop.top], fastTop);
    const std::size_t exit = loop.next + 1;
    validate(liveIn_[exit]);
    joinDirty_[exit] |= dirty_;
    a_.jmp(targets_[exit]);
    valid_ = validBefore;
    dirty_ = dirtyBefore;
    readSlot_ = slotBefore;
    origins_ = originsBefore;
    a_.bind(general);
    return emitted;
}

void Translator::computeLiveness() {
    const std::size_t n = prog_.code.size();
    uses_.assign(n, 0);
    defs_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        forEachValue(prog_.code[i], [&](const double* p, bool written) {
            if (written) defs_[i] |= maskOf(p);
            else uses_[i] |= maskOf(p);
        });
    }
    // What a backward jump may bring dirty to its target: what the instructions from there to the jump
    // assign, when nothing outside them jumps in between (loops are lowered that way); else anything
    // the program assigns.
    joinDirty_.assign(n, 0);
    backDirty_.assign(n, 0);
    std::vector<Mask> assigns(n, 0);
    std::vector<std::size_t> firstSource(n, n), lastSource(n, 0);
    Mask assignedAnywhere = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Insn& in = prog_.code[i];
        assigns[i] = in.op == OpCode::StoreRef ? deferred_ : defs_[i] & deferred_;
        assignedAnywhere |= assigns[i];
        if (!jumpsToTarget(in.op) || in.op == OpCode::End) continue;
        const auto to = static_cast<std::size_t>(in.n);
        firstSource[to] = std::min(firstSource[to], i);
        lastSource[to] = std::max(lastSource[to], i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Insn& in = prog_.code[i];
        if (!jumpsToTarget(in.op) || in.op == OpCode::End || static_cast<std::size_t>(in.n) > i) continue;
        const auto top = static_cast<std::size_t>(in.n);
        Mask assigned = 0;
        bool enclosed = true;
        for (std::size_t k = top; k <= i && enclosed; ++k) {
            assigned |= assigns[k];
            enclosed = k == top || firstSource[k] == n || (firstSource[k] >= top && lastSource[k] <= i);
        }
        backDirty_[top] |= enclosed ? assigned : assignedAnywhere;
    }
    Mask registerOnly = 0;
    for (const Pinned& q : pinned_)
        if (q.residence == Residence::RegisterOnly) registerOnly |= bit(q);
    // A temporary that a run reads before writing it holds what the previous run left: the end of the
    // program reads it. That set grows with each round until it is stable.
    for (;;) {
        liveIn_.assign(n, 0);
        liveOut_.assign(n, 0);
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = n; i-- > 0;) {
                const Insn& in = prog_.code[i];
                Mask out = 0;
                if (in.op == OpCode::End) out = endUses_;
                else if (in.op == OpCode::Return) out = liveIn_[static_cast<std::size_t>(in.n)] & registerOnly;
                else if (in.op != OpCode::Jump && i + 1 < n) out = liveIn_[i + 1];
                if (jumpsToTarget(in.op) && in.op != OpCode::End) out |= liveIn_[static_cast<std::size_t>(in.n)];
                const Mask reads = uses_[i] | (looksAtVariables(in.op) ? deferred_ : 0);
                const Mask live = reads | (out & ~defs_[i]);
                if (out != liveOut_[i] || live != liveIn_[i]) {
                    liveOut_[i] = out;
                    liveIn_[i] = live;
                    changed = true;
                }
            }
        }
        const Mask firstRead = (liveIn_[0] & registerOnly) | endUses_;
        if (firstRead == endUses_) break;
        endUses_ = firstRead;
    }
}

bool Translator::jumpsToTarget(OpCode op) {
    switch (op) {
        case OpCode::Jump: case OpCode::JumpIfFalse: case OpCode::JumpIfTrue: case OpCode::JumpUnlessEq:
        case OpCode::JumpUnlessNe: case OpCode::JumpUnlessExactEq: case OpCode::JumpUnlessExactNe:
        case OpCode::JumpUnlessLt: case OpCode::JumpUnlessGt: case OpCode::JumpUnlessLe:
        case OpCode::JumpUnlessGe: case OpCode::LoopStart: case OpCode::LoopNext: case OpCode::WhileNext:
        case OpCode::End:
            return true;
        default: return false;
    }
}

bool Translator::translate() {
    const std::size_t n = prog_.code.size();
    if (n == 0 || (prog_.code.back().op != OpCode::End && prog_.code.back().op != OpCode::Return)) return false;
    targets_.assign(n, Label());
    for (const Insn& in : prog_.code) {
        const bool calls = in.op == OpCode::Call || in.op == OpCode::Return;
        if ((!jumpsToTarget(in.op) || in.op == OpCode::End) && !calls) continue;
        if (in.n < 0 || static_cast<std::size_t>(in.n) >= n) return false;
        if (calls != (prog_.code[static_cast<std::size_t>(in.n)].op == OpCode::Enter)) return false;
        Label& l = targets_[static_cast<std::size_t>(in.n)];
        if (!l.isValid()) l = a_.newLabel();
    }
    epilogue_ = a_.newLabel();
    for (Label* l : {&absMask_, &signMask_, &one16_, &tolerance_, &one_, &zero_, &cap_}) *l = a_.newLabel();
    bool mathCalls = false;
    for (const Insn& in : prog_.code) {
        if (in.op == OpCode::LoadMem || in.op == OpCode::StoreMem || in.op == OpCode::MemRef) usesMemory_ = true;
        if (in.op == OpCode::Math1 || in.op == OpCode::Math2 || in.op == OpCode::Pow) mathCalls = true;
    }
    slot_ = mathCalls ? x86::r15 : x86::r10;
    chooseBases();
    choosePinned();
    computeLiveness();
    findStepLoops();
    prologue();
    for (std::size_t i = 0; i < n; ++i)
        if (!emit(i)) return false;
    epilogueAndData();
    return true;
}

}  // namespace

void setNativeBaseRegisterLimit(int limit) { baseRegisterLimit.store(std::clamp(limit, 0, 3)); }

NativeCode translateToNative(Program& program, VmState& vm) {
    const CpuInfo& cpu = CpuInfo::host();
    if (cpu.arch() != Arch::kX64 || !cpu.hasFeature(CpuFeatures::X86::kSSE2)) return NativeCode();
    CodeHolder holder;
    ErrorRecorder errors;
    if (holder.init(Environment::host()) != kErrorOk) return NativeCode();
    holder.setErrorHandler(&errors);
    // VELK_EEL_NATIVE_LOG=1 prints every translation's assembly to stderr (for looking at the code).
    StringLogger logger;
    const char* logSwitch = std::getenv("VELK_EEL_NATIVE_LOG");
    const bool logging = logSwitch && std::strcmp(logSwitch, "1") == 0;
    if (logging) holder.setLogger(&logger);
    Translator translator(program, vm, holder, cpu.hasFeature(CpuFeatures::X86::kSSE4_1));
    const bool translated = translator.translate() && errors.error == kErrorOk;
    if (logging) std::fprintf(stderr, "; native code%s\n%s", translated ? "" : " (not used)", logger.data());
    if (!translated) return NativeCode();
    if (holder.flatten() != kErrorOk || holder.resolveUnresolvedLinks() != kErrorOk) return NativeCode();
    const std::size_t size = holder.codeSize();
    return NativeCode::make(size, [&](void* pages) {
        return holder.relocateToBase(reinterpret_cast<std::uint64_t>(pages)) == kErrorOk &&
               holder.copyFlattenedData(pages, size, CopySectionFlags::kPadTargetBuffer) == kErrorOk;
    });
}

}  // namespace eel::detail

// Debian's libasmjit.a reaches stderr the way only executables may, in the one object that defines
// these three functions; defining them here keeps that object out of the link, so the plug-in (a shared
// object) can link the library.
ASMJIT_BEGIN_NAMESPACE
namespace DebugUtils {

const char* errorAsString(Error err) noexcept { return err == kErrorOk ? "ok" : "code generation failed"; }

void debugOutput(const char* str) noexcept { std::fputs(str, stderr); }

void assertionFailed(const char* file, int line, const char* msg) noexcept {
    std::fprintf(stderr, "asmjit assertion failed at %s:%d: %s\n", file, line, msg);
    std::abort();
}

}  // namespace DebugUtils
ASMJIT_END_NAMESPACE

#endif  // VELK_EEL_NATIVE
