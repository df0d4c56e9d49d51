/*
 * Owns one mapping of machine code. reserve maps page-rounded writable memory, make's place fills
 * it, seal switches it to read and execute and only then sets the entry, and release unmaps it.
 * Moves hand the pages over and empty the source. Without mmap every reserve fails, and without
 * VELK_EEL_NATIVE translation yields empty code.
 */
#include "eel/NativeCode.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define EEL_HAS_MMAN 1
#else
#define EEL_HAS_MMAN 0
#endif

namespace eel::detail {

NativeCode::~NativeCode() { release(); }

NativeCode::NativeCode(NativeCode&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      entry_(std::exchange(other.entry_, nullptr)) {}

NativeCode& NativeCode::operator=(NativeCode&& other) noexcept {
    // Releasing first on a self-move would unmap the very pages being kept.
    if (this != &other) {
        release();
        pages_ = std::exchange(other.pages_, nullptr);
        size_ = std::exchange(other.size_, 0);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

#if EEL_HAS_MMAN

void* NativeCode::reserve(std::size_t size) {
    release();
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: 5000 bytes with 4096-byte pages map 8192, and size 0 maps nothing.
    const std::size_t rounded = (size + page - 1) / page * page;
    if (rounded == 0) return nullptr;
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    pages_ = p;
    size_ = rounded;
    return p;
}

bool NativeCode::seal() {
    if (!pages_ || mprotect(pages_, size_, PROT_READ | PROT_EXEC) != 0) return false;
    entry_ = reinterpret_cast<Entry>(pages_);
    return true;
}

void NativeCode::release() {
    if (pages_) munmap(pages_, size_);
    pages_ = nullptr;
    size_ = 0;
    entry_ = nullptr;
}

#else

void* NativeCode::reserve(std::size_t) { return nullptr; }
bool NativeCode::seal() { return false; }
void NativeCode::release() {}

#endif

bool interpreterForced() {
    // Only the exact value "1" forces the interpreter.
    const char* value = std::getenv("VELK_EEL_INTERPRET");
    return value && std::strcmp(value, "1") == 0;
}

#if !defined(VELK_EEL_NATIVE)
NativeCode translateToNative(Program&, VmState&) { return NativeCode(); }
void setNativeBaseRegisterLimit(int) {}
#endif

}  // namespace eel::detail
