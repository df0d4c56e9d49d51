/*
 * Hands out doubles from zeroed 512-slot chunks, so each address stays fixed for the pool's life.
 * It also maps lower-case names to those slots. Names are kept in a deque, so the string_view keys
 * and name pointers stay valid.
 */
#include "eel/VariableStore.h"

namespace eel::detail {

double* SlotPool::allocate() {
    // usedInLast_ starts at kChunk, so the first call also allocates a chunk.
    if (usedInLast_ == kChunk) {
        chunks_.push_back(std::make_unique<double[]>(kChunk));
        for (std::size_t i = 0; i < kChunk; ++i) chunks_.back()[i] = 0.0;
        usedInLast_ = 0;
    }
    return &chunks_.back()[usedInLast_++];
}

double* VariableStore::find(std::string_view lowerName) const {
    auto it = byName_.find(lowerName);
    return it == byName_.end() ? nullptr : it->second.value;
}

double* VariableStore::findOrCreate(std::string_view lowerName, const char** storedName, double* address) {
    auto it = byName_.find(lowerName);
    if (it != byName_.end()) {
        if (storedName) *storedName = it->second.name;
        return it->second.value;
    }
    // A deque keeps earlier strings where they are when it grows, which the string_view key in
    // byName_ and the name pointer in entries_ both rely on.
    names_.emplace_back(lowerName);
    const std::string& name = names_.back();
    Entry entry{name.c_str(), address ? address : pool_.allocate()};
    byName_.emplace(std::string_view(name), entry);
    entries_.push_back(entry);
    if (storedName) *storedName = entry.name;
    return entry.value;
}

VariableStore& processWideVariables() {
    static VariableStore store;
    return store;
}

std::string canonicalProcessWideName(std::string_view lowerName) {
    // Any five-character name beginning with reg is prefixed, so "reg07" becomes "_global.reg07",
    // while the four-character "regs" stays unchanged.
    if (lowerName.size() == 5 && lowerName.substr(0, 3) == "reg") return "_global." + std::string(lowerName);
    return std::string(lowerName);
}

}  // namespace eel::detail
