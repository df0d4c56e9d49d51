/*
 * Checks host function registrations and keeps copies under lower-cased names, each name holding
 * its registrations in the order added. A lookup walks one name's list and returns the first entry
 * whose argument rule accepts the call's count. Only the process-wide table, a function-local
 * static built on first use, is locked while adding.
 */
#include "eel/FunctionTable.h"

#include <optional>

#include "eel/HostMutex.h"
#include "eel/Names.h"

namespace eel {

FunctionTable::FunctionTable() : impl_(std::make_unique<Impl>()) {}
FunctionTable::~FunctionTable() = default;

bool FunctionTable::add(const FunctionSpec& registration) {
    if (!detail::isValidIdentifier(registration.name)) return false;
    const int callees = (registration.byValue != nullptr) + (registration.byReference != nullptr) + (registration.returnsReference != nullptr);
    if (callees != 1) return false;
    if (registration.byValue && registration.rule != ArgRule::Exactly) return false;
    if (registration.argCount < 0 || registration.argCount > 64) return false;
    FunctionSpec copy = registration;
    copy.name = detail::toLower(registration.name);
    // Only the global table is shared between Vms, so only its additions take the host mutex; a
    // private table is changed without locking.
    std::optional<detail::HostLockGuard> lock;
    if (this == &globalFunctions()) lock.emplace();
    impl_->byName[copy.name].push_back(copy);
    ++impl_->count;
    return true;
}

std::size_t FunctionTable::size() const { return impl_->count; }

FunctionTable::Impl::Lookup FunctionTable::Impl::find(const std::string& lowerName, int argCount,
                                                      FunctionSpec& out) const {
    auto it = byName.find(lowerName);
    if (it == byName.end()) return Lookup::Unknown;
    for (const FunctionSpec& registration : it->second) {
        // With str_getchar registered as Exactly 2 and then AtLeast 3, a call with 3 arguments
        // fails the first entry and matches the second.
        const bool accepts = registration.rule == ArgRule::Exactly ? argCount == registration.argCount : argCount >= registration.argCount;
        if (accepts) {
            out = registration;
            return Lookup::Found;
        }
    }
    // The name exists but no entry accepts the count, which callers can report apart from an
    // unknown name.
    return Lookup::WrongCount;
}

FunctionTable& globalFunctions() {
    static FunctionTable table;
    return table;
}

}  // namespace eel
