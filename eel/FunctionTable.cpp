#include "eel/FunctionTable.h"

#include <optional>

#include "eel/HostMutex.h"
#include "eel/Names.h"

namespace eel {

FunctionTable::FunctionTable() : impl_(std::make_unique<Impl>()) {}
FunctionTable::~FunctionTable() = default;

bool FunctionTable::add(const FunctionSpec& spec) {
    if (!detail::isValidIdentifier(spec.name)) return false;
    const int callees = (spec.byValue != nullptr) + (spec.byReference != nullptr) + (spec.returnsReference != nullptr);
    if (callees != 1) return false;
    if (spec.byValue && spec.rule != ArgRule::Exactly) return false;
    if (spec.argCount < 0 || spec.argCount > 64) return false;
    FunctionSpec copy = spec;
    copy.name = detail::toLower(spec.name);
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
    for (const FunctionSpec& spec : it->second) {
        const bool accepts = spec.rule == ArgRule::Exactly ? argCount == spec.argCount : argCount >= spec.argCount;
        if (accepts) {
            out = spec;
            return Lookup::Found;
        }
    }
    return Lookup::WrongCount;
}

FunctionTable& globalFunctions() {
    static FunctionTable table;
    return table;
}

}  // namespace eel
