/*
 * Builds random script text by recursive descent over a small grammar, asking a Choices source for
 * every decision, so a seed or a fuzzer's bytes decide the program. SeededChoices scrambles an
 * advancing counter; ByteChoices consumes input bytes. Generator writes two fixed functions f1 and
 * f2, then zero to six helpers h0.., then 2 to 13 top-level statements. Depth arguments cap the
 * recursion of expressions and statements, and a program-wide loop count allows at most three
 * loops, each with a small iteration count, which keeps run time bounded.
 */
#include "tests/eel/RandomProgram.h"

#include <string>
#include <vector>

namespace eeltest {

std::uint32_t SeededChoices::next(std::uint32_t bound) {
    // Each call advances the state by a constant and scrambles the result with xor-shifts and
    // multiplies, so a given seed always repeats the same sequence.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // A bound of 0 returns 0 rather than taking a remainder by zero.
    return bound ? static_cast<std::uint32_t>(z % bound) : 0;
}

std::uint32_t ByteChoices::next(std::uint32_t bound) {
    // Bounds 0 and 1 consume no byte, since 0 is the only possible answer.
    if (bound <= 1) return 0;
    std::uint32_t v = 0;
    // Reads one byte per 256-fold of range until the range covers bound or the bytes run out: a
    // bound of 300 takes two bytes, a bound of 6 takes one. With no byte left at the first read
    // the result is 0.
    for (std::uint32_t range = 1; range < bound && at_ < size_; range <<= 8) v = (v << 8) | data_[at_++];
    return v % bound;
}

namespace {

const char* const kVariables[] = {"a", "b", "c", "d", "x", "y", "n", "k", "ns.s", "ns.t", "reg07"};
const char* const kNumbers[] = {"0",        "1",       "2",          "3",          "0.5",       "-1",
                                "0.00001",  "0.000009", "0.0000101", "1e300",      "-1e300",    "9.5",
                                "65535.99999", "65536", "8388607.99999", "8388608", "4294967296", "9223372036854775808",
                                "-0.5",     "1.5",     "2.5",        "-2.5",       "1e-310",    "0.1"};
const char* const kBinary[] = {"+", "-", "*", "/", "^", "%", "<<", ">>", "|", "&", "~", "==", "!=", "===", "!==",
                               "<", ">", "<=", ">=", "&&", "||"};
const char* const kAssign[] = {"=", "+=", "-=", "*=", "/=", "%=", "^=", "|=", "&=", "~="};
const char* const kMath1[] = {"sin", "cos", "sqrt", "abs", "floor", "ceil", "sqr", "invsqrt", "sign", "exp", "log",
                              "atan", "tan", "log10"};
const char* const kMath2[] = {"min", "max", "atan2", "pow"};

template <typename... Parts>
std::string join(const Parts&... parts) {
    std::string s;
    (s.append(parts), ...);
    return s;
}

template <typename T, std::size_t N>
const char* pick(Choices& c, T (&list)[N]) {
    return list[c.next(N)];
}

class Generator {
public:
    explicit Generator(Choices& c) : c_(c) {}

    std::string program() {
        std::string s;
        s += "function f1(p q) local(t) instance(s) ( t = p * 0.5 + q; s += t; s > 100 ? s = 0; t; );\n";
        s += "function f2(p) ( p < 0 ? -p : sqrt(p) );\n";
        // Helpers come before the top-level statements, so they are defined by then and
        // helpersVisible_ covers all of them while the statements are generated.
        s += helpers();
        const int statements = 2 + static_cast<int>(c_.next(12));
        for (int i = 0; i < statements; ++i) s += join(statement(0), ";\n");
        return s;
    }

private:
    Choices& c_;
    // Loops generated so far in the whole program, helpers included; never reset, so at most three
    // loops appear and the while counters w1..w3 stay distinct.
    int loops_ = 0;
    // Helpers h0..: each may call earlier ones, so several callers share one; some take a namespace.
    std::vector<bool> takesNamespace_;
    int helpersVisible_ = 0;   // the helpers the code being generated may call
    // True while a helper body is generated; it enables this., this as a namespace and the
    // helper's own names in variable().
    bool inHelper_ = false;

