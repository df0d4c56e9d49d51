// Formats any input as a format string, bounded by its length and zero-terminated, into buffers of
// the sizes sprintf and gfx_printf use and into small ones, with the strings of a string table.
// Any read or write outside a buffer is a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "jsfx/Format.h"
#include "jsfx/StringContext.h"

namespace {

void formatInto(jsfx::StringContext& table, const std::string& format, bool bounded, std::size_t bufferSize,
                int valueCount, double* const* values)
{
    std::vector<char> buffer(bufferSize);
    const int n = jsfx::formatScriptString(&table, format.data(), bounded ? format.data() + format.size() : nullptr,
                                           buffer.data(), buffer.size(), valueCount, values);
    if (n >= static_cast<int>(bufferSize))
        __builtin_trap();  // the result always leaves room for its terminating zero
    if (n >= 0 && buffer[static_cast<std::size_t>(n)] != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string format(reinterpret_cast<const char*>(data), size);

    jsfx::StringContext table;
    std::lock_guard<std::recursive_mutex> lock(table.lock());
    table.resolve(1, true, false).object->assign(format);  // a string as long as the input
    table.resolve(2, true, false).object->assign(std::string("a\0b", 3));
    const int named = table.addNamedString("num");
    table.resolve(named, true, true).object->assign("12.5e3 dB");

    double numbers[] = {1, 2, 3.7, -1, 1e300, -1e300, 0.0 / 0.0, static_cast<double>(named), 4294967296.0, 90000};
    std::vector<double*> values;
    for (double& v : numbers)
        values.push_back(&v);

    for (std::size_t bufferSize : {std::size_t(16384), std::size_t(4096), std::size_t(200), std::size_t(1)}) {
        formatInto(table, format, true, bufferSize, static_cast<int>(values.size()), values.data());
        formatInto(table, format, false, bufferSize, 2, values.data());
    }
    return 0;
}
