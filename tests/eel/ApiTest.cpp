// The embedding interface as the JSFX runtime uses it: host functions of every kind, variables,
// memory, shared memory, strings and function tables.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "eel/Eel.h"

namespace {

// Compiles and runs the code, then returns the variable named by `read`, or -999 when no such
// variable exists. A failed compile is reported, but execution still goes ahead with null code.
double run(eel::Vm& vm, const std::string& code, const char* read = "y") {
    eel::Code* c = vm.compile(code);
    EXPECT_NE(c, nullptr) << code << " -> " << vm.lastError();
    vm.execute(c);
    const double* v = vm.findVariable(read);
    return v ? *v : -999;
}

// A tiny host whose functions record what they receive.
struct Host {
    // Indexes 0 to 3 of `cell()` address these four cells; any other index lands in `scratch`.
    double cells[4] = {};
    double scratch = 0;
    std::vector<double> lastValues;
    // -1 means `fill` has not been called yet.
    int lastCount = -1;
    eel::Memory* lastMemory = nullptr;
};

// A reference-returning host function, so scripts can both read and assign `cell(i)`. The index is
// truncated to an `int`; for example, `cell(9)` writes to `scratch`.
double* cell(void* ctx, int, double* const* args) {
    Host& h = *static_cast<Host*>(ctx);
    const int i = static_cast<int>(*args[0]);
    return i >= 0 && i < 4 ? &h.cells[i] : &h.scratch;
}

// Records the three values exactly as they arrive; the registration fixes the count at three.
double sum3(void* ctx, const double* args) {
    static_cast<Host*>(ctx)->lastValues.assign(args, args + 3);
    return args[0] + args[1] + args[2];
}

// Writes 10, 20, ... into each argument and returns the count.
double fill(void* ctx, int count, double* const* args) {
    static_cast<Host*>(ctx)->lastCount = count;
    // Writes go through the argument pointers. For temporaries such as `q + 1` or `7`, the writes
    // change nothing the script can see afterwards.
    for (int i = 0; i < count; ++i) *args[i] = 10.0 * (i + 1);
    return count;
}

// These two functions share the name `pick`. The numbers they return show which registration a
// call resolved to.
double twoArgs(void*, const double*) { return 2; }
double threeArgs(void*, const double*) { return 3; }

// Registered with the VM-memory context, so `ctx` is the VM's memory and not the host. `run` stays
// 0 when `slotAt` returns null. Otherwise it holds the number of slots from the address to the end
// of its block; for example, 65530 gives 6.
double memoryProbe(void* ctx, int, double* const* args) {
    auto* memory = static_cast<eel::Memory*>(ctx);
    std::int64_t run = 0;
    double* slot = memory->slotAt(static_cast<std::int64_t>(*args[0]), &run);
    if (slot) *slot = 42;
    return static_cast<double>(run);
}

// Builds a spec with no function attached. `add` rejects a spec left this way.
eel::FunctionSpec registration(const char* name, int count, eel::ArgRule rule = eel::ArgRule::Exactly) {
    eel::FunctionSpec s;
    s.name = name;
    s.argCount = count;
    s.rule = rule;
    return s;
}

class HostFunctions : public ::testing::Test {
protected:
    eel::FunctionTable table;
    Host host;
    eel::Vm vm;

