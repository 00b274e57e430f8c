// The program-wide new and delete of the executable: the master heap once it is set up, the C run time
// before that.
#include <cstddef>
#include <new>

#include "app/memory_pools.h"

void* operator new(std::size_t size) {
    if (void* pointer = GameOperatorNew(size)) return pointer;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    if (void* pointer = GameOperatorNew(size)) return pointer;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return GameOperatorNew(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return GameOperatorNew(size);
}

void operator delete(void* pointer) noexcept {
    GameOperatorDelete(pointer);
}

void operator delete[](void* pointer) noexcept {
    GameOperatorDelete(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept {
    GameOperatorDelete(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept {
    GameOperatorDelete(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    GameOperatorDelete(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    GameOperatorDelete(pointer);
}
