/*
 * Builds a SyntaxTree from tokens by recursive descent. parseStatements handles ';' lists,
 * parseExpression handles assignments and parseConditional handles '?:'. parseBinary climbs
 * precedence over nine levels, followed by unary operators, postfix indexing and primaries. Nodes
 * come from tree_.make, and function definitions are kept in tree_.functions. The first failure
 * records its message through fail, every caller then returns null up the chain, and failed_ keeps
 * later messages out. Recursive steps hold a DepthGuard that consults stackRoomLeft, so nesting
 * too deep for the stack becomes an error.
 */
#include "eel/Parser.h"

#include "eel/Lexer.h"
#include "eel/MachineStack.h"
#include "eel/Names.h"

namespace eel::detail {
namespace {

class Parser {
public:
    // The token vector always ends in End or Error, so it is never empty and cur() always has a
    // token.
    Parser(SyntaxTree& tree, std::vector<Token> tokens) : tree_(tree), toks_(std::move(tokens)) {}

    bool run(ParseError& error) {
        tree_.root = parseStatements(true);
        // Top-level parsing stops at a closing ')', ']' or ',' that has no opener; such a leftover
        // token is a syntax error.
        if (!failed_ && cur().kind != Tok::End) fail(cur().kind == Tok::RParen ? "syntax error" : "syntax error");
        if (failed_) {
            error = error_;
            return false;
        }
        return true;
    }

private:
    SyntaxTree& tree_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    ParseError error_;

    const Token& cur() const { return toks_[pos_]; }
    const Token& peekTok(std::size_t ahead) const {
        // Reads past the end clamp to the last token.
        return toks_[pos_ + ahead < toks_.size() ? pos_ + ahead : toks_.size() - 1];
    }
    void advance() {
        // The cursor never passes the last token, so End or Error stays current and every loop
        // that waits for a closer ends in a failure.
        if (pos_ + 1 < toks_.size()) ++pos_;
    }
    bool accept(Tok k) {
        if (cur().kind != k) return false;
        advance();
        return true;
    }

    // Text of the source around the current token, for "near '...'".
    std::string nearText() const {
        // Starts at the token before the failing one: in "a = b c", failing at c, the text is "b
        // c". It takes at most 24 bytes, stops at the line end and has trailing blanks trimmed.
        const std::size_t from = pos_ >= 1 ? toks_[pos_ - 1].offset : cur().offset;
        std::size_t to = from;
        const std::string& s = tree_.source;
        while (to < s.size() && s[to] != '\n' && to - from < 24) ++to;
        std::string t = s.substr(from, to - from);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.pop_back();
        return t;
    }

    Node* fail(const std::string& message, bool withNear = true) {
        // Only the first error is kept.
        if (!failed_) {
            failed_ = true;
            error_.line = cur().line;
            // A lexer error token carries its own message; only its "syntax error" gets the near
            // text.
            if (cur().kind == Tok::Error) {
                std::string m(cur().text);
                error_.message = m == "syntax error" ? m + " near '" + nearText() + "'" : m;
            } else if (withNear && cur().kind != Tok::End) {
                error_.message = message + " near '" + nearText() + "'";
            } else {
                error_.message = message;
            }
        }
        return nullptr;
    }

    // Nodes take the line of the current token.
    Node* make(NodeKind k) { return tree_.make(k, cur().line); }

    // Every recursive step checks the stack left; nesting deeper than it holds is an error.
    struct DepthGuard {
        bool ok;
        // On false the guard records the error; the caller must check ok and return null.
        explicit DepthGuard(Parser& parser) : ok(stackRoomLeft()) {
            if (!ok) parser.fail("nesting too deep", false);
        }
    };

    // These tokens close a statement list; the caller checks that it is the one it expects.
    bool atListEnd() const {
        const Tok k = cur().kind;
        return k == Tok::End || k == Tok::RParen || k == Tok::RBracket || k == Tok::Comma;
    }

