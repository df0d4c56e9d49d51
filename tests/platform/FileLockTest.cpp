/*
 * Checks FileLock. It tries for a lock on a given path within a timeout and reports the outcome
 * through isLocked. A held lock excludes other FileLock objects, other threads doing
 * read-modify-write, and a forked child process. A lock is released when its object goes out of
 * scope or its process ends. Paths with no usable lock file never give a lock.
 */
#include "platform/FileLock.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velk::platform {
namespace {

using namespace std::chrono_literals;

class FileLockTests : public ::testing::Test {
protected:
    test::TemporaryFolder temp;
    // lockFile is declared after temp, so it is initialised from the temporary folder that already
    // exists.
    std::filesystem::path lockFile = temp.path() / "settings.lock";
};

TEST_F(FileLockTests, ASecondLockWaitsForTheFirst)
{
    {
        FileLock first(lockFile, 0ms);
        ASSERT_TRUE(first.isLocked());
        EXPECT_TRUE(std::filesystem::exists(lockFile));
        // The second lock waits its 30 ms and gives up while the first is held. The end of the
        // block releases both, so the third can take the lock at once with a 0 ms timeout.
        FileLock second(lockFile, 30ms);
        EXPECT_FALSE(second.isLocked());
    }
    FileLock third(lockFile, 0ms);
    EXPECT_TRUE(third.isLocked());
}

TEST_F(FileLockTests, WithoutALockFileThereIsNoLock)
{
    // A missing parent folder, an empty path and a path that is a folder all fail.
    EXPECT_FALSE(FileLock(temp.path() / "missing" / "settings.lock", 0ms).isLocked());
    EXPECT_FALSE(FileLock(std::filesystem::path(), 0ms).isLocked());
    EXPECT_FALSE(FileLock(temp.makeFolder("a-folder"), 0ms).isLocked());
}

// Each thread adds to a number kept in a file, reading and rewriting it under the lock: a lost update
// shows as a smaller total.
TEST_F(FileLockTests, ReadModifyWriteUnderTheLockLosesNoUpdate)
{
    const auto counterFile = temp.makeFile("counter", "0");
    constexpr int threads = 4;
    // With 4 threads of 200 rounds each, the file must end at 800.
    constexpr int rounds = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                // The 10 s timeout is far longer than any wait under this contention, so a refused
                // lock means a real failure and not a slow turn.
                FileLock lock(lockFile, 10s);
                ASSERT_TRUE(lock.isLocked());
                int value = 0;
                std::ifstream(counterFile) >> value;
                // Yielding between the read and the write widens the window in which an unlocked
                // writer would overwrite another's update.
                std::this_thread::yield();
                std::ofstream(counterFile, std::ios::trunc) << value + 1;
            }
        });
    for (auto& worker : workers)
        worker.join();
    int total = 0;
    std::ifstream(counterFile) >> total;
    EXPECT_EQ(total, threads * rounds);
}

TEST_F(FileLockTests, ExcludesOtherProcesses)
{
    // ready carries the child's lock result to the parent. release keeps the child holding the
    // lock until the parent has tried and failed.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLock lock(lockFile, 1s);
        const char flag = lock.isLocked() ? 'y' : 'n';
        (void)!write(ready[1], &flag, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);
        // _exit ends the child without unwinding, so its FileLock destructor never runs. The
        // parent's later success shows that the lock goes away when the process ends.
        _exit(0);
    }
    char flag = 0;
    ASSERT_EQ(read(ready[0], &flag, 1), 1);
    EXPECT_EQ(flag, 'y');
    // The parent's attempt must fail while the child still holds the lock.
    EXPECT_FALSE(FileLock(lockFile, 30ms).isLocked());

    (void)!write(release[1], "x", 1);
    int status = 0;
    // Waiting for the child makes sure it has exited before the parent takes the lock.
    waitpid(child, &status, 0);
    EXPECT_TRUE(FileLock(lockFile, 1s).isLocked());
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

}
}
