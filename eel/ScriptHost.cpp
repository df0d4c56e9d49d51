/*
 * Lets scripts treat plain numbers as handles to strings, and registers string, slider/sample,
 * clock and atomic builtins with a Vm. The handle ranges are 0..1023 for user slots, 10000 up for
 * literals, 90000 up for named strings and 190000 up for unnamed ones. The compile hooks hand out
 * these numbers, and `Impl::resolve` maps them back at run time. The constructor installs the
 * context, the function table and the hooks on the Vm, and registers slider1..256 and spl0..63,
 * whose addresses `slider()` and `spl()` return. Every builtin gets the `Impl` as its `void*`
 * context.
 */
#include "eel/ScriptHost.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "eel/FunctionSpecs.h"
#include "eel/Names.h"

namespace eel {
namespace {

constexpr int kUserStrings = 1024;
// `resolve` checks unnamed, then named, then literals, so a number that falls inside two lists'
// ranges goes to the list with the higher base.
constexpr double kLiteralBase = 10000, kNamedBase = 90000, kUnnamedBase = 190000;
// Appending (strcat, strncat, str_setchar) stops once a string exceeds this length, and sprintf
// output is cut to it.
constexpr std::size_t kMaxStringLength = 16384;

std::int64_t truncated(double v) {
    if (!(v == v)) return 0;
    if (v > 9e18) return INT64_MAX;
    if (v < -9e18) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

}  // namespace

// State shared by every builtin of one host, reached through the Vm context pointer.
struct ScriptHost::Impl {
    Vm& vm;
    FunctionTable functions;
    std::string userStrings[kUserStrings];
    std::vector<std::string> literals, named, unnamed;
    std::map<std::string, std::size_t> namedIds;
    double sliders[257] = {};   // 1..256
    double samples[64] = {};
    // Addresses of the registered slider1..slider256 and spl0..spl63 variables; slot 0 of
    // `sliderVars` stays null.
    double* sliderVars[257] = {};
    double* splVars[64] = {};
    // Target returned by `slider()` or `spl()` for an out-of-range index, so such a reference
    // never writes a real variable.
    double scratch = 0.0;
    // Serialises the atomic_* builtins against each other.
    std::mutex atomicLock;

    explicit Impl(Vm& v) : vm(v) {}

