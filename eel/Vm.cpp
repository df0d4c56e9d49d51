/*
 * Implements Vm, Memory and StringLiteral on top of VmState. compile runs the compiler on a large
 * stack, adds native code unless interpreting is requested, and owns each Code until freeCode or
 * destruction. execute prefers valid native code and otherwise interprets. gmem storage is created
 * per handle on first use.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "eel/Compiler.h"
#include "eel/HostMutex.h"
#include "eel/Lexer.h"
#include "eel/MachineStack.h"
#include "eel/Names.h"
#include "eel/VmState.h"

namespace eel {

struct Vm::Impl : detail::VmState {};

// Makes the global function table and the process-wide store exist once, at the first Vm's
// construction.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        globalFunctions();
        detail::processWideVariables();
    });
}

// ---- Memory ----

Memory::Memory() : impl_(std::make_unique<Impl>()) {}
Memory::~Memory() = default;

double* Memory::slotAt(std::int64_t index, std::int64_t* runLength) {
    return impl_->store.slotForWrite(index, runLength);
}

std::int64_t Memory::size() const { return impl_->store.size(); }

// Deletes under the host mutex, which is the lock that sharedMemory() allocates under. It clears
// *handle, so an attached Vm's next sharedMemory() allocates a fresh block.
void freeSharedMemory(SharedMemory** handle) {
    if (!handle) return;
    detail::HostLockGuard lock;
    delete *handle;
    *handle = nullptr;
}

// ---- StringLiteral ----

std::size_t StringLiteral::render(char* out, std::size_t capacity) const {
    // Without a buffer, answers the summed raw segment lengths. With one, copies at most capacity
    // unescaped bytes, unterminated: "abc" with capacity 2 writes "ab" and returns 2.
    if (!out) {
        std::size_t bound = 0;
        for (std::size_t i = 0; i < count_; ++i) bound += segments_[i].size();
        return bound;
    }
    const std::string bytes = text();
    const std::size_t n = std::min(bytes.size(), capacity);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), out);
    return n;
}

std::string StringLiteral::text() const {
    std::string out;
    for (std::size_t i = 0; i < count_; ++i) detail::appendUnescaped(segments_[i], out);
    return out;
}

std::size_t StringLiteral::segmentCount() const { return count_; }
std::string_view StringLiteral::segment(std::size_t i) const { return i < count_ ? segments_[i] : std::string_view(); }

// ---- VmState ----

namespace detail {

// Lookup order is this Vm's store, then process-wide names (bound to their canonical shared slot),
// then the host resolver, then a fresh zeroed slot. Each result is recorded under the lower-case
// name, so a repeat call stops at the first find.
double* VmState::variable(std::string_view name, bool hostMutexHeld) {
    const std::string lower = toLower(name);
    if (double* existing = variables.find(lower)) return existing;
    if (isProcessWideName(lower)) {
        double* shared;
        {
            std::optional<HostLockGuard> lock;
            if (!hostMutexHeld) lock.emplace();
            shared = processWideVariables().findOrCreate(canonicalProcessWideName(lower));
        }
        return variables.findOrCreate(lower, nullptr, shared);
    }
    if (resolver) {
        const std::string original(name);
        // The resolver gets the name as written, with case kept and NUL-terminated. A null answer
        // falls through to a new local slot.
        if (double* resolved = resolver(resolverContext, original.c_str()))
            return variables.findOrCreate(lower, nullptr, resolved);
    }
    return variables.findOrCreate(lower);
}

VmState& stateOf(Vm& vm) { return vm.impl(); }

namespace {
SharedMemory& defaultSharedMemory() {
    static SharedMemory memory(kDefaultSharedMemorySize);
    return memory;
}
}  // namespace

// With no handle, every Vm shares one default block. The acquire load is the lock-free path. Under
// the lock the handle is read again, so two threads cannot both allocate, and the release store
// publishes the finished object. If allocation fails, this returns null.
BlockStore* VmState::sharedMemory() {
    if (!sharedHandle) return &defaultSharedMemory().store;
    SharedMemory* shared = std::atomic_ref<SharedMemory*>(*sharedHandle).load(std::memory_order_acquire);
    if (!shared) {
        HostLockGuard lock;
        shared = *sharedHandle;
        if (!shared) {
            shared = new (std::nothrow) SharedMemory(kNamedSharedMemorySize);
            if (!shared) return nullptr;
            std::atomic_ref<SharedMemory*>(*sharedHandle).store(shared, std::memory_order_release);
        }
    }
    return &shared->store;
}

}  // namespace detail

// ---- Vm ----

Vm::Vm() : impl_(std::make_unique<Impl>()) { initialise(); }

Vm::~Vm() {
    detail::HostLockGuard lock;
    impl_->codes.clear();
}

void Vm::setContext(void* context) { impl_->context = context; }
void* Vm::context() const { return impl_->context; }
void Vm::setFunctionTable(const FunctionTable* table) { impl_->functions = table; }
void Vm::setMemorySize(std::int64_t slots) { impl_->memory.impl().store.resize(slots); }
Memory& Vm::memory() { return impl_->memory; }
double* Vm::slotAt(std::int64_t index, std::int64_t* runLength) { return impl_->memory.slotAt(index, runLength); }
void Vm::attachSharedMemory(SharedMemory** handle) { impl_->sharedHandle = handle; }

double* Vm::registerVariable(std::string_view name, const char** storedName) {
    // Scripts may register variables while running (pattern captures), from the audio or gfx thread.
    detail::HostLockGuard lock;
    double* value = impl_->variable(name, true);
    // variable() has just found or created this entry, so this call only looks it up to hand back
    // the store-owned lower-case name.
    if (storedName) impl_->variables.findOrCreate(detail::toLower(name), storedName);
    return value;
}

// Searches only this Vm's own store and resolves or creates nothing, so a name not yet used here
// gives null.
double* Vm::findVariable(std::string_view name) const { return impl_->variables.find(detail::toLower(name)); }

void Vm::setVariableResolver(VariableResolver resolver, void* resolverContext) {
    impl_->resolver = resolver;
    impl_->resolverContext = resolverContext;
}

void Vm::enumerateVariables(VariableVisitor visitor, void* user) const {
    if (!visitor) return;
    for (const auto& entry : impl_->variables.entries())
        if (!visitor(user, entry.name, entry.value)) return;
}

void Vm::setStringHooks(LiteralHook literalHook, NamedStringHook namedHook) {
    impl_->literalHook = literalHook;
    impl_->namedHook = namedHook;
}

Code* Vm::compile(std::string_view text, int lineOffset, int flags) {
    // The same stack for every caller, so a script compiles (or fails) the same on every thread.
    std::unique_ptr<Code> code;
    detail::runWithLargeStack([&] { code = detail::compile(*impl_, text, lineOffset, flags); });
    // A failed compile returns null without touching lastError here; lastError is cleared only on
    // success.
    if (!code) return nullptr;
    if (!impl_->interpretOnly && !detail::interpreterForced())
        code->native = detail::translateToNative(code->program, *impl_);
    impl_->lastError.clear();
    impl_->codes.push_back(std::move(code));
    return impl_->codes.back().get();
}

const std::string& Vm::lastError() const { return impl_->lastError; }

double Vm::execute(Code* code) {
    if (!code) return 0.0;
    // Code whose translation produced nothing valid runs in the interpreter.
    if (code->native.valid()) return code->native.run();
    return detail::run(*impl_, code->program);
}

// A conservative scan: any host call answers true. Otherwise it is true when an instruction's d is
// the address or an AddrOf takes it.
bool Vm::mayChange(const Code* code, const double* address) const {
    if (!code) return false;
    for (const detail::Insn& in : code->program.code) {
        switch (in.op) {
            case detail::OpCode::CallValues:
            case detail::OpCode::CallRefs:
            case detail::OpCode::CallRefResult:
                return true;
            default:
                // d is the destination where there is one (a read operand otherwise: still a safe answer)
                if (in.d == address || (in.op == detail::OpCode::AddrOf && in.a == address)) return true;
        }
    }
    return false;
}

void Vm::freeCode(Code* code) {
    if (!code) return;
    auto& codes = impl_->codes;
    auto it = std::find_if(codes.begin(), codes.end(), [code](const auto& c) { return c.get() == code; });
    if (it == codes.end()) return;
    // Functions that die with the code take their statics along, so a later definition that happens
    // to reuse a freed definition's address starts from zero. Kept (common) functions stay alive.
    const auto& tree = (*it)->tree;
    // A use_count() of 1 means this Code alone holds the tree, so no kept function still needs
    // these statics.
    if (tree && tree.use_count() == 1) {
        auto& statics = impl_->statics;
        for (const auto& def : tree->functions) {
            // Keys sort by (def, name), and the empty name sorts lowest, so lower_bound lands on
            // this def's first static.
            auto s = statics.lower_bound({def.get(), std::string()});
            while (s != statics.end() && s->first.first == def.get()) s = statics.erase(s);
        }
    }
    codes.erase(it);
}

}  // namespace eel
