// Split-radix transform with conjugate twiddle pairs. Each pass over n points leaves the sums of the two
// halves in the first half (the even bins, transformed next as n/2 points), the data for bins 4k-1 in
// the third quarter (multiplied by conj(w^j)) and the data for bins 4k+1 in the last quarter (multiplied
// by w^j); the quarters are then transformed as n/4 points each. The inverse runs the conjugate transpose
// of these steps in reverse order.
//
// On x86-64 the kernels are built twice, for the baseline and for AVX2 with FMA, and the first call picks
// the version the processor runs.
#include "fft/ComplexFft.h"

#include "fft/KernelSets.h"
#include "fft/Tables.h"

#include <cstddef>
#include <cstring>

namespace velk::fft {
namespace {

using detail::Tables;

// Two doubles per vector: SSE2 on x86-64, NEON on ARM, plain code elsewhere.
namespace baseline {
#define VELK_FFT_PAIRS 1
#include "fft/VecOps.inc"
#include "fft/ComplexFftKernels.inc"
}  // namespace baseline

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELK_FFT_HAS_AVX2_KERNELS 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace avx2 {
#define VELK_FFT_PAIRS 2
#include "fft/VecOps.inc"
#include "fft/ComplexFftKernels.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

const detail::ComplexKernels kBaselineKernels{"baseline", baseline::forwardRecursive, baseline::inverseRecursive};

#if defined(VELK_FFT_HAS_AVX2_KERNELS)
const detail::ComplexKernels kAvx2Kernels{"avx2", avx2::forwardRecursive, avx2::inverseRecursive};

bool processorRunsAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

// Chosen once; allocates nothing.
const detail::ComplexKernels& chosenKernels()
{
#if defined(VELK_FFT_HAS_AVX2_KERNELS)
    static const detail::ComplexKernels& chosen = processorRunsAvx2() ? kAvx2Kernels : kBaselineKernels;
    return chosen;
#else
    return kBaselineKernels;
#endif
}

}  // namespace

std::vector<detail::ComplexKernels> detail::runnableComplexKernels()
{
    std::vector<ComplexKernels> sets{chosenKernels()};
    if (&chosenKernels() != &kBaselineKernels)
        sets.push_back(kBaselineKernels);
    return sets;
}

void forwardComplex(double* pairs, int log2n)
{
    chosenKernels().forward(Tables::get(), pairs, log2n);
}

void inverseComplex(double* pairs, int log2n)
{
    chosenKernels().inverse(Tables::get(), pairs, log2n);
}

}  // namespace velk::fft