    // The string a number names: user 0..1023, literal, named or unnamed; null for none.
    std::string* resolve(double value, bool forWrite) {
        if (!(value == value)) return nullptr;
        // Rounds to the nearest integer before lookup: 10000.6 gives 10001, and -0.4 gives
        // truncated(0.1) = 0, user string 0.
        const std::int64_t i = truncated(value + 0.5);
        if (i >= 0 && i < kUserStrings) return &userStrings[i];
        // Maps i to an index relative to the list's base, or null when i lies before the base or
        // past the list's current size.
        auto in = [i](std::vector<std::string>& list, double base) -> std::string* {
            const auto first = static_cast<std::int64_t>(base);
            if (i < first || i - first >= static_cast<std::int64_t>(list.size())) return nullptr;
            return &list[static_cast<std::size_t>(i - first)];
        };
        if (std::string* s = in(unnamed, kUnnamedBase)) return s;
        if (std::string* s = in(named, kNamedBase)) return s;
        // Literals are read-only, so a write through a literal handle resolves to null and the
        // caller does nothing.
        if (std::string* s = in(literals, kLiteralBase)) return forWrite ? nullptr : s;
        return nullptr;
    }
};

namespace {

ScriptHost::Impl& host(void* context) { return *static_cast<ScriptHost::Impl*>(context); }

// ---- strings ----

double literalHook(void* context, const StringLiteral& literal) {
    // Identical literal texts share one handle through a linear search: the first distinct literal
    // gets 10000 and the next 10001.
    auto& h = host(context);
    const std::string text = literal.text();
    for (std::size_t i = 0; i < h.literals.size(); ++i)
        if (h.literals[i] == text) return kLiteralBase + static_cast<double>(i);
    h.literals.push_back(text);
    return kLiteralBase + static_cast<double>(h.literals.size() - 1);
}

double namedHook(void* context, const char* name) {
    auto& h = host(context);
    // An empty name always creates a fresh unnamed string that no other call shares.
    if (!*name) {
        h.unnamed.emplace_back();
        return kUnnamedBase + static_cast<double>(h.unnamed.size() - 1);
    }
    // Names are matched case-insensitively through a lowercased key, so "Foo" and "foo" get the
    // same handle.
    const std::string key = detail::toLower(name);
    auto it = h.namedIds.find(key);
    if (it != h.namedIds.end()) return kNamedBase + static_cast<double>(it->second);
    h.named.emplace_back();
    h.namedIds.emplace(key, h.named.size() - 1);
    return kNamedBase + static_cast<double>(h.named.size() - 1);
}

double fStrlen(void* c, const double* a) {
    const std::string* s = host(c).resolve(a[0], false);
    return s ? static_cast<double>(s->size()) : 0.0;
}

// Always returns the destination handle, and does nothing when either handle fails to resolve.
double copy(void* c, double dest, double src, std::int64_t limit, bool append) {
    auto& h = host(c);
    std::string* d = h.resolve(dest, true);
    const std::string* s = h.resolve(src, false);
    if (!d || !s) return dest;
    // The cap is checked before appending, so a string can end up longer than `kMaxStringLength`
    // by at most one piece.
    if (append && d->size() > kMaxStringLength) return dest;
    // The source is copied first, so appending a string to itself reads the original text.
    std::string piece = *s;
    // A positive limit shortens the piece (strncpy with 3 from "hello" gives "hel"); zero or
    // negative copies it whole.
    if (limit > 0 && static_cast<std::size_t>(limit) < piece.size()) piece.resize(static_cast<std::size_t>(limit));
    if (append) *d += piece;
    else *d = piece;
    return dest;
}

double fStrcpy(void* c, const double* a) { return copy(c, a[0], a[1], 0, false); }
double fStrcat(void* c, const double* a) { return copy(c, a[0], a[1], 0, true); }
double fStrncpy(void* c, const double* a) { return copy(c, a[0], a[1], truncated(a[2]), false); }
double fStrncat(void* c, const double* a) { return copy(c, a[0], a[1], truncated(a[2]), true); }

// Returns -1, 0 or 1. An unresolved handle compares as -1, a limit of 0 means equal, and a
// negative limit means no limit.
double compare(void* c, double x, double y, std::int64_t limit, bool ignoreCase) {
    auto& h = host(c);
    const std::string* a = h.resolve(x, false);
    const std::string* b = h.resolve(y, false);
    if (!a || !b) return -1;
    if (limit == 0) return 0;
    for (std::size_t i = 0;; ++i) {
        if (limit > 0 && static_cast<std::int64_t>(i) == limit) return 0;
        // A proper prefix sorts first: "ab" against "abc" gives -1.
        if (i >= a->size()) return i >= b->size() ? 0 : -1;
        if (i >= b->size()) return 1;
        char ca = (*a)[i], cb = (*b)[i];
        if (ignoreCase) {
            ca = detail::lowerAscii(ca);
            cb = detail::lowerAscii(cb);
        }
        // Bytes are compared as signed char, so bytes of 0x80 and above sort below ASCII.
        if (ca != cb) return static_cast<signed char>(ca) > static_cast<signed char>(cb) ? 1 : -1;
    }
}

double fStrcmp(void* c, const double* a) { return compare(c, a[0], a[1], -1, false); }
double fStricmp(void* c, const double* a) { return compare(c, a[0], a[1], -1, true); }
double fStrncmp(void* c, const double* a) { return compare(c, a[0], a[1], truncated(a[2]), false); }
double fStrnicmp(void* c, const double* a) { return compare(c, a[0], a[1], truncated(a[2]), true); }

// `length` is null for strcpy_from, which takes the rest of the string.
double substr(void* c, double dest, double src, double offset, const double* length) {
    auto& h = host(c);
    std::string* d = h.resolve(dest, true);
    const std::string* s = h.resolve(src, false);
    if (!d || !s) return dest;
    const std::int64_t len = static_cast<std::int64_t>(s->size());
    std::int64_t off = truncated(offset);
    // A negative offset counts from the end: length 5 and offset -2 give 3, and offsets before the
    // start clamp to 0.
    if (off < 0) off = std::max<std::int64_t>(0, len + off);
    if (off > len) off = len;
    std::int64_t count = len - off;
    if (length) {
        const std::int64_t l = truncated(*length);
        // A negative length drops characters from the end, a positive one caps the count. For
        // length 5 and offset 1 the count is 4, so -1 gives 3 and 10 gives 4.
        count = l < 0 ? (l < -count ? 0 : count + l) : std::min(count, l);
    }
    if (count <= 0 || off >= len) {
        d->clear();
        return dest;
    }
    *d = s->substr(static_cast<std::size_t>(off), static_cast<std::size_t>(count));
    return dest;
}

// Also registered as the three-argument form of strcpy_substr.
double fStrcpyFrom(void* c, const double* a) { return substr(c, a[0], a[1], a[2], nullptr); }
double fStrcpySubstr(void* c, const double* a) { return substr(c, a[0], a[1], a[2], &a[3]); }

// Out-of-range positions and unresolved strings return 0.
double getchar(void* c, const double* a, bool typed) {
    const std::string* s = host(c).resolve(a[0], false);
    if (!s) return 0;
    std::int64_t p = truncated(a[1]);
    // Negative positions count from the end, so -1 on "abc" reads 'c'.
    if (a[1] < 0) p += static_cast<std::int64_t>(s->size());
    if (p < 0 || p >= static_cast<std::int64_t>(s->size())) return 0;
    const unsigned char byte = static_cast<unsigned char>((*s)[static_cast<std::size_t>(p)]);
    if (!typed) return static_cast<signed char>(byte);   // signed by default, like the type 'c'
    const std::int64_t type = truncated(a[2]) & 0xFFFF;
    // The type packs up to two character codes into the low 16 bits, and the byte reads as
    // unsigned when either of them equals 'u'.
    const bool isUnsigned = (type & 0xFF) == 'u' || (type >> 8) == 'u';
    return isUnsigned ? byte : static_cast<signed char>(byte);
}

double fStrGetchar(void* c, const double* a) { return getchar(c, a, false); }
double fStrGetcharTyped(void* c, const double* a) { return getchar(c, a, true); }

// Registered for three and four arguments, and the fourth is never read.
double fStrSetchar(void* c, const double* a) {
    std::string* s = host(c).resolve(a[0], true);
    if (!s) return a[0];
    std::int64_t p = truncated(a[1]);
    if (a[1] < 0) p += static_cast<std::int64_t>(s->size());
    const char byte = static_cast<char>(truncated(a[2]) & 0xFF);
    // Writing exactly one past the end appends a byte while the string is within the cap; other
    // positions are ignored. Only the low 8 bits of the value are stored.
    if (p >= 0 && p < static_cast<std::int64_t>(s->size())) (*s)[static_cast<std::size_t>(p)] = byte;
    else if (p == static_cast<std::int64_t>(s->size()) && s->size() <= kMaxStringLength) s->push_back(byte);
    return a[0];
}

// sprintf(dest, format, values...)
double fSprintf(void* c, int n, double* const* a) {
    auto& h = host(c);
    std::string* dest = h.resolve(*a[0], true);
    const std::string* format = h.resolve(*a[1], false);
    if (!dest || !format) return *a[0];
    // The format is copied because dest may be the same string.
    const std::string fmt = *format;
    std::string out;
    int next = 2;
    auto value = [&]() { return next < n ? *a[next++] : 0.0; };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out.push_back(fmt[i]);
            continue;
        }
        std::size_t j = i + 1;
        while (j < fmt.size() && std::strchr("-+ #0123456789.", fmt[j])) ++j;
        // A trailing '%' with no conversion ends the output there.
        if (j >= fmt.size()) break;
        const char conv = fmt[j];
        std::string directive = fmt.substr(i, j - i);
        // Numeric conversions go through this buffer, so snprintf truncates any single one to 511
        // characters.
        char buf[512];
        buf[0] = 0;
        switch (conv) {
            case '%': out.push_back('%'); break;
            case 'd': case 'i': case 'x': case 'X': case 'u': case 'c': {
                // Integer conversions are widened to long long, so "%5d" becomes "%5lld" and "%x"
                // becomes "%llx"; %c takes an int.
                directive += conv == 'i' ? std::string("lld") : conv == 'c' ? std::string("c") : std::string("ll") + conv;
                const long long v = truncated(value());
                if (conv == 'c') std::snprintf(buf, sizeof buf, directive.c_str(), static_cast<int>(v));
                else std::snprintf(buf, sizeof buf, directive.c_str(), v);
                out += buf;
                break;
            }
            case 'f': case 'e': case 'E': case 'g': case 'G':
                directive += conv;
                std::snprintf(buf, sizeof buf, directive.c_str(), value());
                out += buf;
                break;
            case 's': case 'S': {
                const std::string* s = h.resolve(value(), false);
                const std::string text = s ? *s : std::string();
                directive += 's';
                // The buffer holds the text plus 512 bytes, leaving room for width padding.
                std::vector<char> wide(text.size() + 512);
                std::snprintf(wide.data(), wide.size(), directive.c_str(), text.c_str());
                out += wide.data();
                break;
            }
            // An unknown conversion is copied verbatim, directive included.
            default: out += directive + conv; break;
        }
        i = j;
        if (out.size() > kMaxStringLength) break;
    }
    *dest = out.substr(0, kMaxStringLength);
    return *a[0];
}

// Wildcard match: * any run, ? one byte, + one or more, %d %u %x %f %s %c capture into the next argument.
struct Matcher {
    ScriptHost::Impl& h;
    bool ignoreCase;
    double* const* vars;
    int varCount;
    struct Capture {
        int var;
        std::string text;
        char conv;
    };
    std::vector<Capture> captures;
    int depth = 0;

