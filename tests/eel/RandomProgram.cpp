#include "tests/eel/RandomProgram.h"

#include <string>
#include <vector>

namespace eeltest {

std::uint32_t SeededChoices::next(std::uint32_t bound) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return bound ? static_cast<std::uint32_t>(z % bound) : 0;
}

std::uint32_t ByteChoices::next(std::uint32_t bound) {
    if (bound <= 1) return 0;
    std::uint32_t v = 0;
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
// Where a loop walking memory starts, and its step: across block edges and the ends of the memory.
const char* const kWalkStarts[] = {"65533", "131070.5", "8388605", "-2", "0", "196607.99999"};
const char* const kWalkSteps[] = {"1", "-1", "0.5", "65536", "3", "-65535"};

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
        const int statements = 2 + static_cast<int>(c_.next(12));
        for (int i = 0; i < statements; ++i) s += join(statement(0), ";\n");
        return s;
    }

private:
    Choices& c_;
    int loops_ = 0;

    std::string number() {
        if (c_.next(3) == 0) return std::to_string(c_.next(40));
        return pick(c_, kNumbers);
    }

    std::string place(int depth) {
        switch (c_.next(7)) {
            case 0: return join(std::string(pick(c_, kVariables)), "[", index(depth), "]");
            case 1: return join("gmem[", index(depth), "]");
            case 2:   // a reference whose target is known only at run time
                return join("(", expr(depth + 1), " ? ", pick(c_, kVariables), " : ", pick(c_, kVariables), ")");
            default: return pick(c_, kVariables);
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
        if (depth > 4) return c_.next(2) ? number() : std::string(pick(c_, kVariables));
        switch (c_.next(16)) {
            case 0: case 1: return number();
            case 2: case 3: return pick(c_, kVariables);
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
                    default: return join("stack_exch(", std::string(pick(c_, kVariables)), ")");
                }
            default: return join("(", statement(depth + 1), "; ", expr(depth + 1), ")");
        }
    }

    std::string statement(int depth) {
        if (depth > 3) return join(std::string(pick(c_, kVariables)), " = ", expr(depth));
        switch (c_.next(11)) {
            case 0:
                if (loops_ < 3) {
                    ++loops_;
                    return join("loop(", std::to_string(c_.next(6)), ", ", statement(depth + 1), "; ",
                                statement(depth + 1), ")");
                }
                return statement(depth + 1);
            case 1:
                if (loops_ < 3) {
                    ++loops_;
                    const std::string w = join(std::string("w"), std::to_string(loops_));
                    return join(w, " = 0; while((", w, " += 1) <= ", std::to_string(c_.next(5)), " && ",
                                expr(depth + 1), ") ( ", statement(depth + 1), " )");
                }
                return statement(depth + 1);
            case 2:
                return join("(", expr(depth + 1), ") ? (", statement(depth + 1), ") : (", statement(depth + 1), ")");
            case 3:
                if (loops_ < 3) {   // memory walked across block edges, with a call in some iterations only
                    ++loops_;
                    const std::string i = join(std::string("i"), std::to_string(loops_));
                    const std::string step = join(i, " += ", pick(c_, kWalkSteps));
                    const std::string access =
                        join(std::string(pick(c_, kVariables)), "[", i, "] ", pick(c_, kAssign), " ", expr(depth + 1));
                    std::string body;
                    switch (c_.next(3)) {
                        case 0: body = join(access, "; ", step); break;
                        case 1:
                            body = join("(", expr(depth + 1), ") ? stack_push(", i, ") : (", access, "); ", step);
                            break;
                        default:   // reads only, the step before or after them
                            body = join(std::string(pick(c_, kVariables)), " += ", pick(c_, kVariables), "[", i, "]");
                            body = c_.next(2) ? join(body, "; ", step) : join(step, "; ", body);
                    }
                    return join(i, " = ", pick(c_, kWalkStarts), "; loop(", std::to_string(c_.next(8)), ", ", body, ")");
                }
                return statement(depth + 1);
            case 4:
                switch (c_.next(3)) {
                    case 0: return join("memset(", index(depth), ", ", expr(depth + 1), ", ", std::to_string(c_.next(10)), ")");
                    case 1: return join("memcpy(", index(depth), ", ", index(depth), ", ", std::to_string(c_.next(10)), ")");
                    default: return join("mem_set_values(", index(depth), ", ", expr(depth + 1), ", ", expr(depth + 1), ")");
                }
            default: return join(place(depth), " ", pick(c_, kAssign), " ", expr(depth + 1));
        }
    }
};

}  // namespace

std::string randomProgram(Choices& choices) { return Generator(choices).program(); }

}  // namespace eeltest
