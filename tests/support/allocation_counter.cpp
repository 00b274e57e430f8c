/*
 * Routes the global new and delete through malloc and free and tallies requests while a flag is
 * up. A counter's constructor and destructor raise and lower that flag, and each operator new here
 * consults it in Allocate. Flag and tally are process-wide, so only one counter may live at a
 * time.
 */
#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint32_t> g_allocations{0};

void* Allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may answer null, which the throwing forms would report as bad_alloc, so an empty
    // request takes one byte.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

CAllocationCounter::CAllocationCounter() {
    // Zeroed before the flag goes up, so that the reset does not wipe requests already being
    // counted.
    g_allocations = 0;
    g_counting = true;
}

CAllocationCounter::~CAllocationCounter() {
    g_counting = false;
}

std::uint32_t CAllocationCounter::Count() const {
    return g_allocations.load();
}

void* operator new(std::size_t size) {
    if (void* pointer = Allocate(size)) return pointer;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* pointer = Allocate(size)) return pointer;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

void operator delete(void* pointer) noexcept {
    std::free(pointer);
}

void operator delete[](void* pointer) noexcept {
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept {
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept {
    std::free(pointer);
}
