#pragma once

// The string table of one running instance. Scripts name strings by numbers:
//   0 .. 1023            user strings, created on first use
//   10000 + i            the literals of the compiled code (equal literals share one number)
//   90000 + i            named strings (#name, letter case ignored)
//   190000 + i           unnamed strings (every bare # is a string of its own)
// Strings are byte strings with an explicit length; they may hold zero bytes. A number, once handed
// out, keeps its string for the instance's life.
//
// Threads: the audio thread and a @gfx frame may run the same instance's code at once. Every use of
// the table from script functions happens under lock(), which is taken before the EEL2 host mutex
// wherever both are held.

#include "eel/Eel.h"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jsfx {

inline constexpr int kUserStringCount = 1024;
inline constexpr int kLiteralStringBase = 10000;
inline constexpr int kNamedStringBase = 90000;
inline constexpr int kUnnamedStringBase = 190000;

// A string's bytes. std::string keeps an explicit length and a zero byte behind the last byte, and
// keeps its storage when the string gets shorter.
using ScriptString = std::string;

// Orders names ignoring the letter case of ASCII letters.
struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
bool equalIgnoringCase(std::string_view a, std::string_view b);

// What a string number names. text is null when the number names no string; object is the string
// that may be used through the caller's function (null when not asked for, or when a literal was
// resolved for writing).
struct ResolvedString {
    const ScriptString* text = nullptr;
    ScriptString* object = nullptr;
};

class StringContext {
public:
    StringContext();
    ~StringContext();
    StringContext(const StringContext&) = delete;
    StringContext& operator=(const StringContext&) = delete;

    // ---- hooks the compiler calls; context is the jsfx::Instance --------------------------------

    static double addStringCallback(void* instance, const eel::StringLiteral& literal);
    static double addNamedStringCallback(void* instance, const char* name);

    // The same, on this table.
    int addLiteral(std::string bytes);
    int addNamedString(std::string_view name);

    // ---- after compilation ------------------------------------------------------------------------

    // Remembers the VM and caches its variable names (sorted, one entry per name) for %{name}.
    void attachVm(eel::Vm& vm);

    // ---- lookup (hold lock() around these and around any use of what they return) ---------------

    // The string the value names: index = value + 0.5 truncated toward zero. A user slot is created
    // when wantObject is set. A literal's object is given only when forWrite is false.
    ResolvedString resolve(double value, bool wantObject, bool forWrite);

    // A match capture's target by name: "#name" gives the named string's number in *numberOut
    // (created when new and create is set) and returns numberOut; any other name gives the
    // variable (registered with the VM when new and create is set). Null when there is none.
    double* lookupVariable(std::string_view name, bool create, double* numberOut);

    // The number of the named string name (without '#'), or -1; never creates one.
    int findNamedString(std::string_view name) const;
    // The cached variable of that name, or null; never registers one.
    double* findCachedVariable(std::string_view name) const;

    std::recursive_mutex& lock() { return lock_; }

    // Counts, for tests and diagnostics.
    std::size_t literalCount() const { return literals_.size(); }
    std::size_t namedCount() const { return namedStrings_.size(); }
    std::size_t unnamedCount() const { return unnamedStrings_.size(); }
    std::size_t cachedVariableCount() const { return variableNames_.size(); }

private:
    using OwnedStrings = std::vector<std::unique_ptr<ScriptString>>;
    using VariableEntry = std::pair<const char*, double*>;  // name owned by the VM

    int appendNamedString(std::string_view name);
    std::vector<VariableEntry>::const_iterator variableLowerBound(std::string_view name) const;

    // Element addresses never move: a function may hold one string while another is appended.
    OwnedStrings literals_;
    OwnedStrings unnamedStrings_;
    OwnedStrings namedStrings_;
    std::map<std::string, int, CaseInsensitiveLess> namedStringIds_;
    std::array<std::unique_ptr<ScriptString>, kUserStringCount> userStrings_;
    std::vector<VariableEntry> variableNames_;
    eel::Vm* vm_ = nullptr;
    std::recursive_mutex lock_;
};

} // namespace jsfx
