/*
 * Turns script text into a flat token vector in one forward pass. tokenize builds a Lexer whose
 * run calls next until an End or Error token arrives, merging adjacent string literals as it goes.
 * next skips blanks and comments, then dispatches on the first character to the number,
 * dollar-constant, character-constant, string, named-string or operator readers, all of which
 * share the cursor i_ and the line counter. Token texts and string segments are views into the
 * source, so the source must outlive the tokens. String escapes stay raw in the segments;
 * readEscaped resolves them for character constants and, through appendUnescaped, for strings
 * later.
 */
#include "eel/Lexer.h"

#include <cmath>
#include <cstdlib>

#include "eel/Names.h"

namespace eel::detail {
namespace {

// Value 0..15 of a hexadecimal digit in either case, or -1, which every caller treats as "not a
// digit".
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one possibly escaped character at s[i] (i is advanced); returns the byte.
char readEscaped(std::string_view s, std::size_t& i) {
    char c = s[i++];
    // A plain byte, or a backslash that ends the text, is returned as it is.
    if (c != '\\' || i >= s.size()) return c;
    char e = s[i++];
    switch (e) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        // For example, "\101" gives 65, "\0" gives 0, and "\777" gives 511, which the mask turns
        // into 255.
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            // Octal as in C: up to three digits (published scripts embed bitmap fonts as "\304\27...").
            int value = e - '0', digits = 1;
            while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') value = value * 8 + (s[i++] - '0'), ++digits;
            return char(value & 0xFF);
        }
        case 'x': {
            // Reads up to two hex digits, so "\x41" gives 65; "\x" with no digit stands for a
            // plain 'x'.
            int value = 0, digits = 0;
            while (digits < 2 && i < s.size() && hexDigit(s[i]) >= 0) value = value * 16 + hexDigit(s[i++]), ++digits;
            return digits ? char(value) : 'x';
        }
        default: return e;   // \\ \" \' and any other \c stand for c
    }
}

class Lexer {
public:
    explicit Lexer(std::string_view src) : s_(src) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        out.reserve(s_.size() / 4 + 16);   // about one token per four bytes of script: few regrowths
        for (;;) {
            Token t = next();
            // stop is taken before the merge check so that the End or Error token is still pushed;
            // the vector therefore always ends with one of them.
            const bool stop = t.kind == Tok::End || t.kind == Tok::Error;
            // "a" "b" yields one String token with two raw segments; the second token's line and
            // offset are dropped.
            if (t.kind == Tok::String && !out.empty() && out.back().kind == Tok::String) {
                // Adjacent literals join into one.
                for (auto seg : t.segments) out.back().segments.push_back(seg);
                continue;
            }
            out.push_back(std::move(t));
            if (stop) break;
        }
        return out;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;

    // Past the end it yields '\0', which no scanning test accepts, so loops that use peek stop at
    // the end of input.
    char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

    // The text views a string literal, and line and offset are where the cursor stands, such as at
    // the unmatched character.
    Token error(const char* message) {
        Token t;
        t.kind = Tok::Error;
        t.line = line_;
        t.offset = i_;
        t.text = message;
        return t;
    }

