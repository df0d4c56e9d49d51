/*
 * Runs the same checks on the atomic double functions in jsfx, then runs them through scripts. The
 * AtomicScript fixture runs script text in one VM and reads its variables afterwards. A second
 * script test starts threads that each compile their own VM and update shared gmem[] slots; the
 * fixture's VM then reads the totals.
 */
#include "jsfx/AtomicFunctions.h"
#include "tests/fftfunctions/ScriptMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace jsfx {
namespace {

TEST(AtomicFunctions, SetIfEqualComparesWithAStrictTolerance)
{
    struct Case {
        double dest;
        double value;
        bool sets;
    };
    // As for the helpers: differences of 0.000009 match, 0.00001 and more do not, and NaN on
    // either side never matches.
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

TEST(AtomicFunctions, ExchangeAddSetGet)
{
    double a = 1.0, b = 2.0;
    // Returns the new first value, after the swap.
    EXPECT_EQ(atomicExchange(a, b), 2.0);
    EXPECT_EQ(a, 2.0);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(atomicExchange(a, a), 2.0);
    EXPECT_EQ(a, 2.0);

    double x = 1.0;
    EXPECT_EQ(atomicAdd(x, -0.5), 0.5);
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(atomicSet(x, 3.0), 3.0);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(atomicGet(x), 3.0);
}

// Many threads adding to one value, and many threads incrementing another through a compare-and-set
// loop: neither loses an update.
TEST(AtomicFunctions, NoUpdateIsLostUnderContention)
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
                    // Repeats the read and compare-and-set until this thread's increment lands.
                    const double seen = atomicGet(counter);
                    if (atomicSetIfEqual(counter, seen, seen + 1.0) == seen)
                        break;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 160,000 is exact in a double, so rounding cannot account for a missing update.
    EXPECT_EQ(total, double(kThreads * kSteps));
    EXPECT_EQ(counter, double(kThreads * kSteps));
}

TEST(AtomicFunctions, ExchangesUnderContentionKeepTheValues)
{
    // Threads swapping the same two values in both orders: afterwards the two values are still 1 and 2.
    double a = 1.0, b = 2.0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Even threads swap a with b and odd ones swap b with a.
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
    EXPECT_EQ(a + b, 3.0);
    EXPECT_TRUE((a == 1.0 && b == 2.0) || (a == 2.0 && b == 1.0));
}

class AtomicScript : public testing::ScriptMemory {};

TEST_F(AtomicScript, ScriptsReadAndChangeTheValuesTheyName)
{
    struct Case {
        const char* code;
        double result;
        double x;
        double y;
    };
    // Each case lists the script's result, then x and y afterwards. In the third case the
    // new-value argument is an assignment that runs, setting y to 7. In the eighth, m[0] names a
    // memory slot, not the variable m: the exchange moves 8 into x and 0 into the slot, which y
    // reads back. In the last, x + 1 is not a variable, so 1 + 2 = 3 is returned and x stays 0.
    const Case cases[] = {
        {"x = 1.000009; atomic_setifequal(x, 1, 5)", 1.000009, 5, 0},
        {"x = 1.00001; atomic_setifequal(x, 1, 5)", 1.00001, 1.00001, 0},
        {"x = 0; y = 0; atomic_setifequal(x, 0, y = 7)", 0, 7, 7},
        {"x = 1; y = 2; atomic_exch(x, y)", 2, 2, 1},
        {"x = 1; atomic_add(x, -0.5)", 0.5, 0.5, 0},
        {"x = 1; atomic_set(x, 3)", 3, 3, 0},
        {"x = 4; atomic_get(x)", 4, 4, 0},
        {"x = 0; m = 5; m[0] = 8; atomic_exch(m[0], x); y = m[0]", 0, 8, 0},
        {"x = 0; y = 0; atomic_add(x + 1, 2)", 3, 0, 0},
    };
    for (const Case& c : cases) {
        *vm.registerVariable("y") = 0.0;
        EXPECT_EQ(run(c.code), c.result) << c.code;
        EXPECT_EQ(variable("x"), c.x) << c.code;
        EXPECT_EQ(variable("y"), c.y) << c.code;
    }
}

// Scripts on several threads, each in its own VM, count in the process-wide gmem[] with atomic_add and
// with a compare-and-set loop, and swap two values: no update is lost.
TEST_F(AtomicScript, NoUpdateIsLostBetweenScriptsOnSeveralThreads)
{
    constexpr int kThreads = 6;
    constexpr int kSteps = 5000;
    // gmem[] is shared by every VM in the process, so the values set here are the ones the other
    // threads' VMs update.
    run("gmem[0] = gmem[1] = 0; gmem[2] = 1; gmem[3] = 2");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread compiles and runs its own VM. The loop count 5000 in the script must match
        // kSteps.
        threads.emplace_back([] {
            eel::Vm own;
            eel::Code* code = own.compile(
                "loop(5000,"
                "  atomic_add(gmem[0], 1);"
                "  while (seen = atomic_get(gmem[1]); atomic_setifequal(gmem[1], seen, seen + 1) != seen);"
                "  atomic_exch(gmem[2], gmem[3]);"
                ")");
            // An ASSERT failure here ends only this thread's lambda.
            ASSERT_NE(code, nullptr) << own.lastError();
            own.execute(code);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(run("gmem[0]"), double(kThreads * kSteps));
    EXPECT_EQ(run("gmem[1]"), double(kThreads * kSteps));
    // Product 2 and sum 3 hold only for the pair {1, 2}, so no swap duplicated a value.
    EXPECT_EQ(run("gmem[2] * gmem[3]"), 2.0);
    EXPECT_EQ(run("gmem[2] + gmem[3]"), 3.0);
}

}  // namespace
}  // namespace jsfx
