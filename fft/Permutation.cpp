#include "fft/Permutation.h"

#include "fft/Tables.h"

#include <cstddef>

namespace velk::fft {
namespace {

struct Pair {
    double re;
    double im;
};

Pair read(const double* pairs, int index) { return {pairs[2 * index], pairs[2 * index + 1]}; }

void write(double* pairs, int index, Pair value)
{
    pairs[2 * index] = value.re;
    pairs[2 * index + 1] = value.im;
}

}  // namespace

std::span<const int> permutation(int log2n)
{
    return {detail::Tables::get().permutation(log2n), std::size_t(1) << log2n};
}

std::span<const int> permutationCycleStarts(int log2n)
{
    const int* starts = detail::Tables::get().cycleStarts(log2n);
    std::size_t count = 0;
    while (starts[count] != 0)
        ++count;
    return {starts, count + 1};
}

void permute(double* pairs, int log2n)
{
    const detail::Tables& tables = detail::Tables::get();
    const int* perm = tables.permutation(log2n);
    for (const int* start = tables.cycleStarts(log2n); *start != 0; ++start) {
        const Pair saved = read(pairs, *start);
        int c = *start;
        while (perm[c] != *start) {
            write(pairs, c, read(pairs, perm[c]));
            c = perm[c];
        }
        write(pairs, c, saved);
    }
}

void inversePermute(double* pairs, int log2n)
{
    const detail::Tables& tables = detail::Tables::get();
    const int* perm = tables.permutation(log2n);
    for (const int* start = tables.cycleStarts(log2n); *start != 0; ++start) {
        Pair carried = read(pairs, *start);
        int c = *start;
        do {
            const Pair displaced = read(pairs, perm[c]);
            write(pairs, perm[c], carried);
            carried = displaced;
            c = perm[c];
        } while (c != *start);
    }
}

}  // namespace velk::fft