    // Helpers with a parameter, a local and an instance variable that the body writes (the local keeps
    // its value between calls), calling earlier helpers plainly, through this., through a namespace,
    // nested in each other's arguments, with fewer or more arguments than parameters.
    std::string helpers() {
        std::string s;
        const int count = static_cast<int>(c_.next(7));
        for (int i = 0; i < count; ++i) {
            // About one helper in four takes a namespace parameter o*, which every call to it
            // fills with a namespace name.
            const bool ns = c_.next(4) == 0;
            // Helper i may call only h0..h(i-1), so helpers never recurse; takesNamespace_ already
            // holds those entries because each push follows its body.
            helpersVisible_ = i;
            inHelper_ = true;
            s += join("function h", std::to_string(i), ns ? "(o* p q)" : "(p q)", " local(t) instance(s) (");
            // Helper statements start at depth 2 and expressions at 2 or 3, keeping bodies
            // shallower than top-level code.
            s += join(" t += p; ", statement(2), "; p = p * 0.5 + ", expr(3), ";");
            if (ns) s += join(" o.v = o.v + p; ", "o.u += ", expr(3), ";");
            s += join(" s = s * 0.5 + ", expr(2), "; t + p + ", expr(3), "; );\n");
            takesNamespace_.push_back(ns);
        }
        helpersVisible_ = count;
        inHelper_ = false;
        return s;
    }

    std::string namespaceName() {
        // Outside a helper only three choices are offered, so this is produced only inside one.
        switch (c_.next(inHelper_ ? 4 : 3)) {
            case 0: return "o0";
            case 1: return "o1";
            case 2: return "ns";
            default: return "this";
        }
    }

    std::string helperCall(int depth) {
        // helpersVisible_ is above 0 here, since expr checks it before calling.
        const int i = static_cast<int>(c_.next(static_cast<std::uint32_t>(helpersVisible_)));
        std::string prefix;
        // Outside a helper a choice of 1 adds no prefix, so two of the three choices give a plain
        // call.
        switch (c_.next(inHelper_ ? 4 : 3)) {
            case 0: prefix = join(namespaceName(), "."); break;
            case 1: if (inHelper_) prefix = "this."; break;
            default: break;
        }
        // A helper that takes a namespace gets it as its first argument, ahead of the values for p
        // and q.
        std::string args = takesNamespace_[static_cast<std::size_t>(i)] ? join(namespaceName(), ", ") : std::string();
        const std::string name = join(prefix, "h", std::to_string(i));
        switch (c_.next(6)) {
            case 0: return join(name, "(", args, expr(depth + 1), ")");   // q starts at 0
            // One argument more than the helper's two value parameters.
            case 1: return join(name, "(", args, expr(depth + 1), ", ", expr(depth + 1), ", ", expr(depth + 1), ")");
            case 2:   // the inner call's result read out before the outer call's arguments are stored
                return join(name, "(", args, name, "(", args, expr(depth + 1), ", ", expr(depth + 1), "), ",
                            expr(depth + 1), ")");
            case 3: {   // a global written by an argument and read by a later one and by the callee
                const std::string v = variable();
                return join(name, "(", args, "(", v, " += 1), ", v, ")");
            }
            default: return join(name, "(", args, expr(depth + 1), ", ", expr(depth + 1), ")");
        }
    }

    std::string variable() {
        static const char* const kHelperNames[] = {"p", "q", "t", "s", "this.s", "this..a"};
        // Inside a helper, half the picks come from its parameter, local and instance names.
        if (inHelper_ && c_.next(2) == 0) return pick(c_, kHelperNames);
        return pick(c_, kVariables);
    }

    std::string number() {
        // A third of the time an integer from 0 to 39, otherwise an entry of kNumbers.
        if (c_.next(3) == 0) return std::to_string(c_.next(40));
        return pick(c_, kNumbers);
    }

    // One choice in six indexes a variable, one in six indexes gmem, the rest name a plain
    // variable.
    std::string place(int depth) {
        switch (c_.next(6)) {
            case 0: return join(variable(), "[", index(depth), "]");
            case 1: return join("gmem[", index(depth), "]");
            default: return variable();
        }
    }