    void SetUp() override {
        auto c = registration("cell", 1);
        c.returnsReference = cell;
        ASSERT_TRUE(table.add(c));
        auto s = registration("sum3", 3);
        s.byValue = sum3;
        ASSERT_TRUE(table.add(s));
        auto f = registration("fill", 1, eel::ArgRule::AtLeast);
        f.byReference = fill;
        ASSERT_TRUE(table.add(f));
        // One name can be registered twice with different argument counts, and both registrations
        // are accepted.
        auto two = registration("pick", 2);
        two.byValue = twoArgs;
        ASSERT_TRUE(table.add(two));
        auto three = registration("pick", 3);
        three.byValue = threeArgs;
        ASSERT_TRUE(table.add(three));
        auto probe = registration("probe", 1);
        probe.byReference = memoryProbe;
        probe.context = eel::ContextKind::VmMemory;
        ASSERT_TRUE(table.add(probe));
        // Host functions other than `probe` receive `&host` as their context.
        vm.setContext(&host);
        // A private table: the VM sees only these functions and the built-ins.
        vm.setFunctionTable(&table);
    }
};

TEST_F(HostFunctions, AReferenceResultCanBeReadAndAssigned) {
    host.cells[1] = 4;
    // Trace: `cell(1)` goes from 4 to 7. `cell(9)` writes `scratch`. `x` is unset, so 0, and the
    // conditional assigns `cell(3)`. `y` reads 7.
    EXPECT_EQ(run(vm, "cell(2) = 7; cell(1) += 3; cell(9) = 1; (x ? cell(0) : cell(3)) = 5; y = cell(1);"), 7);
    EXPECT_EQ(host.cells[2], 7);
    EXPECT_EQ(host.cells[1], 7);
    EXPECT_EQ(host.cells[3], 5);
    EXPECT_EQ(host.scratch, 1);
}

TEST_F(HostFunctions, ValueArgumentsArriveInOrder) {
    // Arguments are evaluated left to right: 1, then 2, then `a = 10`, giving 30. The sum is 33.
    EXPECT_EQ(run(vm, "a = 1; y = sum3(a, a + 1, (a = 10; a * 3));"), 33);
    EXPECT_EQ(host.lastValues, (std::vector<double>{1, 2, 30}));
}

TEST_F(HostFunctions, ReferenceArgumentsReachVariablesAndMemoryButNotTemporaries) {
    // `p` gets 10 and memory slot 5 gets 20. The temporaries get 30 and 40, and `q` stays 1.
    // `fill` returns the 4 arguments it received.
    EXPECT_EQ(run(vm, "q = 1; y = fill(p, 5[0], q + 1, 7);"), 4);
    EXPECT_EQ(host.lastCount, 4);
    EXPECT_EQ(*vm.findVariable("p"), 10);
    EXPECT_EQ(run(vm, "y = 5[0];"), 20);
    EXPECT_EQ(*vm.findVariable("q"), 1);
    EXPECT_EQ(run(vm, "y = 7;"), 7);   // the constant 7 was passed as a temporary
}

TEST_F(HostFunctions, ArgumentCountsChooseTheRegistrationOrFailToCompile) {
    // `pick(1, 2)` chooses the two-argument registration, giving 2 × 10 + 3 = 23.
    EXPECT_EQ(run(vm, "y = pick(1, 2) * 10 + pick(1, 2, 3);"), 23);
    EXPECT_EQ(vm.compile("pick(1);"), nullptr);
    EXPECT_EQ(vm.lastError(), "1: wrong number of arguments to 'pick'");
    EXPECT_EQ(vm.compile("fill();"), nullptr);
    EXPECT_EQ(vm.compile("\ncell() = 1;"), nullptr);
    EXPECT_EQ(vm.lastError(), "2: wrong number of arguments to 'cell'");
    // A by-value result cannot be assigned.
    EXPECT_EQ(vm.compile("sum3(1,2,3) = 4;"), nullptr);
}

TEST_F(HostFunctions, MemoryContextGetsTheVmMemoryWithRunLength) {
    // 65536 − 65530 leaves 6 slots in the block, and `probe` writes 42 into slot 65530.
    EXPECT_EQ(run(vm, "y = probe(65530);"), 6);
    EXPECT_EQ(run(vm, "y = 65530[0];"), 42);
    EXPECT_EQ(run(vm, "y = probe(-1);"), 0);
}

TEST_F(HostFunctions, APrivateTableHidesTheGlobalOne) {
    auto g = registration("only_in_global_table", 0);
    g.byValue = twoArgs;
    // The global registration is visible only to VMs without a private table. The upper-case call
    // shows that names match regardless of case.
    ASSERT_TRUE(eel::globalFunctions().add(g));
    EXPECT_EQ(vm.compile("only_in_global_table();"), nullptr);
    EXPECT_EQ(vm.lastError(), "1: unknown function 'only_in_global_table'");
    eel::Vm plain;
    EXPECT_EQ(run(plain, "y = ONLY_IN_GLOBAL_TABLE();"), 2);
    EXPECT_EQ(run(vm, "y = sin(0) + abs(-1);"), 1);   // built-ins stay available
}

TEST(FunctionTable, RejectsMalformedRegistrations) {
    eel::FunctionTable t;
    // Rejected in order: an empty name, no function, a name starting with a digit, `AtLeast` with
    // a by-value function, and both kinds of function at once.
    EXPECT_FALSE(t.add(registration("", 1)));
    auto noCallee = registration("f", 1);
    EXPECT_FALSE(t.add(noCallee));
    auto badName = registration("1f", 1);
    badName.byValue = twoArgs;
    EXPECT_FALSE(t.add(badName));
    auto valuesAtLeast = registration("f", 1, eel::ArgRule::AtLeast);
    valuesAtLeast.byValue = twoArgs;
    EXPECT_FALSE(t.add(valuesAtLeast));
    auto both = registration("f", 1);
    both.byValue = twoArgs;
    both.byReference = fill;
    EXPECT_FALSE(t.add(both));
    EXPECT_EQ(t.size(), 0u);
}

// ---- variables ----

struct Alias {
    double target = 0;
    std::vector<std::string> asked;
};

// Records every name it is asked about. Only "Gain" is bound to `target`; other names get a null,
// and the assignments further down show they still work as ordinary variables.
double* resolveAlias(void* ctx, const char* name) {
    auto* a = static_cast<Alias*>(ctx);
    a->asked.emplace_back(name);
    return std::string(name) == "Gain" ? &a->target : nullptr;
}

TEST(Variables, RegisteredAddressesNeverMove) {
    eel::Vm vm;
    double* first = vm.registerVariable("First");
    *first = 3;
    std::string code;
    // 5000 new variables force the variable storage to grow. `first` must keep its address through
    // that growth.
    for (int i = 0; i < 5000; ++i) {
        code += 'v';
        code += std::to_string(i);
        code += " = 1;";
    }
    ASSERT_NE(vm.compile(code), nullptr);
    EXPECT_EQ(vm.registerVariable("first"), first);
    EXPECT_EQ(vm.findVariable("FIRST"), first);
    EXPECT_EQ(vm.findVariable("never_seen"), nullptr);
    const char* stored = nullptr;
    // Lookups ignore case, and the name is stored in lower case.
    EXPECT_EQ(vm.registerVariable("First", &stored), first);
    EXPECT_STREQ(stored, "first");
}

TEST(Variables, TheResolverBindsUnknownNamesOnly) {
    eel::Vm vm;
    Alias alias;
    vm.registerVariable("known");
    vm.setVariableResolver(resolveAlias, &alias);
    // `known` was registered, so the resolver is never asked about it. "Gain" is asked once, and
    // the later `gain` finds the same binding regardless of case.
    EXPECT_EQ(run(vm, "Gain = 0.5; known = 1; other = 2; y = gain;"), 0.5);
    EXPECT_EQ(alias.target, 0.5);
    EXPECT_EQ(std::set<std::string>(alias.asked.begin(), alias.asked.end()),
              (std::set<std::string>{"Gain", "other", "y"}));
}

// Returning true continues the enumeration.
bool collect(void* user, const char* name, double* value) {
    auto* names = static_cast<std::vector<std::pair<std::string, double*>>*>(user);
    names->emplace_back(name, value);
    return true;
}

// Returning false stops the enumeration after the first variable.
bool stopAfterOne(void* user, const char*, double*) {
    ++*static_cast<int*>(user);
    return false;
}

TEST(Variables, EnumerationListsEveryVariableWithItsAddress) {
    eel::Vm vm;
    double* a = vm.registerVariable("alpha");
    ASSERT_NE(vm.compile("beta = 1; ns.gamma = 2; s = #str; _global.shared_enum = 1;"), nullptr);
    std::vector<std::pair<std::string, double*>> names;
    vm.enumerateVariables(collect, &names);
    std::set<std::string> set;
    for (auto& [n, v] : names) set.insert(n);
    EXPECT_TRUE(set.count("alpha") && set.count("beta") && set.count("ns.gamma") && set.count("_global.shared_enum"));
    // `#str` is a string and does not appear as a variable.
    EXPECT_EQ(set.count("#str"), 0u);
    // `alpha`, registered first, comes first in the enumeration.
    EXPECT_EQ(names[0].second, a);
    int calls = 0;
    vm.enumerateVariables(stopAfterOne, &calls);
    EXPECT_EQ(calls, 1);
}

TEST(Variables, GlobalNamesAndRegistersAreSharedByEveryVm) {
    eel::Vm a, b;
    run(a, "_global.counter_test = 5; reg42 = 7;");
    // 5 × 10 + 7 = 57. `_global.` matches regardless of case, and `reg42` is shared between VMs.
    EXPECT_EQ(run(b, "y = _GLOBAL.counter_test * 10 + _global.reg42;"), 57);
    EXPECT_EQ(a.registerVariable("reg42"), b.registerVariable("_global.reg42"));
    // `reg420` is not treated as a register, so each VM has its own.
    EXPECT_NE(a.registerVariable("reg420"), b.registerVariable("reg420"));
    EXPECT_NE(a.registerVariable("plain"), b.registerVariable("plain"));
}

// ---- memory ----

std::atomic<int> mutexEnters{0};
std::mutex testMutex;
// Counts each time a VM takes the host mutex.
void countingEnter() {
    testMutex.lock();
    ++mutexEnters;
}
void countingLeave() { testMutex.unlock(); }

TEST(Memory, BlocksAreAllocatedOnFirstTouchUnderTheHostMutex) {
    eel::setHostMutex(countingEnter, countingLeave);
    eel::Vm vm;
    const int before = mutexEnters.load();
    // Reading a slot that was never written gives 0 and allocates nothing, so the count stays the
    // same.
    EXPECT_EQ(run(vm, "y = 200000[0];"), 0);   // reading allocates nothing
    EXPECT_EQ(mutexEnters.load(), before);
    run(vm, "200000[0] = 1; 200001[0] = 2;");
    // Both writes fall in one block, so the mutex is taken once.
    EXPECT_EQ(mutexEnters.load(), before + 1);
    std::int64_t runLength = 0;
    double* slot = vm.slotAt(200000, &runLength);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[1], 2);
    // The block ends at 4 × 65536 = 262144, so 262144 − 200000 = 62144 slots remain.
    EXPECT_EQ(runLength, 4 * 65536 - 200000);
    // An address out of range gives null with a run length of 0, and a negative address gives null
    // as well.
    EXPECT_EQ(vm.slotAt(8388608, &runLength), nullptr);
    EXPECT_EQ(runLength, 0);
    EXPECT_EQ(vm.slotAt(-1), nullptr);
    // Removes the hooks so later tests run without them.
    eel::setHostMutex(nullptr, nullptr);
}

