// Our FFT layer: complex and real transforms of up to 32,768 points, the order they leave their output
// in, complex multiplication and the windowed MDCT. Everything works in place on plain double arrays;
// complex data is stored as (re, im) pairs.
//
// These functions trust their arguments: sizes are given as log2 of the point count and must lie in the
// documented range, and every pointer must cover the whole run the function touches. Turning script
// arguments into those sizes and runs, and refusing bad ones, is the caller's job:
//
//   script function        call                                   run touched (from the start value)
//   fft, ifft              forwardComplex, inverseComplex          2N values
//   fft_real, ifft_real    forwardReal, inverseReal                N values
//   fft_permute, _ipermute permute, inversePermute                 2N values
//   convolve_c             multiplyComplex(dest, src, n)           2n values at dest and 2n at src
//   mdct, imdct            mdct, imdct with the size's context     N values
//
// The caller converts each index and size argument (add 0.0001, truncate toward zero to 32 bits), takes
// N as the largest power of two not above the size with the family's cap (2^15 for the FFT family, 2^12
// for mdct and imdct) and the family's minimum (16 for fft, ifft, fft_real, ifft_real; 8 for the
// permutations; 32 for mdct and imdct), checks that the run lies inside one 65,536-value block of the
// script's memory and that the memory access for its start succeeds, and does nothing otherwise. For
// convolve_c it checks 1 <= n <= 32,768, both indexes inside the memory, and both runs of 2n values inside
// one block each, and passes n rounded down to an even count (multiplyComplex itself takes any count).
//
// Allocation and locking: the transforms share tables for every size, built by the first call of
// prepareTables or of any transform (about 0.8 MB, under the C++ static-initialisation guard). Call
// prepareTables once at start-up (registration) and check its result, so no later call allocates. MDCT
// contexts are built per size on first use, and only MdctContexts::findOrCreate and createMdctContext
// allocate: run those under the caller's mutex (fft/Mdct.h). No other call allocates or takes a lock.
#pragma once

#include "fft/ComplexFft.h"
#include "fft/ComplexMultiply.h"
#include "fft/Limits.h"
#include "fft/Mdct.h"
#include "fft/Permutation.h"
#include "fft/RealFft.h"

namespace velk::fft {

// Builds the shared tables when they do not exist yet. Thread-safe; allocates only the first time. Returns
// false when memory ran out (a later call tries again); the transforms must not be used until it has
// returned true.
bool prepareTables() noexcept;

}  // namespace velk::fft
