/*
 * Tests the atomic double helpers in velk::fft. It checks the match tolerance of atomicSetIfEqual
 * and the values the other four helpers return. With eight threads, it checks that adds,
 * compare-and-set increments and exchanges lose nothing.
 */
#include "fft/ScriptAtomics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace velk::fft {
namespace {

TEST(ScriptAtomics, SetIfEqualComparesWithAStrictTolerance)
{
    struct Case {
        double dest;
        double value;
        bool sets;
    };
    // A difference of 0.000009 either way still matches; 0.00001 and 0.00002 do not, and NaN on
    // either side never matches. The old value is returned whether or not the store happens.
    const Case cases[] = {
        {1.000009, 1.0, true},
        {1.00001, 1.0, false},
        {0.999991, 1.0, true},
        {0.99998, 1.0, false},
        {1.0, 1.0, true},
        {NAN, 1.0, false},
        {1.0, NAN, false},
    };
    for (const Case& c : cases) {
        double dest = c.dest;
        const double previous = atomicSetIfEqual(dest, c.value, 5.0);
        EXPECT_TRUE(previous == c.dest || (std::isnan(previous) && std::isnan(c.dest)));
        if (c.sets)
            EXPECT_EQ(dest, 5.0) << c.dest << " vs " << c.value;
        else
            EXPECT_TRUE(dest == c.dest || (std::isnan(dest) && std::isnan(c.dest))) << c.dest << " vs " << c.value;
    }
}

TEST(ScriptAtomics, ExchangeAddSetGet)
{
    double a = 1.0, b = 2.0;
    // atomicExchange swaps the two values and returns the new value of its first argument.
    EXPECT_EQ(atomicExchange(a, b), 2.0);
    EXPECT_EQ(a, 2.0);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(atomicExchange(a, a), 2.0);
    EXPECT_EQ(a, 2.0);

    double x = 1.0;
    // atomicAdd and atomicSet return the value now stored.
    EXPECT_EQ(atomicAdd(x, -0.5), 0.5);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(atomicSet(x, 3.0), 3.0);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(atomicGet(x), 3.0);
}

// Many threads adding to one value, and many threads incrementing another through a compare-and-set
// loop: neither loses an update.
TEST(ScriptAtomics, NoUpdateIsLostUnderContention)
{
    constexpr int kThreads = 8;
    constexpr int kSteps = 20000;
    double total = 0.0;
    double counter = 0.0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) {
                atomicAdd(total, 1.0);
                for (;;) {
                    const double seen = atomicGet(counter);
                    // Retries until the returned old value equals the value read, which means this
                    // thread's store went in. The values differ by whole numbers, far outside the
                    // match tolerance.
                    if (atomicSetIfEqual(counter, seen, seen + 1.0) == seen)
                        break;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 8 * 20000 = 160,000 is exactly representable, so exact equality is expected.
    EXPECT_EQ(total, double(kThreads * kSteps));
    EXPECT_EQ(counter, double(kThreads * kSteps));
}

TEST(ScriptAtomics, ExchangesUnderContentionKeepTheValues)
{
    // Threads swapping the same two values in both orders: afterwards the two values are still 1 and 2.
    double a = 1.0, b = 2.0;
    std::vector<std::thread> threads;
    // Four threads swap a with b and four swap b with a, each 10001 times.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10001; ++i) {
                if (t % 2 == 0)
                    atomicExchange(a, b);
                else
                    atomicExchange(b, a);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // An exchange that read one value twice would leave two equal values and a sum other than 3.
    EXPECT_EQ(a + b, 3.0);
    EXPECT_TRUE((a == 1.0 && b == 2.0) || (a == 2.0 && b == 1.0));
}

}  // namespace
}  // namespace velk::fft