    bool same(char a, char b) const {
        return ignoreCase ? detail::lowerAscii(a) == detail::lowerAscii(b) : a == b;
    }

    // Accepts an optional sign (not for x or u), digits, hex letters for x, and one dot for f.
    // "3.5" passes for f but not d, and a lone "-" fails.
    static bool validNumber(const std::string& t, char conv) {
        if (t.empty()) return false;
        std::size_t i = 0;
        if (conv != 'x' && conv != 'u' && (t[0] == '-' || t[0] == '+')) i = 1;
        if (i >= t.size()) return false;
        bool dot = false;
        for (; i < t.size(); ++i) {
            const char c = t[i];
            if (c >= '0' && c <= '9') continue;
            if (conv == 'x' && std::strchr("abcdefABCDEF", c)) continue;
            if (conv == 'f' && c == '.' && !dot) {
                dot = true;
                continue;
            }
            return false;
        }
        return true;
    }

    bool match(const std::string& p, std::size_t pi, const std::string& s, std::size_t si, int var) {
        // `depth` counts every call of one match, so a pattern that backtracks heavily fails after
        // 100000 steps.
        if (++depth > 100000) return false;
        if (pi == p.size()) return si == s.size();
        const char pc = p[pi];
        if (pc == '*' || pc == '+') {
            const std::size_t minimum = pc == '+' ? 1 : 0;
            // Greedy: tries the longest run first. With three bytes left, '+' tries 3, 2, then 1
            // bytes, and '*' also tries 0.
            for (std::size_t k = s.size() - si + 1; k-- > minimum;)
                if (si + k <= s.size() && match(p, pi + 1, s, si + k, var)) return true;
            return false;
        }
        if (pc == '?') return si < s.size() && match(p, pi + 1, s, si + 1, var);
        if (pc == '%' && pi + 1 < p.size()) {
            std::size_t j = pi + 1;
            while (j < p.size() && ((p[j] >= '0' && p[j] <= '9') || p[j] == '-')) ++j;
            if (j >= p.size()) return false;
            const char conv = static_cast<char>(detail::lowerAscii(p[j]));
            // "%%" matches one literal percent sign and captures nothing.
            if (conv == '%') return si < s.size() && s[si] == '%' && match(p, j + 1, s, si + 1, var);
            // Captures are also tried longest first, and %c takes exactly one byte.
            const std::size_t maxLen = conv == 'c' ? 1 : s.size() - si;
            for (std::size_t k = maxLen; k >= 1; --k) {
                if (si + k > s.size()) continue;
                const std::string piece = s.substr(si, k);
                if (conv != 's' && conv != 'c' && !validNumber(piece, conv)) continue;
                captures.push_back({var, piece, conv});
                // The next capture targets the next argument.
                if (match(p, j + 1, s, si + k, var + 1)) return true;
                captures.pop_back();
            }
            return false;
        }
        return si < s.size() && same(pc, s[si]) && match(p, pi + 1, s, si + 1, var);
    }

