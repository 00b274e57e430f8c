#include "game/stage/stage_link_table.h"

#include <cstring>

#include "app/game_object.h"
#include "game/seams/seam_log.h"

CStageLinkTable* CStageLinkTable::Create(zuno::IMemoryAllocator* allocator) {
    RecordSeamCall("CStageLinkTable::Create");
    CStageLinkTable* table = NewGameObject<CStageLinkTable>(allocator);
    if (table == nullptr) return nullptr;
    table->allocator = allocator;
    table->Reset();
    return table;
}

void CStageLinkTable::Release() {
    DeleteGameObject(this, allocator);
}

void CStageLinkTable::Reset() {
    std::memset(states, kNoGate, sizeof(states));
}

std::int32_t CStageLinkTable::GetLinkGateState(std::uint32_t cell, std::uint32_t direction) const {
    if (cell >= kCells * kCells || direction >= kDirections) return kNoGate;
    return states[cell][direction];
}

void CStageLinkTable::SetLinkGateState(std::uint32_t cell, std::uint32_t direction, std::uint8_t state) {
    if (cell < kCells * kCells && direction < kDirections) states[cell][direction] = state;
}
