#include "game/stage/map_object_table.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "app/math/byte_reader.h"
#include "game/seams/seam_log.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"

CMapObjectTable* CMapObjectTable::Create(zuno::IMemoryAllocator* allocator, std::uint32_t capacity) {
    CMapObjectTable* table = NewGameObject<CMapObjectTable>(allocator);
    if (table == nullptr) return nullptr;
    table->allocator = allocator;
    if (capacity != 0) {
        table->objects = static_cast<CMapObject**>(allocator->AllocateZeroed(
            static_cast<std::int32_t>(capacity * sizeof(CMapObject*)), &kGameAllocInfo));
        if (table->objects == nullptr) {
            DeleteGameObject(table, allocator);
            return nullptr;
        }
    }
    table->capacity = capacity;
    return table;
}

void CMapObjectTable::Release() {
    zuno::IMemoryAllocator* owner = allocator;
    if (objects != nullptr) owner->Free(objects);
    DeleteGameObject(this, owner);
}

bool CMapObjectTable::Add(CMapObject* object) {
    if (count >= capacity) return false;
    objects[count++] = object;
    return true;
}

void CMapObjectTable::Finish() {
    RecordSeamCall("CMapObjectTable::Finish");
}

void CMapObjectTable::UpdateFrame() {
    RecordSeamCall("CMapObjectTable::UpdateFrame");
}

void CMapObjectTable::ApplyFrameValue() {}

CMapObjectTable::SCellObjects CMapObjectTable::GetCellObjects(std::uint16_t a, std::uint16_t b) const {
    // A shift of 32 or more puts every row but the first past any count.
    const std::uint64_t cell = a + (std::uint64_t{b} << std::min<std::uint32_t>(fineShift, 32));
    if (fineCellStarts == nullptr || cell >= fineCellCount) return {this, nullptr, nullptr};
    return {this, fineCellStarts[cell], fineCellStarts[cell + 1]};
}

void CMapObjectTable::Reset() {
    frameCounter = 0;
}

std::uint32_t CMapObjectTable::CollectGroup(std::uint32_t group, CMapObject** out, std::uint32_t room) const {
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < count && found < room; ++i)
        if (objects[i]->group == group) out[found++] = objects[i];
    return found;
}

std::uint32_t CMapObjectTable::FindByGroupId(std::uint32_t group, CMapObject** out) const {
    if (group == kNoGroup) return 0;
    return CollectGroup(group, out, kMaxGroupObjects);
}

void CMapObjectTable::HideFlaggedObjects(std::int32_t show) {
    for (std::uint32_t i = 0; i < count; ++i) {
        CMapObject& object = *objects[i];
        if ((object.typeFlags & kFlaggedTypeFlag) == 0) continue;
        if (show == 0)
            object.instanceFlags = (object.instanceFlags | CMapObject::kHiddenBit) & ~CMapObject::kViewBits;
        else
            object.instanceFlags = (object.instanceFlags & ~CMapObject::kHiddenBit) | CMapObject::kViewBits;
    }
}

void CMapObjectTable::HideType5Objects(std::int32_t show) {
    for (std::uint32_t i = 0; i < count; ++i) {
        CMapObject& object = *objects[i];
        if (object.type != kHiddenType) continue;
        if (show == 0)
            object.instanceFlags = (object.instanceFlags | CMapObject::kHiddenBit) & ~CMapObject::kViewBits;
        else
            object.instanceFlags = (object.instanceFlags & ~CMapObject::kHiddenBit) | CMapObject::kViewBits;
    }
}

void CMapObjectTable::SetKindFilter(std::int32_t kind, std::int32_t clear) {
    for (std::uint32_t i = 0; i < count; ++i) {
        CMapObject& object = *objects[i];
        if (object.kind == kind) continue;
        if (clear == 0)
            object.instanceFlags |= CMapObject::kKindFilterBit;
        else
            object.instanceFlags &= ~CMapObject::kKindFilterBit;
    }
}

void CMapObjectTable::SetGateState(std::uint32_t /*cell*/, std::uint32_t /*direction*/, std::int32_t /*state*/,
                                   CMapObject** /*out*/) {
    RecordSeamCall("CMapObjectTable::SetGateState");
}

void CMapObjectTable::SetAllGates(std::int32_t state) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (objects[i]->type == CMapObject::kGateType) objects[i]->SetGateState(state);
}

// Per object: its instance flags, its save word and its gate state.
std::uint8_t* CMapObjectTable::SaveState(std::uint8_t* buffer) const {
    if (buffer == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CMapObject& object = *objects[i];
        std::memcpy(buffer, &object.instanceFlags, 4);
        std::memcpy(buffer + 4, &object.saveWord, 2);
        buffer[6] = static_cast<std::uint8_t>(object.gateState);
        buffer[7] = 0;
        buffer += 8;
    }
    return buffer;
}

const std::uint8_t* CMapObjectTable::RestoreState(const std::uint8_t* buffer, const std::uint8_t* end) {
    if (buffer == nullptr || end < buffer || static_cast<std::size_t>(end - buffer) < count * 8u) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        CMapObject& object = *objects[i];
        object.instanceFlags = zuno::LoadU32(buffer);
        object.saveWord = zuno::LoadU16(buffer + 4);
        object.gateState = buffer[6];
        buffer += 8;
    }
    return buffer;
}

void StepTimedSwitches(float /*dt*/) {
    RecordSeamCall("StepTimedSwitches");
}

void UpdateAnimatedMapObjects(StageRenderContext* /*context*/, float /*dt*/, CMapObjectTable* /*table*/) {
    RecordSeamCall("UpdateAnimatedMapObjects");
}

std::int32_t GetLinkCellRect(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t rect[4]) {
    // Per side: dx0, dz0, dx1, dz1.
    static constexpr std::int32_t kOffsets[4][4] = {{4, 1, 6, 4}, {1, -1, 4, 1}, {-1, 1, 1, 4}, {1, 4, 4, 6}};
    constexpr std::int64_t kCellsPerLink = 5;
    if (side < 0 || side > 3) return 0;
    const CAreaGrid* grid = GetStageAreaGrid();
    const std::int64_t w = grid != nullptr ? grid->width : 0;
    const std::int64_t h = grid != nullptr ? grid->height : 0;
    const std::int32_t* o = kOffsets[side];
    const std::int64_t x0 = std::max<std::int64_t>(0, kCellsPerLink * cx + o[0]);
    const std::int64_t z0 = std::max<std::int64_t>(0, kCellsPerLink * cz + o[1]);
    const std::int64_t x1 = std::min<std::int64_t>(w, kCellsPerLink * cx + o[2]);
    const std::int64_t z1 = std::min<std::int64_t>(h, kCellsPerLink * cz + o[3]);
    rect[0] = static_cast<std::int32_t>(x0);
    rect[1] = static_cast<std::int32_t>(z0);
    rect[2] = static_cast<std::int32_t>(x1);
    rect[3] = static_cast<std::int32_t>(z1);
    return x0 <= x1 && z0 <= z1 ? 1 : 0;
}