    // Leaves i_ at the next token or at the end; returns false, with err filled, only for an
    // unterminated block comment.
    bool skipSpaceAndComments(Token& err) {
        for (;;) {
            if (i_ >= s_.size()) return true;
            char c = s_[i_];
            if (c == '\n') { ++line_; ++i_; continue; }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { ++i_; continue; }
            // The newline that ends a line comment is left for the next pass, so it still counts a
            // line.
            if (c == '/' && peek(1) == '/') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
                continue;
            }
            if (c == '/' && peek(1) == '*') {
                const int startLine = line_;
                i_ += 2;
                while (i_ < s_.size() && !(s_[i_] == '*' && peek(1) == '/')) {
                    if (s_[i_] == '\n') ++line_;
                    ++i_;
                }
                if (i_ >= s_.size()) {
                    // The error reports the line where the comment opened, not the last line
                    // scanned.
                    line_ = startLine;
                    err = error("unterminated comment");
                    return false;
                }
                i_ += 2;
                continue;
            }
            return true;
        }
    }

    // Character constant starting at the opening quote; 0 to 4 bytes, first byte highest ('' is 0).
    bool readCharConstant(Token& t) {
        ++i_;   // opening '
        double value = 0;
        int count = 0;
        // Each escape counts as one byte, so 'AB' gives 65*256+66 = 16706; a fifth byte or a raw
        // newline fails.
        while (i_ < s_.size() && s_[i_] != '\'') {
            if (s_[i_] == '\n') return false;
            const unsigned char byte = static_cast<unsigned char>(readEscaped(s_, i_));
            value = value * 256 + byte;
            if (++count > 4) return false;
        }
        // The input ended before a closing quote.
        if (i_ >= s_.size()) return false;
        ++i_;   // closing '
        t.kind = Tok::Number;
        t.number = value;
        return true;
    }

    Token next() {
        Token err;
        if (!skipSpaceAndComments(err)) return err;
        Token t;
        t.line = line_;
        t.offset = i_;
        // t still has kind End, which ends run.
        if (i_ >= s_.size()) return t;
        const char c = s_[i_];

        // Identifier characters include '.', so "a.b" is one identifier.
        if (isIdentifierStart(c)) {
            const std::size_t start = i_;
            while (i_ < s_.size() && isIdentifierChar(s_[i_])) ++i_;
            t.kind = Tok::Identifier;
            t.text = s_.substr(start, i_ - start);
            return t;
        }
        // A leading '.' counts as a number only before a digit, as in ".5".
        if (isDigit(c) || (c == '.' && isDigit(peek(1)))) return readNumber(t);
        if (c == '$') return readDollar(t);
        if (c == '\'') {
            if (!readCharConstant(t)) return error("bad character constant");
            return t;
        }
        if (c == '"') {
            ++i_;
            const std::size_t start = i_;
            // A backslash skips the next character so that \" does not end the string, and escapes
            // stay raw in the segment; every line inside the literal, escaped or not, is counted.
            while (i_ < s_.size() && s_[i_] != '"') {
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                    if (s_[i_ + 1] == '\n') ++line_;
                    i_ += 2;
                    continue;
                }
                if (s_[i_] == '\n') ++line_;
                ++i_;
            }
            if (i_ >= s_.size()) {
                // Report the line where the string opened.
                line_ = t.line;
                return error("unterminated string");
            }
            t.kind = Tok::String;
            t.segments.push_back(s_.substr(start, i_ - start));
            ++i_;
            return t;
        }
        // A '#' followed by identifier characters; "#" alone gives an empty name.
        if (c == '#') {
            ++i_;
            const std::size_t start = i_;
            while (i_ < s_.size() && isIdentifierChar(s_[i_])) ++i_;
            t.kind = Tok::NamedString;
            t.text = s_.substr(start, i_ - start);
            return t;
        }
        return readOperator(t);
    }

    Token readNumber(Token& t) {
        const std::size_t start = i_;
        if (s_[i_] == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            i_ += 2;
            return readHex(t);
        }
        while (isDigit(peek())) ++i_;
        if (peek() == '.') {
            ++i_;
            while (isDigit(peek())) ++i_;
        }
        // The exponent is taken only when a digit follows, with or without a sign, so in "2e" the
        // 'e' starts the next token.
        if ((peek() == 'e' || peek() == 'E') &&
            (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
            i_ += 2;
            while (isDigit(peek())) ++i_;
        }
        // The text is copied because a string_view has no terminating NUL for strtod; "1.5e3"
        // gives 1500.
        std::string text(s_.substr(start, i_ - start));
        t.kind = Tok::Number;
        t.number = std::strtod(text.c_str(), nullptr);
        return t;
    }

    // Accumulates in a double so that long constants do not overflow an integer: "0xFF" gives 255,
    // and "0x" with no digit is an error.
    Token readHex(Token& t) {
        double value = 0;
        int digits = 0;
        while (hexDigit(peek()) >= 0) value = value * 16 + hexDigit(s_[i_++]), ++digits;
        if (!digits) return error("bad hexadecimal number");
        t.kind = Tok::Number;
        t.number = value;
        return t;
    }

    Token readDollar(Token& t) {
        ++i_;
        const char c = peek();
        if (c == '\'') {
            if (!readCharConstant(t)) return error("bad character constant");
            return t;
        }
        if (c == '~') {
            ++i_;
            int bits = 0, digits = 0;
            while (isDigit(peek())) {
                bits = bits * 10 + (s_[i_++] - '0');
                // Clamping keeps the int from overflowing on long digit runs; any count from 64 on
                // gives the same constant.
                if (bits > 1000) bits = 1000;
                ++digits;
            }
            if (!digits) return error("bad $~ constant");
            t.kind = Tok::Number;
            // Below 64 the result is 2^bits - 1, so $~8 gives 255 and $~0 gives 0.
            t.number = bits >= 64 ? 18446744073709551615.0 : std::ldexp(1.0, bits) - 1.0;
            return t;
        }
        // "$x1F" gives 31; an x not followed by a hex digit is read as a name and fails as
        // unknown.
        if ((c == 'x' || c == 'X') && hexDigit(peek(1)) >= 0) {
            ++i_;
            return readHex(t);
        }
        const std::size_t start = i_;
        while (i_ < s_.size() && isIdentifierChar(s_[i_])) ++i_;
        // Names compare without regard to case, so $PI works like $pi.
        const std::string name = toLower(s_.substr(start, i_ - start));
        t.kind = Tok::Number;
        if (name == "pi") t.number = 3.141592653589793;
        else if (name == "e") t.number = 2.718281828459045;
        else if (name == "phi") t.number = 1.6180339887498949;
        else return error("unknown $ constant");
        return t;
    }

    Token readOperator(Token& t) {
        const char c = s_[i_];
        const char n = peek(1);
        const char n2 = peek(2);
        // take returns a copy of t after moving the cursor past the operator.
        auto take = [&](Tok kind, std::size_t length) {
            i_ += length;
            t.kind = kind;
            return t;
        };
        switch (c) {
            case '(': return take(Tok::LParen, 1);
            case ')': return take(Tok::RParen, 1);
            case '[': return take(Tok::LBracket, 1);
            case ']': return take(Tok::RBracket, 1);
            case ',': return take(Tok::Comma, 1);
            case ';': return take(Tok::Semicolon, 1);
            case '?': return take(Tok::Question, 1);
            case ':': return take(Tok::Colon, 1);
            case '+':
                // "++" and "--" are rejected outright rather than read as two signs.
                if (n == '+') return error("syntax error");
                return n == '=' ? take(Tok::AddAssign, 2) : take(Tok::Plus, 1);
            case '-':
                if (n == '-') return error("syntax error");
                return n == '=' ? take(Tok::SubAssign, 2) : take(Tok::Minus, 1);
            case '*': return n == '=' ? take(Tok::MulAssign, 2) : take(Tok::Star, 1);
            case '/': return n == '=' ? take(Tok::DivAssign, 2) : take(Tok::Slash, 1);
            case '%': return n == '=' ? take(Tok::ModAssign, 2) : take(Tok::Percent, 1);
            case '^': return n == '=' ? take(Tok::PowAssign, 2) : take(Tok::Caret, 1);
            case '~': return n == '=' ? take(Tok::XorAssign, 2) : take(Tok::Tilde, 1);
            case '|':
                if (n == '|') return take(Tok::OrOr, 2);
                return n == '=' ? take(Tok::OrAssign, 2) : take(Tok::Pipe, 1);
            case '&':
                if (n == '&') return take(Tok::AndAnd, 2);
                return n == '=' ? take(Tok::AndAssign, 2) : take(Tok::Amp, 1);
            case '=':
                // "===" is checked before "==", so the longest form wins.
                if (n == '=') return n2 == '=' ? take(Tok::ExactEq, 3) : take(Tok::Eq, 2);
                return take(Tok::Assign, 1);
            case '!':
                if (n == '=') return n2 == '=' ? take(Tok::ExactNe, 3) : take(Tok::Ne, 2);
                return take(Tok::Bang, 1);
            case '<':
                // "<<=" and ">>=" are errors, not shift-assignments.
                if (n == '<') return n2 == '=' ? error("syntax error") : take(Tok::Shl, 2);
                return n == '=' ? take(Tok::Le, 2) : take(Tok::Lt, 1);
            case '>':
                if (n == '>') return n2 == '=' ? error("syntax error") : take(Tok::Shr, 2);
                return n == '=' ? take(Tok::Ge, 2) : take(Tok::Gt, 1);
            // Any other character, such as '@', gives an error token at that character.
            default: return error("syntax error");
        }
    }
};

}  // namespace

std::vector<Token> tokenize(std::string_view source) { return Lexer(source).run(); }

// Consumes one character or escape per step, so raw "a\tb" appends 'a', a tab and 'b'.
void appendUnescaped(std::string_view raw, std::string& out) {
    std::size_t i = 0;
    while (i < raw.size()) out.push_back(readEscaped(raw, i));
}

}  // namespace eel::detail
