/*
 * Parses a JSFX text line by line into a Script. run splits the lines, and parseLine passes each
 * through a CommentTracker and then to the header handlers (desc, slider, pins, import, filename,
 * options), or, once the first "@" line is seen, to the current code section. openSection pads
 * repeated sections so that code keeps its line numbers in the text. parseLeadingInt and
 * parseLeadingDouble read numbers without the locale and saturate out-of-range input, using
 * from_chars and a digit-position check to choose between infinity and zero. parseSliderLine
 * splits a slider line into its default, range, choices and label.
 */
#include "jsfx/Parser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace jsfx {

namespace {

// The six characters C's isspace accepts in the C locale, so the result never depends on the
// current locale.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Only blank and tab are trimmed; a trailing '\r' or '\v' stays.
std::string_view trimmedView(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

// Reads a run of digits of the given base as a saturated count, for the exponent of a number.
long long readExponent(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Saturating at 1e9 keeps value * 10 from overflowing and is still far beyond any double
    // exponent, so "e99999999999" still counts as huge.
    for (; i < text.size() && isDigit(text[i]); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1000000000LL);
    return negative ? -value : value;
}

// For a number that from_chars found out of range: true when it is too large, false when it is
// too small. Works from the position of the first significant digit and the exponent.
bool overflows(std::string_view number, bool hex) {
    auto isMantissaDigit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
    const char exponentMark = hex ? 'p' : 'e';
    // magnitude becomes the count of integer digits from the first nonzero one, or minus the
    // fractional digits up to and including the first nonzero one, plus the exponent. "123.4e5"
    // gives 3 + 5 = 8, too large; "0.0001e-400" gives -4 - 400 and "1e-400" gives 1 - 400, both
    // too small.
    long long magnitude = 0;
    bool found = false;
    bool afterPoint = false;
    long long integerDigitsLeft = 0;
    std::size_t i = 0;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            afterPoint = true;
        } else if (isMantissaDigit(c)) {
            if (!afterPoint) {
                if (found)
                    ++integerDigitsLeft;
                else if (c != '0') {
                    found = true;
                    integerDigitsLeft = 1;
                }
            } else if (!found) {
                --magnitude;
                if (c != '0')
                    found = true;
            }
        } else {
            break;
        }
    }
    if (integerDigitsLeft > 0)
        magnitude = integerDigitsLeft;
    // The exponent mark is accepted in either case; subtracting 32 gives the upper-case ASCII
    // letter.
    if (i < number.size() && (number[i] == exponentMark || number[i] == exponentMark - 32)) {
        const long long exponent = readExponent(number.substr(i + 1));
        // In hex each mantissa digit is four bits and the p exponent is binary, so "1p2000" gives
        // 1 * 4 + 2000.
        magnitude = hex ? magnitude * 4 + exponent : magnitude + exponent;
    }
    return magnitude > 0;
}

// Where the digits of a leading number begin: past C white space and one optional sign.
std::size_t leadingNumberStart(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    negative = false;
    // Only one sign is taken; a second one is left for the caller, where it ends the number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    return i;
}

} // namespace

std::string trimBlanks(std::string_view text) { return std::string(trimmedView(text)); }

std::vector<std::string> splitTrimmed(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string_view::npos) {
            pieces.push_back(trimBlanks(text.substr(start)));
            return pieces;
        }
        pieces.push_back(trimBlanks(text.substr(start, next - start)));
        start = next + 1;
    }
}

int parseLeadingInt(std::string_view text) {
    bool negative = false;
    std::size_t i = leadingNumberStart(text, negative);
    // Accumulate one past INT_MAX so that INT_MIN stays reachable, then saturate.
    const std::int64_t limit = std::int64_t(INT_MAX) + 1;
    std::int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), limit);
    // "-2147483648" reaches the limit exactly and negates to INT_MIN, while "99999999999"
    // saturates to 2147483647 and "-99999999999" to INT_MIN.
    if (negative)
        return int(-value);
    return int(std::min<std::int64_t>(value, INT_MAX));
}

