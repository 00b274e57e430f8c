#include "game/stage/stage_area_data.h"

#include <cmath>
#include <cstring>

#include "app/game_object.h"
#include "app/math/byte_reader.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/stage/stage_effect_table_format.h"
#include "game/stage/stage_file_reader.h"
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
    using Sound = SStageSoundTableLayout;
    if (soundEntries != nullptr) allocator->Free(soundEntries);
    soundEntries = nullptr;
    soundCount = 0;
    const std::int32_t stage = stageIndex >= 0 && stageIndex < Sound::kStageCount ? stageIndex : 0;
    std::uint32_t size = 0;
    void* image = GetStageFileSource().LoadFile(Sound::kFirstFile + static_cast<std::uint32_t>(stage),
                                                allocator, &size);
    if (image == nullptr) return 1;
    soundEntries = static_cast<std::uint8_t*>(image);
    soundCount = size / Sound::kBytes;
    return 1;
}

void CStageAreaData::Release() {
    zuno::IMemoryAllocator* owner = allocator;
    if (areaMap != nullptr) owner->Free(areaMap);
    if (soundEntries != nullptr) owner->Free(soundEntries);
    DeleteGameObject(this, owner);
}

std::int32_t CStageAreaData::FindSound(std::int32_t key, std::int32_t* index) const {
    using Sound = SStageSoundTableLayout;
    for (std::uint32_t i = 0; i < soundCount; ++i) {
        const std::uint8_t* entry = soundEntries + std::size_t{i} * Sound::kBytes;
        const auto id = static_cast<std::int32_t>(zuno::LoadU32(entry + Sound::kSoundId));
        if (static_cast<std::int32_t>(zuno::LoadU32(entry + Sound::kKey)) != key || id > Sound::kLastFoundId)
            continue;
        if (index != nullptr) *index = static_cast<std::int32_t>(i);
        return id;
    }
    if (index != nullptr) *index = -1;
    return -1;
}

std::int32_t CStageAreaData::GetSoundParam(std::int32_t key) const {
    std::int32_t index = -1;
    FindSound(key, &index);
    if (index < 0) return 0;
    const std::uint8_t* entry =
        soundEntries + static_cast<std::size_t>(index) * SStageSoundTableLayout::kBytes;
    return static_cast<std::int32_t>(zuno::LoadU32(entry + SStageSoundTableLayout::kParameter));
}

CSeRequest* CStageAreaData::PlaySound(std::int32_t key, float x, float y, float z, float /*w*/,
                                      std::int32_t once) {
    const std::int32_t id = FindSound(key);
    if (id < 0 || id > SStageSoundTableLayout::kLastPlayedId) return nullptr;
    CSeManager& sounds = GetSeManager();
    for (const CSeRequest* r = sounds.GetRequestPool().GetActiveHead(); r != nullptr; r = r->next) {
        if (r->play.bank == CSeManager::kSecondStageBank && r->play.cue == id) return nullptr;
    }
    const float position[3] = {x, y, z};
    return sounds.PlaySeAt(CSeManager::kSecondStageBank, id, position, once != 0 ? 1 : 0);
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
