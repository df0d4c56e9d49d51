/*
 * Compiles script text into a runnable Program. It parses the text, then CodeGen walks the syntax
 * tree and lowers it into PendingInsn records whose operands are still symbolic: fixed addresses,
 * numbered temporaries or pooled constants. A call of a user function is either inlined, with a
 * Scope pushed for its parameters and names, or compiled once per namespace binding into a Body of
 * its own that the code reaches with Call; size estimates taken as each function is defined decide
 * which. The constructor must count call sites and measure the shared functions before run lowers
 * the root. finalize then lays out temporaries, constants and pointer slots, and joins the
 * program's code with every body buffer.
 */
#include "eel/Compiler.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "eel/Arith.h"
#include "eel/Builtins.h"
#include "eel/FunctionTable.h"
#include "eel/HostMutex.h"
#include "eel/MachineStack.h"
#include "eel/Names.h"
#include "eel/Parser.h"

namespace eel::detail {
namespace {

// Where a value lives while lowering: a fixed address (variable, parameter, local), a temporary
// (index into the Program's temporaries) or a constant (index into the constant pool).
struct Operand {
    // None marks "no value" (a result nobody needs); index is read only for Temp and Const, addr
    // only for Addr.
    enum class Kind : std::uint8_t { None, Addr, Temp, Const } kind = Kind::None;
    int index = 0;
    double* addr = nullptr;

    // The index is left at 0 for an address, so it never takes part in comparisons.
    static Operand address(double* a) { return {Kind::Addr, 0, a}; }
    bool isTemp() const { return kind == Kind::Temp; }
    // Two temporaries with the same index are the same storage, so they compare equal. emitMov
    // uses this to drop moves from a place to itself, and into uses it to decide whether the
    // source temporary may be released.
    bool operator==(const Operand& o) const {
        return kind == o.kind && (kind == Kind::Addr ? addr == o.addr : index == o.index);
    }
};

// An instruction before final layout. Operands are still symbolic and jump targets are positions
// in the buffer the instruction was emitted into; place turns both into pointers and absolute
// positions.
struct PendingInsn {
    explicit PendingInsn(OpCode o) : op(o) {}
    OpCode op;
    // A jump target within this buffer, an argument count for calls, or the argument position for
    // SetArgRef.
    int n = 0;
    Operand d, a, b;
    int p = -1;      // pointer temporary
    int args = -1;   // first slot of the argument array in the pointer table
    void* fn = nullptr;
    void* context = nullptr;
    // Copied unchanged to the final instruction; set for host functions registered with the
    // VM-context kind.
    bool indirectContext = false;
    int body = -1;   // Call, Return: the function body
};

// Opcodes whose n is a position in their own buffer and must be shifted by that buffer's start
// when the buffers are joined. Call and Return are left out because place sets their n from the
// body entry table.
bool jumpsWithin(OpCode op) {
    switch (op) {
        case OpCode::Jump: case OpCode::JumpIfFalse: case OpCode::JumpIfTrue: case OpCode::JumpUnlessEq:
        case OpCode::JumpUnlessNe: case OpCode::JumpUnlessExactEq: case OpCode::JumpUnlessExactNe:
        case OpCode::JumpUnlessLt: case OpCode::JumpUnlessGt: case OpCode::JumpUnlessLe:
        case OpCode::JumpUnlessGe: case OpCode::LoopStart: case OpCode::LoopNext: case OpCode::WhileNext:
            return true;
        default: return false;
    }
}

// Shared by every compile in the process. Relaxed order is enough because only the value seen when
// a call is lowered matters.
std::atomic<CallPolicy> callPolicy{CallPolicy::Measured};

// Inlining a user function pays when its body is small (in syntax nodes, counting the bodies of the
// functions it inlines in turn), in a loop of the same function up to a larger size (the native code
// keeps the loop's values in registers across the body), when the call is the only one written that
// way (name and namespace as written: no other call would share its compiled body), and when the body
// does not grow much by what it inlines itself and its copies at the other calls written alike stay
// within a budget. Anything else is compiled once per binding and called: a function that inlines more
// than half its own size again is copied only while small, so copies cannot multiply along call chains
// and no script's code grows faster than its text.
constexpr int kInlineBudget = 24;
// With these budgets, a body of 30 inlined nodes is copied at every call inside a loop but not at
// calls outside one. Outside a loop it is copied only if no other call is written the same way, or
// if the copy budget below allows it.
constexpr int kLoopInlineBudget = 160;
// Example: a 100-node body called in five places has four other calls; 100 × 4 = 400 fits. With a
// sixth call, 500 does not, so it is compiled once and called.
constexpr int kCopyBudget = 400;   // nodes added by the copies of one function at calls written alike
// An unmeasured function counts as this size, which never passes inlinesAt, so it is never inlined
// under the measured policy.
constexpr int kCostCap = 4000;     // sizes are counted up to here
constexpr int kCallCost = 4;       // a call as part of the size of the function that makes it

// A user function open while lowering, whether inlined or as a body. sequence limits name lookups
// inside it to definitions made before it. params and namespaceParams are keyed by the lowercased
// parameter name.
struct Scope {
    const FunctionDef* def;
    int sequence;
    std::string ns;
    std::unordered_map<std::string, double*> params;
    std::unordered_map<std::string, std::string> namespaceParams;
};

// Prefix test on the whole string; a prefix longer than s never matches.
bool startsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// "a.b.c" gives "a.b", and "a" gives the empty string, the top level.
std::string parentNamespace(const std::string& ns) {
    const std::size_t dot = ns.rfind('.');
    return dot == std::string::npos ? std::string() : ns.substr(0, dot);
}

// Joins with a dot, skipping empty sides: ("a", "x") gives "a.x", ("", "x") gives "x", ("a", "")
// gives "a".
std::string joinName(const std::string& ns, const std::string& rest) {
    if (ns.empty()) return rest;
    if (rest.empty()) return ns;
    return ns + "." + rest;
}

// One CodeGen lowers one compile into one Code. Slots for parameters, locals and results come from
// code_.slots and live as long as that Code. Statics and variables live in the VmState, so they
// outlast the Code.
class CodeGen {
public:
    CodeGen(VmState& vm, Code& code, const SyntaxTree& tree, int lineOffset)
        : vm_(vm), code_(code), lineOffset_(lineOffset) {
        // Call sites are counted before any measuring, because inlinesAt reads callSites_ to
        // decide how many copies a body would get.
        countCallSites(tree);
        // Bodies of functions kept from earlier compiles may be inlined into this code, so their
        // calls count too; the top-level code of those trees does not.
        for (const auto& kept : vm_.keptTrees)
            for (const auto& def : kept->functions) countCallSites(def->body);
        std::vector<VisibleFunction> common;
        for (const auto& [name, list] : vm_.commonFunctions) common.insert(common.end(), list.begin(), list.end());
        // Sorted by definition sequence so that every callee is measured before the functions that
        // call it; otherwise sizeOf would report the cap and the caller's estimate would be wrong.
        std::sort(common.begin(), common.end(),
                  [](const VisibleFunction& a, const VisibleFunction& b) { return a.sequence < b.sequence; });
        for (const VisibleFunction& f : common) measure(f);
    }

    // Lowers the whole tree as one value, ends with End carrying that value, and only lays out the
    // Program if nothing failed. Returns false with error() set otherwise.
    bool run(Node* root) {
        const Operand result = gen(root, nullptr, true);
        PendingInsn end{OpCode::End};
        // A root that yields no value (None) ends the program with the constant 0.
        end.a = result.kind == Operand::Kind::None ? constant(0) : result;
        emit(end);
        if (failed_) return false;
        finalize();
        return true;
    }

    const std::string& error() const { return error_; }
    // Functions this compile defined, by lowercased name, which compile() publishes when asked to.
    std::unordered_map<std::string, std::vector<VisibleFunction>>& defined() { return defined_; }

private:
    VmState& vm_;
    Code& code_;
    int lineOffset_;
    // The buffer being written. compileBody swaps it for a body's own buffer and swaps it back
    // afterwards.
    std::vector<PendingInsn> out_;
    std::vector<double> constants_;
    // Keyed by the bit pattern, so 0.0 and -0.0 get separate entries and identical NaNs share one.
    std::unordered_map<std::uint64_t, int> constantIndex_;
    int tempCount_ = 0;
    // Temporaries released by the current frame, reused last in, first out.
    std::vector<int> freeTemps_;
    int pointerCount_ = 0;
    std::vector<int> freePointers_;
    // Pointer-table slots that finalize points at a fixed value's storage: the by-reference
    // arguments that are not assignable places.
    std::vector<std::pair<int, Operand>> staticArgs_;
    std::unordered_map<std::string, std::vector<VisibleFunction>> defined_;   // in definition order
    std::vector<Scope*> scopes_;
    // One slot per function and local name in this Code, so every inlined copy and every body of a
    // function shares that local.
    std::map<std::pair<const FunctionDef*, std::string>, double*> locals_;
    // Ids handed out for string literals when the host installs no literal hook, so equal text in
    // one compile gets one id.
    std::unordered_map<std::string, double> defaultLiterals_;
    // Counts across every buffer, because out_ only holds the buffer currently being written.
    std::size_t emitted_ = 0;   // instructions in all code buffers

