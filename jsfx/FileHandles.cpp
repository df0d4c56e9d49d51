/*
 * Keeps an instance's 16 script file handles. open puts a file from a list into the lowest free
 * slot at position 0. Every other call goes through find, which rounds the script's handle number
 * via classifyHandle and accepts only an open handle 1..16. Each handle advances its own position,
 * so two handles on one file read independently. The free helpers turn file_mem's double offset
 * and count into unsigned slot numbers.
 */
#include "jsfx/FileHandles.h"

#include <cmath>

namespace jsfx {

namespace {

// 2^64 as a double: the first value a uint64 cannot hold.
constexpr double kUint64Limit = 18446744073709551616.0;

// Example: 3.9 gives 3; -2 and NaN give 0, because the negated comparison also fails for NaN; 1e30
// gives UINT64_MAX. The limit test keeps the cast within the range a uint64 can hold.
std::uint64_t truncatedToUint64(double value)
{
    if (!(value >= 0.0))
        return 0;
    if (value >= kUint64Limit)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

} // namespace

std::uint64_t FileHandle::valuesLeft() const
{
    // Testing position first keeps the subtraction below from wrapping when position is at or past
    // the end.
    if (!data || position >= data->values.size())
        return 0;
    return data->values.size() - position;
}

bool FileHandle::readNext(double& value)
{
    if (valuesLeft() == 0)
        return false;
    value = data->values[static_cast<std::size_t>(position)];
    ++position;
    return true;
}

void FileHandle::readInto(double* slots, std::size_t count)
{
    const std::uint64_t left = valuesLeft();
    // Example: with 3 values left and count 5, slots 0..2 are filled, slots 3 and 4 keep their
    // contents, and position moves on by 3.
    const std::size_t taken = left < count ? static_cast<std::size_t>(left) : count;
    for (std::size_t i = 0; i < taken; ++i)
        slots[i] = data->values[static_cast<std::size_t>(position) + i];
    position += taken;
}

HandleArgument classifyHandle(double h)
{
    // -0.0 compares equal to 0.0, so it also names the stream; 0.3 goes on to rounding, where 0
    // fails the range test.
    if (h == 0.0)
        return {HandleKind::serializeStream, 0};
    const double rounded = std::round(h);  // NaN stays NaN and fails both tests
    // Example: 16.4 rounds to handle 16, while 16.5 rounds to 17 and names nothing.
    if (rounded >= 1.0 && rounded <= kFileHandleCount)
        return {HandleKind::fileHandle, static_cast<int>(rounded)};
    return {};
}

std::optional<std::size_t> fileListIndex(double x, std::size_t listSize)
{
    const double rounded = std::round(x);
    // Example with listSize 3: -0.5 rounds to -0.0, which passes the >= 0 test and gives position
    // 0, while 2.5 rounds to 3 and is rejected. With listSize 0 every x is rejected.
    if (!(rounded >= 0.0) || rounded >= static_cast<double>(listSize))
        return std::nullopt;
    return static_cast<std::size_t>(rounded);
}

int FileHandles::open(const FileDataList& list, double x)
{
    const std::optional<std::size_t> index = fileListIndex(x, list.size());
    // A position inside the list whose entry is null fails like one outside it.
    if (!index || !list[*index])
        return -1;
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (!handles_[i].isOpen()) {
            // The new handle starts at value 0 and points at the list's file object, so opening
            // the same file twice gives two independent positions.
            handles_[i] = FileHandle{list[*index], 0};
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

int FileHandles::openIndex(double h) const
{
    const HandleArgument argument = classifyHandle(h);
    if (argument.kind != HandleKind::fileHandle)
        return -1;
    const int index = argument.number - 1;
    // classifyHandle only yields numbers 1..16 for a file handle, so index is always a valid
    // position in handles_.
    return handles_[static_cast<std::size_t>(index)].isOpen() ? index : -1;
}

FileHandle* FileHandles::find(double h)
{
    const int index = openIndex(h);
    return index < 0 ? nullptr : &handles_[static_cast<std::size_t>(index)];
}

const FileHandle* FileHandles::find(double h) const
{
    const int index = openIndex(h);
    return index < 0 ? nullptr : &handles_[static_cast<std::size_t>(index)];
}

bool FileHandles::close(double h)
{
    FileHandle* handle = find(h);
    if (!handle)
        return false;
    *handle = FileHandle{};
    return true;
}

bool FileHandles::rewind(double h)
{
    FileHandle* handle = find(h);
    if (!handle)
        return false;
    handle->position = 0;
    return true;
}

std::uint64_t FileHandles::valuesLeft(double h) const
{
    const FileHandle* handle = find(h);
    return handle ? handle->valuesLeft() : 0;
}

bool FileHandles::wavFormat(double h, double& channels, double& sampleRate) const
{
    const FileHandle* handle = find(h);
    // An open handle whose file is not WAV answers like a closed one, with both outputs zeroed.
    if (!handle || !handle->data->isWav()) {
        channels = 0;
        sampleRate = 0;
        return false;
    }
    channels = handle->data->channels;
    sampleRate = handle->data->sampleRate;
    return true;
}

bool FileHandles::isText(double h) const
{
    const FileHandle* handle = find(h);
    return handle && handle->data->isText();
}

std::uint64_t fileMemSlotCount(double count)
{
    return truncatedToUint64(count);
}

std::uint64_t fileMemFirstSlot(double offset)
{
    return truncatedToUint64(offset);
}

} // namespace jsfx
