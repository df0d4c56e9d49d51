#include "jsfx/SharedMemoryTable.h"

namespace jsfx {

// Both live until the process ends and are never destroyed, so an instance deleted during exit
// (after static destructors have started) still finds them.
SharedGmemTable& sharedGmemTable()
{
    static SharedGmemTable* const table = new SharedGmemTable;
    return *table;
}

std::mutex& sharedGmemMutex()
{
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

eel::SharedMemory** acquireSharedGmem(const std::string& name)
{
    std::lock_guard<std::mutex> lock(sharedGmemMutex());
    SharedGmem& entry = sharedGmemTable()[name];
    ++entry.refs;
    return &entry.gram;
}

void releaseSharedGmem(const std::string& name)
{
    std::lock_guard<std::mutex> lock(sharedGmemMutex());
    SharedGmemTable& table = sharedGmemTable();
    const auto it = table.find(name);
    if (it == table.end())
        return;
    if (--it->second.refs < 1) {
        eel::freeSharedMemory(&it->second.gram);
        table.erase(it);
    }
}

std::int32_t sharedGmemUsers(const std::string& name)
{
    std::lock_guard<std::mutex> lock(sharedGmemMutex());
    const SharedGmemTable& table = sharedGmemTable();
    const auto it = table.find(name);
    return it == table.end() ? 0 : it->second.refs;
}

} // namespace jsfx
