#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The values a script's @serialize section writes to and reads from handle 0. The stream is idle
// except while the instance runs @serialize to save or to restore.
namespace jsfx {

class SerializeStream {
public:
    enum class Mode : std::int32_t { idle = 0, writing = 1, reading = 2 };

    Mode mode() const { return mode_; }

    // Empties the stream and starts taking values.
    void beginWriting();
    // Takes values over and starts handing them out from the first.
    void beginReading(std::vector<double> values);
    // Back to idle; the values stay until the next begin.
    void finish() { mode_ = Mode::idle; }

    // Appends a value; ignored unless writing.
    void write(double value);
    // The next value into value; false (value untouched) when not reading or none is left.
    bool read(double& value);
    // The values not read yet (0 unless reading).
    std::uint64_t valuesLeft() const;

    const std::vector<double>& values() const { return values_; }

private:
    Mode mode_ = Mode::idle;
    std::vector<double> values_;
    std::uint64_t readPosition_ = 0;
};

// Saved state keeps the values as consecutive 8-byte little-endian doubles. Trailing bytes that make
// no whole value are ignored.
std::vector<double> serializedValuesFromBytes(std::string_view bytes);
std::string serializedValuesToBytes(const std::vector<double>& values);

} // namespace jsfx
