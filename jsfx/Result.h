#pragma once

#include <utility>
#include <variant>

namespace jsfx {

// Either a value or an error record, never both. The loader and the runtime hand their failures
// back through this instead of throwing.
template <typename T, typename E>
class Result {
public:
    // By reference rather than by value: a Script is large, and a by-value parameter would be one
    // more copy of it on the stack.
    Result(const T& value) : state_(std::in_place_index<0>, value) {}
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(const E& error) : state_(std::in_place_index<1>, error) {}
    Result(E&& error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    // Only valid when !ok().
    const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

} // namespace jsfx
