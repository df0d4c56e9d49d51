// Random script text that compiles and ends in bounded time: arithmetic at the edges of the
// language's rules (tolerance, NaN, infinities, integer conversions), memory and gmem[] at block and
// range boundaries, loops (some walking memory across block edges, some calling in a few iterations
// only), references chosen at run time, conditionals, user functions with instance state, the stack
// and by-reference built-ins. The choices come from a source, so a fuzzer can steer them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace eeltest {

class Choices {
public:
    virtual ~Choices() = default;
    // A number in 0..bound-1.
    virtual std::uint32_t next(std::uint32_t bound) = 0;
};

// Choices from a seed (splitmix64).
class SeededChoices : public Choices {
public:
    explicit SeededChoices(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next(std::uint32_t bound) override;

private:
    std::uint64_t state_;
};

// Choices read from bytes (a fuzzer's input); 0 once they run out.
class ByteChoices : public Choices {
public:
    ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t next(std::uint32_t bound) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string randomProgram(Choices& choices);

}  // namespace eeltest
