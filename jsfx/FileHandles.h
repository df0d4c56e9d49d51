#pragma once

#include "jsfx/FileData.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The numbered file handles through which a script reads its data files. Handle 0 is not among them:
// it names the @serialize stream, which the instance keeps itself; classifyHandle tells the two apart.
namespace jsfx {

inline constexpr int kFileHandleCount = 16;

// One script file handle: the file it reads and the index of the next value. The handle shares the
// file with the instance's lists, so it stays readable even if a list is replaced while it is open.
struct FileHandle {
    FileDataPtr data;             // null: the handle is free
    std::uint64_t position = 0;   // index of the next value to read

    bool isOpen() const { return data != nullptr; }
    std::uint64_t valuesLeft() const;

    // The next value into value, moving on by one; false (value untouched) when none is left.
    bool readNext(double& value);

    // Gives each of the count slots the next value, in order, while values are left; the slots after
    // the last value keep what they held.
    void readInto(double* slots, std::size_t count);
};

// What a script's handle argument names.
enum class HandleKind {
    serializeStream,  // exactly 0.0
    fileHandle,       // rounds to 1..16
    none,             // anything else, NaN included
};

struct HandleArgument {
    HandleKind kind = HandleKind::none;
    int number = 0;  // 1..16 for a file handle, else 0
};

// A handle argument rounds to the nearest integer, halves away from zero; only an argument of exactly
// 0.0 (either sign) names the stream, so 0.3 names nothing.
HandleArgument classifyHandle(double h);

// The list position a script means by x (rounded, halves away from zero), or nothing when it rounds
// below 0 or to listSize or beyond, or is NaN.
std::optional<std::size_t> fileListIndex(double x, std::size_t listSize);

// The 16 handles of one instance.
class FileHandles {
public:
    // Opens element x of list in the lowest free handle. Returns the handle number 1..16, or -1 when x
    // names no loaded file of the list or every handle is in use.
    int open(const FileDataList& list, double x);

    // The open handle named by h, or null when h names no open handle 1..16.
    FileHandle* find(double h);
    const FileHandle* find(double h) const;

    // Frees an open handle; false when h names none.
    bool close(double h);

    // Starts an open handle again at its first value; false when h names none.
    bool rewind(double h);

    // Values left to read in the open handle h; 0 when h names none.
    std::uint64_t valuesLeft(double h) const;

    // The channel count and sample rate of the WAV file open in handle h; false, with both set to 0,
    // when h names no open handle or its file was read from text.
    bool wavFormat(double h, double& channels, double& sampleRate) const;

    // True when h names an open handle whose file was read from text.
    bool isText(double h) const;

    // The handle with number 1..16, open or not.
    const FileHandle& at(int number) const { return handles_[static_cast<std::size_t>(number - 1)]; }

private:
    // Position in handles_ of the open handle h names, or -1.
    int openIndex(double h) const;

    std::array<FileHandle, kFileHandleCount> handles_{};
};

// file_mem's slot count: count truncated toward zero; 0 (nothing to do) when it is below 1 or NaN.
// Counts beyond the 64-bit range are capped there: the VM's memory ends long before.
std::uint64_t fileMemSlotCount(double count);

// file_mem's first slot: offset truncated toward zero; a negative or NaN offset counts as 0, and one
// beyond the 64-bit range is capped there.
std::uint64_t fileMemFirstSlot(double offset);

} // namespace jsfx
