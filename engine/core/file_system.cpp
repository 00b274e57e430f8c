#include "engine/core/file_system.h"

#include <cstdint>
#include <new>

namespace zuno {

std::int32_t CFileSystem::GetMemorySize(const S_SYSTEM_DESC* /*description*/) {
    return static_cast<std::int32_t>(sizeof(CFileSystem));
}

std::int32_t CFileSystem::Create(CFileSystem** out, const S_SYSTEM_DESC* description, void* memory,
                                 std::int32_t memorySize) {
    if (out == nullptr || memory == nullptr || memorySize < GetMemorySize(description) + 192) return -1;
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(memory) + 63) & ~std::uintptr_t{63};
    CFileSystem* fileSystem = new (reinterpret_cast<void*>(at)) CFileSystem();
    fileSystem->state = 1;
    fileSystem->memoryBlock = memory;
    *out = fileSystem;
    return 0;
}

std::int32_t CFileSystem::Shutdown() {
    if (state != 1) return -12;
    state = 0;
    return 0;
}

std::int32_t CFileSystem::SetCurrentDirectory(const char* path) { return path == nullptr ? -1 : 0; }

}  // namespace zuno