TEST(Memory, SizeIsSetInSlotsAndClamped) {
    eel::Vm vm;
    vm.setMemorySize(100000);
    // `__memtop()` reports 100000. The write to slot 100000 is ignored, and reading it gives 0.
    EXPECT_EQ(run(vm, "y = __memtop(); 99999[0] = 1; 100000[0] = 2; z = 100000[0];"), 100000);
    EXPECT_EQ(*vm.findVariable("z"), 0);
    std::int64_t runLength = 0;
    ASSERT_NE(vm.slotAt(65536, &runLength), nullptr);
    // The run length stops at the memory size, 100000 − 65536 = 34464, and not at the end of the
    // block.
    EXPECT_EQ(runLength, 100000 - 65536);
    // 2^40 slots is clamped to `kMaxMemorySize`, and slot 134217727 is still usable after the
    // clamp.
    vm.setMemorySize(1LL << 40);
    EXPECT_EQ(vm.memory().size(), eel::kMaxMemorySize);
    EXPECT_EQ(run(vm, "134217727[0] = 3; y = 134217727[0];"), 3);
}

TEST(SharedMemory, VmsAttachedToOneHandleShareGmem) {
    eel::SharedMemory* handle = nullptr;
    eel::SharedMemory* other = nullptr;
    eel::Vm a, b, c;
    a.attachSharedMemory(&handle);
    b.attachSharedMemory(&handle);
    c.attachSharedMemory(&other);
    // The handle stays null until the first `gmem` write creates it.
    EXPECT_EQ(handle, nullptr);
    run(a, "gmem[8000000] = 3;");
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(run(b, "y = gmem[8000000];"), 3);
    EXPECT_EQ(run(c, "y = gmem[8000000];"), 0);
    eel::freeSharedMemory(&handle);
    EXPECT_EQ(handle, nullptr);
    // Once the shared memory is freed, `b` reads 0 from `gmem`.
    EXPECT_EQ(run(b, "y = gmem[8000000];"), 0);
    eel::freeSharedMemory(&handle);
    eel::freeSharedMemory(&other);
}

