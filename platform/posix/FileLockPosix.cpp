#if !defined(_WIN32)

#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace velk::platform {

// flock belongs to the open file, not the process, so two FileLocks of one process also exclude each other.
FileLock::FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds timeout)
{
    if (lockFile.empty())
        return;
    do {
        handle = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return;

    const auto giveUpAt = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (flock(handle, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= giveUpAt)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FileLock::~FileLock()
{
    if (handle >= 0)
        close(handle); // also releases the lock
}

}

#endif
