/*
 * Builds the tables for every size once, in the constructor of a function-local static: twiddles,
 * the output permutation, its cycle starts and its cycle walks. Each kind has one flat array for
 * all sizes, and each size's block sits at an offset computed from the size alone. The cycle lists
 * read the permutations, so they must be built after them.
 */
#include "fft/Tables.h"

#include "fft/Limits.h"

#include <cmath>
#include <numbers>

namespace velk::fft::detail {

const Tables& Tables::get()
{
    // The language runs this constructor once, and concurrent first callers wait for it.
    static const Tables tables;
    return tables;
}

Tables::Tables()
{
    buildTwiddles();
    buildPermutations();
    buildCycleStarts();
}

void Tables::buildTwiddles()
{
    twiddles_.assign(std::size_t(1) << kMaxLog2Size, 0.0);
    for (int log2m = 2; log2m <= kMaxLog2Size; ++log2m) {
        const std::size_t m = std::size_t(1) << log2m;
        // Size m's m/4 pairs start at double 2*(m/4) and end at double m, so the blocks for m = 4,
        // 8, ... sit back to back from double 2 up to 2^15, and doubles 0 and 1 stay unused.
        double* out = twiddles_.data() + 2 * (m / 4);
        for (std::size_t j = 0; j < m / 4; ++j) {
            const double angle = 2.0 * std::numbers::pi * double(j) / double(m);
            out[2 * j] = std::cos(angle);
            out[2 * j + 1] = -std::sin(angle);
        }
    }
}

// The transform of size n splits into one of size n/2 over the first half (even bins), one of size n/4
// over the third quarter (bins 4k-1, taken modulo n) and one of size n/4 over the last quarter
// (bins 4k+1); the positions follow the same split recursively.
void Tables::buildPermutations()
{
    // Size n's n entries start at offset n, so sizes 1 .. 2^15 fill entries 1 .. 2^16 - 1. For
    // example, size 4 built from size 2's [0, 1] and size 1's [0] gives [0, 3, 1, 2].
    permutations_.assign(std::size_t(2) << kMaxLog2Size, 0);
    int* table = permutations_.data();
    table[1] = 0;          // size 1
    table[2] = 0;          // size 2
    table[3] = 1;
    for (int log2n = 2; log2n <= kMaxLog2Size; ++log2n) {
        const int n = 1 << log2n;
        const int quarter = n / 4;
        const int* half = table + n / 2;
        const int* fourth = table + quarter;
        int* out = table + n;
        for (int k = 0; k < n; ++k) {
            if (k % 2 == 0)
                out[k] = half[k / 2];
            else if (k % 4 == 1)
                out[k] = 3 * quarter + fourth[(k - 1) / 4];
            else
                out[k] = 2 * quarter + fourth[((k + 1) / 4) % quarter];
        }
    }
}

void Tables::buildCycleStarts()
{
    for (int log2n = 0; log2n <= kMaxLog2Size; ++log2n) {
        cycleOffsets_[log2n] = cycleStarts_.size();
        const int n = 1 << log2n;
        const int* perm = permutation(log2n);
        std::vector<bool> seen(std::size_t(n), false);
        for (int start = 0; start < n; ++start) {
            if (seen[std::size_t(start)])
                continue;
            int length = 0;
            // Starts run upwards, so the first unseen index of a cycle is its smallest.
            for (int c = start; !seen[std::size_t(c)]; c = perm[c]) {
                seen[std::size_t(c)] = true;
                ++length;
            }
            if (length > 1)
                cycleStarts_.push_back(start);
        }
        // 0 can close the list because position 0 always maps to itself and never starts a cycle.
        cycleStarts_.push_back(0);
    }
    for (int log2n = 0; log2n <= kMaxLog2Size; ++log2n) {
        walkOffsets_[log2n] = cycleWalks_.size();
        const int* perm = permutation(log2n);
        for (const int* start = cycleStarts(log2n); *start != 0; ++start) {
            int c = *start;
            do {
                cycleWalks_.push_back(c);
                c = perm[c];
            } while (c != *start);
            cycleWalks_.push_back(-1);
        }
        cycleWalks_.push_back(-1);
    }
}

}  // namespace velk::fft::detail