TEST(SharedMemory, WithoutAHandleGmemIsOneProcessWideBuffer) {
    eel::Vm a, b;
    // The write to `gmem[1048576]` is not kept, so `b` reads 9 × 10 + 0 = 90.
    run(a, "gmem[1048575] = 9; gmem[1048576] = 9;");
    EXPECT_EQ(run(b, "y = gmem[1048575] * 10 + gmem[1048576];"), 90);
}

// ---- strings ----

struct Strings {
    std::vector<std::string> literals, segments, names;
    std::size_t bound = 0;
};

double onLiteral(void* ctx, const eel::StringLiteral& literal) {
    auto* s = static_cast<Strings*>(ctx);
    // `render` with no buffer returns the length it needs. The second call fills a 64-byte buffer
    // and returns the length written.
    s->bound = literal.render(nullptr, 0);
    char buf[64];
    const std::size_t n = literal.render(buf, sizeof buf);
    s->literals.emplace_back(buf, n);
    for (std::size_t i = 0; i < literal.segmentCount(); ++i) s->segments.emplace_back(literal.segment(i));
    // Literals are numbered 501, 502 and so on, in the order they arrive.
    return 500 + static_cast<double>(s->literals.size());
}

double onNamed(void* ctx, const char* name) {
    auto* s = static_cast<Strings*>(ctx);
    s->names.emplace_back(name);
    return 700 + static_cast<double>(s->names.size());
}

