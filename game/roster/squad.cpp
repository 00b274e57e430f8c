#include "game/roster/squad.h"

#include <memory>

#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"

void CSquad::Destroy(CSquad* squad, zuno::IMemoryAllocator* allocator) {
    if (squad == nullptr) return;
    std::destroy_at(squad);
    allocator->Free(squad);
}

std::uint32_t CSquad::Replan() {
    RecordSeamCall("CSquad::Replan");
    return 0;
}
