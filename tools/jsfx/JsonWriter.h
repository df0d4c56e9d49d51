#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::tools {

// Writes indented JSON into a text. Keys and values are written in call order; the writer only
// places the commas, the indentation and the escapes.
class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(double number);
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::int32_t number) { return value(std::int64_t(number)); }
    JsonWriter& value(bool flag);

    const std::string& text() const { return out_; }

    // A JSON string literal of the bytes. Valid UTF-8 passes through; any other byte is read as
    // Latin-1, which is what most older scripts are written in.
    static std::string quote(std::string_view bytes);

private:
    void beforeValue();
    void newLine();
    void open(char bracket);
    void close(char bracket);

    struct Level {
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

} // namespace velk::tools
