// Our FFT layer: complex and real transforms of up to 32,768 points, the permutation they leave their
// output in, complex multiplication, and the windowed MDCT. Everything works in place on plain double
// arrays; complex data is stored as (re, im) pairs.
//
// What callers check: these functions trust their arguments. Sizes are given as log2 of the point count
// and must be in the documented range; every pointer must cover the whole run the function touches
// (named in each header). Range, size and memory-block rules of the script functions belong to the
// caller.
//
// Allocation: the transforms share tables for every size, built once by the first call of prepareTables
// or of any transform (about 0.5 MB, under the C++ static-initialisation guard). Call prepareTables once
// at start-up so that no later call allocates. MDCT contexts are built per size on first use (fft/Mdct.h).
#pragma once

#include "fft/ComplexFft.h"
#include "fft/ComplexMultiply.h"
#include "fft/Limits.h"
#include "fft/Mdct.h"
#include "fft/Permutation.h"
#include "fft/RealFft.h"

namespace velk::fft {

// Builds the shared tables when they do not exist yet. Thread-safe; allocates only the first time.
void prepareTables();

}  // namespace velk::fft