    // A function body compiled once for one binding (function, namespace, namespace arguments) and
    // reached by Call.
    struct Body {
        // Body parameter slots are shared by all calls of the binding; each call writes them
        // before Call.
        std::vector<double*> params;   // a slot per parameter; null for namespace parameters
        // The body writes its value here; a caller copies it out right after Call.
        double* result = nullptr;
        bool compiled = false;
        // Starts at 1 for the body's own frame and grows by reachDepth while the body is lowered.
        int height = 1;   // the longest chain of function frames that starts with this body
    };
    // bodies_ index per function and namespace key
    std::unordered_map<const FunctionDef*, std::unordered_map<std::string, int>> bindings_;
    // A deque, so a Body reference held by compileBody stays valid while nested calls append more
    // bodies.
    std::deque<Body> bodies_;
    std::deque<std::vector<PendingInsn>> bodyCode_;
    // The frame being lowered: the program itself or a body, with the inlined functions open in it.
    bool inBody_ = false;
    // The scopes below this index belong to callers outside the frame; frameDepth counts only
    // those from here on.
    std::size_t bodyBase_ = 0;   // scopes_ from here on are functions inlined into the frame
    int mainHeight_ = 0;
    // Where reachDepth records heights: mainHeight_ for the program itself, or the height of the
    // body being compiled.
    int* height_ = &mainHeight_;
    // Open loops in the current function's own body; inlining and body compilation reset it to
    // match how sizes were measured.
    int loopDepth_ = 0;
    // What inlining costs: call sites per call as written, body sizes with what they inline.
    std::unordered_map<std::string, int> callSites_;
    struct Size {
        int own;        // syntax nodes of the body and of the bodies it inlines at their only call
        int inlined;    // with the bodies it copies too (inlined at calls written more than once)
    };
    std::unordered_map<const FunctionDef*, Size> sizes_;
    // Used for errors reported without a node, such as a code-size overflow.
    int statementLine_ = 1;   // line of the top-level code being lowered
    // Shared by nested binary chains; each genBinary works on the part above the size it found on
    // entry.
    std::vector<Node*> spine_;   // left spines of the binary chains being lowered
    bool failed_ = false;
    std::string error_;

    // ---- errors and storage ----

    Operand fail(const Node* at, const std::string& message) {
        if (!failed_) {
            failed_ = true;
            error_ = std::to_string((at ? at->line : statementLine_) + lineOffset_) + ": " + message;
        }
        return constant(0);
    }

    // Returns the index of the new instruction. Past the instruction limit it records the failure,
    // adds nothing and returns the current end instead.
    int emit(const PendingInsn& insn) {
        if (emitted_ >= kMaxInstructions) {
            fail(nullptr, "code too large");
            return static_cast<int>(out_.size());
        }
        ++emitted_;
        out_.push_back(insn);
        return static_cast<int>(out_.size()) - 1;
    }
    int here() const { return static_cast<int>(out_.size()); }
    // Sets the target of a jump emitted earlier; an index beyond the buffer, as returned by a
    // failed emit, is ignored.
    void patch(int at, int target) {
        if (at < static_cast<int>(out_.size())) out_[at].n = target;
    }

    // Constants are pooled: each distinct bit pattern is stored once, and its index places it
    // after the temporaries at layout time.
    Operand constant(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        auto it = constantIndex_.find(bits);
        int index;
        if (it != constantIndex_.end()) {
            index = it->second;
        } else {
            index = static_cast<int>(constants_.size());
            constants_.push_back(v);
            constantIndex_.emplace(bits, index);
        }
        return {Operand::Kind::Const, index, nullptr};
    }
    double constantValue(const Operand& o) const { return constants_[o.index]; }

    // Reuses the most recently released temporary before numbering a new one. Temporary numbers
    // are never reset during a compile, so tempCount_ is the total the Program needs.
    Operand temp() {
        if (!freeTemps_.empty()) {
            const int t = freeTemps_.back();
            freeTemps_.pop_back();
            return {Operand::Kind::Temp, t, nullptr};
        }
        return {Operand::Kind::Temp, tempCount_++, nullptr};
    }
    // n consecutive fresh temporaries.
    int tempBlock(int n) {
        const int first = tempCount_;
        tempCount_ += n;
        return first;
    }
    // Only temporaries return to the pool; addresses and constants are not owned by the expression
    // that produced them.
    void release(const Operand& o) {
        if (o.isTemp()) freeTemps_.push_back(o.index);
    }
    int pointer() {
        if (!freePointers_.empty()) {
            const int p = freePointers_.back();
            freePointers_.pop_back();
            return p;
        }
        return pointerCount_++;
    }
    // Negative values mean "no pointer" and are ignored.
    void releasePointer(int p) {
        if (p >= 0) freePointers_.push_back(p);
    }

    void emitOp(OpCode op, Operand d, Operand a, Operand b = {}) {
        PendingInsn i{op};
        i.d = d;
        i.a = a;
        i.b = b;
        emit(i);
    }
    // A move to the same storage is dropped, which lets a hinted destination flow through without
    // copies.
    void emitMov(Operand d, Operand a) {
        if (!(d == a)) emitOp(OpCode::Mov, d, a);
    }
    int emitJump(OpCode op, Operand cond = {}) {
        PendingInsn i{op};
        i.a = cond;
        return emit(i);
    }

    // The caller's suggested destination if it gave one, else a fresh or reused temporary.
    Operand target(const Operand* hint) { return hint ? *hint : temp(); }

    // Evaluates n into dest.
    void into(Node* n, Operand dest) {
        const Operand v = gen(n, &dest, true);
        emitMov(dest, v);
        if (!(v == dest)) release(v);
    }

    // Whether evaluating n may change a variable or memory. Math builtins (sin, min, rand, ...) only
    // compute from their arguments.
    bool hasSideEffects(const Node* n) {
        if (!n) return false;
        if (DepthGuard guard(*this); !guard.ok) {
            fail(n, "nesting too deep");
            return true;
        }
        switch (n->kind) {
            case NodeKind::Assign:
            case NodeKind::Loop:
            case NodeKind::DoWhile:
            case NodeKind::While:
                return true;
            case NodeKind::Call:
                if (!isMathBuiltinCall(n)) return true;
                [[fallthrough]];
            default:
                for (const Node* k : n->kids)
                    if (hasSideEffects(k)) return true;
                return false;
        }
    }
    // A user function with the same name hides the builtin, and a dotted name never refers to a
    // builtin.
    bool isMathBuiltinCall(const Node* call) {
        const std::string lower = toLower(call->name);
        if (lower.find('.') != std::string::npos) return false;
        VisibleFunction user{};
        if (findUser(lower, static_cast<int>(call->kids.size()), user) != UserLookup::NotDefined) return false;
        const Builtin* b = findBuiltin(lower);
        return b && (b->kind == Builtin::Kind::Math1 || b->kind == Builtin::Kind::Math2);
    }

    // A value that later code with side effects cannot change under us.
    Operand stable(Operand o, const Node* later) {
        if (o.kind == Operand::Kind::Addr && hasSideEffects(later)) {
            const Operand t = temp();
            emitMov(t, o);
            return t;
        }
        return o;
    }

    // ---- names ----

    Scope* scope() const { return scopes_.empty() ? nullptr : scopes_.back(); }

    // Slots for locals come from this Code, so they start fresh with each compile.
    double* localSlot(const FunctionDef* def, const std::string& name) {
        auto key = std::make_pair(def, name);
        auto it = locals_.find(key);
        if (it != locals_.end()) return it->second;
        double* slot = code_.slots.allocate();
        locals_.emplace(key, slot);
        return slot;
    }

    // Statics live in the VM's hidden slots keyed by the definition, so they keep their value
    // across calls and across Codes that use that definition.
    double* staticSlot(const FunctionDef* def, const std::string& name) {
        auto key = std::make_pair(def, name);
        auto it = vm_.statics.find(key);
        if (it != vm_.statics.end()) return it->second;
        double* slot = vm_.hiddenSlots.allocate();
        vm_.statics.emplace(key, slot);
        return slot;
    }

    static bool contains(const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    }

    // A trailing '*' lists a whole namespace. "foo.*" and "foo*" both become "foo", which matches
    // "foo" and "foo.bar" but not "food".
    static bool listedGlobal(const FunctionDef* def, const std::string& lower) {
        for (const std::string& g : def->globals) {
            if (g == lower) return true;
            if (!g.empty() && g.back() == '*') {
                std::string prefix = g.substr(0, g.size() - 1);
                if (!prefix.empty() && prefix.back() == '.') prefix.pop_back();
                if (lower == prefix || startsWith(lower, prefix + ".")) return true;
            }
        }
        return false;
    }

    // Namespace-relative forms (this., this.., instance names, namespace parameters) applied to a
    // name inside a function; empty optional when the name is not namespace-relative.
    std::optional<std::string> namespaced(const Scope& s, const std::string& lower) {
        if (lower == "this") return s.ns;
        if (startsWith(lower, "this..")) return joinName(parentNamespace(s.ns), lower.substr(6));
        if (startsWith(lower, "this.")) return joinName(s.ns, lower.substr(5));
        const std::size_t dot = lower.find('.');
        const std::string first = lower.substr(0, dot);
        const std::string rest = dot == std::string::npos ? std::string() : lower.substr(dot + 1);
        auto np = s.namespaceParams.find(first);
        if (np != s.namespaceParams.end()) return joinName(np->second, rest);
        if (contains(s.def->instances, first)) return joinName(s.ns, lower);
        return std::nullopt;
    }

