/*
 * Keeps one instance's string table. The compiler hooks hand out numbers for literals and for
 * named or unnamed strings. attachVm caches the VM's variables in case-insensitive order. At run
 * time, resolve and lookupVariable map numbers and names back to storage. Literal and named
 * numbers are fixed while compiling, and user slots appear lazily inside resolve. The named-string
 * map and the sorted variable cache both order by compareIgnoringCase, so map lookups and binary
 * searches agree on which names are equal.
 */
#include "jsfx/StringContext.h"

#include "jsfx/Instance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace jsfx {

namespace {

unsigned char foldAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Returns -1, 0 or 1, comparing folded bytes as unsigned values. Letters fold to upper case, so
// '_' (95) orders after every letter: "a_" against "aB" compares '_' with 'B' (66) and returns 1.
int compareIgnoringCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char y = foldAscii(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When all shared bytes are equal, the shorter name orders first, so "ab" comes before "ABC".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// value + 0.5 truncated toward zero; false for NaN and values beyond the 32-bit range.
bool stringIndex(double value, std::int32_t& index)
{
    // Example: 2.6 gives 3.1 and index 3, and -0.7 gives -0.2, which truncates to 0. NaN fails
    // both comparisons below and is rejected.
    const double shifted = value + 0.5;
    // These bounds are exactly the shifted values whose truncation fits in int32_t, so the cast
    // below is defined.
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0))
        return false;
    index = static_cast<std::int32_t>(shifted);
    return true;
}

StringContext* tableOf(void* instance)
{
    return instance ? static_cast<Instance*>(instance)->stringContext() : nullptr;
}

} // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const
{
    return compareIgnoringCase(a, b) < 0;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return compareIgnoringCase(a, b) == 0;
}

StringContext::StringContext() = default;
StringContext::~StringContext() = default;

// ---- compile-time hooks ------------------------------------------------------------------------------

double StringContext::addStringCallback(void* instance, const eel::StringLiteral& literal)
{
    StringContext* table = tableOf(instance);
    if (!table)
        return -1.0;
    // The first render's result sizes the buffer, and the second fills it and trims it to the
    // count it reports.
    std::string bytes(literal.render(nullptr, 0), ' ');
    bytes.resize(literal.render(bytes.data(), bytes.size()));
    return table->addLiteral(std::move(bytes));
}

double StringContext::addNamedStringCallback(void* instance, const char* name)
{
    StringContext* table = tableOf(instance);
    if (!table)
        return -1.0;
    return table->addNamedString(name ? std::string_view(name) : std::string_view());
}

int StringContext::addLiteral(std::string bytes)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A linear scan lets byte-identical literals share one number. Letter case matters here,
    // unlike for named strings.
    for (std::size_t i = 0; i < literals_.size(); ++i)
        if (*literals_[i] == bytes)
            return kLiteralStringBase + static_cast<int>(i);
    literals_.push_back(std::make_unique<ScriptString>(std::move(bytes)));
    return kLiteralStringBase + static_cast<int>(literals_.size() - 1);
}

int StringContext::addNamedString(std::string_view name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // An empty name never deduplicates: two calls give 190000 and then 190001.
    if (name.empty()) {
        unnamedStrings_.push_back(std::make_unique<ScriptString>());
        return kUnnamedStringBase + static_cast<int>(unnamedStrings_.size() - 1);
    }
    const int existing = findNamedString(name);
    return existing >= 0 ? existing : appendNamedString(name);
}

int StringContext::appendNamedString(std::string_view name)
{
    // Callers check findNamedString first. The number is the position plus 90000, so the third
    // named string is 90002.
    namedStrings_.push_back(std::make_unique<ScriptString>());
    const int number = kNamedStringBase + static_cast<int>(namedStrings_.size() - 1);
    namedStringIds_.emplace(std::string(name), number);
    return number;
}

int StringContext::findNamedString(std::string_view name) const
{
    // The map's comparator ignores ASCII case, so "Foo" and "foo" find the same number.
    const auto found = namedStringIds_.find(name);
    return found == namedStringIds_.end() ? -1 : found->second;
}

// ---- after compilation ---------------------------------------------------------------------------------