    // statement (';' statement)* up to ')' ',' or the end.
    Node* parseStatements(bool topLevel) {
        DepthGuard guard(*this);
        if (!guard.ok) return nullptr;
        Node* seq = make(NodeKind::Sequence);
        for (;;) {
            if (failed_) return nullptr;
            // Extra semicolons, as in "a;;b" or a trailing one, are skipped.
            if (cur().kind == Tok::Semicolon) {
                advance();
                continue;
            }
            if (atListEnd()) break;
            Node* stmt;
            // "function" followed by a name starts a definition, which only the top level accepts.
            if (cur().kind == Tok::Identifier && toLower(cur().text) == "function" &&
                peekTok(1).kind == Tok::Identifier) {
                if (!topLevel) return fail("function definition not allowed here");
                stmt = parseFunction();
            } else {
                stmt = parseExpression();
            }
            if (!stmt) return nullptr;
            seq->kids.push_back(stmt);
            if (cur().kind == Tok::Semicolon) continue;
            if (atListEnd()) break;
            // Two expressions with no ';' between them, as in "a b".
            return fail("syntax error");
        }
        return seq;
    }

    // Reads "(a b, c)" name lists of function headers.
    bool parseNameList(std::vector<std::string>& names, std::vector<bool>* stars) {
        if (!accept(Tok::LParen)) return fail("syntax error"), false;
        // Commas are optional separators: "(a b, c)" gives a, b and c, lowercased.
        while (cur().kind != Tok::RParen) {
            if (cur().kind == Tok::Comma) {
                advance();
                continue;
            }
            if (cur().kind != Tok::Identifier) return fail("syntax error"), false;
            names.push_back(toLower(cur().text));
            advance();
            bool star = false;
            if (cur().kind == Tok::Star) {
                star = true;
                advance();
            }
            // Without a stars list the star stays in the name, so "local(buf*)" keeps "buf*".
            if (stars) stars->push_back(star);
            else if (star) names.back() += "*";
        }
        advance();
        return true;
    }

    Node* parseFunction() {
        const int line = cur().line;
        // parseStatements checked that an identifier follows, so the name is present.
        advance();   // function
        auto def = std::make_unique<FunctionDef>();
        def->name = toLower(cur().text);
        def->line = line;
        advance();
        std::vector<std::string> params;
        std::vector<bool> stars;
        if (!parseNameList(params, &stars)) return nullptr;
        for (std::size_t i = 0; i < params.size(); ++i) def->params.push_back({params[i], stars[i]});
        // Clauses may come in any order and repeat, each adding names to its list.
        while (cur().kind == Tok::Identifier) {
            const std::string clause = toLower(cur().text);
            std::vector<std::string>* list = nullptr;
            if (clause == "local") list = &def->locals;
            else if (clause == "static") list = &def->statics;
            else if (clause == "instance") list = &def->instances;
            else if (clause == "global" || clause == "globals") {
                list = &def->globals;
                // Set even for an empty list such as "globals()".
                def->hasGlobalsClause = true;
            } else {
                return fail("syntax error");
            }
            advance();
            if (!parseNameList(*list, nullptr)) return nullptr;
        }
        if (!accept(Tok::LParen)) return fail("syntax error");
        Node* body = parseStatements(false);
        if (!body) return nullptr;
        if (!accept(Tok::RParen)) return fail("missing ) or ]", false);
        def->body = body;
        Node* n = tree_.make(NodeKind::FunctionDef, line);
        // The node keeps a raw pointer; the unique_ptr moved into tree_.functions keeps the same
        // object, so the pointer stays valid.
        n->function = def.get();
        tree_.functions.push_back(std::move(def));
        return n;
    }

    static bool isAssignOp(Tok k, Op& op) {
        switch (k) {
            // Plain '=' maps to Op::None, and each compound form maps to its operator.
            case Tok::Assign: op = Op::None; return true;
            case Tok::AddAssign: op = Op::Add; return true;
            case Tok::SubAssign: op = Op::Sub; return true;
            case Tok::MulAssign: op = Op::Mul; return true;
            case Tok::DivAssign: op = Op::Div; return true;
            case Tok::ModAssign: op = Op::Mod; return true;
            case Tok::PowAssign: op = Op::Pow; return true;
            case Tok::OrAssign: op = Op::BitOr; return true;
            case Tok::AndAssign: op = Op::BitAnd; return true;
            case Tok::XorAssign: op = Op::BitXor; return true;
            default: return false;
        }
    }

