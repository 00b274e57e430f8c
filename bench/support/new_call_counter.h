#pragma once

#include <cstdint>

// Calls of the global operator new made so far by the program that links the counter; a benchmark reads it
// before and after the loop it checks for allocations.
std::uint64_t CountNewCalls();