    // Outside functions every name is a VM variable. Inside, the order is: parameter,
    // namespace-relative form, declared local, static. Then, for a function with a globals clause,
    // any unlisted name is a local; otherwise it is a VM variable.
    Operand variable(std::string_view name) {
        Scope* s = scope();
        if (!s) return Operand::address(vm_.variable(name));
        const std::string lower = toLower(name);
        auto p = s->params.find(lower);
        if (p != s->params.end()) return Operand::address(p->second);
        if (auto full = namespaced(*s, lower)) return Operand::address(vm_.variable(*full));
        if (contains(s->def->locals, lower)) return Operand::address(localSlot(s->def, lower));
        if (contains(s->def->statics, lower)) return Operand::address(staticSlot(s->def, lower));
        // _global.* and regNN are shared by every script, whatever the function lists.
        if (s->def->hasGlobalsClause && !listedGlobal(s->def, lower) && !isProcessWideName(lower))
            return Operand::address(localSlot(s->def, lower));
        return Operand::address(vm_.variable(name));
    }

    // Resolves a call's namespace prefix the way variable resolves names, so "this.obj" in a
    // function with ns "a" becomes "a.obj".
    std::string callNamespace(const std::string& lowerPrefix) {
        Scope* s = scope();
        if (!s) return lowerPrefix;
        if (auto full = namespaced(*s, lowerPrefix)) return *full;
        return lowerPrefix;
    }

    // ---- expressions ----

    // Every recursive step checks the stack left (see MachineStack.h).
    struct DepthGuard {
        bool ok = stackRoomLeft();
        explicit DepthGuard(CodeGen&) {}
    };

    // hint suggests where the value should end up, and need false means the value will be dropped.
    // The result may be the hint, a temporary, a constant or a variable's address, and callers
    // must handle all four.
    Operand gen(Node* n, const Operand* hint, bool need) {
        if (failed_ || !n) return constant(0);
        DepthGuard guard(*this);
        if (!guard.ok) return fail(n, "nesting too deep");
        // Only top-level statements set the error line; inside functions the nodes' own lines are
        // used.
        if (scopes_.empty()) statementLine_ = n->line;
        switch (n->kind) {
            case NodeKind::Number: return constant(n->number);
            case NodeKind::Variable: return variable(n->name);
            case NodeKind::Literal: return constant(literal(n));
            case NodeKind::NamedString: return constant(namedString(n));
            case NodeKind::Index:
            case NodeKind::GlobalIndex: return genLoad(n, hint);
            case NodeKind::Unary: return genUnary(n, hint);
            case NodeKind::Binary: return genBinary(n, hint);
            case NodeKind::Logical: return genLogical(n, hint, need);
            case NodeKind::Conditional: return genConditional(n, hint, need);
            case NodeKind::Assign: return genAssign(n, hint);
            case NodeKind::Sequence: return genSequence(n, hint, need);
            case NodeKind::Call: return genCall(n, hint, need, nullptr);
            case NodeKind::Loop: return genLoop(n, need);
            case NodeKind::DoWhile: return genDoWhile(n, need);
            case NodeKind::While: return genWhile(n, need);
            // A definition is registered where it appears in the text, so its sequence follows
            // text order. It is measured at once, so later calls see its size.
            case NodeKind::FunctionDef: {
                const FunctionDef* def = n->function;
                defined_[def->name].push_back({def, vm_.nextFunctionSequence++});
                measure(defined_[def->name].back());
                return constant(0);
            }
        }
        return constant(0);
    }

    // The host hook, if any, decides the value. Otherwise equal text within this compile gets the
    // same id, drawn from a counter shared by the VM.
    double literal(Node* n) {
        const StringLiteral lit(n->segments.data(), n->segments.size());
        if (vm_.literalHook) return vm_.literalHook(vm_.context, lit);
        const std::string text = lit.text();
        auto it = defaultLiterals_.find(text);
        if (it != defaultLiterals_.end()) return it->second;
        const double id = vm_.nextDefaultLiteral++;
        defaultLiterals_.emplace(text, id);
        return id;
    }

    // Without a hook, ids are shared VM-wide by lowercased name. An empty name gets a fresh id
    // every time.
    double namedString(Node* n) {
        if (vm_.namedHook) return vm_.namedHook(vm_.context, std::string(n->name).c_str());
        const std::string lower = toLower(n->name);
        if (lower.empty()) return vm_.nextDefaultNamed++;
        auto it = vm_.defaultNamedStrings.find(lower);
        if (it != vm_.defaultNamedStrings.end()) return it->second;
        const double id = vm_.nextDefaultNamed++;
        vm_.defaultNamedStrings.emplace(lower, id);
        return id;
    }

    // A global-memory read takes only an index, with 0 when it is left out. A memory read takes a
    // base and an offset.
    Operand genLoad(Node* n, const Operand* hint) {
        if (n->kind == NodeKind::GlobalIndex) {
            const Operand index = n->kids[0] ? gen(n->kids[0], nullptr, true) : constant(0);
            release(index);
            const Operand d = target(hint);
            emitOp(OpCode::LoadGmem, d, index);
            return d;
        }
        Operand base = gen(n->kids[0], nullptr, true);
        base = stable(base, n->kids[1]);
        const Operand offset = n->kids[1] ? gen(n->kids[1], nullptr, true) : constant(0);
        // Sources are released before the destination is chosen, so the destination may be one of
        // their temporaries.
        release(offset);
        release(base);
        const Operand d = target(hint);
        emitOp(OpCode::LoadMem, d, base, offset);
        return d;
    }

    // A constant operand is folded at compile time: negated, or turned to 1 or 0 through truth.
    Operand genUnary(Node* n, const Operand* hint) {
        const Operand a = gen(n->kids[0], nullptr, true);
        if (a.kind == Operand::Kind::Const) {
            const double v = constantValue(a);
            return constant(n->op == Op::Neg ? -v : (truth(v) ? 0.0 : 1.0));
        }
        release(a);
        const Operand d = target(hint);
        emitOp(n->op == Op::Neg ? OpCode::Neg : OpCode::Not, d, a);
        return d;
    }

    static OpCode binaryOpCode(Op op) {
        switch (op) {
            case Op::Add: return OpCode::Add;
            case Op::Sub: return OpCode::Sub;
            case Op::Mul: return OpCode::Mul;
            case Op::Div: return OpCode::Div;
            case Op::Pow: return OpCode::Pow;
            case Op::Mod: return OpCode::Mod;
            case Op::Shl: return OpCode::Shl;
            case Op::Shr: return OpCode::Shr;
            case Op::BitOr: return OpCode::BitOr;
            case Op::BitAnd: return OpCode::BitAnd;
            case Op::BitXor: return OpCode::BitXor;
            case Op::Eq: return OpCode::Eq;
            case Op::Ne: return OpCode::Ne;
            case Op::ExactEq: return OpCode::ExactEq;
            case Op::ExactNe: return OpCode::ExactNe;
            case Op::Lt: return OpCode::Lt;
            case Op::Gt: return OpCode::Gt;
            case Op::Le: return OpCode::Le;
            case Op::Ge: return OpCode::Ge;
            default: return OpCode::Add;
        }
    }

    // Folds two constants. Ne is the complement of opEq, and ExactEq and ExactNe compare the raw
    // values.
    static double fold(Op op, double a, double b) {
        switch (op) {
            case Op::Add: return a + b;
            case Op::Sub: return a - b;
            case Op::Mul: return a * b;
            case Op::Div: return a / b;
            case Op::Pow: return opPow(a, b);
            case Op::Mod: return opMod(a, b);
            case Op::Shl: return opShl(a, b);
            case Op::Shr: return opShr(a, b);
            case Op::BitOr: return opOr(a, b);
            case Op::BitAnd: return opAnd(a, b);
            case Op::BitXor: return opXor(a, b);
            case Op::Eq: return opEq(a, b);
            case Op::Ne: return 1.0 - opEq(a, b);
            case Op::ExactEq: return a == b ? 1.0 : 0.0;
            case Op::ExactNe: return a != b ? 1.0 : 0.0;
            case Op::Lt: return a < b ? 1.0 : 0.0;
            case Op::Gt: return a > b ? 1.0 : 0.0;
            case Op::Le: return a <= b ? 1.0 : 0.0;
            case Op::Ge: return a >= b ? 1.0 : 0.0;
            default: return 0.0;
        }
    }

