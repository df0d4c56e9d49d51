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

}  // namespace eel::detail
