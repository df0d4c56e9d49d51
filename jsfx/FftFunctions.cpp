#include "jsfx/FftFunctions.h"

#include "eel/Eel.h"
#include "eel/FunctionSpecs.h"
#include "fft/Fft.h"
#include "jsfx/ScriptApi.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>

namespace jsfx {
namespace {

constexpr int kMinComplexLog2 = 4;    // fft, ifft, fft_real, ifft_real: 16 points at least
constexpr int kMinPermuteLog2 = 3;    // fft_permute, fft_ipermute: 8 pairs at least
constexpr std::int32_t kMaxConvolvePairs = 32768;

std::atomic<bool> tablesReady{false};

bool fftTablesReady()
{
    if (tablesReady.load(std::memory_order_acquire))
        return true;
    if (!velk::fft::prepareTables())
        return false;
    tablesReady.store(true, std::memory_order_release);
    return true;
}

// A count or index argument: the value + 0.0001 truncated toward zero, saturated to 32 bits. NaN names
// nothing.
std::optional<std::int32_t> scriptInteger(double value)
{
    const double shifted = value + 0.0001;
    if (std::isnan(shifted))
        return std::nullopt;
    if (shifted >= 2147483647.0)
        return INT32_MAX;
    if (shifted <= -2147483648.0)
        return INT32_MIN;
    return static_cast<std::int32_t>(shifted);
}

// log2 of the transform size a size argument gives: how many times it can be halved before it drops to 1
// or below, at most maxLog2. -1 when the result is below minLog2 or the argument is not a number.
int transformLog2(double size, int minLog2, int maxLog2)
{
    const std::optional<std::int32_t> converted = scriptInteger(size);
    if (!converted)
        return -1;
    std::int32_t remaining = *converted;
    int log2 = 0;
    while (remaining > 1 && log2 < maxLog2) {
        remaining /= 2;
        ++log2;
    }
    return log2 >= minLog2 ? log2 : -1;
}

// The run of `length` values from the start argument, or null unless it lies inside one block of the
// memory and inside the memory's size. The block is allocated on first touch.
double* checkedRun(eel::Memory& memory, double startArgument, std::int64_t length)
{
    const std::optional<std::int32_t> converted = scriptInteger(startArgument);
    if (!converted || *converted < 0)
        return nullptr;
    const std::int64_t start = *converted;
    if (start / eel::kMemoryBlockSize != (start + length - 1) / eel::kMemoryBlockSize)
        return nullptr;
    std::int64_t available = 0;
    double* run = memory.slotAt(start, &available);
    return run && available >= length ? run : nullptr;
}

// The run a transform of `size` points works on: valuesPerPoint values per point from start. No values
// when the size gives no transform, the tables are missing or the run is not a checked run.
struct TransformRun {
    double* values = nullptr;
    int log2 = -1;
};

TransformRun transformRun(eel::Memory& memory, double start, double size, int minLog2, int maxLog2,
                          int valuesPerPoint)
{
    const int log2 = transformLog2(size, minLog2, maxLog2);
    if (log2 < 0 || !fftTablesReady())
        return {};
    double* values = checkedRun(memory, start, std::int64_t(valuesPerPoint) << log2);
    if (!values)
        return {};
    return {values, log2};
}

using InPlaceTransform = void (*)(double* values, int log2);

// One direction of an FFT-family transform, in place on the checked run of (start, size).
void runInPlace(eel::Memory& memory, double start, double size, int minLog2, int valuesPerPoint,
                FftDirection direction, InPlaceTransform forward, InPlaceTransform inverse)
{
    const TransformRun run = transformRun(memory, start, size, minLog2, velk::fft::kMaxLog2Size, valuesPerPoint);
    if (!run.values)
        return;
    if (direction == FftDirection::Forward)
        forward(run.values, run.log2);
    else
        inverse(run.values, run.log2);
}

// The MDCT tables of 2^log2 values; the first use of a size builds them under the host mutex.
const velk::fft::MdctContext* mdctContext(int log2)
{
    velk::fft::MdctContexts& contexts = velk::fft::mdctContexts();
    if (const velk::fft::MdctContext* context = contexts.find(log2))
        return context;
    std::lock_guard<std::mutex> guard(eelHostMutex());
    return contexts.findOrCreate(log2);
}

eel::Memory& memoryOf(void* context) { return *static_cast<eel::Memory*>(context); }

// The script function for one direction of a transform: (start, size), returns a reference to start.
template <void (*transform)(eel::Memory&, double, double, FftDirection), FftDirection direction>
double* transformFunction(void* context, int, double* const* args)
{
    transform(memoryOf(context), *args[0], *args[1], direction);
    return args[0];
}

double* convolveFunction(void* context, int, double* const* args)
{
    convolveComplex(memoryOf(context), *args[0], *args[1], *args[2]);
    return args[0];
}

} // namespace

bool prepareFftTables() { return fftTablesReady(); }

void registerFftFunctions()
{
    constexpr eel::ContextKind memory = eel::ContextKind::VmMemory;
    const eel::FunctionSpec registrations[] = {
        eel::returningReference("convolve_c", 3, convolveFunction, memory),
        eel::returningReference("fft", 2, transformFunction<runComplexFft, FftDirection::Forward>, memory),
        eel::returningReference("ifft", 2, transformFunction<runComplexFft, FftDirection::Inverse>, memory),
        eel::returningReference("fft_real", 2, transformFunction<runRealFft, FftDirection::Forward>, memory),
        eel::returningReference("ifft_real", 2, transformFunction<runRealFft, FftDirection::Inverse>, memory),
        eel::returningReference("fft_permute", 2, transformFunction<permuteFftData, FftDirection::Forward>, memory),
        eel::returningReference("fft_ipermute", 2, transformFunction<permuteFftData, FftDirection::Inverse>, memory),
        eel::returningReference("mdct", 2, transformFunction<runMdct, FftDirection::Forward>, memory),
        eel::returningReference("imdct", 2, transformFunction<runMdct, FftDirection::Inverse>, memory),
    };
    eel::FunctionTable& table = eel::globalFunctions();
    for (const eel::FunctionSpec& registration : registrations)
        table.add(registration);
}

void runComplexFft(eel::Memory& memory, double start, double size, FftDirection direction)
{
    runInPlace(memory, start, size, kMinComplexLog2, 2, direction, velk::fft::forwardComplex,
               velk::fft::inverseComplex);
}

void runRealFft(eel::Memory& memory, double start, double size, FftDirection direction)
{
    runInPlace(memory, start, size, kMinComplexLog2, 1, direction, velk::fft::forwardReal, velk::fft::inverseReal);
}

void permuteFftData(eel::Memory& memory, double start, double size, FftDirection direction)
{
    runInPlace(memory, start, size, kMinPermuteLog2, 2, direction, velk::fft::permute, velk::fft::inversePermute);
}

void convolveComplex(eel::Memory& memory, double dest, double src, double size)
{
    const std::optional<std::int32_t> pairs = scriptInteger(size);
    if (!pairs || *pairs < 1 || *pairs > kMaxConvolvePairs)
        return;
    const std::int64_t length = std::int64_t(2) * *pairs;
    // Source first, then destination: both runs must be there before anything is written.
    const double* srcRun = checkedRun(memory, src, length);
    if (!srcRun)
        return;
    double* destRun = checkedRun(memory, dest, length);
    if (!destRun)
        return;
    velk::fft::multiplyComplex(destRun, srcRun, *pairs & ~1);
}

void runMdct(eel::Memory& memory, double start, double size, FftDirection direction)
{
    // The checked run is 2N values, twice what the transform touches: the rule scripts were written for.
    const TransformRun run = transformRun(memory, start, size, velk::fft::kMinMdctLog2Size,
                                          velk::fft::kMaxMdctLog2Size, 2);
    if (!run.values)
        return;
    const velk::fft::MdctContext* context = mdctContext(run.log2);
    if (!context)
        return;
    if (direction == FftDirection::Forward)
        velk::fft::mdct(*context, run.values);
    else
        velk::fft::imdct(*context, run.values);
}

} // namespace jsfx