double parseLeadingDouble(std::string_view text) {
    bool negative = false;
    std::size_t i = leadingNumberStart(text, negative);
    std::string_view rest = text.substr(i);

    bool hex = false;
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        hex = true;
        rest.remove_prefix(2);
    }
    // Without a number strtod gives plain 0 and drops the sign; after "0x" the 0 itself was read.
    const double signedZero = negative ? -0.0 : 0.0;
    const double noNumber = hex ? signedZero : 0.0;
    // from_chars takes a minus sign of its own; strtod reads none after a sign or a "0x". Nor does
    // strtod read "inf" or "nan" after a "0x", which from_chars would.
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+'))
        return noNumber;
    if (hex && !rest.empty() && !isHexDigit(rest.front()) && rest.front() != '.')
        return noNumber;
    double value = 0.0;
    const auto format = hex ? std::chars_format::hex : std::chars_format::general;
    // from_chars in general format takes neither a leading '+' nor "0x", which is why the sign and
    // prefix were removed above.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, format);
    // On out-of-range, end still points past the whole matched number, so overflows sees its
    // mantissa and exponent; the sign is applied afterwards, giving -inf for "-1e400" and -0.0 for
    // "-1e-400".
    if (error == std::errc::result_out_of_range) {
        const std::string_view number(rest.data(), std::size_t(end - rest.data()));
        value = overflows(number, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc()) {
        return noNumber;  // a bare "0x" reads as the 0 before the x
    }
    return negative ? -value : value;
}

// Only a dash as the very first byte hides the slider; the label is then trimmed, so "-Volume" and
// "- Volume" both read "Volume".
void Slider::setLabel(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        hidden = true;
        text.remove_prefix(1);
    }
    label = trimBlanks(text);
}

// The general form is [name=]default<min,max,step{choices}:log>label. For example
// "gain=0.5<0,1,0.01:log>-Volume" gives name gain, default 0.5, range 0 to 1 by 0.01, log scale,
// hidden, label "Volume".
void parseSliderLine(Slider& slider, std::string_view text) {
    slider.defined = true;

    // A line starting with '/' names a file folder instead, as "folder:defaultFile:label", with no
    // default value or range.
    if (!text.empty() && text.front() == '/') {
        const std::vector<std::string> pieces = splitTrimmed(text, ':');
        slider.folder = pieces[0];
        if (pieces.size() > 1)
            slider.defaultFile = pieces[1];
        if (pieces.size() > 2)
            slider.setLabel(pieces[2]);
        return;
    }

    const std::size_t open = text.find('<');
    // '>' is searched only after '<', so a '>' before it does not end the range; without '<', the
    // first '>' still starts the label.
    const std::size_t close = text.find('>', open == std::string_view::npos ? 0 : open);
    const bool hasOpen = open != std::string_view::npos;
    const bool hasClose = close != std::string_view::npos;

    std::string_view defaultPart = text;
    if (hasOpen)
        defaultPart = text.substr(0, open);
    else if (hasClose)
        defaultPart = text.substr(0, close);

    const std::size_t equals = defaultPart.find('=');
    if (equals != std::string_view::npos) {
        const std::string_view alias = trimmedView(defaultPart.substr(0, equals));
        // The part before '=' becomes the name only when it is an identifier (dots allowed);
        // otherwise the '=' stays and the number is read from the start, so "0=x" keeps default 0
        // and no name.
        const bool validAlias =
            !alias.empty() && (isLetter(alias.front()) || alias.front() == '_') &&
            std::all_of(alias.begin(), alias.end(),
                        [](char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '.'; });
        if (validAlias) {
            slider.name = std::string(alias);
            defaultPart = defaultPart.substr(equals + 1);
        }
    }
    slider.defaultValue = parseLeadingDouble(trimmedView(defaultPart));

    // With '<' but no '>', only the default is taken: no range, choices or label.
    if (hasOpen && !hasClose)
        return;

    if (hasOpen) {
        std::string_view range = text.substr(open + 1, close - open - 1);

        // Choices run from '{' to '}', or to the range's end, and are cut off before the range
        // pieces are read, so their commas never count as min, max or step.
        const std::size_t brace = range.find('{');
        if (brace != std::string_view::npos) {
            std::string_view list = range.substr(brace + 1);
            const std::size_t closeBrace = list.find('}');
            if (closeBrace != std::string_view::npos)
                list = list.substr(0, closeBrace);
            slider.choices = splitTrimmed(list, ',');
            range = range.substr(0, brace);
        }

        const std::size_t colon = range.find(':');
        if (colon != std::string_view::npos) {
            // Only a word starting "log" directly after the colon sets the log scale; the colon
            // and what follows leave the range either way.
            slider.logScale = startsWith(range.substr(colon + 1), "log");
            range = range.substr(0, colon);
        }

        const std::vector<std::string> pieces = splitTrimmed(range, ',');
        double* const targets[] = {&slider.minimum, &slider.maximum, &slider.step};
        for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
            // An empty piece, as in "<,10>", keeps the slider's earlier value for that field.
            if (!pieces[i].empty())
                *targets[i] = parseLeadingDouble(pieces[i]);
        }

        // A choice list forces a step of 1, and when the range has no comma it spans the choices:
        // "0<{Low,Mid,High}>Mode" gets 0 to 2.
        if (!slider.choices.empty()) {
            slider.step = 1.0;
            if (pieces.size() < 2) {
                slider.minimum = 0.0;
                slider.maximum = double(slider.choices.size()) - 1.0;
            }
        }
    }

    if (hasClose)
        slider.setLabel(text.substr(close + 1));
}

