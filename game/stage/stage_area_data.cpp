#include "game/stage/stage_area_data.h"

#include <cmath>
#include <cstring>

#include "app/game_object.h"
#include "app/math/byte_reader.h"
#include "game/seams/seam_log.h"
#include "game/stage/stage_main_data_format.h"

namespace {

// Each field of the save record is aligned to its own size from the cursor.
std::uint8_t* Align(std::uint8_t* cursor, std::uintptr_t size) {
    return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(cursor) + size - 1) & ~(size - 1));
}
const std::uint8_t* Align(const std::uint8_t* cursor, std::uintptr_t size) {
    return Align(const_cast<std::uint8_t*>(cursor), size);
}

}  // namespace

CStageAreaData* CStageAreaData::Create(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex) {
    RecordSeamCall("CStageAreaData::Create");
    CStageAreaData* data = NewGameObject<CStageAreaData>(allocator, allocator);
    if (data != nullptr) data->stageIndex = stageIndex;
    return data;
}

int CStageAreaData::Load() {
    RecordSeamCall("CStageAreaData::Load");
    return 1;
}

void CStageAreaData::Release() {
    zuno::IMemoryAllocator* owner = allocator;
    if (areaMap != nullptr) owner->Free(areaMap);
    DeleteGameObject(this, owner);
}

void CStageAreaData::Reset() {
    for (PositionedSlot& slot : slots) slot = PositionedSlot{};
}

std::int32_t CStageAreaData::GetAreaByte(const float* point) const {
    if (areaMap == nullptr || !(point[0] >= 0.0f) || !(point[2] >= 0.0f)) return 0;
    const auto x = static_cast<std::uint32_t>(point[0] / kStageCellUnits);
    const auto z = static_cast<std::uint32_t>(point[2] / kStageCellUnits);
    if (x >= areaMapWidth || z >= areaMapHeight) return 0;
    return areaMap[z * areaMapWidth + x];
}

void CStageAreaData::UpdatePlayerAreaEffects() {
    RecordSeamCall("CStageAreaData::UpdatePlayerAreaEffects");
}

void CStageAreaData::UpdateGimmickEffects() {
    RecordSeamCall("CStageAreaData::UpdateGimmickEffects");
}

void CStageAreaData::UpdatePositionedEffects() {
    RecordSeamCall("CStageAreaData::UpdatePositionedEffects");
}

void CStageAreaData::UpdateWaterLevel(float /*dt*/) {
    RecordSeamCall("CStageAreaData::UpdateWaterLevel");
}

void CStageAreaData::ApplyWind() {
    RecordSeamCall("CStageAreaData::ApplyWind");
}

std::int32_t CStageAreaData::AddPositionedEffect(std::int32_t key, float x, float y, float z,
                                                 std::uint16_t direction) {
    for (PositionedSlot& slot : slots) {
        if (slot.key >= 0 && slot.position[0] == x && slot.position[1] == y && slot.position[2] == z)
            slot = PositionedSlot{};
    }
    for (PositionedSlot& slot : slots) {
        if (slot.key >= 0) continue;
        slot.key = key;
        slot.direction = direction;
        slot.position[0] = x;
        slot.position[1] = y;
        slot.position[2] = z;
        return 1;
    }
    return 0;
}

std::uint8_t* CStageAreaData::WriteSaveState(std::uint8_t* cursor) const {
    if (cursor == nullptr) return nullptr;
    auto put = [&cursor](const void* value, std::uintptr_t size) {
        cursor = Align(cursor, size);
        std::memcpy(cursor, value, size);
        cursor += size;
    };
    put(&waterLevelTarget, 4);
    put(&windStrength, 4);
    put(windDirection, 12);
    std::uint32_t used = 0;
    for (const PositionedSlot& slot : slots) used += slot.key >= 0 ? 1 : 0;
    put(&used, 4);
    for (const PositionedSlot& slot : slots) {
        if (slot.key < 0) continue;
        const auto key = static_cast<std::uint16_t>(slot.key);
        put(&key, 2);
        put(&slot.direction, 2);
        put(slot.position, 12);
    }
    return cursor;
}

const std::uint8_t* CStageAreaData::ReadSaveState(const std::uint8_t* cursor, const std::uint8_t* end) {
    if (cursor == nullptr) return nullptr;
    bool ok = true;
    auto get = [&](void* value, std::uintptr_t size) {
        const std::uint8_t* at = Align(cursor, size);
        if (!ok || at > end || static_cast<std::uintptr_t>(end - at) < size) {
            ok = false;
            return;
        }
        std::memcpy(value, at, size);
        cursor = at + size;
    };
    get(&waterLevelTarget, 4);
    get(&windStrength, 4);
    get(windDirection, 12);
    std::uint32_t used = 0;
    get(&used, 4);
    if (!ok || used > kSlotCount) return nullptr;
    Reset();
    for (std::uint32_t i = 0; i < used; ++i) {
        std::uint16_t key = 0;
        get(&key, 2);
        get(&slots[i].direction, 2);
        get(slots[i].position, 12);
        slots[i].key = key < kKeyLimit ? key : kKeyLimit;
        if (slots[i].direction > kDirectionLimit) slots[i].direction = kDirectionLimit;
    }
    if (!ok) return nullptr;
    windChanged = 1;
    return cursor;
}
