// Counts the allocations made through the global operator new, on any thread, while a counter is alive:
// linking this replaces the program's new and delete with a counting pass-through to malloc and free.
#pragma once

#include <cstdint>

class CAllocationCounter {
public:
    CAllocationCounter();
    ~CAllocationCounter();
    CAllocationCounter(const CAllocationCounter&) = delete;
    CAllocationCounter& operator=(const CAllocationCounter&) = delete;

    // Allocations since the counter was made.
    std::uint32_t Count() const;
};