    static bool isAssignable(const Node* n) {
        switch (n->kind) {
            case NodeKind::Variable:
            case NodeKind::Index:
            case NodeKind::GlobalIndex:
            case NodeKind::Call:
            case NodeKind::NamedString:
                return true;
            // A conditional is assignable when each branch present is, and a sequence is
            // assignable through its last statement, so "(a; b) = 1" targets b.
            case NodeKind::Conditional:
                return isAssignable(n->kids[1]) && (!n->kids[2] || isAssignable(n->kids[2]));
            case NodeKind::Sequence:
                return !n->kids.empty() && isAssignable(n->kids.back());
            default:
                return false;
        }
    }

    // assignment: conditional (assign-op assignment)?
    Node* parseExpression() {
        DepthGuard guard(*this);
        if (!guard.ok) return nullptr;
        Node* lhs = parseConditional();
        if (!lhs) return nullptr;
        // The right side is a full expression, so "a = b = c" groups as a = (b = c).
        if (Op op; isAssignOp(cur().kind, op)) {
            if (!isAssignable(lhs)) return fail("syntax error");
            return parseAssignmentTo(lhs, op);
        }
        return lhs;
    }

    // The assignment operator is the current token; its right side is a whole assignment expression.
    Node* parseAssignmentTo(Node* target, Op op) {
        // The node gets the line of the operator token.
        const int line = cur().line;
        advance();
        Node* rhs = parseExpression();
        if (!rhs) return nullptr;
        Node* n = tree_.make(NodeKind::Assign, line);
        n->op = op;
        n->kids = {target, rhs};
        return n;
    }

    // An operand of a binary operator (or a whole expression's first one). Scripts write assignments
    // right after such an operand, mostly a `=` typed for `==` (`n == 49 || n = 55`): the assignment
    // binds to that operand and takes the rest of the expression as its right side.
    Node* parseOperand() {
        Node* operand = parsePostfix();
        if (Op op; operand && isAssignOp(cur().kind, op) && isAssignable(operand))
            return parseAssignmentTo(operand, op);
        return operand;
    }

    Node* parseConditional() {
        // The condition takes every binary operator, so "a < b ? x : y" tests a < b. The branches
        // are full expressions that may assign, and a missing else leaves a null third kid.
        Node* cond = parseBinary(0);
        if (!cond) return nullptr;
        if (cur().kind != Tok::Question) return cond;
        DepthGuard guard(*this);
        if (!guard.ok) return nullptr;
        const int line = cur().line;
        advance();
        Node* thenNode = parseExpression();
        if (!thenNode) return nullptr;
        Node* elseNode = nullptr;
        if (accept(Tok::Colon)) {
            elseNode = parseExpression();
            if (!elseNode) return nullptr;
        }
        Node* n = tree_.make(NodeKind::Conditional, line);
        n->kids = {cond, thenNode, elseNode};
        return n;
    }

