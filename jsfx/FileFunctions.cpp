/*
 * Implements the script's file calls on an instance. Opening picks a file list, and the other
 * calls look up a handle in the instance's file handles. For the serialize handle, fileVar,
 * fileMem and fileAvail act on the serialize stream instead. Reads fill script variables or runs
 * of VM memory, and in the stream's writing mode the same calls store those values out. Results
 * are doubles the script sees, 0 for a handle that names nothing.
 */
#include "jsfx/FileFunctions.h"

#include "jsfx/Instance.h"

#include <cstdint>
#include <limits>

namespace jsfx {

double fileOpen(Instance& instance, const double* x)
{
    if (!x)
        return -1.0;
    const std::int32_t slider = instance.sliderNumberOf(x);
    // When x is the variable of a slider with a folder, the handle opens on that slider's files
    // instead of the script's data files.
    const bool fileSlider = slider > 0 && !instance.script().sliders[static_cast<std::size_t>(slider - 1)].folder.empty();
    const FileDataList& list = fileSlider ? instance.sliderFiles(slider) : instance.dataFiles();
    return static_cast<double>(instance.fileHandles().open(list, *x));
}

double fileClose(Instance& instance, double h)
{
    return instance.fileHandles().close(h) ? 1.0 : 0.0;
}

double fileRewind(Instance& instance, double h)
{
    return instance.fileHandles().rewind(h) ? 1.0 : 0.0;
}

double fileVar(Instance& instance, double h, double& var)
{
    const HandleArgument handle = classifyHandle(h);
    // The serialize handle never reaches the file handles; its mode decides whether var is written
    // out, read in, or left alone with result 0.
    if (handle.kind == HandleKind::serializeStream) {
        SerializeStream& stream = instance.serializeStream();
        switch (stream.mode()) {
        case SerializeStream::Mode::idle:
            return 0.0;
        case SerializeStream::Mode::writing:
            stream.write(var);
            return 1.0;
        case SerializeStream::Mode::reading:
            stream.read(var);
            return 1.0;
        }
        return 0.0;
    }
    FileHandle* file = instance.fileHandles().find(h);
    // The result is 1 only when the handle exists and readNext succeeds.
    return file && file->readNext(var) ? 1.0 : 0.0;
}

double fileMem(Instance& instance, double h, double offset, double count)
{
    const HandleArgument handle = classifyHandle(h);
    FileHandle* file = nullptr;
    SerializeStream& stream = instance.serializeStream();
    if (handle.kind == HandleKind::serializeStream) {
        if (stream.mode() == SerializeStream::Mode::idle)
            return 0.0;
    } else {
        file = instance.fileHandles().find(h);
        if (!file)
            return 0.0;
    }

    // Count and first slot come from helpers that turn the script's doubles into unsigned slot
    // numbers before any memory is touched.
    const std::uint64_t wanted = fileMemSlotCount(count);
    const std::uint64_t first = fileMemFirstSlot(offset);
    constexpr auto kLastIndex = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t done = 0;
    // Memory comes in runs from slotAt, and each pass takes as much of the current run as is still
    // wanted. For example, 100 slots over runs of 40 and 60 take two passes.
    while (done < wanted) {
        // Stops before first + done would pass the largest int64 index.
        if (first > kLastIndex - done)
            break;
        std::int64_t run = 0;
        double* slots = instance.vm().slotAt(static_cast<std::int64_t>(first + done), &run);
        // A missing slot or empty run ends the copy early; the result counts only the slots
        // actually handled.
        if (!slots || run <= 0)
            break;
        const std::uint64_t left = wanted - done;
        const std::uint64_t taken = left < static_cast<std::uint64_t>(run) ? left : static_cast<std::uint64_t>(run);
        const auto n = static_cast<std::size_t>(taken);
        if (file) {
            file->readInto(slots, n);
        } else if (stream.mode() == SerializeStream::Mode::writing) {
            for (std::size_t i = 0; i < n; ++i)
                stream.write(slots[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                stream.read(slots[i]);
        }
        done += taken;
    }
    return static_cast<double>(done);
}

double fileAvail(Instance& instance, double h)
{
    const HandleArgument handle = classifyHandle(h);
    if (handle.kind == HandleKind::serializeStream) {
        const SerializeStream& stream = instance.serializeStream();
        switch (stream.mode()) {
        case SerializeStream::Mode::idle:
            return 0.0;
        case SerializeStream::Mode::writing:
            // While writing, the stream reports -1 instead of a count.
            return -1.0;
        case SerializeStream::Mode::reading:
            return static_cast<double>(stream.valuesLeft());
        }
        return 0.0;
    }
    const FileHandle* file = instance.fileHandles().find(h);
    return file ? static_cast<double>(file->valuesLeft()) : 0.0;
}

double fileRiff(Instance& instance, double h, double& channels, double& sampleRate)
{
    const FileHandle* file = instance.fileHandles().find(h);
    // Text files and unknown handles set both outputs to 0, so the script never keeps values from
    // an earlier call.
    if (!file || !file->data->isWav()) {
        channels = 0.0;
        sampleRate = 0.0;
        return 0.0;
    }
    channels = static_cast<double>(file->data->channels);
    sampleRate = file->data->sampleRate;
    return 1.0;
}

double fileText(Instance& instance, double h)
{
    const FileHandle* file = instance.fileHandles().find(h);
    return file && file->data->isText() ? 1.0 : 0.0;
}

} // namespace jsfx
