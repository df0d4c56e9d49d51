// Translates a Program into x86-64 machine code (System V calling convention) with asmjit, one
// instruction after the other, with the interpreter's results bit for bit.
//
// Registers: the most used values of the program (weighted by loop depth) live in xmm3..xmm15 for the
// whole run. A pinned variable is written through to its address at every assignment, so calls,
// references and the other thread always see what the interpreter would show them; after anything
// that may change variables or clobber registers (calls, stores through unknown pointers) a pinned
// register is loaded again where it is next read, and wherever paths join it is loaded when live there.
// Temporaries that no call or pointer can see stay in their register and go to memory only around
// calls (when read later) and at the end of the run (when the next run reads them first). xmm0..xmm2
// are scratch. Function bodies (after the program's End) are entered with call and left with ret, as
// a host function is called: registers live across are saved, and everything is reloaded after; a
// body starts with nothing loaded and stores at its return what its next call reads first.
// General registers: rbx, rbp, r12 hold base addresses for operands within 2 GB of them (other operands,
// the memory block table and size included, go through r11), r15 (r10 in programs without math calls,
// which then need not save it) the slot the last memory read found; rax, rcx, rdx, r11 are scratch.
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
    WriteThrough,   // its address always holds the current value too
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
    x86::Gp slot_ = x86::r15;   // the slot the last memory read found; r10 when no math call must keep it
    std::size_t current_ = 0;   // the instruction being emitted
    std::vector<Pinned> pinned_;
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
            if (q->residence != Residence::RegisterOnly) a_.movsd(at(d), q->reg);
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
    bool slotKnown(const double* a, const double* b) const { return readSlot_.a && readSlot_.a == a && readSlot_.b == b; }

    // ---- calls ----

    // Before a call: temporaries that live only in registers and are needed afterwards (live) go to
    // their addresses.
    void saveForCall(Mask valid, Mask live) {
        for (const Pinned& q : pinned_)
            if (q.residence == Residence::RegisterOnly && (valid & live & bit(q))) a_.movsd(at(q.address), q.reg);
    }
    // Saves what is read after the call: what is live after the instruction and, for StoreGmem, the
    // value it stores once the call has found the slot.
    void saveForCall() {
        const Insn& in = prog_.code[current_];
        const Mask readAfter = in.op == OpCode::StoreGmem ? maskOf(in.d) : 0;
        saveForCall(valid_, (liveOut_[current_] & ~defs_[current_]) | readAfter);
    }
    // What an instruction with an out-of-line call keeps in registers: what it reads and what is live after.
    Mask keptAcross() const { return liveOut_[current_] | uses_[current_]; }
    // After a call every pinned register is clobbered.
    void afterCall() {
        valid_ = 0;
        forgetSlot();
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
            if (q.residence == Residence::WriteThrough) valid_ &= ~bit(q);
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
        valid_ = 0;   // math functions change no variable and no memory: the slot in r15 stays good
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

    // rax = the memory index of *a + *b; jumps to outOfRange when it is outside the memory.
    void memoryIndex(const double* a, const double* b, const Label& outOfRange) {
        load(x86::xmm0, a);
        if (b && !isZeroConstant(b)) op(x86::Inst::kIdAddsd, x86::xmm0, b);
        a_.addsd(x86::xmm0, x86::qword_ptr(tolerance_));
        a_.cvttsd2si(x86::rax, x86::xmm0);
        a_.cmp(x86::rax, at(vm_.memory.impl().store.sizeAddress()));
        a_.jae(outOfRange);
    }
    // rcx = the block of index rax; jumps to untouched when it does not exist yet.
    void memoryBlock(const Label& untouched) {
        a_.mov(x86::rcx, x86::rax);
        a_.shr(x86::rcx, BlockStore::kBlockShift);
        const x86::Mem table = at(vm_.memory.impl().store.blockTable());
        a_.mov(x86::rcx, x86::qword_ptr(x86::gpq(table.baseId()), x86::rcx, 3, table.offsetLo32()));
        a_.test(x86::rcx, x86::rcx);
        a_.jz(untouched);
        a_.and_(x86::eax, static_cast<std::uint32_t>(BlockStore::kBlockMask));
    }
    // rax = the address of the memory slot *a + *b for a write (allocating its block, or the discard
    // slot when out of range). zeroDiscard: the discard slot is cleared as the interpreter does for
    // references.
    void memoryWriteAddress(const double* a, const double* b, bool zeroDiscard) {
        Label outOfRange = a_.newLabel(), untouched = a_.newLabel(), join = a_.newLabel();
        if (slotKnown(a, b)) {
            validate(maskOf(a) | maskOf(b));   // the same on both ways to join
            a_.mov(x86::rax, slot_);
            a_.test(x86::rax, x86::rax);
            a_.jnz(join);
        }
        memoryIndex(a, b, outOfRange);
        memoryBlock(untouched);
        a_.lea(x86::rax, x86::ptr(x86::rcx, x86::rax, 3));
        a_.bind(join);
        double* discard = &prog_.discard;
        BlockStore* store = &vm_.memory.impl().store;
        const Mask keep = keptAcross();
        const Mask valid = valid_ & keep;
        valid_ = valid;
        stubs_.push_back([this, outOfRange, untouched, join, discard, store, zeroDiscard, valid] {
            a_.bind(outOfRange);
            a_.mov(x86::rax, reinterpret_cast<std::uint64_t>(discard));
            if (zeroDiscard) a_.mov(x86::qword_ptr(x86::rax), 0);
            a_.jmp(join);
            a_.bind(untouched);
            saveForCall(valid, valid);
            a_.mov(x86::rdi, reinterpret_cast<std::uint64_t>(store));
            a_.mov(x86::rsi, x86::rax);
            a_.mov(x86::rdx, reinterpret_cast<std::uint64_t>(discard));
            call(reinterpret_cast<const void*>(&slotForWrite));
            reload(valid);
            a_.jmp(join);
        });
        afterStubCall();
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
        valid_ = valid;
        afterStubCall();
        store(in.d, x86::xmm0);
        stubs_.push_back([this, slow, join, fallback, valid] {
            a_.bind(slow);
            saveForCall(valid, valid);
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

    static bool jumpsToTarget(OpCode op);
    bool emit(std::size_t index);
    void prologue();
    void epilogueAndData();
};

void Translator::chooseBases() {
    std::vector<std::uint64_t> addresses;
    auto add = [&](const void* p) {
        if (p) addresses.push_back(reinterpret_cast<std::uint64_t>(p));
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
    std::sort(addresses.begin(), addresses.end());
    struct Range {
        std::uint64_t first;
        std::size_t uses;
    };
    std::vector<Range> ranges;
    for (std::uint64_t v : addresses) {
        if (ranges.empty() || v - ranges.back().first > static_cast<std::uint64_t>(INT32_MAX) - 16)
            ranges.push_back({v, 0});
        ++ranges.back().uses;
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
    std::unordered_map<const double*, double> weight;
    std::unordered_map<const double*, bool> written;
    std::unordered_map<const double*, bool> visible;   // addresses calls or pointers can reach
    for (std::size_t i = 0; i < n; ++i) {
        const int depth = depths[i] + callDepth[bodyOf[i]];
        const Insn& in = prog_.code[i];
        const double w = std::ldexp(1.0, std::min(3 * depth, 60));
        forEachValue(in, [&](const double* p, bool isWrite) {
            if (!p) return;
            weight[p] += w;
            if (isWrite) written[p] = true;
        });
        if (in.op == OpCode::AddrOf) visible[in.a] = true;
        if (in.op == OpCode::CallValues)
            for (int k = 0; k < std::max(in.n, 1); ++k) visible[in.a + k] = true;
    }
    for (std::size_t i = 0; i < prog_.pointerCount; ++i) visible[prog_.pointers[i]] = true;

    std::vector<std::pair<double, const double*>> ranked;
    for (const auto& [p, w] : weight)
        if (w >= 2.0) ranked.emplace_back(isConstant(p) ? w * 0.5 : w, p);
    std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    constexpr int kFirstPinned = 3, kRegisters = 16;
    for (std::size_t i = 0; i < ranked.size() && kFirstPinned + static_cast<int>(i) < kRegisters; ++i) {
        const double* p = ranked[i].second;
        Residence r = Residence::WriteThrough;
        if (isConstant(p) && !written.count(p)) r = Residence::Constant;
        else if (p >= tempsBegin() && p < tempsEnd() && !visible.count(p)) r = Residence::RegisterOnly;
        pinned_.push_back({p, x86::xmm(kFirstPinned + static_cast<int>(i)), r});
    }
}

void Translator::prologue() {
    // Only the callee-saved registers the code uses, and rsp 16-byte aligned at calls.
    for (const Base& b : bases_) saved_.push_back(b.reg);
    if (usesMemory_ && slot_ == x86::r15) saved_.push_back(x86::r15);
    for (const x86::Gp& r : saved_) a_.push(r);
    frame_ = saved_.size() % 2 == 0 ? 8 : 0;
    if (frame_) a_.sub(x86::rsp, frame_);
    for (const Base& b : bases_) a_.mov(b.reg, b.address);
    valid_ = 0;   // each register is loaded where it is first read (or at the first jump or join)
}

void Translator::epilogueAndData() {
    a_.bind(epilogue_);
    saveForCall(endUses_, endUses_);   // temporaries the next run reads first keep their values
    if (frame_) a_.add(x86::rsp, frame_);
    for (auto r = saved_.rbegin(); r != saved_.rend(); ++r) a_.pop(*r);
    a_.ret();
    for (std::size_t i = 0; i < stubs_.size(); ++i) stubs_[i]();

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
        valid_ = liveIn_[index];
        origins_.clear();
        forgetSlot();
    }
    if (jumpsToTarget(in.op)) {
        // Loaded before the first branch, so both ways on agree.
        const Mask target = in.op == OpCode::End ? endUses_ : liveIn_[static_cast<std::size_t>(in.n)];
        validate(target | uses_[index]);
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
        case OpCode::Add: binary(in, I::kIdAddsd); return true;
        case OpCode::Sub: binary(in, I::kIdSubsd); return true;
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
            Label zero = a_.newLabel(), done = a_.newLabel();
            const x86::Xmm t = target(in.d);
            memoryIndex(in.a, in.b, zero);
            memoryBlock(zero);
            a_.lea(slot_, x86::ptr(x86::rcx, x86::rax, 3));
            a_.movsd(t, x86::qword_ptr(slot_));
            a_.bind(done);
            store(in.d, t);
            if (in.d != in.a && in.d != in.b) readSlot_ = {in.a, in.b};
            stubs_.push_back([this, zero, done, t] {   // outside memory or an untouched block: 0
                a_.bind(zero);
                a_.xor_(slot_.r32(), slot_.r32());
                a_.xorps(t, t);
                a_.jmp(done);
            });
            return true;
        }
        case OpCode::StoreMem:
            memoryWriteAddress(in.a, in.b, false);
            a_.movsd(x86::qword_ptr(x86::rax), regOf(in.d, x86::xmm0));
            return true;
        case OpCode::MemRef:
            memoryWriteAddress(in.a, in.b, true);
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
            return true;
        case OpCode::LoopNext: loopCountDown(in.d, jumpTarget()); return true;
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
            saveForCall(valid_, liveOut_[index]);   // temporaries the body's next call reads first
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
                const Mask live = uses_[i] | (out & ~defs_[i]);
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