    // Binary levels, loosest first. Every level is left-associative.
    static constexpr int kLevels = 9;
    // Levels as coded: && and || share level 0 and group left, so "a || b && c" is (a || b) && c.
    // All comparisons share level 1, - binds tighter than +, and / binds tighter than *.
    static bool binaryOp(Tok k, int& level, Op& op) {
        switch (k) {
            case Tok::AndAnd: level = 0; op = Op::And; return true;
            case Tok::OrOr: level = 0; op = Op::Or; return true;
            case Tok::Eq: level = 1; op = Op::Eq; return true;
            case Tok::Ne: level = 1; op = Op::Ne; return true;
            case Tok::ExactEq: level = 1; op = Op::ExactEq; return true;
            case Tok::ExactNe: level = 1; op = Op::ExactNe; return true;
            case Tok::Lt: level = 1; op = Op::Lt; return true;
            case Tok::Gt: level = 1; op = Op::Gt; return true;
            case Tok::Le: level = 1; op = Op::Le; return true;
            case Tok::Ge: level = 1; op = Op::Ge; return true;
            case Tok::Pipe: level = 2; op = Op::BitOr; return true;
            case Tok::Amp: level = 2; op = Op::BitAnd; return true;
            case Tok::Tilde: level = 2; op = Op::BitXor; return true;
            case Tok::Plus: level = 3; op = Op::Add; return true;
            case Tok::Minus: level = 4; op = Op::Sub; return true;
            case Tok::Star: level = 5; op = Op::Mul; return true;
            case Tok::Slash: level = 6; op = Op::Div; return true;
            case Tok::Percent: level = 7; op = Op::Mod; return true;
            case Tok::Shl: level = 7; op = Op::Shl; return true;
            case Tok::Shr: level = 7; op = Op::Shr; return true;
            case Tok::Caret: level = 8; op = Op::Pow; return true;
            default: return false;
        }
    }

    // Operators of minLevel and tighter. One frame per precedence step actually taken (not one per
    // level), so each pair of parentheses costs only a few frames of stack.
    Node* parseBinary(int minLevel) {
        DepthGuard guard(*this);
        if (!guard.ok) return nullptr;
        Node* lhs = parseUnary();
        if (!lhs) return nullptr;
        int level;
        Op op;
        while (binaryOp(cur().kind, level, op) && level >= minLevel) {
            const int line = cur().line;
            advance();
            // The right operand is read at the next level, so an operator of the same level ends
            // it and the loop joins to the left: "a - b - c" is (a - b) - c, while in "a + b - c"
            // the '+' reads b - c as its right side. The top level has nothing above it and reads
            // a single unary operand.
            Node* rhs = level + 1 < kLevels ? parseBinary(level + 1) : parseUnary();
            if (!rhs) return nullptr;
            // && and || get Logical nodes; the rest get Binary nodes.
            Node* n = tree_.make(op == Op::And || op == Op::Or ? NodeKind::Logical : NodeKind::Binary, line);
            n->op = op;
            n->kids = {lhs, rhs};
            lhs = n;
        }
        return lhs;
    }

    Node* parseUnary() {
        Op op;
        switch (cur().kind) {
            case Tok::Minus: op = Op::Neg; break;
            case Tok::Plus: op = Op::Plus; break;
            case Tok::Bang: op = Op::Not; break;
            default: return parseOperand();
        }
        DepthGuard guard(*this);
        if (!guard.ok) return nullptr;
        const int line = cur().line;
        advance();
        // The operand of a unary operator takes no assignment: `-x = 1` stays an error.
        Node* operand = cur().kind == Tok::Minus || cur().kind == Tok::Plus || cur().kind == Tok::Bang
                            ? parseUnary()
                            : parsePostfix();
        if (!operand) return nullptr;
        // Unary plus leaves no node.
        if (op == Op::Plus) return operand;
        // Negating a literal folds it: "-5" becomes the number -5 with no Unary node.
        if (operand->kind == NodeKind::Number && op == Op::Neg) {
            operand->number = -operand->number;
            return operand;
        }
        Node* n = tree_.make(NodeKind::Unary, line);
        n->op = op;
        n->kids = {operand};
        return n;
    }

    Node* parsePostfix() {
        Node* base = parsePrimary();
        // Indexes chain from left to right, so "a[1][2]" indexes the result of a[1].
        while (base && cur().kind == Tok::LBracket) {
            DepthGuard guard(*this);
            if (!guard.ok) return nullptr;
            const int line = cur().line;
            advance();
            Node* offset = nullptr;
            // The offset is a statement list; "[]" or "[;]" leaves it null.
            if (cur().kind != Tok::RBracket) {
                offset = parseStatements(false);
                if (!offset) return nullptr;
                if (offset->kids.empty()) offset = nullptr;
            }
            if (!accept(Tok::RBracket)) return fail("missing ) or ]", false);
            Node* n;
            // gmem, in any case, becomes a GlobalIndex, and its Variable node is not kept as a
            // child.
            if (base->kind == NodeKind::Variable && toLower(base->name) == "gmem") {
                n = tree_.make(NodeKind::GlobalIndex, line);
                n->kids = {offset};
            } else {
                n = tree_.make(NodeKind::Index, line);
                n->kids = {base, offset};
            }
            base = n;
        }
        return base;
    }

