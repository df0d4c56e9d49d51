// The order the complex transform leaves its bins in, and in-place reordering between that order and the
// natural one. n = 2^log2n pairs (re, im), 0 <= log2n <= 15. No call allocates or locks once the tables
// exist; the caller guarantees that all 2n values are writable.
#pragma once

#include <span>

namespace velk::fft {

// perm[k] = the pair forwardComplex leaves bin k at; n entries.
std::span<const int> permutation(int log2n);

// The smallest index of every cycle of the permutation longer than one, in increasing order, followed by
// a closing 0. The reorderings below walk these cycles.
std::span<const int> permutationCycleStarts(int log2n);

// Pair k receives the pair that stood at perm[k], for all k at once: the transform's order to natural.
void permute(double* pairs, int log2n);

// Pair perm[k] receives the pair that stood at k: natural order to the order inverseComplex takes.
void inversePermute(double* pairs, int log2n);

}  // namespace velk::fft
