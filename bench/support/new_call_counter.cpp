#include "bench/support/new_call_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_newCalls{0};

}  // namespace

std::uint64_t CountNewCalls() {
    return g_newCalls.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
    g_newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
// The nothrow forms are replaced as well: left to the library (or the sanitizer's interceptor), their blocks
// would come from another allocator than the free above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_newCalls.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
