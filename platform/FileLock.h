#pragma once

#include <chrono>
#include <filesystem>

// An exclusive lock on a lock file, held from construction to destruction. It excludes every other
// FileLock on the same file, in this process (any thread) and in every other process of the machine,
// so that a read-modify-write of a shared file does not lose another writer's change.
namespace velk::platform {

class FileLock {
public:
    // Creates the lock file when it is missing (not its folder) and waits up to the time-out for the lock.
    FileLock(const std::filesystem::path& lockFile, std::chrono::milliseconds timeout);
    ~FileLock();

    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock could not be had in time or the lock file could not be opened.
    bool isLocked() const { return locked; }

private:
    int handle = -1;
    bool locked = false;
};

}
