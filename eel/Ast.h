// The syntax tree the parser builds and the code generator lowers.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eel::detail {

enum class NodeKind {
    Number,        // number
    Variable,      // name
    Literal,       // segments: a string literal
    NamedString,   // name: "#name" (name without '#'; empty for a bare '#')
    Index,         // kids[0][kids[1]]; kids[1] may be null for x[]
    GlobalIndex,   // gmem[kids[0]]
    Unary,         // op kids[0]
    Binary,        // kids[0] op kids[1]
    Logical,       // kids[0] && / || kids[1]
    Conditional,   // kids[0] ? kids[1] : kids[2] (kids[2] may be null)
    Assign,        // kids[0] op= kids[1]
    Sequence,      // kids in order; value of the last (0 if empty)
    Call,          // name(kids...)
    Loop,          // loop(kids[0], kids[1])
    DoWhile,       // while(kids[0])
    While,         // while(kids[0]) (kids[1])
    FunctionDef,   // function definition; see FunctionDef
};

enum class Op {
    None,
    Add, Sub, Mul, Div, Pow, Mod, Shl, Shr, BitOr, BitAnd, BitXor,
    Eq, Ne, ExactEq, ExactNe, Lt, Gt, Le, Ge,
    And, Or,
    Neg, Plus, Not,
};

struct FunctionDef;

struct Node {
    NodeKind kind;
    Op op = Op::None;
    int line = 1;
    double number = 0.0;
    std::string_view name;   // in the tree's source
    std::vector<std::string_view> segments;
    std::vector<Node*> kids;
    FunctionDef* function = nullptr;
};

struct FunctionDef {
    std::string name;   // lower case
    struct Param {
        std::string name;   // lower case
        bool isNamespace;   // written with a '*' suffix
    };
    std::vector<Param> params;
    std::vector<std::string> locals, statics, instances, globals;
    bool hasGlobalsClause = false;
    Node* body = nullptr;
    int line = 1;
};

// Owns the nodes and the source text of one compile; kept alive as long as any function defined in it.
struct SyntaxTree {
    std::string source;
    std::deque<Node> nodes;   // one allocation per block of nodes; addresses stay put as it grows
    std::vector<std::unique_ptr<FunctionDef>> functions;
    Node* root = nullptr;

    Node* make(NodeKind kind, int line) {
        Node& n = nodes.emplace_back();
        n.kind = kind;
        n.line = line;
        return &n;
    }
};

}  // namespace eel::detail
