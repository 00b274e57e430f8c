#include "game/stage/field_grid.h"

#include "engine/core/memory_allocator.h"
#include "game/seams/seam_log.h"

namespace {

FieldGrid g_fieldGrid;

}  // namespace

FieldGrid* GetFieldGrid() {
    return &g_fieldGrid;
}

void FreeFieldGrid(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("FreeFieldGrid");
    if (g_fieldGrid.arrays != nullptr && allocator != nullptr) allocator->Free(g_fieldGrid.arrays);
    g_fieldGrid = FieldGrid{};
}

const std::uint8_t* GetFieldGridLinkRecord(std::uint32_t index, std::uint32_t table) {
    constexpr std::uint32_t kNoRecord = 65535;
    if (index == kNoRecord || table > 1) return nullptr;
    const FieldGridLinkTable& links = g_fieldGrid.links[table];
    if (links.records == nullptr) return nullptr;
    return links.records + (index < links.count ? index : 0) * FieldGrid::kLinkRecordBytes;
}