    // A long sum (generated filter code) is a left-deep chain of these: its left spine is walked in a
    // loop, so its length costs no stack.
    Operand genBinary(Node* n, const Operand* hint) {
        // spine_ is shared by nested chains: this one's part starts at base.
        const std::size_t base = spine_.size();
        spine_.push_back(n);
        Node* first = n->kids[0];
        for (; first->kind == NodeKind::Binary; first = first->kids[0]) {
            spine_.push_back(first);
            if (scopes_.empty()) statementLine_ = first->line;
        }
        Operand a = gen(first, nullptr, true);
        // Walks from the innermost step, which is the last one pushed, out to n itself at i = 0.
        for (std::size_t i = spine_.size() - base; i-- > 0;) {
            Node* step = spine_[base + i];
            a = stable(a, step->kids[1]);
            const Operand b = gen(step->kids[1], nullptr, true);
            if (a.kind == Operand::Kind::Const && b.kind == Operand::Kind::Const) {
                a = constant(fold(step->op, constantValue(a), constantValue(b)));
                continue;
            }
            release(b);
            release(a);
            // Only the outermost step may write into the caller's hint; inner steps use
            // temporaries.
            const Operand d = i == 0 ? target(hint) : temp();
            emitOp(binaryOpCode(step->op), d, a, b);
            a = d;
        }
        // Leaves spine_ as the enclosing chain expects it.
        spine_.resize(base);
        return a;
    }

    // Long && / || chains are left-deep too: their left spine is walked in a loop.
    Operand genLogical(Node* n, const Operand* hint, bool need) {
        struct Step {
            Node* node;
            Operand result;
            bool need;
        };
        std::vector<Step> spine;
        Node* first = n;
        for (bool needed = need; first->kind == NodeKind::Logical; first = first->kids[0], needed = true) {
            // target is called only while the spine is empty, so at most the outermost result
            // takes the hint.
            spine.push_back({first, needed ? target(spine.empty() ? hint : nullptr) : Operand{}, needed});
            if (scopes_.empty()) statementLine_ = first->line;
        }
        Operand a = gen(first, nullptr, true);
        for (std::size_t i = spine.size(); i-- > 0;) a = logicalStep(spine[i].node, a, spine[i].result, spine[i].need);
        return a;
    }

    // n's right side and the combined value r, once its left side a is evaluated.
    Operand logicalStep(Node* n, Operand a, Operand r, bool need) {
        const bool isAnd = n->op == Op::And;
        if (a.kind == Operand::Kind::Const) {
            const bool decided = isAnd ? !truth(constantValue(a)) : truth(constantValue(a));
            if (decided) {
                if (need) emitMov(r, constant(isAnd ? 0.0 : 1.0));
                return need ? r : constant(0);
            }
        }
        const int skip = emitJump(isAnd ? OpCode::JumpIfFalse : OpCode::JumpIfTrue, a);
        release(a);
        const Operand b = gen(n->kids[1], nullptr, true);
        // Bool turns the right side into the result in r; the left side's deciding value is
        // written at skip.
        if (need) emitOp(OpCode::Bool, r, b);
        release(b);
        if (!need) {
            patch(skip, here());
            return constant(0);
        }
        const int over = emitJump(OpCode::Jump);
        patch(skip, here());
        emitMov(r, constant(isAnd ? 0.0 : 1.0));
        patch(over, here());
        return r;
    }

    // Maps a comparison to the jump that is taken when the comparison fails, so no 1 or 0 is
    // computed.
    static bool fusedJump(Op op, OpCode& out) {
        switch (op) {
            case Op::Eq: out = OpCode::JumpUnlessEq; return true;
            case Op::Ne: out = OpCode::JumpUnlessNe; return true;
            case Op::ExactEq: out = OpCode::JumpUnlessExactEq; return true;
            case Op::ExactNe: out = OpCode::JumpUnlessExactNe; return true;
            case Op::Lt: out = OpCode::JumpUnlessLt; return true;
            case Op::Gt: out = OpCode::JumpUnlessGt; return true;
            case Op::Le: out = OpCode::JumpUnlessLe; return true;
            case Op::Ge: out = OpCode::JumpUnlessGe; return true;
            default: return false;
        }
    }

    // Emits jumps taken when cond is false and adds them to exits (to be patched to the false path).
    // Comparisons and && chains branch directly instead of computing a 1 or 0 first.
    void branchIfFalse(Node* cond, std::vector<int>& exits) {
        if (failed_) return;
        OpCode jump;
        if (cond->kind == NodeKind::Binary && fusedJump(cond->op, jump)) {
            Operand a = gen(cond->kids[0], nullptr, true);
            a = stable(a, cond->kids[1]);
            const Operand b = gen(cond->kids[1], nullptr, true);
            release(b);
            release(a);
            PendingInsn j{jump};
            j.a = a;
            j.b = b;
            exits.push_back(emit(j));
            return;
        }
        if (cond->kind == NodeKind::Logical && cond->op == Op::And) {
            DepthGuard guard(*this);
            if (!guard.ok) {
                fail(cond, "nesting too deep");
                return;
            }
            std::vector<Node*> spine;
            Node* first = cond;
            for (; first->kind == NodeKind::Logical && first->op == Op::And; first = first->kids[0]) spine.push_back(first);
            branchIfFalse(first, exits);
            for (std::size_t i = spine.size(); i-- > 0;) branchIfFalse(spine[i]->kids[1], exits);
            return;
        }
        const Operand c = gen(cond, nullptr, true);
        if (c.kind == Operand::Kind::Const) {
            if (!truth(constantValue(c))) exits.push_back(emitJump(OpCode::Jump));
            return;
        }
        exits.push_back(emitJump(OpCode::JumpIfFalse, c));
        release(c);
    }

    void patchAll(const std::vector<int>& jumps, int target) {
        for (int j : jumps) patch(j, target);
    }

    // A condition written as a number literal keeps only the chosen branch; if that branch is
    // missing, the value is 0.
    Operand genConditional(Node* n, const Operand* hint, bool need) {
        if (n->kids[0]->kind == NodeKind::Number) {
            Node* chosen = truth(n->kids[0]->number) ? n->kids[1] : n->kids[2];
            if (!chosen) return constant(0);
            return gen(chosen, hint, need);
        }
        std::vector<int> toElse;
        branchIfFalse(n->kids[0], toElse);
        const Operand r = need ? target(hint) : Operand{};
        if (need) into(n->kids[1], r);
        else release(gen(n->kids[1], nullptr, false));
        const int over = emitJump(OpCode::Jump);
        patchAll(toElse, here());
        if (n->kids[2]) {
            if (need) into(n->kids[2], r);
            else release(gen(n->kids[2], nullptr, false));
        } else if (need) {
            // A missing else branch yields 0 when the value is needed.
            emitMov(r, constant(0));
        }
        patch(over, here());
        return need ? r : constant(0);
    }

    // Every item but the last is lowered for its effects; the last gives the value and may use the
    // hint.
    Operand genSequence(Node* n, const Operand* hint, bool need) {
        if (n->kids.empty()) return constant(0);
        for (std::size_t i = 0; i + 1 < n->kids.size(); ++i) release(gen(n->kids[i], nullptr, false));
        return gen(n->kids.back(), hint, need);
    }

    // ---- references (assignable places) ----

    // Emits code that leaves the address of the place n names in pointer temporary p.
    void genRefInto(Node* n, int p) {
        if (failed_) return;
        DepthGuard guard(*this);
        if (!guard.ok) {
            fail(n, "nesting too deep");
            return;
        }
        switch (n->kind) {
            case NodeKind::Variable: {
                PendingInsn i{OpCode::AddrOf};
                i.p = p;
                i.a = variable(n->name);
                emit(i);
                return;
            }
            case NodeKind::Index: {
                Operand base = gen(n->kids[0], nullptr, true);
                base = stable(base, n->kids[1]);
                const Operand offset = n->kids[1] ? gen(n->kids[1], nullptr, true) : constant(0);
                PendingInsn i{OpCode::MemRef};
                i.p = p;
                i.a = base;
                i.b = offset;
                emit(i);
                release(offset);
                release(base);
                return;
            }
            case NodeKind::GlobalIndex: {
                const Operand index = n->kids[0] ? gen(n->kids[0], nullptr, true) : constant(0);
                PendingInsn i{OpCode::GmemRef};
                i.p = p;
                i.a = index;
                emit(i);
                release(index);
                return;
            }
            case NodeKind::Conditional: {
                std::vector<int> toElse;
                branchIfFalse(n->kids[0], toElse);
                genRefInto(n->kids[1], p);
                const int over = emitJump(OpCode::Jump);
                patchAll(toElse, here());
                if (n->kids[2]) {
                    genRefInto(n->kids[2], p);
                } else {
                    PendingInsn i{OpCode::AddrOf};
                    i.p = p;
                    i.a = Operand::address(code_.slots.allocate());
                    emit(i);
                }
                patch(over, here());
                return;
            }
            case NodeKind::Sequence: {
                if (n->kids.empty()) break;
                for (std::size_t i = 0; i + 1 < n->kids.size(); ++i) release(gen(n->kids[i], nullptr, false));
                genRefInto(n->kids.back(), p);
                return;
            }
            // A user function call stands for the place its body ends with. A builtin or host
            // function must return a reference, which it writes into p.
            case NodeKind::Call: {
                genCall(n, nullptr, true, &p);
                return;
            }
            default: break;
        }
        fail(n, "syntax error: value is not assignable");
    }

