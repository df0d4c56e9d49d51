// Splits script text into tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eel::detail {

enum class Tok {
    End, Number, Identifier, String, NamedString,
    LParen, RParen, LBracket, RBracket, Comma, Semicolon, Question, Colon,
    Plus, Minus, Star, Slash, Percent, Caret, Shl, Shr, Pipe, Amp, Tilde, Bang,
    Eq, ExactEq, Ne, ExactNe, Lt, Gt, Le, Ge, AndAnd, OrOr,
    Assign, AddAssign, SubAssign, MulAssign, DivAssign, ModAssign, PowAssign, OrAssign, AndAssign, XorAssign,
    Error,
};

struct Token {
    Tok kind = Tok::End;
    int line = 1;
    std::size_t offset = 0;                  // byte offset of the token in the source
    double number = 0.0;
    std::string_view text;                   // identifier / named string name / error text
    std::vector<std::string_view> segments;  // string literal pieces (raw, between the quotes)
};

// On a lexical error the last token is Tok::Error with a message in `text` (a static string).
std::vector<Token> tokenize(std::string_view source);

// Resolves the escapes of one raw segment, appending to out; returns false for a malformed escape.
void appendUnescaped(std::string_view raw, std::string& out);

}  // namespace eel::detail