    void store() {
        for (const Capture& cap : captures) {
            // Captures beyond the supplied arguments are dropped.
            if (cap.var >= varCount) continue;
            double* target = vars[cap.var];
            switch (cap.conv) {
                case 's':
                    // A %s target holds a string handle, and the text is written into that string
                    // when the handle is writable.
                    if (std::string* str = h.resolve(*target, true)) *str = cap.text;
                    break;
                case 'c': *target = static_cast<unsigned char>(cap.text[0]); break;
                case 'x': *target = static_cast<double>(std::strtoull(cap.text.c_str(), nullptr, 16)); break;
                // d, u and f captures are parsed as decimal.
                default: *target = std::atof(cap.text.c_str()); break;
            }
        }
    }
};

// Returns 1 and stores captures on a match, otherwise 0 with no argument changed; arguments from
// the third on receive captures.
double doMatch(void* c, int n, double* const* a, bool ignoreCase) {
    auto& h = host(c);
    const std::string* pattern = h.resolve(*a[0], false);
    const std::string* text = h.resolve(*a[1], false);
    if (!pattern || !text) return 0;
    Matcher m{h, ignoreCase, a + 2, n - 2, {}, 0};
    if (!m.match(*pattern, 0, *text, 0, 0)) return 0;
    m.store();
    return 1;
}

double fMatch(void* c, int n, double* const* a) { return doMatch(c, n, a, false); }
double fMatchi(void* c, int n, double* const* a) { return doMatch(c, n, a, true); }

// ---- sliders, samples, time, atomics ----

std::int64_t hostIndex(double v) {
    // The small bias makes 2.9999999 index 3; values outside the int32 range give -1.
    const double s = v + 0.0001;
    return s > -2147483648.0 && s < 2147483648.0 ? static_cast<std::int64_t>(s) : -1;
}

// Returns the address of the registered sliderN variable, so slider(3) reads and writes slider3.
double* fSlider(void* c, int, double* const* a) {
    auto& h = host(c);
    const std::int64_t i = hostIndex(*a[0]);
    return i >= 1 && i <= 256 ? h.sliderVars[i] : &h.scratch;
}

double* fSpl(void* c, int, double* const* a) {
    auto& h = host(c);
    const std::int64_t i = hostIndex(*a[0]);
    return i >= 0 && i < 64 ? h.splVars[i] : &h.scratch;
}

// Wall-clock seconds, also stored into an optional first argument.
double fTime(void*, int n, double* const* a) {
    const double t = static_cast<double>(std::time(nullptr));
    if (n >= 1) *a[0] = t;
    return t;
}

// Seconds on a steady clock with an unspecified epoch, useful only for intervals.
double fTimePrecise(void*, int n, double* const* a) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const double t = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
    if (n >= 1) *a[0] = t;
    return t;
}

