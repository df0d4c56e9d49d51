// Builds the syntax tree of one compile from its tokens.
#pragma once

#include <string>

#include "eel/Ast.h"

namespace eel::detail {

struct ParseError {
    int line = 0;
    std::string message;
};

// Parses tree.source into tree.root. False with error filled on failure.
bool parse(SyntaxTree& tree, ParseError& error);

// The deepest nesting the parser accepts before reporting an error instead of recursing further.
constexpr int kMaxNesting = 400;

}  // namespace eel::detail