    // Four paths: string targets, plain variables, direct memory stores for plain =, and every
    // other place through a pointer.
    Operand genAssign(Node* n, const Operand* hint) {
        Node* lhs = n->kids[0];
        Node* rhs = n->kids[1];
        const Op op = n->op;
        if (lhs->kind == NodeKind::NamedString) return genStringAssign(n);
        if (lhs->kind == NodeKind::Variable) {
            const Operand var = variable(lhs->name);
            if (op == Op::None) {
                // The variable is the hint, so x = y + 1 emits a single Add into x and no Mov.
                const Operand v = gen(rhs, &var, true);
                emitMov(var, v);
                if (!(v == var)) release(v);
                return var;
            }
            // x += e updates the variable in place with the operator's opcode.
            const Operand v = gen(rhs, nullptr, true);
            release(v);
            emitOp(binaryOpCode(op), var, var, v);
            return var;
        }
        // Each operand is copied if the later parts could change it, so a[i] = (i = 3) still
        // stores at the old i.
        if (op == Op::None && (lhs->kind == NodeKind::Index || lhs->kind == NodeKind::GlobalIndex)) {
            if (lhs->kind == NodeKind::GlobalIndex) {
                Operand index = lhs->kids[0] ? gen(lhs->kids[0], nullptr, true) : constant(0);
                index = stable(index, rhs);
                const Operand v = gen(rhs, nullptr, true);
                // In StoreGmem and StoreMem the stored value sits in d; it is also the
                // assignment's value.
                emitOp(OpCode::StoreGmem, v, index);
                release(index);
                return v;
            }
            Operand base = gen(lhs->kids[0], nullptr, true);
            base = stable(base, lhs->kids[1] ? lhs->kids[1] : rhs);
            base = stable(base, rhs);
            Operand offset = lhs->kids[1] ? gen(lhs->kids[1], nullptr, true) : constant(0);
            offset = stable(offset, rhs);
            const Operand v = gen(rhs, nullptr, true);
            emitOp(OpCode::StoreMem, v, base, offset);
            release(offset);
            release(base);
            return v;
        }
        // For a conditional target, a call target or a compound assignment to memory (a[i] += 1),
        // the address is computed once into p. Compound assignments then load, operate and store
        // through it.
        const int p = pointer();
        genRefInto(lhs, p);
        const Operand v = gen(rhs, nullptr, true);
        Operand result = v;
        if (op != Op::None) {
            // v stays held until the operation has read it, so the temporary for the target's old value
            // cannot take its place.
            result = temp();
            PendingInsn load{OpCode::LoadRef};
            load.d = result;
            load.p = p;
            emit(load);
            emitOp(binaryOpCode(op), result, result, v);
            release(v);
        }
        PendingInsn store{OpCode::StoreRef};
        store.a = result;
        store.p = p;
        emit(store);
        releasePointer(p);
        (void)hint;
        return result;
    }

    // #name = "text" copies, #name += "text" appends, through the host's strcpy / strcat.
    Operand genStringAssign(Node* n) {
        const char* fname = n->op == Op::None ? "strcpy" : n->op == Op::Add ? "strcat" : nullptr;
        if (!fname) return fail(n, "syntax error: only = and += apply to strings");
        Node call;
        call.kind = NodeKind::Call;
        call.line = n->line;
        call.name = fname;
        call.kids = {n->kids[0], n->kids[1]};
        return genCall(&call, nullptr, true, nullptr);
    }

    // ---- loops ----

    struct LoopGuard {
        int& depth;
        explicit LoopGuard(int& d) : depth(++d) {}
        ~LoopGuard() { --depth; }
    };

    // Layout: r = 0, count, LoopStart counter, then the body at top, and LoopNext back to top.
    // LoopStart's target is patched to the instruction after LoopNext, and r starts at 0 so a loop
    // that runs no times yields 0.
    Operand genLoop(Node* n, bool need) {
        LoopGuard inLoop(loopDepth_);
        const Operand r = need ? temp() : Operand{};
        if (need) emitMov(r, constant(0));
        const Operand count = gen(n->kids[0], nullptr, true);
        const Operand counter = temp();
        PendingInsn start{OpCode::LoopStart};
        start.d = counter;
        start.a = count;
        const int startAt = emit(start);
        release(count);
        const int top = here();
        if (need) into(n->kids[1], r);
        else release(gen(n->kids[1], nullptr, false));
        PendingInsn next{OpCode::LoopNext};
        next.d = counter;
        next.n = top;
        emit(next);
        patch(startAt, here());
        release(counter);
        return need ? r : constant(0);
    }

    // The body is also the condition. Its value goes to WhileNext, which jumps back to top, and
    // with need it is also the loop's result in r.
    Operand genDoWhile(Node* n, bool need) {
        LoopGuard inLoop(loopDepth_);
        const Operand counter = temp();
        emitOp(OpCode::WhileStart, counter, {});
        const Operand r = need ? temp() : Operand{};
        const int top = here();
        Operand v;
        if (need) {
            into(n->kids[0], r);
            v = r;
        } else {
            v = gen(n->kids[0], nullptr, true);
        }
        PendingInsn next{OpCode::WhileNext};
        next.d = counter;
        next.a = v;
        next.n = top;
        emit(next);
        if (!need) release(v);
        release(counter);
        return need ? r : constant(0);
    }

    // The condition is tested at top through branchIfFalse, whose exits are patched to after
    // WhileNext. WhileNext itself gets the constant 1 as its value.
    Operand genWhile(Node* n, bool need) {
        LoopGuard inLoop(loopDepth_);
        const Operand counter = temp();
        emitOp(OpCode::WhileStart, counter, {});
        const Operand r = need ? temp() : Operand{};
        if (need) emitMov(r, constant(0));
        const int top = here();
        std::vector<int> exits;
        branchIfFalse(n->kids[0], exits);
        if (need) into(n->kids[1], r);
        else release(gen(n->kids[1], nullptr, false));
        PendingInsn next{OpCode::WhileNext};
        next.d = counter;
        next.a = constant(1);
        next.n = top;
        emit(next);
        patchAll(exits, here());
        release(counter);
        return need ? r : constant(0);
    }

    // ---- calls ----

    enum class UserLookup { Found, NotDefined, DefinedLater };

    // The user function a call of lower with argCount arguments means. Inside a function body only
    // definitions made before that function count (a redefinition may call the one it replaces);
    // among them the latest with exactly argCount parameters wins, else the latest of any count.
    UserLookup findUser(const std::string& lower, int argCount, VisibleFunction& out) {
        return findUser(lower, argCount, out, scope() ? scope()->sequence : INT_MAX);
    }
    UserLookup findUser(const std::string& lower, int argCount, VisibleFunction& out, int before) {
        const VisibleFunction* exact = nullptr;
        const VisibleFunction* latest = nullptr;
        bool later = false;
        auto consider = [&](const std::vector<VisibleFunction>& list) {
            for (const VisibleFunction& f : list) {
                if (f.sequence >= before) {
                    later = true;
                    continue;
                }
                if (!latest || f.sequence > latest->sequence) latest = &f;
                if (static_cast<int>(f.def->params.size()) == argCount && (!exact || f.sequence > exact->sequence))
                    exact = &f;
            }
        };
        // Shared functions and this compile's are considered together; only the sequence numbers
        // rank them.
        if (auto c = vm_.commonFunctions.find(lower); c != vm_.commonFunctions.end()) consider(c->second);
        if (auto d = defined_.find(lower); d != defined_.end()) consider(d->second);
        if (const VisibleFunction* f = exact ? exact : latest) {
            out = *f;
            return UserLookup::Found;
        }
        return later ? UserLookup::DefinedLater : UserLookup::NotDefined;
    }

    // Inside a function, its own name is never visible (its sequence is not below itself), so a
    // call of it is reported as recursion.
    Operand failDefinedLater(Node* n, const std::string& name) {
        if (scope() && scope()->def->name == name) return fail(n, "function '" + name + "' called recursively");
        return fail(n, "function '" + name + "' called before its definition");
    }

    // Resolution order: user function by full name, builtin (undotted names only), host function,
    // and then the method form. In that form the last segment is a user function and the prefix
    // its namespace, so obj.f(1) calls f with namespace callNamespace("obj").
    Operand genCall(Node* n, const Operand* hint, bool need, int* refOut) {
        const std::string lower = toLower(n->name);
        const int argCount = static_cast<int>(n->kids.size());
        VisibleFunction user{};
        const UserLookup direct = findUser(lower, argCount, user);
        if (direct == UserLookup::Found) return userCall(n, user, lower, hint, need, refOut);
        if (direct == UserLookup::DefinedLater) return failDefinedLater(n, lower);
        if (lower.find('.') == std::string::npos) {
            if (const Builtin* b = findBuiltin(lower)) return callBuiltin(n, *b, lower, hint, refOut);
        }
        FunctionSpec registration;
        FunctionTable::Impl::Lookup found;
        {
            const FunctionTable* table = vm_.functions;
            // The process-wide table is locked while it is searched; a VM's own table is not.
            std::optional<HostLockGuard> lock;
            if (!table) {
                table = &globalFunctions();
                lock.emplace();
            }
            found = table->impl().find(lower, static_cast<int>(n->kids.size()), registration);
        }
        if (found == FunctionTable::Impl::Lookup::Found) return callHost(n, registration, hint, refOut);
        if (found == FunctionTable::Impl::Lookup::WrongCount)
            return fail(n, "wrong number of arguments to '" + lower + "'");
        const std::size_t dot = lower.rfind('.');
        if (dot != std::string::npos && dot + 1 < lower.size()) {
            const std::string fname = lower.substr(dot + 1);
            // "this..f" splits into "this." and "f"; the prefix keeps both dots so it climbs a level.
            std::string prefix = lower.substr(0, dot);
            if (!prefix.empty() && prefix.back() == '.') prefix += '.';
            const UserLookup method = findUser(fname, argCount, user);
            if (method == UserLookup::Found)
                return userCall(n, user, callNamespace(prefix), hint, need, refOut);
            if (method == UserLookup::DefinedLater) return failDefinedLater(n, fname);
        }
        return fail(n, "unknown function '" + std::string(n->name) + "'");
    }

