// The process-wide tables behind every transform size: twiddle factors, the order the complex transform
// leaves its output in, and the cycle lists used to reorder data in place.
#pragma once

#include <cstddef>
#include <vector>

namespace velk::fft::detail {

// Built once for every size up to 2^15; read-only afterwards, so any thread may read them.
class Tables {
public:
    // The first call builds the tables (about 0.8 MB; allocates). Thread-safe.
    static const Tables& get();

    // exp(-2*pi*i*j/m) for j < m/4 as (re, im) pairs, m = 2^log2m, 2 <= log2m <= 15.
    const double* twiddles(int log2m) const { return twiddles_.data() + 2 * (std::size_t(1) << log2m) / 4; }

    // Position of bin k in the complex transform's output, size 2^log2n, 0 <= log2n <= 15.
    const int* permutation(int log2n) const { return permutations_.data() + (std::size_t(1) << log2n); }

    // The smallest index of every cycle of the permutation longer than one, increasing, ending with 0.
    const int* cycleStarts(int log2n) const { return cycleStarts_.data() + cycleOffsets_[log2n]; }

    // The same cycles written out: each one's indices c, perm[c], perm[perm[c]], ... from its smallest
    // index, followed by -1; after the last cycle another -1. Reordering along this list needs no load
    // that waits for the previous one.
    const int* cycleWalks(int log2n) const { return cycleWalks_.data() + walkOffsets_[log2n]; }

private:
    Tables();
    void buildTwiddles();
    void buildPermutations();
    void buildCycleStarts();

    std::vector<double> twiddles_;
    std::vector<int> permutations_;
    std::vector<int> cycleStarts_;
    std::size_t cycleOffsets_[16] = {};
    std::vector<int> cycleWalks_;
    std::size_t walkOffsets_[16] = {};
};

}  // namespace velk::fft::detail
