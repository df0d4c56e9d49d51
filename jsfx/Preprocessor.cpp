/*
 * Expands "<? ... ?>" blocks in a JSFX text before it is parsed. One EEL VM compiles and runs the
 * blocks in text order; printf calls write into the output at the block's position, and the text
 * between blocks is copied unless the variable _suppress is positive. String literals in the
 * blocks get numeric ids from addString, which printf and include turn back into text. "config:"
 * lines preset variables before any block runs, and a global mutex serialises whole runs.
 */
#include "jsfx/Preprocessor.h"

#include "eel/Eel.h"
#include "eel/FunctionSpecs.h"
#include "jsfx/Format.h"
#include "jsfx/Parser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace jsfx {

namespace {

// String ids start here and rise by one per distinct literal, so id 100002 is the third string.
constexpr double kFirstStringId = 100000.0;
// Error messages are cut to this many bytes.
constexpr std::size_t kMaxErrorText = 512;
// The buffer size for one printf call's formatted text.
constexpr std::size_t kFormatBuffer = 16384;

// The state of one run: its VM, the string literals of its blocks, the output and the first error.
class Preprocessor final : public FormatValues {
public:
    Preprocessor()
    {
        // The VM passes this pointer as the context of every callee and string hook, which is how
        // the static functions below reach their run.
        vm_.setContext(this);
        vm_.setFunctionTable(&functionTable());
        vm_.setStringHooks(&Preprocessor::addString, nullptr);
        // If this variable cannot be registered, expand fails with a memory error before running
        // anything.
        suppress_ = vm_.registerVariable("_suppress");
    }

    // False with error() set when the text cannot be expanded.
    bool expand(std::string_view text);

    const std::string& output() const { return output_; }
    const std::string& error() const { return error_; }

    // FormatValues: s conversions take the ids of this run's strings; names always read 0.
    std::string_view stringText(double value) override
    {
        const std::string* text = stringForId(value);
        return text ? std::string_view(*text) : std::string_view();
    }
    NamedValue namedValue(std::string_view) override { return {}; }

private:
    static const eel::FunctionTable& functionTable();
    static double addString(void* context, const eel::StringLiteral& literal);
    static double printfCallee(void* context, int count, double* const* args);
    static double includeCallee(void* context, int count, double* const* args);

    const std::string* stringForId(double value) const
    {
        // Written as a negated range test so that NaN fails too; a fractional id truncates to its
        // index, so 100001.7 gives strings_[1].
        if (!(value >= kFirstStringId && value < kFirstStringId + static_cast<double>(strings_.size())))
            return nullptr;
        return &strings_[static_cast<std::size_t>(value - kFirstStringId)];
    }

    // "config:NAME "description" DEFAULT [choices]" lines give the blocks' variable NAME its default value. A
    // host may offer the other choices to the user; this one always takes the default.
    void applyConfigDefaults(std::string_view text)
    {
        constexpr std::string_view marker = "config:";
        // Only lines that start with "config:" in the first column count. Example: config:gain
        // "Gain" 0.5 0.25 0.75 sets gain to 0.5.
        for (std::size_t line = 0; line < text.size();) {
            const std::size_t end = std::min(text.find('\n', line), text.size());
            if (text.substr(line, marker.size()) == marker)
                applyConfigLine(text.substr(line + marker.size(), end - line - marker.size()));
            line = end + 1;
        }
    }

    void applyConfigLine(std::string_view rest)
    {
        auto skipBlanks = [&] {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
        };
        auto isNameChar = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        };
        skipBlanks();
        std::size_t length = 0;
        while (length < rest.size() && isNameChar(rest[length]))
            ++length;
        const std::string_view name = rest.substr(0, length);
        rest.remove_prefix(length);
        skipBlanks();
        // The description: a quoted text or one word.
        if (!rest.empty() && rest.front() == '"') {
            const std::size_t close = rest.find('"', 1);
            // An unclosed quote takes the rest of the line, which is then left without a default.
            rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
        } else {
            while (!rest.empty() && rest.front() != ' ' && rest.front() != '\t')
                rest.remove_prefix(1);
        }
        skipBlanks();
        const bool hasDefault = !rest.empty() && (std::isdigit(static_cast<unsigned char>(rest.front())) != 0
                                                  || rest.front() == '-' || rest.front() == '+' || rest.front() == '.');
        // A name that is empty or starts with a digit, or a default that does not start like a
        // number, leaves the line without effect.
        if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())) != 0 || !hasDefault)
            return;
        if (double* variable = vm_.registerVariable(name))
            *variable = parseLeadingDouble(rest);
    }

    void fail(std::string text)
    {
        if (text.size() > kMaxErrorText)
            text.resize(kMaxErrorText);
        error_ = std::move(text);
    }

    eel::Vm vm_;
    std::vector<std::string> strings_;
    std::vector<eel::Code*> compiled_;  // kept until the run ends, freed with the VM
    double* suppress_ = nullptr;
    std::string output_;
    std::string error_;
};

const eel::FunctionTable& Preprocessor::functionTable()
{
    // Filled by the first run; every run holds preprocessorMutex(), so this is never raced.
    static eel::FunctionTable table;
    if (table.size() == 0) {
        // printf takes at least one argument and include exactly one; both receive pointers to
        // their arguments.
        table.add(eel::atLeastReferences("printf", 1, &Preprocessor::printfCallee));
        table.add(eel::exactlyReferences("include", 1, &Preprocessor::includeCallee));
    }
    return table;
}