    // ---- user functions ----

    // The user function a call node means, for the cost estimate (host functions are not looked up).
    const FunctionDef* calleeOf(const Node* call, int before) {
        const std::string lower = toLower(call->name);
        const int argCount = static_cast<int>(call->kids.size());
        VisibleFunction f{};
        if (findUser(lower, argCount, f, before) == UserLookup::Found) return f.def;
        const std::size_t dot = lower.rfind('.');
        if (dot == std::string::npos || dot + 1 >= lower.size()) return nullptr;
        if (findUser(lower.substr(dot + 1), argCount, f, before) == UserLookup::Found) return f.def;
        return nullptr;
    }

    // Calls as written in the code compiled here and in the bodies of the functions kept from earlier
    // compiles (which this code may call); the kept trees' own code runs elsewhere.
    void countCallSites(const SyntaxTree& tree) {
        for (const Node& node : tree.nodes)
            if (node.kind == NodeKind::Call) ++callSites_[toLower(node.name)];
    }
    void countCallSites(const Node* n) {
        if (!n || !stackRoomLeft()) return;   // only tunes inlining: counting less is safe
        if (n->kind == NodeKind::Call) ++callSites_[toLower(n->name)];
        for (const Node* k : n->kids) countCallSites(k);
    }

    // An unmeasured function reports the cap for both sizes.
    Size sizeOf(const FunctionDef* def) const {
        auto it = sizes_.find(def);
        return it == sizes_.end() ? Size{kCostCap, kCostCap} : it->second;
    }

    // Example: size {own 60, inlined 80} outside a loop with three other calls. 80 - 60 = 20 is
    // within 30, and 80 × 3 = 240 is within 400, so it inlines. With {40, 80}, 40 exceeds 20, so
    // it is called instead.
    bool inlinesAt(const Node* call, Size size, bool inLoop) const {
        if (size.inlined <= kInlineBudget || (inLoop && size.inlined <= kLoopInlineBudget)) return true;
        const int others = otherCalls(call);
        if (others == 0) return size.inlined < kCostCap;
        if (size.inlined - size.own > size.own / 2) return false;
        return static_cast<long>(size.inlined) * others <= kCopyBudget;
    }
    // Other calls written the same way; an uncounted name has none.
    int otherCalls(const Node* call) const {
        auto it = callSites_.find(toLower(call->name));
        return it == callSites_.end() ? 0 : std::max(it->second - 1, 0);
    }

    // The size of a body in syntax nodes, alone and with the bodies it inlines, counted up to kCostCap.
    // Callees are always defined (and measured) before their callers.
    void measure(const VisibleFunction& f) {
        Size size{0, 0};
        addCost(f.def->body, f.sequence, false, size);
        sizes_[f.def] = {std::min(size.own, kCostCap), std::min(size.inlined, kCostCap)};
    }
    // Each node adds 1 to both sizes. An inlined callee adds its full size to inlined, and to own
    // only when its call is the only one written alike. A called callee adds kCallCost. Counting
    // stops once inlined passes the cap.
    void addCost(const Node* n, int before, bool inLoop, Size& size) {
        if (!n || size.inlined > kCostCap) return;
        ++size.own;
        ++size.inlined;
        if (n->kind == NodeKind::Call) {
            if (const FunctionDef* calleeDef = calleeOf(n, before)) {
                const Size callee = sizeOf(calleeDef);
                if (!inlinesAt(n, callee, inLoop)) {
                    size.inlined += kCallCost;   // a function made of calls is not copied beyond the small size
                } else {
                    if (otherCalls(n) == 0) size.own += callee.inlined;
                    size.inlined += callee.inlined;
                }
            }
        }
        // Everything under a loop node, its count or condition included, is measured as in a loop.
        inLoop = inLoop || n->kind == NodeKind::Loop || n->kind == NodeKind::While || n->kind == NodeKind::DoWhile;
        for (const Node* k : n->kids) addCost(k, before, inLoop, size);
    }

    // The test ones force every call to inline or every call to go through a body; otherwise the
    // measured sizes decide.
    bool inlines(const Node* call, const FunctionDef* def) const {
        switch (callPolicy.load(std::memory_order_relaxed)) {
            case CallPolicy::InlineAll: return true;
            case CallPolicy::CallAll: return false;
            case CallPolicy::Measured: break;
        }
        return inlinesAt(call, sizeOf(def), loopDepth_ > 0);
    }

    // Function frames open at this point of the frame being lowered: its own and the inlined ones.
    int frameDepth() const { return (inBody_ ? 1 : 0) + static_cast<int>(scopes_.size() - bodyBase_); }

    // The longest chain of frames grows to depth here; too long a chain is an error, as with inlining.
    bool reachDepth(Node* n, int depth) {
        if (depth > kMaxInlineDepth) {
            fail(n, "functions nested too deeply");
            return false;
        }
        *height_ = std::max(*height_, depth);
        return true;
    }

    // Whether evaluating n may run a user function (the arguments before it then wait in temporaries).
    bool mayCallUser(const Node* n) {
        if (!n) return false;
        if (DepthGuard guard(*this); !guard.ok) {
            fail(n, "nesting too deep");
            return true;
        }
        if (n->kind == NodeKind::Call) {
            const std::string lower = toLower(n->name);
            VisibleFunction f{};
            if (findUser(lower, static_cast<int>(n->kids.size()), f) != UserLookup::NotDefined) return true;
            const std::size_t dot = lower.rfind('.');
            if (dot != std::string::npos && dot + 1 < lower.size() &&
                findUser(lower.substr(dot + 1), static_cast<int>(n->kids.size()), f) != UserLookup::NotDefined)
                return true;
        }
        for (const Node* k : n->kids)
            if (mayCallUser(k)) return true;
        return false;
    }

    // Any open scope with the same definition, inlined or the body being compiled, means
    // recursion.
    Operand userCall(Node* n, const VisibleFunction& f, const std::string& ns, const Operand* hint, bool need,
                     int* refOut) {
        const FunctionDef* def = f.def;
        for (const Scope* s : scopes_)
            if (s->def == def) return fail(n, "function '" + def->name + "' called recursively");
        // A call used as an assignable place stands for the place its body's last statement names.
        if (refOut || inlines(n, def)) return inlineCall(n, f, ns, hint, need, refOut);
        return callBody(n, f, ns, hint);
    }

    // The namespace a '*' parameter gets: the name its argument is (or its own name without one).
    std::optional<std::string> namespaceArgument(Node* n, const FunctionDef* def, std::size_t i) {
        const auto& param = def->params[i];
        if (i >= n->kids.size()) return param.name;
        Node* plain = n->kids[i];
        while (plain->kind == NodeKind::Sequence && plain->kids.size() == 1) plain = plain->kids[0];
        if (plain->kind != NodeKind::Variable) {
            fail(n, "argument for '" + param.name + "' of '" + def->name + "' must be a name");
            return std::nullopt;
        }
        return callNamespace(toLower(plain->name));
    }

