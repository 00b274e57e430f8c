#include "online/network_system.h"

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"

namespace {
void* g_heap = nullptr;
bool g_made = false;
}  // namespace

int CNetworkSystem::Create() {
    RecordSeamCall("CNetworkSystem::Create");
    if (g_made) return 1;
    g_made = true;
    // The session code finds out later that its heap is missing; start-up goes on either way.
    if (zuno::IMemoryAllocator* pool = GetPool(1)) g_heap = pool->Allocate(kHeapSize, &kGameAllocInfo);
    return 1;
}

void CNetworkSystem::Release() {
    if (!g_made) return;
    RecordSeamCall("CNetworkSystem::Release");
    if (g_heap != nullptr) GetPool(1)->Free(g_heap);
    g_heap = nullptr;
    g_made = false;
}
