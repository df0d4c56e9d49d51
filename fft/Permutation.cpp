/*
 * Moves complex pairs in place between the transform's output order and natural order by walking
 * the cycle lists of the process-wide tables. Each step moves one pair, and each cycle keeps one
 * pair aside. The span functions only wrap those tables.
 */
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
    // 0 never starts a cycle, because every size's permutation keeps 0 at 0, so the first 0 closes
    // the list, and the span includes it.
    while (starts[count] != 0)
        ++count;
    return {starts, count + 1};
}

void permute(double* pairs, int log2n)
{
    const int* c = detail::Tables::get().cycleWalks(log2n);
    while (*c >= 0) {
        int current = *c++;
        const Pair saved = read(pairs, current);
        // For size 4, perm is [0, 3, 1, 2] and the walk is 1, 3, 2, -1: pair 1 takes the old pair
        // 3, pair 3 takes the old pair 2, and pair 2 takes the saved pair 1.
        for (; *c >= 0; ++c) {
            write(pairs, current, read(pairs, *c));
            current = *c;
        }
        write(pairs, current, saved);
        ++c;
    }
}

void inversePermute(double* pairs, int log2n)
{
    const int* c = detail::Tables::get().cycleWalks(log2n);
    while (*c >= 0) {
        const int start = *c++;
        Pair carried = read(pairs, start);
        for (; *c >= 0; ++c) {
            const Pair displaced = read(pairs, *c);
            write(pairs, *c, carried);
            carried = displaced;
        }
        write(pairs, start, carried);
        ++c;
    }
}

}  // namespace velk::fft