    // Example binding key: namespace "a" with one namespace argument "b" gives "a\nb". Each
    // distinct key gets its own body.
    Operand callBody(Node* n, const VisibleFunction& f, const std::string& ns, const Operand* hint) {
        const FunctionDef* def = f.def;
        const std::size_t paramCount = def->params.size();
        std::vector<std::string> namespaces(paramCount);
        std::string binding = ns;
        for (std::size_t i = 0; i < paramCount; ++i) {
            if (!def->params[i].isNamespace) continue;
            auto name = namespaceArgument(n, def, i);
            if (!name) return constant(0);
            namespaces[i] = *name;
            binding.append(1, '\n').append(*name);
        }
        // The would-be index is the current size, so a new entry matches the Body appended just
        // below.
        const auto [found, added] = bindings_[def].try_emplace(binding, static_cast<int>(bodies_.size()));
        const int index = found->second;
        if (added) {
            Body& b = bodies_.emplace_back();
            bodyCode_.emplace_back();
            for (const auto& param : def->params) b.params.push_back(param.isNamespace ? nullptr : code_.slots.allocate());
            b.result = code_.slots.allocate();
        }
        // Arguments left to right; one that a later argument's call of a user function could overwrite
        // (f(x, f(y))) waits in a temporary until all are evaluated.
        int lastUserCall = -1;
        // Scans from the last argument down to the second one. Only arguments before the last one
        // that may call a user function need to wait; example: in f(x, g(y), z), x waits and g(y)
        // and z go straight into their slots.
        for (std::size_t i = n->kids.size(); i-- > 1;) {
            if (mayCallUser(n->kids[i])) {
                lastUserCall = static_cast<int>(i);
                break;
            }
        }
        std::vector<std::pair<double*, Operand>> waiting;
        for (std::size_t i = 0; i < n->kids.size(); ++i) {
            Node* arg = n->kids[i];
            // Arguments beyond the parameters are evaluated for their effects and dropped.
            if (i >= paramCount) {
                release(gen(arg, nullptr, false));
                continue;
            }
            if (def->params[i].isNamespace) continue;
            double* slot = bodies_[index].params[i];
            if (static_cast<int>(i) < lastUserCall) {
                const Operand t = temp();
                into(arg, t);
                waiting.emplace_back(slot, t);
            } else {
                into(arg, Operand::address(slot));
            }
        }
        for (const auto& [slot, t] : waiting) {
            emitMov(Operand::address(slot), t);
            release(t);
        }
        // Parameter slots keep the last call's values, so missing arguments are reset to 0 on
        // every call.
        for (std::size_t i = n->kids.size(); i < paramCount; ++i)
            if (!def->params[i].isNamespace) emitMov(Operand::address(bodies_[index].params[i]), constant(0));
        // Compiled once, at the first call of its binding, after that call's arguments are in
        // place.
        if (!bodies_[index].compiled) compileBody(index, f, ns, namespaces);
        // The height is known only after compiling, so the depth check comes after it.
        if (failed_ || !reachDepth(n, frameDepth() + bodies_[index].height)) return constant(0);
        PendingInsn call{OpCode::Call};
        call.body = index;
        emit(call);
        const Operand d = target(hint);
        // The result slot is shared by every call of the body, so the value is copied out before
        // any later call can overwrite it.
        emitMov(d, Operand::address(bodies_[index].result));
        return d;
    }

    // Lowers the body of a binding into a code buffer of its own, with temporaries and pointer
    // temporaries of its own (a caller's stay live across the call).
    void compileBody(int index, const VisibleFunction& f, const std::string& ns,
                     const std::vector<std::string>& namespaces) {
        Body& body = bodies_[index];
        body.compiled = true;
        const FunctionDef* def = f.def;
        Scope s{def, f.sequence, ns, {}, {}};
        for (std::size_t i = 0; i < def->params.size(); ++i) {
            if (def->params[i].isNamespace) s.namespaceParams[def->params[i].name] = namespaces[i];
            else s.params[def->params[i].name] = body.params[i];
        }
        std::vector<PendingInsn> callerCode;
        std::vector<int> callerTemps, callerPointers;
        std::swap(out_, callerCode);
        std::swap(freeTemps_, callerTemps);
        std::swap(freePointers_, callerPointers);
        const bool callerInBody = inBody_;
        const std::size_t callerBase = bodyBase_;
        int* const callerHeight = height_;
        const int callerLoops = loopDepth_;

        // Each body buffer begins with Enter and ends with Return tagged with the body index,
        // which place resolves to the body's return slot.
        emit(PendingInsn{OpCode::Enter});
        scopes_.push_back(&s);
        inBody_ = true;
        // Set after the push, so the body's own scope is counted by inBody_ and only scopes
        // inlined into it count on top.
        bodyBase_ = scopes_.size();
        height_ = &body.height;
        loopDepth_ = 0;
        // The body writes its value straight into the result slot.
        into(def->body, Operand::address(body.result));
        scopes_.pop_back();
        PendingInsn ret{OpCode::Return};
        ret.body = index;
        emit(ret);

        bodyCode_[index] = std::move(out_);
        out_ = std::move(callerCode);
        freeTemps_ = std::move(callerTemps);
        freePointers_ = std::move(callerPointers);
        inBody_ = callerInBody;
        bodyBase_ = callerBase;
        height_ = callerHeight;
        loopDepth_ = callerLoops;
    }

    Operand inlineCall(Node* n, const VisibleFunction& f, const std::string& ns, const Operand* hint, bool need,
                       int* refOut) {
        const FunctionDef* def = f.def;
        // Published scripts call user functions with fewer arguments than parameters (the rest start at
        // 0) and with more (the extra ones are evaluated and dropped), so neither is an error.
        if (!reachDepth(n, frameDepth() + 1)) return constant(0);

        // Arguments are lowered before the callee's scope is pushed, so they resolve names as the
        // caller sees them.
        Scope s{def, f.sequence, ns, {}, {}};
        for (std::size_t i = 0; i < def->params.size(); ++i) {
            const auto& param = def->params[i];
            if (param.isNamespace) {
                auto name = namespaceArgument(n, def, i);
                if (!name) return constant(0);
                s.namespaceParams[param.name] = *name;
                continue;
            }
            // Each inlined call gets fresh parameter slots, so copies at different calls never
            // share parameters.
            double* slot = code_.slots.allocate();
            if (i < n->kids.size()) into(n->kids[i], Operand::address(slot));
            else emitMov(Operand::address(slot), constant(0));
            s.params[param.name] = slot;
        }
        for (std::size_t i = def->params.size(); i < n->kids.size(); ++i) release(gen(n->kids[i], nullptr, false));
        scopes_.push_back(&s);
        const int callerLoops = loopDepth_;
        loopDepth_ = 0;   // loops count within one function's body, as its size was measured
        Operand result = constant(0);
        // With refOut, the body's last expression must name a place, whose address goes into the
        // caller's pointer.
        if (refOut) genRefInto(def->body, *refOut);
        else result = gen(def->body, hint, need);
        loopDepth_ = callerLoops;
        scopes_.pop_back();
        // A call's value is a value, as from a called body: not the variable or local the body ends
        // with, which a later argument of a by-reference callee (or the callee) could still change.
        if (need && result.kind == Operand::Kind::Addr) {
            const Operand d = target(hint);
            emitMov(d, result);
            result = d;
        }
        return result;
    }

    // Evaluates the arguments into a fresh array of references; returns its first pointer slot.
    int referenceArgs(Node* n, std::vector<Operand>& held) {
        const int count = static_cast<int>(n->kids.size());
        const int first = pointerCount_;
        pointerCount_ += std::max(count, 1);
        for (int i = 0; i < count; ++i) {
            Node* arg = n->kids[i];
            Node* plain = arg;
            while (plain->kind == NodeKind::Sequence && plain->kids.size() == 1) plain = plain->kids[0];
            // Plain variables are not places here: their address operand is recorded as a fixed
            // pointer to the variable itself.
            if (isPlace(plain)) {
                const int p = pointer();
                genRefInto(arg, p);
                PendingInsn set{OpCode::SetArgRef};
                set.args = first;
                set.n = i;
                set.p = p;
                emit(set);
                releasePointer(p);
                continue;
            }
            Operand v = gen(arg, nullptr, true);
            // Constants are copied to a temporary, because the pooled constant is shared by every
            // use and a callee writing through the pointer would change them all.
            if (v.kind == Operand::Kind::Const) {
                const Operand t = temp();
                emitMov(t, v);
                v = t;
            }
            // Temporaries stay reserved until the call is emitted, so no argument's storage is
            // reused in the meantime.
            if (v.isTemp()) held.push_back(v);
            staticArgs_.emplace_back(first + i, v);
        }
        return first;
    }

    // Arguments that reach a by-reference callee as the place they name rather than as a value copy.
    // Plain variables need no help: their operand already is their address.
    bool isPlace(Node* n) {
        switch (n->kind) {
            case NodeKind::Index:
            case NodeKind::GlobalIndex: return true;
            case NodeKind::Call: return callReturnsReference(n);
            case NodeKind::Conditional:
                return isPlaceOrVariable(n->kids[1]) && (!n->kids[2] || isPlaceOrVariable(n->kids[2]));
            default: return false;
        }
    }
    bool isPlaceOrVariable(Node* n) { return n->kind == NodeKind::Variable || isPlace(n); }

    // A user function is never treated as returning a reference here, so a call of one passed as
    // an argument goes by value.
    bool callReturnsReference(Node* call) {
        const std::string lower = toLower(call->name);
        VisibleFunction user{};
        if (findUser(lower, static_cast<int>(call->kids.size()), user) != UserLookup::NotDefined) return false;
        if (const Builtin* b = findBuiltin(lower)) return b->kind == Builtin::Kind::RefResult;
        FunctionSpec registration;
        const FunctionTable* table = vm_.functions;
        std::optional<HostLockGuard> lock;
        if (!table) {
            table = &globalFunctions();
            lock.emplace();
        }
        return table->impl().find(lower, static_cast<int>(call->kids.size()), registration) ==
                   FunctionTable::Impl::Lookup::Found &&
               registration.returnsReference != nullptr;
    }

    // CallRefs yields a value in d. CallRefResult yields a pointer, which goes into the caller's
    // pointer when refOut is given and is otherwise loaded into a value.
    Operand finishReferenceCall(OpCode op, void* fn, void* context, bool indirect, int args, int count,
                                std::vector<Operand>& held, const Operand* hint, int* refOut) {
        PendingInsn call{op};
        call.fn = fn;
        call.context = context;
        call.indirectContext = indirect;
        call.args = args;
        call.n = count;
        for (const Operand& h : held) release(h);
        if (op == OpCode::CallRefs) {
            const Operand d = target(hint);
            call.d = d;
            emit(call);
            return d;
        }
        const int p = refOut ? *refOut : pointer();
        call.p = p;
        emit(call);
        if (refOut) return constant(0);
        const Operand d = target(hint);
        PendingInsn load{OpCode::LoadRef};
        load.d = d;
        load.p = p;
        emit(load);
        releasePointer(p);
        return d;
    }

