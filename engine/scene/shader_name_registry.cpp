/*
 * Keeps a process-wide table from shader name hashes to readable names, in one fixed-size block
 * with the entries behind the header. Create must come first, as registrations without a table are
 * dropped. Each operation holds the engine's global lock while it uses g_registry.
 */
#include "engine/scene/shader_name_registry.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/dx9_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_sync.h"

namespace zuno {

namespace {

S_SHADER_NAME_REGISTRY* g_registry = nullptr;

win32::CRITICAL_SECTION* GlobalLock() {
    CDX9System* system = CDX9System::GetSystem();
    return system != nullptr ? system->GetGlobalLock() : nullptr;
}

}  // namespace

S_SHADER_NAME_REGISTRY* S_SHADER_NAME_REGISTRY::Create(std::uint32_t capacity, IMemoryAllocator* allocator) {
    win32::CCriticalSectionLock lock(GlobalLock());
    // A second call gets the existing table, whatever capacity or allocator it asks for.
    if (g_registry != nullptr) return g_registry;
    if (allocator == nullptr) {
        CDX9System* system = CDX9System::GetSystem();
        allocator = system != nullptr ? system->GetAllocator() : nullptr;
    }
    // Computed in 64 bits so that a large capacity cannot wrap to a small size; the limit below is
    // the allocator's signed 32-bit size.
    const std::uint64_t bytes =
        sizeof(S_SHADER_NAME_REGISTRY) + std::uint64_t{capacity} * sizeof(S_SHADER_NAME_ENTRY);
    if (allocator == nullptr || bytes > INT32_MAX) return nullptr;
    const S_ALLOCATION_INFO info = {kAllocationTag, 0};
    void* block = allocator->AllocateZeroed(static_cast<std::int32_t>(bytes), &info);
    if (block == nullptr) return nullptr;
    g_registry = new (block) S_SHADER_NAME_REGISTRY{allocator, capacity, 0};
    return g_registry;
}

void S_SHADER_NAME_REGISTRY::Release() {
    win32::CCriticalSectionLock lock(GlobalLock());
    if (g_registry == nullptr) return;
    g_registry->allocator->Free(g_registry);
    g_registry = nullptr;
}

// The first name registered for a hash stays; repeats and names beyond the capacity are ignored.
void RegisterShaderName(std::uint32_t hash, const char* name, std::uint32_t nameBytes) {
    win32::CCriticalSectionLock lock(GlobalLock());
    S_SHADER_NAME_REGISTRY* registry = g_registry;
    if (registry == nullptr || registry->count >= registry->capacity) return;
    S_SHADER_NAME_ENTRY* entries = registry->Entries();
    for (std::uint32_t i = 0; i < registry->count; ++i) {
        if (entries[i].hash == hash) return;
    }
    S_SHADER_NAME_ENTRY& entry = entries[registry->count];
    // The name need not be terminated within nameBytes; it is cut to leave room for the zero byte.
    const std::size_t length = std::min<std::size_t>(strnlen(name, nameBytes), sizeof(entry.name) - 1);
    entry.hash = hash;
    std::memcpy(entry.name, name, length);
    entry.name[length] = '\0';
    ++registry->count;
}

// The pointer leads into the table and outlives the lock; entries are not moved or rewritten, so
// it holds until Release frees the block.
const char* FindShaderName(std::uint32_t key) {
    win32::CCriticalSectionLock lock(GlobalLock());
    S_SHADER_NAME_REGISTRY* registry = g_registry;
    if (registry == nullptr) return nullptr;
    S_SHADER_NAME_ENTRY* entries = registry->Entries();
    for (std::uint32_t i = 0; i < registry->count; ++i) {
        if (entries[i].hash == key) return entries[i].name;
    }
    return nullptr;
}

}  // namespace zuno