    Node* parseArgs(Node* call) {
        advance();   // (
        // "f()" gives a call with no kids.
        if (cur().kind == Tok::RParen) {
            advance();
            return call;
        }
        for (;;) {
            // Each argument is a statement list, so "f(a; b, c)" has two arguments.
            Node* arg = parseStatements(false);
            if (!arg) return nullptr;
            call->kids.push_back(arg);
            if (accept(Tok::Comma)) continue;
            if (accept(Tok::RParen)) return call;
            return fail("missing ) or ]", false);
        }
    }

    Node* parsePrimary() {
        DepthGuard guard(*this);
        if (!guard.ok) return nullptr;
        // The reference stays valid because toks_ is never modified while parsing.
        const Token& t = cur();
        switch (t.kind) {
            case Tok::Number: {
                Node* n = make(NodeKind::Number);
                n->number = t.number;
                advance();
                return n;
            }
            case Tok::String: {
                Node* n = make(NodeKind::Literal);
                n->segments = t.segments;
                advance();
                return n;
            }
            case Tok::NamedString: {
                Node* n = make(NodeKind::NamedString);
                n->name = t.text;
                advance();
                return n;
            }
            case Tok::LParen: {
                advance();
                Node* seq = parseStatements(false);
                if (!seq) return nullptr;
                if (!accept(Tok::RParen)) return fail("missing ) or ]", false);
                // A single parenthesized statement returns that node itself, so "(x) = 1" assigns
                // to x; otherwise the Sequence is returned, which is empty for "()".
                if (seq->kids.size() == 1) return seq->kids[0];
                return seq;
            }
            case Tok::Identifier: return parseIdentifier();
            default: return fail("syntax error");
        }
    }

    Node* parseIdentifier() {
        // name views the token text; lower is used only for keyword checks.
        const std::string_view name = cur().text;
        const std::string lower = toLower(name);
        const int line = cur().line;
        advance();
        // Without a following '(' the name is a variable, except for the keyword function.
        if (cur().kind != Tok::LParen) {
            if (lower == "function") return fail("syntax error");
            Node* n = tree_.make(NodeKind::Variable, line);
            n->name = name;
            return n;
        }
        if (lower == "while") {
            advance();
            Node* body = parseStatements(false);
            if (!body) return nullptr;
            if (!accept(Tok::RParen)) return fail("missing ) or ]", false);
            // "while(c)(body)" makes a While with a condition and a body; "while(body)" alone
            // makes a DoWhile with one list.
            if (cur().kind == Tok::LParen) {
                advance();
                Node* loopBody = parseStatements(false);
                if (!loopBody) return nullptr;
                if (!accept(Tok::RParen)) return fail("missing ) or ]", false);
                Node* n = tree_.make(NodeKind::While, line);
                n->kids = {body, loopBody};
                return n;
            }
            Node* n = tree_.make(NodeKind::DoWhile, line);
            n->kids = {body};
            return n;
        }
        Node* call = tree_.make(NodeKind::Call, line);
        call->name = name;
        if (!parseArgs(call)) return nullptr;
        if (lower == "loop") {
            // The error is set directly rather than through fail, so the message has no near text
            // and uses the call's line.
            if (call->kids.size() != 2) {
                failed_ = true;
                error_ = {line, "wrong number of arguments to 'loop'"};
                return nullptr;
            }
            call->kind = NodeKind::Loop;
        }
        return call;
    }
};

}  // namespace

bool parse(SyntaxTree& tree, ParseError& error) {
    // Tokens view tree.source, so the source text must stay unchanged while they are in use.
    std::vector<Token> tokens = tokenize(tree.source);
    Parser parser(tree, std::move(tokens));
    return parser.run(error);
}

}  // namespace eel::detail