    // The argument count is checked against the builtin's bounds, with a negative maximum meaning
    // unbounded. Only reference-returning builtins may be assigned through.
    Operand callBuiltin(Node* n, const Builtin& b, const std::string& lower, const Operand* hint, int* refOut) {
        const int count = static_cast<int>(n->kids.size());
        if (count < b.minArgs || (b.maxArgs >= 0 && count > b.maxArgs))
            return fail(n, "wrong number of arguments to '" + lower + "'");
        if (refOut && b.kind != Builtin::Kind::RefResult)
            return fail(n, "syntax error: '" + lower + "' is not assignable");
        switch (b.kind) {
            case Builtin::Kind::Math1: {
                const Operand a = count == 0 ? constant(1) : gen(n->kids[0], nullptr, true);   // rand() is rand(1)
                release(a);
                const Operand d = target(hint);
                PendingInsn i{OpCode::Math1};
                i.d = d;
                i.a = a;
                i.fn = b.fn;
                emit(i);
                return d;
            }
            case Builtin::Kind::Math2: {
                Operand a = gen(n->kids[0], nullptr, true);
                // The first argument is copied if the second could change it.
                a = stable(a, n->kids[1]);
                const Operand c = gen(n->kids[1], nullptr, true);
                release(c);
                release(a);
                const Operand d = target(hint);
                PendingInsn i{OpCode::Math2};
                i.d = d;
                i.a = a;
                i.b = c;
                i.fn = b.fn;
                emit(i);
                return d;
            }
            case Builtin::Kind::Refs:
            case Builtin::Kind::RefResult: {
                std::vector<Operand> held;
                const int args = referenceArgs(n, held);
                const OpCode op = b.kind == Builtin::Kind::Refs ? OpCode::CallRefs : OpCode::CallRefResult;
                // Builtins get the VmState directly as context, never indirectly.
                return finishReferenceCall(op, b.fn, &vm_, false, args, count, held, hint, refOut);
            }
        }
        return constant(0);
    }

    // The context is the VM's memory for the VmMemory kind and the VM's context field otherwise,
    // read through that field when the kind is VmContext. By-value functions get their arguments
    // in adjacent temporaries; the others get a reference array.
    Operand callHost(Node* n, const FunctionSpec& registration, const Operand* hint, int* refOut) {
        const int count = static_cast<int>(n->kids.size());
        if (refOut && !registration.returnsReference)
            return fail(n, "syntax error: '" + registration.name + "' is not assignable");
        void* context = registration.context == ContextKind::VmMemory ? static_cast<void*>(&vm_.memory)
                                                               : static_cast<void*>(&vm_.context);
        const bool indirect = registration.context == ContextKind::VmContext;
        if (registration.byValue) {
            // At least one temporary, so the argument pointer is valid even with no arguments.
            const int first = tempBlock(std::max(count, 1));
            for (int i = 0; i < count; ++i) into(n->kids[i], {Operand::Kind::Temp, first + i, nullptr});
            // Released only after all are evaluated, so no argument's temporary is taken by a
            // later one.
            for (int i = 0; i < count; ++i) release({Operand::Kind::Temp, first + i, nullptr});
            const Operand d = target(hint);
            PendingInsn call{OpCode::CallValues};
            call.d = d;
            call.a = {Operand::Kind::Temp, first, nullptr};
            call.n = count;
            call.fn = reinterpret_cast<void*>(registration.byValue);
            call.context = context;
            call.indirectContext = indirect;
            emit(call);
            return d;
        }
        std::vector<Operand> held;
        const int args = referenceArgs(n, held);
        // A host function registers one calling form; by-reference is preferred here, and
        // otherwise it returns a reference.
        if (registration.byReference)
            return finishReferenceCall(OpCode::CallRefs, reinterpret_cast<void*>(registration.byReference), context, indirect,
                                       args, count, held, hint, refOut);
        return finishReferenceCall(OpCode::CallRefResult, reinterpret_cast<void*>(registration.returnsReference), context,
                                   indirect, args, count, held, hint, refOut);
    }

    // ---- final layout ----

    double* resolve(Program& prog, const Operand& o) const {
        switch (o.kind) {
            case Operand::Kind::Addr: return o.addr;
            case Operand::Kind::Temp: return &prog.temps[o.index];
            case Operand::Kind::Const: return &prog.temps[tempCount_ + o.index];
            case Operand::Kind::None: return nullptr;
        }
        return nullptr;
    }

    // Temporaries and constants share one zero-filled array with a spare slot. Every pointer slot
    // starts aimed at prog.discard, and the fixed argument pointers are then filled in.
    void finalize() {
        Program& prog = code_.program;
        const std::size_t slots = static_cast<std::size_t>(tempCount_) + constants_.size() + 1;
        prog.temps = std::make_unique<double[]>(slots);
        for (std::size_t i = 0; i < slots; ++i) prog.temps[i] = 0.0;
        for (std::size_t i = 0; i < constants_.size(); ++i) prog.temps[tempCount_ + i] = constants_[i];
        prog.tempCount = static_cast<std::size_t>(tempCount_);
        prog.constantCount = constants_.size();
        const std::size_t pointers = static_cast<std::size_t>(pointerCount_) + 1;
        prog.pointers = std::make_unique<double*[]>(pointers);
        for (std::size_t i = 0; i < pointers; ++i) prog.pointers[i] = &prog.discard;
        prog.pointerCount = pointers;
        for (const auto& [slot, operand] : staticArgs_) prog.pointers[slot] = resolve(prog, operand);
        // The program's own code, then the function bodies; jumps move with their buffer.
        prog.bodyCount = bodies_.size();
        // One return slot per body, and at least one.
        prog.returns = std::make_unique<const Insn*[]>(std::max<std::size_t>(prog.bodyCount, 1));
        // Example: main code of 10 instructions and bodies of 4 and 6 give entries 10 and 14 and a
        // total of 20.
        std::vector<int> entries;
        std::size_t total = out_.size();
        for (const auto& body : bodyCode_) {
            entries.push_back(static_cast<int>(total));
            total += body.size();
        }
        prog.code.resize(total);
        std::size_t at = 0;
        auto placeAll = [&](const std::vector<PendingInsn>& buffer) {
            const int base = static_cast<int>(at);
            for (const PendingInsn& p : buffer) place(prog, p, prog.code[at++], base, entries);
        };
        placeAll(out_);
        for (const auto& body : bodyCode_) placeAll(body);
        // Runs last, once every instruction is in its final place.
        prepareDispatch(prog);
    }

    // One lowered instruction into its final place; base: where its buffer starts.
    void place(Program& prog, const PendingInsn& p, Insn& in, int base, const std::vector<int>& entries) const {
        in.op = p.op;
        in.n = p.n;
        if (jumpsWithin(p.op)) in.n = p.n + base;
        if (p.body >= 0) {
            in.n = entries[static_cast<std::size_t>(p.body)];
            in.fn = &prog.returns[static_cast<std::size_t>(p.body)];
        } else {
            in.fn = p.fn;
        }
        in.d = resolve(prog, p.d);
        in.a = resolve(prog, p.a);
        in.b = resolve(prog, p.b);
        in.p = p.p >= 0 ? &prog.pointers[p.p] : nullptr;
        in.args = p.args >= 0 ? &prog.pointers[p.args] : nullptr;
        in.context = p.context;
        in.indirectContext = p.indirectContext;
    }
};

}  // namespace

// Affects compiles started after the store.
void setCallPolicy(CallPolicy policy) { callPolicy.store(policy, std::memory_order_relaxed); }

// A parse error or lowering error sets vm.lastError with the shifted line and returns null.
// Function sequence numbers handed out by a failed compile are taken back.
std::unique_ptr<Code> compile(VmState& vm, std::string_view text, int lineOffset, int flags) {
    auto tree = std::make_shared<SyntaxTree>();
    tree->source = std::string(text);
    ParseError parseError;
    if (!parse(*tree, parseError)) {
        vm.lastError = std::to_string(parseError.line + lineOffset) + ": " + parseError.message;
        return nullptr;
    }
    auto code = std::make_unique<Code>();
    const int sequenceBefore = vm.nextFunctionSequence;
    CodeGen gen(vm, *code, *tree, lineOffset);
    if (!gen.run(tree->root)) {
        vm.lastError = gen.error();
        vm.nextFunctionSequence = sequenceBefore;
        return nullptr;
    }
    if (!gen.defined().empty()) {
        // Published functions keep pointers into the tree, so the VM keeps the tree too; later
        // compiles count calls in those bodies and may inline them.
        if (flags & kCompileCommonFunctions) {
            for (auto& [name, list] : gen.defined())
                for (const VisibleFunction& f : list) vm.commonFunctions[name].push_back(f);
            vm.keptTrees.push_back(tree);
        }
    }
    code->tree = std::move(tree);
    return code;
}

}  // namespace eel::detail