namespace {

// Follows block comments across lines. It only tracks where comments are; it never changes a line.
class CommentTracker {
public:
    bool insideBlockComment() const { return inside_; }

    void scan(std::string_view line) {
        std::size_t i = 0;
        while (i < line.size()) {
            if (inside_) {
                const std::size_t end = line.find("*/", i);
                if (end == std::string_view::npos)
                    return;
                inside_ = false;
                i = end + 2;
            } else if (line.compare(i, 2, "//") == 0) {
                return;
            } else if (line.compare(i, 2, "/*") == 0) {
                inside_ = true;
                i += 2;
            } else if (line[i] == '"') {
                const std::size_t quote = line.find('"', i + 1);
                if (quote == std::string_view::npos)
                    return;
                i = quote + 1;
            } else {
                ++i;
            }
        }
    }

private:
    bool inside_ = false;
};

class ScriptParser {
public:
    // Slider indices are 1-based like the numbers in "sliderN:" lines, so sliders[2] has index 3.
    ScriptParser() {
        for (int i = 0; i < kSliderCount; ++i)
            script_.sliders[std::size_t(i)].index = i + 1;
    }

    ParseResult<Script> run(std::string_view text) {
        // Drops a UTF-8 byte order mark so the first header line is still recognised.
        if (text.size() >= 3 && startsWith(text, "\xEF\xBB\xBF"))
            text.remove_prefix(3);

        std::int32_t lineNumber = 0;
        std::size_t start = 0;
        // A trailing '\n' ends the loop without adding an empty line, and a last line without one
        // is still parsed; CRLF endings lose their '\r' below, so either line ending gives the
        // same script.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // A text of more than two billion lines is larger than anything a load accepts.
            if (lineNumber == INT32_MAX)
                break;
            ++lineNumber;
            if (auto error = parseLine(line, lineNumber))
                return std::move(*error);
        }
        return std::move(script_);
    }

private:
    std::optional<ParseError> parseLine(std::string_view line, std::int32_t lineNumber) {
        const bool startedInComment = comments_.insideBlockComment();
        if (!headerMode_ || startedInComment || startsWith(trimmedView(line), "/*"))
            comments_.scan(line);

        // An '@' in the first column opens a section unless the line began inside a block comment;
        // this also ends the header for good.
        if (!startedInComment && !line.empty() && line.front() == '@') {
            openSection(line.substr(1), lineNumber);
            return std::nullopt;
        }
        if (!headerMode_) {
            appendCode(line);
            return std::nullopt;
        }
        // Header lines inside a block comment are skipped.
        if (startedInComment)
            return std::nullopt;
        return parseHeaderLine(line, lineNumber);
    }

    // The first word names the section; an unknown name sets current_ to -1 so the following lines
    // are dropped until a known section opens. Code starts on the line after the '@' line.
    void openSection(std::string_view rest, std::int32_t lineNumber) {
        headerMode_ = false;
        const std::vector<std::string> words = splitTrimmed(rest, ' ');
        const auto found = std::find(kSectionNames.begin(), kSectionNames.end(), words[0]);
        if (found == kSectionNames.end()) {
            current_ = -1;
            return;
        }
        current_ = int(found - kSectionNames.begin());
        Section& section = script_.sections[std::size_t(current_)];
        std::int64_t& lineFeeds = lineFeedCounts_[std::size_t(current_)];
        if (section.firstLine == 0) {
            section.firstLine = lineNumber + 1;
        } else {
            // Pad with empty lines so that line k of the code stays line firstLine + k - 1 of the text.
            const std::int64_t missing = std::int64_t(lineNumber) + 1 - (section.firstLine + lineFeeds);
            if (missing > 0) {
                section.code.append(std::size_t(missing), '\n');
                lineFeeds += missing;
            }
        }
        // "@gfx W H" gives the graphics size; the words are split on single spaces.
        if (current_ == kGfxSection) {
            if (words.size() > 1)
                script_.gfxWidth = parseLeadingInt(words[1]);
            if (words.size() > 2)
                script_.gfxHeight = parseLeadingInt(words[2]);
        }
    }