    std::string index(int depth) {
        switch (c_.next(4)) {
            case 0: return number();
            case 1: return expr(depth + 1);
            default: return std::to_string(c_.next(20));
        }
    }

    std::string expr(int depth) {
        // Past depth 4 only leaves are produced; every other branch raises depth, directly or
        // through place and index, so recursion ends.
        if (depth > 4) return c_.next(2) ? number() : variable();
        switch (c_.next(17)) {
            case 0: case 1: return number();
            case 2: case 3: return variable();
            case 4: case 5: case 6: return join("(", expr(depth + 1), " ", pick(c_, kBinary), " ", expr(depth + 1), ")");
            case 7: return join(std::string(c_.next(2) ? "-(" : "!("), expr(depth + 1), ")");
            case 8: return join("(", expr(depth + 1), " ? ", expr(depth + 1), " : ", expr(depth + 1), ")");
            case 9: return join(std::string(pick(c_, kMath1)), "(", expr(depth + 1), ")");
            case 10: return join(std::string(pick(c_, kMath2)), "(", expr(depth + 1), ", ", expr(depth + 1), ")");
            case 11: return place(depth);
            case 12: return join("(", place(depth), " ", pick(c_, kAssign), " ", expr(depth + 1), ")");
            case 13:
                switch (c_.next(3)) {
                    case 0: return join("f2(", expr(depth + 1), ")");
                    case 1: return join("o", std::to_string(c_.next(2)), ".f1(", expr(depth + 1), ", ", expr(depth + 1), ")");
                    default: return join("f1(", expr(depth + 1), ")");
                }
            case 14:
                switch (c_.next(4)) {
                    case 0: return join("stack_push(", expr(depth + 1), ")");
                    case 1: return "stack_pop()";
                    case 2: return join("stack_peek(", std::to_string(c_.next(3)), ")");
                    default: return join("stack_exch(", variable(), ")");
                }
            case 16:
                // With no helper visible (inside h0, or a program without helpers) a variable
                // stands in.
                if (helpersVisible_ > 0) return helperCall(depth);
                return variable();
            // Reached only by choice 15: a statement followed by an expression in one
            // parenthesised sequence.
            default: return join("(", statement(depth + 1), "; ", expr(depth + 1), ")");
        }
    }

    std::string statement(int depth) {
        // Past depth 3 every statement is a plain assignment, bounding statement recursion.
        if (depth > 3) return join(variable(), " = ", expr(depth));
        switch (c_.next(10)) {
            case 0:
                // Once three loops exist, a loop choice becomes a deeper statement instead.
                if (loops_ < 3) {
                    ++loops_;
                    return join("loop(", std::to_string(c_.next(6)), ", ", statement(depth + 1), "; ",
                                statement(depth + 1), ")");
                }
                return statement(depth + 1);
            case 1:
                if (loops_ < 3) {
                    ++loops_;
                    // Each while loop gets its own counter, set to 0 just before it and raised on
                    // every test ahead of the generated condition, so a bound of k from 0 to 4
                    // allows at most k passes.
                    const std::string w = join(std::string("w"), std::to_string(loops_));
                    return join(w, " = 0; while((", w, " += 1) <= ", std::to_string(c_.next(5)), " && ",
                                expr(depth + 1), ") ( ", statement(depth + 1), " )");
                }
                return statement(depth + 1);
            case 2:
                return join("(", expr(depth + 1), ") ? (", statement(depth + 1), ") : (", statement(depth + 1), ")");
            case 3:
                switch (c_.next(3)) {
                    // Counts stay below 10, so memset and memcpy touch only a few slots.
                    case 0: return join("memset(", index(depth), ", ", expr(depth + 1), ", ", std::to_string(c_.next(10)), ")");
                    case 1: return join("memcpy(", index(depth), ", ", index(depth), ", ", std::to_string(c_.next(10)), ")");
                    default: return join("mem_set_values(", index(depth), ", ", expr(depth + 1), ", ", expr(depth + 1), ")");
                }
            default: return join(place(depth), " ", pick(c_, kAssign), " ", expr(depth + 1));
        }
    }
};

}  // namespace

// A fresh Generator per call, so the loop and helper bookkeeping starts empty each time.
std::string randomProgram(Choices& choices) { return Generator(choices).program(); }

}  // namespace eeltest
