#pragma once

// Linking AllocationCounter.cpp into a test program replaces the global allocation functions with ones
// that count, so a test can check that a piece of code allocates nothing.

namespace velk::testing {

// Counts the allocations made through operator new, on any thread, while it lives.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    int count() const;
};

} // namespace velk::testing