    // Lines before any known section, or in an unknown one, are discarded; each kept line gets its
    // '\n' so the line counts stay exact.
    void appendCode(std::string_view line) {
        if (current_ < 0)
            return;
        std::string& code = script_.sections[std::size_t(current_)].code;
        code.append(line);
        code.push_back('\n');
        ++lineFeedCounts_[std::size_t(current_)];
    }

    // Lines that match no key, including "slider" not followed by a digit, are ignored without
    // error.
    std::optional<ParseError> parseHeaderLine(std::string_view line, std::int32_t lineNumber) {
        if (startsWith(line, "desc:")) {
            script_.desc = trimBlanks(line.substr(5));
        } else if (startsWith(line, "slider")) {
            if (line.size() > 6 && isDigit(line[6]))
                return parseSliderHeader(line, lineNumber);
        } else if (startsWith(line, "in_pin:")) {
            addPin(trimBlanks(line.substr(7)), script_.inPins, script_.inPinsNone);
        } else if (startsWith(line, "out_pin:")) {
            addPin(trimBlanks(line.substr(8)), script_.outPins, script_.outPinsNone);
        } else if (startsWith(line, "import ")) {
            script_.imports.push_back(trimBlanks(line.substr(7)));
        } else if (startsWith(line, "filename:")) {
            // Only the text after the first comma is kept, in order of appearance; the number
            // before it is not read.
            const std::size_t comma = line.find(',');
            if (comma != std::string_view::npos)
                script_.filenames.push_back(trimBlanks(line.substr(comma + 1)));
        } else if (startsWith(line, "options:")) {
            parseOptions(line.substr(8));
        }
        return std::nullopt;
    }

    // The number between "slider" and the colon is read with parseLeadingInt, which saturates, so
    // "slider99999999999:" is rejected as out of range rather than wrapping. A line without a
    // colon is ignored.
    std::optional<ParseError> parseSliderHeader(std::string_view line, std::int32_t lineNumber) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const int number = parseLeadingInt(line.substr(6, colon - 6));
        if (number < 1 || number > kSliderCount)
            return ParseError{lineNumber, "slider fuera de 1..256: " + std::to_string(number)};
        parseSliderLine(script_.sliders[std::size_t(number - 1)], line.substr(colon + 1));
        return std::nullopt;
    }

    // "none" sets the flag instead of being listed as a pin.
    static void addPin(std::string value, std::vector<std::string>& pins, bool& none) {
        if (value == "none")
            none = true;
        else
            pins.push_back(std::move(value));
    }

    void parseOptions(std::string_view rest) {
        for (const std::string& word : splitTrimmed(rest, ' ')) {
            if (startsWith(word, "maxmem=")) {
                script_.maxmem = parseLeadingInt(std::string_view(word).substr(7));
            } else if (startsWith(word, "gmem=")) {
                std::string name = trimBlanks(std::string_view(word).substr(5));
                // Trailing commas are dropped, so "gmem=shared," names "shared".
                while (!name.empty() && name.back() == ',')
                    name.pop_back();
                script_.gmemName = std::move(name);
            }
        }
    }

    Script script_;
    CommentTracker comments_;
    // True until the first '@' line and never set back.
    bool headerMode_ = true;
    int current_ = -1;  // index into sections, -1 for none
    // The '\n' appended to each section so far, padding included; openSection compares it with the
    // text line to pad a repeated section.
    std::array<std::int64_t, kSectionCount> lineFeedCounts_{};
};

} // namespace

ParseResult<Script> parseScript(std::string_view text) {
    // The parser holds a whole Script; on the heap it leaves the caller's stack alone.
    const auto parser = std::make_unique<ScriptParser>();
    return parser->run(text);
}

} // namespace jsfx