TEST(StringHooks, LiteralsAndNamesAreHandedToTheHost) {
    eel::Vm vm;
    Strings strings;
    vm.setContext(&strings);
    vm.setStringHooks(onLiteral, onNamed);
    // Adjacent literals reach the hook as one literal with two raw segments. `#Name` gets 701, and
    // the bare `#` gets 702 with an empty name.
    EXPECT_EQ(run(vm, "y = \"a\\x41\" \"\\n\"; z = #Name; w = #;"), 501);
    ASSERT_EQ(strings.literals.size(), 1u);
    EXPECT_EQ(strings.literals[0], "aA\n");
    EXPECT_EQ(strings.segments, (std::vector<std::string>{"a\\x41", "\\n"}));
    EXPECT_GE(strings.bound, 3u);
    EXPECT_EQ(strings.names, (std::vector<std::string>{"Name", ""}));
    EXPECT_EQ(*vm.findVariable("z"), 701);
}

TEST(StringHooks, WithoutHooksStringsStillGetDistinctNumbers) {
    eel::Vm vm;
    // Without hooks, equal literals get equal numbers and `#n` and `#N` are one name; the bare `#`
    // gets a number of its own.
    run(vm, "a = \"x\"; b = \"x\"; c = \"y\"; d = #n; e = #N; f = #;");
    EXPECT_EQ(*vm.findVariable("a"), *vm.findVariable("b"));
    EXPECT_NE(*vm.findVariable("a"), *vm.findVariable("c"));
    EXPECT_EQ(*vm.findVariable("d"), *vm.findVariable("e"));
    EXPECT_NE(*vm.findVariable("d"), *vm.findVariable("f"));
}

// ---- code lifetime and threads ----

TEST(Code, FreedCodeIsGoneAndExecutingNullIsHarmless) {
    eel::Vm vm;
    eel::Code* c = vm.compile("y = 1;");
    // `execute` returns the value of the last statement, as "3; 4" giving 4 shows. Null code gives
    // 0.
    EXPECT_EQ(vm.execute(c), 1);
    vm.freeCode(c);
    EXPECT_EQ(vm.execute(nullptr), 0);
    vm.freeCode(nullptr);
    EXPECT_EQ(vm.execute(vm.compile("3; 4")), 4);
}

TEST(Code, TwoThreadsRunTwoCodesOfOneVm) {
    eel::Vm vm;
    // The audio code adds 1 to slots 0 to 139993 in steps of 7. The gfx code writes from slot
    // 1000000 upward, so the two never touch the same slot.
    eel::Code* audio = vm.compile("i = 0; loop(20000, (i * 7)[0] += 1; i += 1);");
    eel::Code* gfx = vm.compile("j = 0; loop(20000, (j * 11 + 1000000)[0] = j; j += 1);");
    ASSERT_TRUE(audio && gfx);
    std::thread t([&] {
        for (int k = 0; k < 20; ++k) vm.execute(gfx);
    });
    for (int k = 0; k < 20; ++k) vm.execute(audio);
    t.join();
    // Slot 7 was incremented once in each of the 20 audio runs.
    EXPECT_EQ(run(vm, "y = 7[0];"), 20);
}

}  // namespace

TEST(Code, MayChangeIsFalseOnlyWhereTheCodeCannotReachTheVariable) {
    struct Case {
        const char* script;
        bool changes;
    };
    // Only code that can assign `x` counts as a change: a plain or conditional assignment, a user
    // function that writes it, an assignable conditional, or a call.
    const Case cases[] = {
        {"y = x * 2; z = sin(x) + (x > 1 ? x : 0); loop(2, w += x);", false},
        {"function f(a) (a * 2); y = f(x);", false},
        {"x = 1;", true},
        {"y > 1 ? x += 1;", true},
        {"function f() (x = 3); f();", true},
        {"(y ? x : z) = 4;", true},
        {"stack_push(1); stack_pop(y);", true},   // any call may reach any variable
    };
    for (const Case& c : cases) {
        eel::Vm vm;
        const double* x = vm.registerVariable("x");
        eel::Code* code = vm.compile(c.script);
        ASSERT_NE(code, nullptr) << c.script << ": " << vm.lastError();
        EXPECT_EQ(vm.mayChange(code, x), c.changes) << c.script;
    }
    eel::Vm vm;
    // Null code gives false.
    EXPECT_FALSE(vm.mayChange(nullptr, vm.registerVariable("x")));
}
