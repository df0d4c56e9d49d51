/*
 * Runs one script through two Backends, one interpreting and one allowed native code, and reports
 * where their end states differ. Each Backend owns its own Vm and gmem store. runAndCompare first
 * records the process-wide variables, runs the interpreting side, restores those variables and
 * reseeds random, then runs the other side. After each run a Snapshot takes the variables' bit
 * patterns, one hash per memory block and the returned values. compareMaps then writes at most
 * eight differing keys per map into the returned text.
 */
#include "tests/eel/BackendPair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

#include "eel/Builtins.h"
#include "eel/VmState.h"

namespace eeltest {
namespace {

// Doubles are compared by bit pattern, so -0 against 0, or two NaNs with different bits, count as
// differences.
std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Only names starting "_global." or exactly "reg" plus two digits qualify: "reg07" does, "reg7"
// and "reg100" do not.
bool isProcessWide(const std::string& name) {
    if (name.rfind("_global.", 0) == 0) return true;
    return name.size() == 5 && name.rfind("reg", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[3])) &&
           std::isdigit(static_cast<unsigned char>(name[4]));
}

struct Snapshot {
    std::map<std::string, std::uint64_t> variables;
    std::map<std::int64_t, std::uint64_t> memory;   // block index -> hash of its contents
    std::map<std::int64_t, std::uint64_t> gmem;
    std::vector<std::uint64_t> results;
};

void hashBlocks(const eel::detail::BlockStore& store, std::map<std::int64_t, std::uint64_t>& out) {
    // A block missing from the store yields no entry, so a block one side never touched shows up
    // as "native has none" or "only native has it", even if the other side's block holds only
    // zeros.
    for (std::int64_t block = 0; block * eel::kMemoryBlockSize < store.size(); ++block) {
        const double* slots = store.existingSlot(block * eel::kMemoryBlockSize);
        if (!slots) continue;
        // FNV-1a style constants, but each step mixes a whole 64-bit slot pattern rather than one
        // byte.
        std::uint64_t h = 1469598103934665603ull;
        for (std::int64_t i = 0; i < eel::kMemoryBlockSize; ++i) h = (h ^ bitsOf(slots[i])) * 1099511628211ull;
        out[block] = h;
    }
}

// Variables listed in ignored are skipped; gmem is hashed only when the Backend has a shared
// store.
Snapshot snapshot(Backend& b, const std::vector<std::string>& ignored) {
    Snapshot s;
    struct Visit {
        Snapshot* s;
        const std::vector<std::string>* ignored;
    } visit{&s, &ignored};
    b.vm.enumerateVariables(
        [](void* user, const char* name, double* value) {
            auto& v = *static_cast<Visit*>(user);
            if (std::find(v.ignored->begin(), v.ignored->end(), name) == v.ignored->end())
                v.s->variables[name] = bitsOf(*value);
            return true;
        },
        &visit);
    hashBlocks(b.vm.memory().impl().store, s.memory);
    if (b.shared) hashBlocks(b.shared->store, s.gmem);
    for (double r : b.results) s.results.push_back(bitsOf(r));
    return s;
}

template <typename Map>
void compareMaps(const char* what, const Map& a, const Map& b, std::ostringstream& out) {
    // The one counter covers both loops, so a map reports at most eight keys in all; keys print in
    // decimal, values in hex.
    int shown = 0;
    for (const auto& [key, value] : a) {
        auto it = b.find(key);
        if (it == b.end() || it->second != value) {
            if (shown++ < 8) {
                out << what << " " << key << ": interpreter " << std::hex << value;
                if (it == b.end()) out << ", native has none";
                else out << ", native " << it->second;
                out << std::dec << "\n";
            }
        }
    }
    for (const auto& [key, value] : b)
        if (!a.count(key) && shown++ < 8) out << what << " " << key << ": only native has it\n";
}

double valueOf(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

Backend::Backend(bool interpretOnly, bool withScriptHost, eel::detail::CallPolicy callPolicy) : calls(callPolicy) {
    // The interpreter switch is set on the Vm's state before anything is compiled, so it governs
    // every later compile.
    eel::detail::stateOf(vm).interpretOnly = interpretOnly;
    vm.attachSharedMemory(&shared);
    if (withScriptHost) host = std::make_unique<eel::ScriptHost>(vm);
}

Backend::~Backend() { eel::freeSharedMemory(&shared); }

bool Backend::compile(const std::string& text) {
    // The call policy is process-wide, so it is put back to Measured at once and the other
    // Backend's compile is unaffected.
    eel::detail::setCallPolicy(calls);
    eel::Code* code = vm.compile(text, 0, eel::kCompileCommonFunctions);
    eel::detail::setCallPolicy(eel::detail::CallPolicy::Measured);
    if (!code) return false;
    codes.push_back(code);
    return true;
}

bool Backend::allNative() const {
    return std::all_of(codes.begin(), codes.end(), [](eel::Code* c) { return c->native.valid(); });
}

BackendPair::BackendPair(bool withScriptHost) : interpreted_(true, withScriptHost), native_(false, withScriptHost) {}

BackendPair::BackendPair(eel::detail::CallPolicy interpretedCalls, eel::detail::CallPolicy nativeCalls,
                         bool bothInterpret)
    : interpreted_(true, false, interpretedCalls), native_(bothInterpret, false, nativeCalls) {}

bool BackendPair::compile(const std::string& text) {
    // Both sides compile even when the first fails, so a text that compiles on both leaves their
    // codes lists aligned.
    const bool a = interpreted_.compile(text);
    const bool b = native_.compile(text);
    return a && b;
}

std::string BackendPair::runAndCompare(const std::function<void(Backend&)>& run,
                                       const std::vector<std::string>& ignored) {
    // Process-wide variables are shared by the two Vms: each run starts from the values before the first.
    std::map<double*, double> processWide;
    interpreted_.vm.enumerateVariables(
        [](void* user, const char* name, double* value) {
            if (isProcessWide(name)) (*static_cast<std::map<double*, double>*>(user))[value] = *value;
            return true;
        },
        &processWide);
    constexpr std::uint64_t kRandomSeed = 0x5EED5EED5EED5EEDull;

    eel::detail::seedRandom(kRandomSeed);
    run(interpreted_);
    const Snapshot a = snapshot(interpreted_, ignored);

    // Both Vms write the same process-wide storage, so the interpreter's run is undone here and
    // the native run starts from identical values and the same rand() sequence.
    for (const auto& [address, value] : processWide) *address = value;
    eel::detail::seedRandom(kRandomSeed);
    run(native_);
    const Snapshot b = snapshot(native_, ignored);

    std::ostringstream out;
    compareMaps("variable", a.variables, b.variables, out);
    compareMaps("memory block", a.memory, b.memory, out);
    compareMaps("gmem block", a.gmem, b.gmem, out);
    // If one list is a prefix of the other, no index differs and only "results differ" is written.
    if (a.results != b.results) {
        out << "results differ";
        for (std::size_t i = 0; i < std::min(a.results.size(), b.results.size()); ++i)
            if (a.results[i] != b.results[i]) {
                out << " first at run " << i << ": " << valueOf(a.results[i]) << " vs " << valueOf(b.results[i]);
                break;
            }
        out << "\n";
    }
    return out.str();
}

}  // namespace eeltest