void StringContext::attachVm(eel::Vm& vm)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    vm_ = &vm;
    variableNames_.clear();
    vm.enumerateVariables(
        [](void* user, const char* name, double* value) {
            static_cast<std::vector<VariableEntry>*>(user)->emplace_back(name, value);
            return true;
        },
        &variableNames_);
    const auto byName = [](const VariableEntry& a, const VariableEntry& b) {
        return compareIgnoringCase(a.first, b.first) < 0;
    };
    // Sorting stably and then running unique keeps one entry per name, as the binary searches
    // require. Among names equal but for case, it keeps the one the VM enumerated first.
    std::stable_sort(variableNames_.begin(), variableNames_.end(), byName);
    const auto sameName = [](const VariableEntry& a, const VariableEntry& b) {
        return compareIgnoringCase(a.first, b.first) == 0;
    };
    variableNames_.erase(std::unique(variableNames_.begin(), variableNames_.end(), sameName),
                         variableNames_.end());
}

// ---- lookup --------------------------------------------------------------------------------------------

ResolvedString StringContext::resolve(double value, bool wantObject, bool forWrite)
{
    std::int32_t index = 0;
    if (!stringIndex(value, index))
        return {};

    // When wantObject is false and the slot is still empty, text points at a shared empty string,
    // so reading an unused slot sees "" without allocating.
    if (index >= 0 && index < kUserStringCount) {
        std::unique_ptr<ScriptString>& slot = userStrings_[static_cast<std::size_t>(index)];
        if (wantObject && !slot)
            slot = std::make_unique<ScriptString>();
        static const ScriptString empty;
        return {slot ? slot.get() : &empty, wantObject ? slot.get() : nullptr};
    }

    const auto inList = [index](OwnedStrings& list, int base) -> ScriptString* {
        // The offset is computed in 64 bits, because index minus base can fall below INT32_MIN
        // when index is very negative.
        const std::int64_t offset = static_cast<std::int64_t>(index) - base;
        if (offset < 0 || offset >= static_cast<std::int64_t>(list.size()))
            return nullptr;
        return list[static_cast<std::size_t>(offset)].get();
    };
    if (ScriptString* s = inList(unnamedStrings_, kUnnamedStringBase))
        return {s, wantObject ? s : nullptr};
    if (ScriptString* s = inList(namedStrings_, kNamedStringBase))
        return {s, wantObject ? s : nullptr};
    if (ScriptString* s = inList(literals_, kLiteralStringBase))
        return {s, (wantObject && !forWrite) ? s : nullptr};
    return {};
}

std::vector<StringContext::VariableEntry>::const_iterator StringContext::variableLowerBound(
    std::string_view name) const
{
    // The binary search needs variableNames_ sorted by compareIgnoringCase. attachVm sets up that
    // order, and lookupVariable keeps it by inserting at this bound.
    return std::lower_bound(variableNames_.begin(), variableNames_.end(), name,
                            [](const VariableEntry& entry, std::string_view wanted) {
                                return compareIgnoringCase(entry.first, wanted) < 0;
                            });
}

double* StringContext::findCachedVariable(std::string_view name) const
{
    const auto found = variableLowerBound(name);
    if (found != variableNames_.end() && compareIgnoringCase(found->first, name) == 0)
        return found->second;
    return nullptr;
}

double* StringContext::lookupVariable(std::string_view name, bool create, double* numberOut)
{
    if (name.empty())
        return nullptr;

    // Example: "#foo" looks up "foo". The found or created number, such as 90000, is written to
    // *numberOut, and that pointer is returned as the capture target.
    if (name.front() == '#') {
        const std::string_view stringName = name.substr(1);
        if (stringName.empty() || !numberOut)
            return nullptr;
        int number = findNamedString(stringName);
        if (number < 0 && create)
            number = appendNamedString(stringName);
        if (number < 0)
            return nullptr;
        *numberOut = number;
        return numberOut;
    }

    if (double* cached = findCachedVariable(name))
        return cached;
    if (!create || !vm_)
        return nullptr;
    const char* storedName = nullptr;
    double* variable = vm_->registerVariable(name, &storedName);
    // The cache stores the VM-owned storedName, since VariableEntry keeps a bare pointer. A
    // variable that comes without a stored name is returned but not cached.
    if (!variable || !storedName)
        return variable;
    variableNames_.insert(variableLowerBound(storedName), VariableEntry(storedName, variable));
    return variable;
}

} // namespace jsfx
