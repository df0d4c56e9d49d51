/*
 * Checks the transform-order permutation tables. The cycles of each size, found by walking its
 * table, are compared with fixed lists and with the stored cycle-start lists. Each table must sort
 * to the identity. permute and inversePermute must move tagged pairs exactly where the table says.
 * cycleStartsOf and taggedPairs are the helpers the tests share.
 */
#include "fft/Fft.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velk::fft {
namespace {

// The smallest index of every cycle longer than one, in increasing order, derived here from the table.
std::vector<int> cycleStartsOf(std::span<const int> perm)
{
    // Each unseen index starts a walk along perm that marks every index it visits. For a bijection
    // the walk ends back at its start, so its length is the cycle's length. Fixed points give
    // length 1 and are left out.
    std::vector<bool> seen(perm.size(), false);
    std::vector<int> starts;
    for (std::size_t start = 0; start < perm.size(); ++start) {
        if (seen[start])
            continue;
        std::size_t length = 0;
        for (std::size_t c = start; !seen[c]; c = std::size_t(perm[c])) {
            seen[c] = true;
            ++length;
        }
        if (length > 1)
            starts.push_back(int(start));
    }
    return starts;
}

// The cycle lists scripts' saved spectra depend on: the order of the transform's output is the one
// these lists describe, for every size from 8 to 32,768.
struct CycleList {
    int log2n;
    // Every start is listed here, while CycleSummary keeps only a count and the first and last
    // start.
    std::vector<int> starts;  // in full
};

struct CycleSummary {
    int log2n;
    std::size_t count;
    int first;
    int last;
};

TEST(Permutation, CycleListsMatchForEverySize)
{
    const std::vector<CycleList> lists = {
        {3, {1}},
        {4, {1, 3}},
        {5, {1}},
        {6, {1, 3, 9}},
        {7, {1, 3, 4, 9, 14}},
        {8, {1, 3, 6, 12, 13, 14, 19}},
        {9, {1, 4, 7, 9, 18, 50, 115}},
        {10, {1, 3, 4, 25, 26, 77, 79}},
        {11, {1, 58, 59, 106, 135, 206, 210, 212}},
        {12, {1, 3, 12, 25, 54, 221, 313, 431, 453}},
        {14, {1, 3, 6, 24, 1219}},
    };
    for (const CycleList& list : lists)
        EXPECT_EQ(cycleStartsOf(permutation(list.log2n)), list.starts) << "size 2^" << list.log2n;

    // Sizes 2^13 and 2^15 are checked by count and end points only.
    const std::vector<CycleSummary> summaries = {{13, 19, 1, 4839}, {15, 18, 1, 19175}};
    for (const CycleSummary& summary : summaries) {
        const std::vector<int> starts = cycleStartsOf(permutation(summary.log2n));
        ASSERT_EQ(starts.size(), summary.count) << "size 2^" << summary.log2n;
        EXPECT_EQ(starts.front(), summary.first);
        EXPECT_EQ(starts.back(), summary.last);
    }
}

TEST(Permutation, StoredCycleListsAreTheDerivedOnesClosedByZero)
{
    for (int log2n = 0; log2n <= kMaxLog2Size; ++log2n) {
        std::vector<int> expected = cycleStartsOf(permutation(log2n));
        // The stored lists end with a 0 after the starts; at size 2^0 the stored list is just {0}.
        expected.push_back(0);
        const std::span<const int> stored = permutationCycleStarts(log2n);
        EXPECT_EQ(std::vector<int>(stored.begin(), stored.end()), expected) << "size 2^" << log2n;
    }
}

TEST(Permutation, EveryTableIsABijection)
{
    for (int log2n = 0; log2n <= kMaxLog2Size; ++log2n) {
        const std::span<const int> perm = permutation(log2n);
        std::vector<int> sorted(perm.begin(), perm.end());
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> identity(sorted.size());
        std::iota(identity.begin(), identity.end(), 0);
        // Sorting gives 0 .. n-1 only if every index appears exactly once.
        EXPECT_EQ(sorted, identity) << "size 2^" << log2n;
    }
}

// Pairs tagged with their own index, so each move is visible.
std::vector<double> taggedPairs(std::size_t n)
{
    // Pair k holds (k, -k - 0.5); pair 2, for example, is (2, -2.5). A moved pair and a swap of
    // its two parts can both be detected.
    std::vector<double> data(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        data[2 * k] = double(k);
        data[2 * k + 1] = -double(k) - 0.5;
    }
    return data;
}

TEST(Permutation, PermuteAndInversePermuteMoveEveryPairWhereTheTableSays)
{
    for (int log2n = 0; log2n <= kMaxLog2Size; ++log2n) {
        const std::size_t n = std::size_t(1) << log2n;
        const std::span<const int> perm = permutation(log2n);

        std::vector<double> data = taggedPairs(n);
        // permute gathers: slot k ends up with the pair that started at perm[k].
        permute(data.data(), log2n);
        bool permuteRight = true;
        for (std::size_t k = 0; k < n; ++k)
            permuteRight &= data[2 * k] == double(perm[k]) && data[2 * k + 1] == -double(perm[k]) - 0.5;
        EXPECT_TRUE(permuteRight) << "permute, size 2^" << log2n;

        data = taggedPairs(n);
        // inversePermute scatters: the pair that started at k ends up at perm[k], which undoes
        // permute.
        inversePermute(data.data(), log2n);
        bool inverseRight = true;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t at = 2 * std::size_t(perm[k]);
            inverseRight &= data[at] == double(k) && data[at + 1] == -double(k) - 0.5;
        }
        EXPECT_TRUE(inverseRight) << "inversePermute, size 2^" << log2n;
    }
}

TEST(Permutation, EightPairsMoveAlongTheOneCycleFromPairOne)
{
    std::vector<double> data = taggedPairs(8);
    permute(data.data(), 3);
    const std::span<const int> perm = permutation(3);
    EXPECT_EQ(data[0], 0.0);
    // Follows the cycle from 1, checking that each slot holds the tag perm[c]. The step limit ends
    // the loop if the walk never returns to 1, and the check after it then fails.
    int c = 1, steps = 0;
    do {
        EXPECT_EQ(data[2 * std::size_t(c)], double(perm[c]));
        c = perm[c];
        ++steps;
    } while (c != 1 && steps < 8);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(cycleStartsOf(perm), std::vector<int>{1});
}

}  // namespace
}  // namespace velk::fft
