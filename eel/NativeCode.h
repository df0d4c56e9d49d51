// Machine code for one Program. The code lives in pages of its own that are writable while it is
// copied in and executable afterwards, never both; they are released with the NativeCode.
#pragma once

#include <cstddef>

namespace eel::detail {

struct Program;
struct VmState;

class NativeCode {
public:
    using Entry = double (*)();

    NativeCode() = default;
    ~NativeCode();
    NativeCode(NativeCode&& other) noexcept;
    NativeCode& operator=(NativeCode&& other) noexcept;
    NativeCode(const NativeCode&) = delete;
    NativeCode& operator=(const NativeCode&) = delete;

    // Copies size bytes of position-dependent code (already placed for the address the pages get)
    // through place(pages) and makes them executable. Empty (not valid) when any step fails.
    template <typename Place>
    static NativeCode make(std::size_t size, Place place) {
        NativeCode code;
        void* pages = code.reserve(size);
        if (pages && place(pages) && code.seal()) return code;
        return NativeCode();
    }

    bool valid() const { return entry_ != nullptr; }
    double run() const { return entry_(); }
    const void* address() const { return pages_; }
    std::size_t size() const { return size_; }

private:
    void* reserve(std::size_t size);
    bool seal();
    void release();

    void* pages_ = nullptr;
    std::size_t size_ = 0;
    Entry entry_ = nullptr;
};

// Native code for the program, or an empty NativeCode when this machine or this program has none
// (the interpreter runs it then).
NativeCode translateToNative(Program& program, VmState& vm);

// True when VELK_EEL_INTERPRET=1 is set: every compile then keeps to the interpreter.
bool interpreterForced();

// Tests: how many base registers translations may use (3 normally); with 0 every operand address is
// loaded in full, as for operands far from the others.
void setNativeBaseRegisterLimit(int limit);

}  // namespace eel::detail
