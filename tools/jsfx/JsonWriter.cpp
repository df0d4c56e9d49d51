#include "tools/jsfx/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velk::tools {

namespace {

// The length of the valid UTF-8 sequence at the start of the bytes, or 0 when there is none.
std::size_t utf8SequenceLength(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // These bounds apply to the second byte. Narrowing them for E0, ED, F0 and F4 rejects overlong
    // forms, UTF-16 surrogates and code points above U+10FFFF. Leads C0, C1 and F5 and above fall
    // to the else branch.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is invalid.
    if (bytes.size() < length)
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void appendEscapedCodePoint(std::string& out, unsigned int codePoint) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", codePoint);
    out += buffer;
}

} // namespace

std::string JsonWriter::quote(std::string_view bytes) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            appendEscapedCodePoint(out, c);
        } else if (c < 0x80) {
            out += char(c);
        } else if (const std::size_t length = utf8SequenceLength(bytes.substr(i)); length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        } else {
            appendEscapedCodePoint(out, c);
        }
        ++i;
    }
    out += '"';
    return out;
}

void JsonWriter::newLine() {
    out_ += '\n';
    // Indents two spaces per open level.
    out_.append(levels_.size() * 2, ' ');
}

void JsonWriter::beforeValue() {
    // A value after a key needs no comma and no newline, and the flag is cleared so the next entry
    // gets them again.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // A top-level value starts the text without a newline.
    if (levels_.empty())
        return;
    if (!levels_.back().empty)
        out_ += ',';
    levels_.back().empty = false;
    newLine();
}

void JsonWriter::open(char bracket) {
    beforeValue();
    out_ += bracket;
    levels_.push_back({});
}

void JsonWriter::close(char bracket) {
    // An empty container closes right after its opening bracket, as {} or []. A non-empty one
    // closes on its own line, indented at the parent's level because the pop happens first.
    const bool wasEmpty = levels_.back().empty;
    levels_.pop_back();
    if (!wasEmpty)
        newLine();
    out_ += bracket;
}

JsonWriter& JsonWriter::beginObject() {
    open('{');
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    open('[');
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

// The comma and newline come before the key, and the value that follows skips them.
JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    out_ += quote(name);
    out_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    beforeValue();
    out_ += quote(text);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    beforeValue();
    // Infinities and NaN are written as null.
    if (!std::isfinite(number)) {
        out_ += "null";  // JSON has no infinities or NaN
        return *this;
    }
    char buffer[64];
    // to_chars gives the shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    beforeValue();
    out_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    beforeValue();
    out_ += flag ? "true" : "false";
    return *this;
}

} // namespace velk::tools
