// Least form: the area data keeps its optional area byte map, wind and water-level target and the used
// positioned-effect slots for the save, and plays the stage's keyed sounds; it reads neither the effect table
// nor the wind, creates no effects, has no looping play by key alone and no water-level change.
#pragma once

#include <cstdint>

class CSeRequest;

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

class CStageAreaData {
public:
    static constexpr std::uint32_t kSlotCount = 32;
    static constexpr std::uint16_t kKeyLimit = 16;
    static constexpr std::uint16_t kDirectionLimit = 8;

    struct PositionedSlot {
        std::int32_t key = -1;
        std::uint16_t direction = 0;
        float position[3] = {};
    };

    explicit CStageAreaData(zuno::IMemoryAllocator* allocator) : allocator(allocator) {}
    // Tag 43 on the allocator; null without memory.
    static CStageAreaData* Create(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex);
    // Reads the stage's keyed sound table; a stage without one has no keyed sounds. 0 without memory.
    int Load();
    void Release();
    void Reset();
    // The area byte map's value at the point; the map is present only when `areaMap` is set.
    std::int32_t GetAreaByte(const float* point) const;

    void UpdatePlayerAreaEffects();
    void UpdateGimmickEffects();
    void UpdatePositionedEffects();
    void UpdateWaterLevel(float dt);
    void ApplyWind();

    // The sound id of the key's first entry with an id of at most 128, and that entry's index; -1 when none.
    std::int32_t FindSound(std::int32_t key, std::int32_t* index = nullptr) const;
    // That entry's parameter (non-zero: the key's sound loops), 0 when the key is absent.
    std::int32_t GetSoundParam(std::int32_t key) const;
    // Plays the key's sound at the point on the second stage bank, once (released by the request list when
    // it ends) or kept (the caller releases it); null when the key has no sound to play, the bank cannot
    // play it or the same sound is already requested.
    CSeRequest* PlaySound(std::int32_t key, float x, float y, float z, float w, std::int32_t once);

    std::int32_t AddPositionedEffect(std::int32_t key, float x, float y, float z, std::uint16_t direction);
    std::uint8_t* WriteSaveState(std::uint8_t* cursor) const;
    // Null when the record would run past `end`.
    const std::uint8_t* ReadSaveState(const std::uint8_t* cursor, const std::uint8_t* end);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t stageIndex = 0;
    // The keyed sound table's entries as the file has them.
    std::uint8_t* soundEntries = nullptr;
    std::uint32_t soundCount = 0;
    // An optional map of one byte per 500-unit cell, `areaMapWidth` cells a row.
    std::uint8_t* areaMap = nullptr;
    std::uint32_t areaMapWidth = 0;
    std::uint32_t areaMapHeight = 0;
    std::uint32_t waterLevelTarget = 0;
    float windStrength = 0.0f;
    float windDirection[3] = {};
    std::int32_t windChanged = 0;
    PositionedSlot slots[kSlotCount];
};
