// Split-radix transform with conjugate twiddle pairs. Each pass over n points leaves the sums of the two
// halves in the first half (the even bins, transformed next as n/2 points), the data for bins 4k-1 in
// the third quarter (multiplied by conj(w^j)) and the data for bins 4k+1 in the last quarter (multiplied
// by w^j); the quarters are then transformed as n/4 points each. The inverse runs the conjugate transpose
// of these steps in reverse order.
//
// On x86-64 the kernels are built twice, for the baseline and for AVX2 with FMA, and the first call picks
// the version the processor runs.
#include "fft/ComplexFft.h"

#include "fft/Tables.h"
#include "fft/Vec.h"

#include <cstddef>

// The kernels keep 32-byte vectors in registers; none crosses a call boundary.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace velk::fft {
namespace {

using detail::Tables;

namespace baseline {
using namespace detail;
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
using namespace detail;
#include "fft/ComplexFftKernels.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

using Transform = void (*)(const Tables&, double*, int);

struct Kernels {
    Transform forward = baseline::forwardRecursive;
    Transform inverse = baseline::inverseRecursive;
};

Kernels chooseKernels()
{
    Kernels kernels;
#if defined(VELK_FFT_HAS_AVX2_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        kernels.forward = avx2::forwardRecursive;
        kernels.inverse = avx2::inverseRecursive;
    }
#endif
    return kernels;
}

const Kernels& kernels()
{
    static const Kernels chosen = chooseKernels();
    return chosen;
}

}  // namespace

void forwardComplex(double* pairs, int log2n)
{
    kernels().forward(Tables::get(), pairs, log2n);
}

void inverseComplex(double* pairs, int log2n)
{
    kernels().inverse(Tables::get(), pairs, log2n);
}

}  // namespace velk::fft
