// Named doubles at addresses that never move. Used for each Vm's variables, for the process-wide
// shared variables, and for the hidden storage of function locals.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace eel::detail {

// Doubles handed out one at a time; each keeps its address for the pool's life.
class SlotPool {
public:
    double* allocate();

private:
    static constexpr std::size_t kChunk = 512;
    std::vector<std::unique_ptr<double[]>> chunks_;
    std::size_t usedInLast_ = kChunk;
};

class VariableStore {
public:
    struct Entry {
        const char* name;   // lower-case copy owned by the store
        double* value;
    };

    // lowerName must already be lower case.
    double* find(std::string_view lowerName) const;
    // Creates the variable (at 0) when new; address = existing storage to bind the name to, if any.
    double* findOrCreate(std::string_view lowerName, const char** storedName = nullptr, double* address = nullptr);
    const std::vector<Entry>& entries() const { return entries_; }

private:
    SlotPool pool_;
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, Entry> byName_;
    std::vector<Entry> entries_;
};

// The variables shared by every Vm ("_global." names and reg00..reg99). Call under the host mutex.
VariableStore& processWideVariables();

// "reg07" -> "_global.reg07"; other names unchanged.
std::string canonicalProcessWideName(std::string_view lowerName);

}  // namespace eel::detail
