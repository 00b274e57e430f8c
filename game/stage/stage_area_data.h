// Least form: the area data keeps its optional area byte map, wind and water-level target and the used
// positioned-effect slots for the save; it creates no effects and plays no sounds.
#pragma once

#include <cstdint>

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

    std::int32_t AddPositionedEffect(std::int32_t key, float x, float y, float z, std::uint16_t direction);
    std::uint8_t* WriteSaveState(std::uint8_t* cursor) const;
    // Null when the record would run past `end`.
    const std::uint8_t* ReadSaveState(const std::uint8_t* cursor, const std::uint8_t* end);

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t stageIndex = 0;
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
