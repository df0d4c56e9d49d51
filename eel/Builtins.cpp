/*
 * Implements the language's built-in functions and the table that resolves their names. Math
 * functions take and return doubles. Memory functions turn script values into indices with a
 * 0.00001 bias, clip ranges to the VM's block store and write through slotForWrite, so absent
 * blocks read as 0 and are allocated on write. Stack functions treat VmState's stack as a ring and
 * return slot addresses, so their results can be assigned to. findBuiltin looks names up in a map
 * built once from the builtins table.
 */
#include "eel/Builtins.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "eel/Arith.h"
#include "eel/VmState.h"

namespace eel::detail {
namespace {

// ---- math ----

double fSin(double x) { return std::sin(x); }
double fCos(double x) { return std::cos(x); }
double fTan(double x) { return std::tan(x); }
double fAsin(double x) { return std::asin(x); }
double fAcos(double x) { return std::acos(x); }
double fAtan(double x) { return std::atan(x); }
double fSqr(double x) { return x * x; }
double fSqrt(double x) { return std::sqrt(x); }
double fExp(double x) { return std::exp(x); }
double fLog(double x) { return std::log(x); }
double fLog10(double x) { return std::log10(x); }
double fAbs(double x) { return std::fabs(x); }
double fSign(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }
double fFloor(double x) { return std::floor(x); }
double fCeil(double x) { return std::ceil(x); }
double fInvsqrt(double x) { return 1.0 / std::sqrt(x); }
double fAtan2(double a, double b) { return std::atan2(a, b); }
double fPow(double a, double b) { return std::pow(a, b); }
double fMin(double a, double b) { return a < b ? a : b; }
double fMax(double a, double b) { return a > b ? a : b; }

// One counter is shared by every VM in the process; after seedRandom resets it, the sequence
// repeats.
std::atomic<std::uint64_t> randomState{0x9E3779B97F4A7C15ull};

// Each call advances the counter atomically and mixes the new value, so concurrent callers get
// distinct draws. The result lies in [0, x), or in (x, 0] for a negative x.
double fRand(double x) {
    // splitmix64 over a shared counter: lock-free and never blocks.
    std::uint64_t z = randomState.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const double unit = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);   // [0, 1)
    return unit * x;
}

// ---- memory ----

VmState& state(void* context) { return *static_cast<VmState*>(context); }
BlockStore& mem(void* context) { return state(context).memory.impl().store; }

// A memory index from a script value: trunc(v + 0.00001), or -1 when out of any range.
std::int64_t memIndex(double v) {
    // A value a hair under an integer rounds up to it: 2.999995 becomes 3.000005, so 3, and -0.5
    // gives 0. NaN fails the comparison and yields -1.
    const double s = v + 0.00001;
    if (!(s > -1.0 && s < static_cast<double>(kMaxMemorySize))) return -1;
    return static_cast<std::int64_t>(s);
}

std::int64_t count(double v) {
    const double s = v + 0.00001;
    // NaN and anything below 0.99999 give 0; large counts are capped at kMaxMemorySize.
    if (!(s >= 1.0)) return 0;
    return s > static_cast<double>(kMaxMemorySize) ? kMaxMemorySize : static_cast<std::int64_t>(s);
}

// Clips [start, start + n) to the memory; returns false when nothing is left.
bool clip(const BlockStore& store, std::int64_t& start, std::int64_t& n) {
    // A start of -3 with n 10 becomes start 0 with n 7.
    if (start < 0) {
        n += start;
        start = 0;
    }
    if (start >= store.size()) return false;
    n = std::min(n, store.size() - start);
    return n > 0;
}

// trunc(v + 0.00001) for a start position, kept within a range where later sums cannot overflow.
std::int64_t position(double v) {
    // Callers reject NaN first. Bounding the start to twice the maximum keeps start + n, with n at
    // most kMaxMemorySize, within 64 bits.
    return static_cast<std::int64_t>(std::clamp(v + 0.00001, -2.0 * kMaxMemorySize, 2.0 * kMaxMemorySize));
}

double memset(void* ctx, int, double* const* args) {
    BlockStore& store = mem(ctx);
    const double d0 = *args[0];
    std::int64_t n = count(*args[2]);
    // Every path returns the destination argument exactly as the script gave it.
    if (!(d0 == d0) || n <= 0) return d0;
    std::int64_t start = position(d0);
    if (!clip(store, start, n)) return d0;
    const double value = *args[1];
    // runLength bounds each fill to one block, so a range spanning blocks is filled block by
    // block. An allocation failure stops the fill and leaves the rest untouched.
    while (n > 0) {
        std::int64_t run = 0;
        double* p = store.slotForWrite(start, &run);
        if (!p) break;
        run = std::min(run, n);
        std::fill(p, p + run, value);
        start += run;
        n -= run;
    }
    return d0;
}

double memcpy(void* ctx, int, double* const* args) {
    BlockStore& store = mem(ctx);
    const double d0 = *args[0], s0 = *args[1];
    std::int64_t n = count(*args[2]);
    if (!(d0 == d0) || !(s0 == s0) || n <= 0) return d0;
    std::int64_t dest = position(d0);
    std::int64_t src = position(s0);
    // Clip both ranges together so the slots still pair up.
    if (dest < 0) { n += dest; src -= dest; dest = 0; }
    if (src < 0) { n += src; dest -= src; src = 0; }
    n = std::min({n, store.size() - dest, store.size() - src});
    if (n <= 0 || dest == src) return d0;
    auto copyOne = [&](std::int64_t i) {
        const double v = store.read(src + i);
        if (double* p = store.slotForWrite(dest + i)) *p = v;
    };
    // Copying forward when the destination is lower, and backward otherwise, reads each
    // overlapping source slot before it is overwritten. Reads go through read, so an absent source
    // block copies zeros into newly allocated destination slots.
    if (dest < src) {
        for (std::int64_t i = 0; i < n; ++i) copyOne(i);
    } else {
        for (std::int64_t i = n - 1; i >= 0; --i) copyOne(i);
    }
    return d0;
}

double memSetValues(void* ctx, int n, double* const* args) {
    BlockStore& store = mem(ctx);
    const std::int64_t start = memIndex(*args[0]);
    if (start < 0) return 0;
    // Values go to start, start + 1 and so on; slots past the memory's size are skipped because
    // slotForWrite returns null for them.
    for (int i = 1; i < n; ++i)
        if (double* p = store.slotForWrite(start + i - 1)) *p = *args[i];
    return 0;
}

double memGetValues(void* ctx, int n, double* const* args) {
    BlockStore& store = mem(ctx);
    const std::int64_t start = memIndex(*args[0]);
    // Results are written back through the argument references; a start out of range gives 0 for
    // every value.
    for (int i = 1; i < n; ++i) *args[i] = start < 0 ? 0.0 : store.read(start + i - 1);
    return 0;
}

double memMultiplySum(void* ctx, int, double* const* args) {
    BlockStore& store = mem(ctx);
    const std::int64_t a = memIndex(*args[0]);
    const std::int64_t n = count(*args[2]);
    if (a < 0) return 0;
    const double b = *args[1];
    double sum = 0;
    // -1, -2 and -3 select a sum over a alone; any other value is the second buffer.
    int mode = 0;
    // A b within tolerance of -1 sums squares, of -2 sums absolute values and of -3 sums plain
    // values; for example, -2.000001 selects mode 2.
    for (int k = 1; k <= 3; ++k)
        if (opEq(b, -k) != 0.0) mode = k;
    if (mode != 0) {
        for (std::int64_t i = 0; i < n && a + i < store.size(); ++i) {
            const double v = store.read(a + i);
            sum += mode == 1 ? v * v : mode == 2 ? std::fabs(v) : v;
        }
        return sum;
    }
    const std::int64_t bi = memIndex(b);
    if (bi < 0) return 0;
    // The loop stops at the end of memory for either buffer, so a buffer near the top shortens the
    // sum.
    for (std::int64_t i = 0; i < n && a + i < store.size() && bi + i < store.size(); ++i)
        sum += store.read(a + i) * store.read(bi + i);
    return sum;
}

double memInsertShuffle(void* ctx, int, double* const* args) {
    BlockStore& store = mem(ctx);
    const std::int64_t start = memIndex(*args[0]);
    std::int64_t n = count(*args[1]);
    if (start < 0 || n <= 0) return 0;
    n = std::min(n, store.size() - start);
    if (n <= 0) return 0;
    // Shifts the range up by one from the top down and drops its last value. Values 1, 2, 3 with n
    // 3 and value 9 become 9, 1, 2, and 3 is returned.
    const double last = store.read(start + n - 1);
    for (std::int64_t i = n - 1; i > 0; --i)
        if (double* p = store.slotForWrite(start + i)) *p = store.read(start + i - 1);
    if (double* p = store.slotForWrite(start)) *p = *args[2];
    return last;
}

// Returns its argument and leaves the memory as it is.
double freembuf(void*, int, double* const* args) { return *args[0]; }
double memtop(void* ctx, int, double* const*) { return static_cast<double>(mem(ctx).size()); }

// ---- stack ----

double* stackPush(void* ctx, int, double* const* args) {
    VmState& vm = state(ctx);
    // The stack is a ring of kStackSize slots. Pushing onto a full stack overwrites the oldest
    // value, and the count stays at kStackSize. The slot's address is returned so that the result
    // can be assigned to.
    double* slot = &vm.stack[vm.stackTop];
    *slot = *args[0];
    vm.stackTop = (vm.stackTop + 1) % kStackSize;
    vm.stackCount = std::min(vm.stackCount + 1, kStackSize);
    return slot;
}

double* stackPop(void* ctx, int n, double* const* args) {
    VmState& vm = state(ctx);
    double value = 0.0;
    if (vm.stackCount > 0) {
        vm.stackTop = (vm.stackTop + kStackSize - 1) % kStackSize;
        --vm.stackCount;
        value = vm.stack[vm.stackTop];
    }
    // An empty stack pops 0. With an argument, the value is also stored into it and the argument's
    // address is returned; otherwise a per-VM scratch slot holds the value.
    if (n >= 1) {
        *args[0] = value;
        return args[0];
    }
    vm.stackScratch = value;
    return &vm.stackScratch;
}

// stack_peek() with no argument is stack_peek(0), the top: published scripts call it that way.
double* stackPeek(void* ctx, int count, double* const* args) {
    VmState& vm = state(ctx);
    const std::int64_t depth = count > 0 ? toInt64(*args[0]) : 0;
    // A depth at or beyond the count, or a negative one, returns a zeroed scratch slot rather than
    // a stack slot.
    if (depth < 0 || depth >= vm.stackCount) {
        vm.stackScratch = 0.0;
        return &vm.stackScratch;
    }
    // Depth 0 is the slot just below stackTop. Adding 2 * kStackSize keeps the operand positive,
    // because depth is under stackCount, which is at most kStackSize.
    return &vm.stack[(vm.stackTop - 1 - depth + 2 * kStackSize) % kStackSize];
}

double* stackExch(void* ctx, int, double* const* args) {
    VmState& vm = state(ctx);
    // An empty stack leaves the argument unchanged.
    if (vm.stackCount > 0) {
        double& top = vm.stack[(vm.stackTop + kStackSize - 1) % kStackSize];
        std::swap(top, *args[0]);
    }
    return args[0];
}

using K = Builtin::Kind;
// Kind says how each function is called. Math1 and Math2 take doubles by value; Refs get the VM
// context, the argument count and pointers to the arguments; RefResult functions return a slot
// address instead of a value.
const Builtin builtins[] = {
    {"sin", 1, 1, K::Math1, reinterpret_cast<void*>(&fSin)},
    {"cos", 1, 1, K::Math1, reinterpret_cast<void*>(&fCos)},
    {"tan", 1, 1, K::Math1, reinterpret_cast<void*>(&fTan)},
    {"asin", 1, 1, K::Math1, reinterpret_cast<void*>(&fAsin)},
    {"acos", 1, 1, K::Math1, reinterpret_cast<void*>(&fAcos)},
    {"atan", 1, 1, K::Math1, reinterpret_cast<void*>(&fAtan)},
    {"sqr", 1, 1, K::Math1, reinterpret_cast<void*>(&fSqr)},
    {"sqrt", 1, 1, K::Math1, reinterpret_cast<void*>(&fSqrt)},
    {"exp", 1, 1, K::Math1, reinterpret_cast<void*>(&fExp)},
    {"log", 1, 1, K::Math1, reinterpret_cast<void*>(&fLog)},
    {"log10", 1, 1, K::Math1, reinterpret_cast<void*>(&fLog10)},
    {"abs", 1, 1, K::Math1, reinterpret_cast<void*>(&fAbs)},
    {"sign", 1, 1, K::Math1, reinterpret_cast<void*>(&fSign)},
    {"floor", 1, 1, K::Math1, reinterpret_cast<void*>(&fFloor)},
    {"ceil", 1, 1, K::Math1, reinterpret_cast<void*>(&fCeil)},
    {"invsqrt", 1, 1, K::Math1, reinterpret_cast<void*>(&fInvsqrt)},
    {"rand", 0, 1, K::Math1, reinterpret_cast<void*>(&fRand)},
    {"atan2", 2, 2, K::Math2, reinterpret_cast<void*>(&fAtan2)},
    {"pow", 2, 2, K::Math2, reinterpret_cast<void*>(&fPow)},
    {"min", 2, 2, K::Math2, reinterpret_cast<void*>(&fMin)},
    {"max", 2, 2, K::Math2, reinterpret_cast<void*>(&fMax)},
    {"memset", 3, 3, K::Refs, reinterpret_cast<void*>(&memset)},
    {"memcpy", 3, 3, K::Refs, reinterpret_cast<void*>(&memcpy)},
    {"mem_set_values", 1, -1, K::Refs, reinterpret_cast<void*>(&memSetValues)},
    {"mem_get_values", 1, -1, K::Refs, reinterpret_cast<void*>(&memGetValues)},
    {"mem_multiply_sum", 3, 3, K::Refs, reinterpret_cast<void*>(&memMultiplySum)},
    {"mem_insert_shuffle", 3, 3, K::Refs, reinterpret_cast<void*>(&memInsertShuffle)},
    {"freembuf", 1, 1, K::Refs, reinterpret_cast<void*>(&freembuf)},
    {"__memtop", 0, 0, K::Refs, reinterpret_cast<void*>(&memtop)},
    {"stack_push", 1, 1, K::RefResult, reinterpret_cast<void*>(&stackPush)},
    {"stack_pop", 0, 1, K::RefResult, reinterpret_cast<void*>(&stackPop)},
    {"stack_peek", 0, 1, K::RefResult, reinterpret_cast<void*>(&stackPeek)},
    {"stack_exch", 1, 1, K::RefResult, reinterpret_cast<void*>(&stackExch)},
};

}  // namespace

void seedRandom(std::uint64_t state) { randomState.store(state, std::memory_order_relaxed); }

const Builtin* findBuiltin(const std::string& lowerName) {
    // The map is built once, on first use. Its keys are the names as written in the table, so
    // callers pass lower-case names and get null for an unknown one.
    static const std::unordered_map<std::string, const Builtin*> byName = [] {
        std::unordered_map<std::string, const Builtin*> m;
        for (const Builtin& b : builtins) m.emplace(b.name, &b);
        return m;
    }();
    auto it = byName.find(lowerName);
    return it == byName.end() ? nullptr : it->second;
}

}  // namespace eel::detail