double Preprocessor::addString(void* context, const eel::StringLiteral& literal)
{
    // Without a run to hold strings the literal gets -1, which stringForId never accepts.
    if (!context)
        return -1.0;
    Preprocessor& self = *static_cast<Preprocessor*>(context);
    const std::string text = literal.text();
    // Texts are compared up to their first zero byte, as the format engine reads them.
    const std::string_view wanted(text.c_str());
    for (std::size_t i = 0; i < self.strings_.size(); ++i)
        if (std::string_view(self.strings_[i].c_str()) == wanted)
            return kFirstStringId + static_cast<double>(i);
    // A new literal is stored only up to its first zero byte, so "a" and "a" followed by a zero
    // and more text share one id.
    self.strings_.emplace_back(wanted);
    return kFirstStringId + static_cast<double>(self.strings_.size() - 1);
}

double Preprocessor::printfCallee(void* context, int count, double* const* args)
{
    Preprocessor& self = *static_cast<Preprocessor*>(context);
    // The first argument must be the id of a literal of this run; anything else prints nothing and
    // returns 0.
    const std::string* format = self.stringForId(*args[0]);
    if (!format)
        return 0.0;
    std::array<char, kFormatBuffer> buffer;
    // The remaining count - 1 arguments feed the conversions.
    const int length =
        formatText(self, FormatRules{false}, format->c_str(), nullptr, buffer.data(), buffer.size(), count - 1, args + 1);
    if (length < 0)
        return 0.0;
    // Output is appended only while below kPreprocessorOutputLimit; the call that crosses it is
    // still appended whole.
    if (self.output_.size() < kPreprocessorOutputLimit)
        self.output_.append(buffer.data());  // up to the first zero byte
    return 1.0;
}

double Preprocessor::includeCallee(void* context, int, double* const* args)
{
    const Preprocessor& self = *static_cast<const Preprocessor*>(context);
    const std::string* name = self.stringForId(*args[0]);
    if (!name || name->empty())
        return -2.0;
    return -4.0;  // no include folders: nothing is ever found
}

bool Preprocessor::expand(std::string_view text)
{
    if (!suppress_) {
        fail("preprocessor: memory error");
        return false;
    }
    std::size_t lineFeeds = 0;  // in the input before the current position
    std::size_t p = 0;
    *suppress_ = 0.0;
    // Config defaults are set before the first block runs, so every block sees them.
    applyConfigDefaults(text);
    for (;;) {
        // _suppress starts at 0, so text before the first block is always kept; after that the
        // value left by the previous block decides, so "<? _suppress = 1; ?>" hides text until a
        // block sets it back to 0 or below.
        const bool suppressed = *suppress_ > 0.0;
        const std::size_t open = text.find("<?", p);
        if (open == std::string_view::npos) {
            if (!suppressed)
                output_.append(text.substr(p));
            return true;
        }
        // lineFeeds counts the input's '\n' before this "<?", so the block starts on input line
        // lineFeeds + 1.
        lineFeeds += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(p),
                                                         text.begin() + static_cast<std::ptrdiff_t>(open), '\n'));
        if (!suppressed)
            output_.append(text.substr(p, open - p));

        std::size_t codeStart = open + 2;
        while (codeStart < text.size() && (text[codeStart] == ' ' || text[codeStart] == '\t'))
            ++codeStart;
        const std::size_t close = text.find("?>", codeStart);
        if (close == std::string_view::npos) {
            fail(std::to_string(lineFeeds + 1) + ": unterminated preprocessor <? block");
            return false;
        }
        const std::string_view code = text.substr(codeStart, close - codeStart);
        const std::size_t blockLineFeeds = static_cast<std::size_t>(std::count(code.begin(), code.end(), '\n'));

        // An empty block runs nothing; compiled code is kept in compiled_ so it outlives the
        // execute call.
        if (!code.empty()) {
            if (eel::Code* compiled = vm_.compile(code, 0, eel::kCompileCommonFunctions)) {
                compiled_.push_back(compiled);
                vm_.execute(compiled);
            } else if (!vm_.lastError().empty()) {
                const std::string& message = vm_.lastError();
                std::size_t digits = 0;
                while (digits < message.size() && message[digits] >= '0' && message[digits] <= '9')
                    ++digits;
                const std::string rest = message.substr(digits);
                const long long line =
                    static_cast<long long>(lineFeeds) + static_cast<long long>(parseLeadingInt(message));
                const char* separator = (rest.empty() || rest.front() == ':') ? "" : ": ";
                fail(std::to_string(line) + ": preprocessor" + separator + rest);
                return false;
            }
        }
        lineFeeds += blockLineFeeds;
        p = close + 2;
    }
}

} // namespace

// Never destroyed: an effect loaded while the process exits still takes it.
std::mutex& preprocessorMutex()
{
    // Allocated once and never freed, so no static destructor can destroy it under a late caller.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

ParseResult<std::string> preprocess(std::string_view text)
{
    // A text without "<?" is returned unchanged, without taking the lock or applying config lines.
    if (text.size() < 2 || text.find("<?") == std::string_view::npos)
        return std::string(text);

    // The lock covers the whole run, including the first fill of the shared function table.
    std::lock_guard<std::mutex> guard(preprocessorMutex());
    std::unique_ptr<Preprocessor> run = std::make_unique<Preprocessor>();
    if (run->expand(text))
        return std::string(run->output());
    const std::string& error = run->error();
    // The error text starts with the input line, which becomes the ParseError's line; the message
    // keeps the number as well.
    return ParseError{parseLeadingInt(error), "preprocesador: " + error};
}

} // namespace jsfx