double fAtomicAdd(void* c, int, double* const* a) {
    std::lock_guard<std::mutex> lock(host(c).atomicLock);
    return *a[0] += *a[1];
}
double fAtomicSet(void* c, int, double* const* a) {
    std::lock_guard<std::mutex> lock(host(c).atomicLock);
    return *a[0] = *a[1];
}
double fAtomicGet(void* c, int, double* const* a) {
    std::lock_guard<std::mutex> lock(host(c).atomicLock);
    return *a[0];
}
// Swaps the two variables and returns the new first value, which is the old second.
double fAtomicExch(void* c, int, double* const* a) {
    std::lock_guard<std::mutex> lock(host(c).atomicLock);
    std::swap(*a[0], *a[1]);
    return *a[0];
}
// Returns the old value whether or not the swap took place.
double fAtomicSetIfEqual(void* c, int, double* const* a) {
    std::lock_guard<std::mutex> lock(host(c).atomicLock);
    const double old = *a[0];
    if (old == *a[1]) *a[0] = *a[2];
    return old;
}

}  // namespace

// Several names are registered twice with different argument counts, such as strcpy_substr with 3
// or 4.
ScriptHost::ScriptHost(Vm& vm) : impl_(std::make_unique<Impl>(vm)) {
    Impl& h = *impl_;
    FunctionTable& t = h.functions;
    t.add(exactlyValues("strlen", 1, fStrlen));
    t.add(exactlyValues("strcpy", 2, fStrcpy));
    t.add(exactlyValues("strcat", 2, fStrcat));
    t.add(exactlyValues("strcmp", 2, fStrcmp));
    t.add(exactlyValues("stricmp", 2, fStricmp));
    t.add(exactlyValues("strncpy", 3, fStrncpy));
    t.add(exactlyValues("strncat", 3, fStrncat));
    t.add(exactlyValues("strncmp", 3, fStrncmp));
    t.add(exactlyValues("strnicmp", 3, fStrnicmp));
    t.add(exactlyValues("strcpy_from", 3, fStrcpyFrom));
    t.add(exactlyValues("strcpy_substr", 3, fStrcpyFrom));
    t.add(exactlyValues("strcpy_substr", 4, fStrcpySubstr));
    t.add(exactlyValues("str_getchar", 2, fStrGetchar));
    t.add(exactlyValues("str_getchar", 3, fStrGetcharTyped));
    t.add(exactlyValues("str_setchar", 3, fStrSetchar));
    t.add(exactlyValues("str_setchar", 4, fStrSetchar));
    t.add(atLeastReferences("sprintf", 2, fSprintf));
    t.add(atLeastReferences("match", 2, fMatch));
    t.add(atLeastReferences("matchi", 2, fMatchi));
    t.add(returningReference("slider", 1, fSlider));
    t.add(returningReference("spl", 1, fSpl));
    t.add(atLeastReferences("time", 0, fTime));
    t.add(atLeastReferences("time_precise", 0, fTimePrecise));
    t.add(exactlyReferences("atomic_add", 2, fAtomicAdd));
    t.add(exactlyReferences("atomic_set", 2, fAtomicSet));
    t.add(exactlyReferences("atomic_get", 1, fAtomicGet));
    t.add(exactlyReferences("atomic_exch", 2, fAtomicExch));
    t.add(exactlyReferences("atomic_setifequal", 3, fAtomicSetIfEqual));

    // Must run before scripts compile, because the hooks number literals and names at compile
    // time.
    vm.setContext(&h);
    vm.setFunctionTable(&t);
    vm.setStringHooks(literalHook, namedHook);
    // Large enough for the longest name, "slider256".
    char name[16];
    for (int i = 1; i <= 256; ++i) {
        std::snprintf(name, sizeof name, "slider%d", i);
        h.sliderVars[i] = vm.registerVariable(name);
    }
    for (int i = 0; i < 64; ++i) {
        std::snprintf(name, sizeof name, "spl%d", i);
        h.splVars[i] = vm.registerVariable(name);
    }
}

ScriptHost::~ScriptHost() = default;

// Read-only lookup, so literal handles resolve here too.
const std::string* ScriptHost::text(double number) const { return impl_->resolve(number, false); }

}  // namespace eel
