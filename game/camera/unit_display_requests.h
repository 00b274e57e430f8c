// What a unit's effect pass asks of the unit for this frame: the per-part display selections and the model
// hide that its wanted effect definitions give (written by CUnitEffectState::Update, read by the unit code),
// and the bone effect requests the unit code queues for the pass to spawn.
#pragma once

#include <cstdint>

#include "math/math_types.h"

class CUnit;
struct UnitEffectDefinition;

// One queued bone effect request.
struct SBoneEffectRequest {
    static constexpr std::uint16_t kNoRow = 0xFFFF;
    static constexpr std::uint16_t kWorld = 0xFFFF;  // no bone: placed in the world

    // x, y, z and a fourth value of 1.0 while no direction is given.
    zuno::S_VECTOR4 direction{0.0f, 0.0f, 0.0f, 1.0f};
    zuno::S_VECTOR4 position{};  // valid with flag 0x20
    std::uint32_t flags = 0;
    std::uint16_t row = kNoRow;
    std::uint16_t bone = kWorld;
    std::int8_t budget = -1;
};

class CUnitDisplayRequests {
public:
    static constexpr std::int32_t kParts = 32;
    // Reset values; the unit's selection bytes are clamped to them.
    static constexpr std::uint16_t kNoPartSelection = 32;
    static constexpr std::uint16_t kNoPartSelectionC = 150;
    static constexpr std::int16_t kNoPartValue1 = -1;
    static constexpr std::int32_t kMaxBoneRequests = 4;
    static constexpr std::uint8_t kUseCommonDefinitions = 0x1;

    // Every selection and the hide back to its reset value; with `keepSelectionC` partSelC stays (a unit
    // in a paired move, or whose action asks for it, keeps its third selections).
    void ResetSelections(bool keepSelectionC);
    // A wanted definition's display values: the hide flag, the two single values and, for every part of
    // the definition's part group (`groupMask`: bit n = part n), the three selections that are not -1.
    // Later definitions overwrite earlier ones.
    void ApplyDefinition(const UnitEffectDefinition& definition, std::uint32_t groupMask);

    // Selection values clamped to what the unit's bytes take.
    std::uint8_t GetPartValue1Byte() const;  // 4 while none
    std::uint8_t GetPartValue2Byte() const { return ClampSelection(partValue2, kNoPartSelection); }
    std::uint8_t GetPartSelA(std::int32_t part) const { return ClampSelection(partSelA[part], kNoPartSelection); }
    std::uint8_t GetPartSelB(std::int32_t part) const { return ClampSelection(partSelB[part], kNoPartSelection); }
    std::uint8_t GetPartSelC(std::int32_t part) const {
        return ClampSelection(partSelC[part], kNoPartSelectionC);
    }
    bool UsesCommonDefinitions() const { return (definitionFlags & kUseCommonDefinitions) != 0; }

    std::int16_t partValue1 = kNoPartValue1;
    std::uint16_t partValue2 = kNoPartSelection;
    std::uint16_t partSelA[kParts] = {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
                                      32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    std::uint16_t partSelB[kParts] = {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
                                      32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32};
    std::uint16_t partSelC[kParts] = {150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150,
                                      150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150,
                                      150, 150, 150, 150, 150, 150, 150, 150, 150, 150};
    std::int32_t hideModel = 0;
    SBoneEffectRequest boneRequests[kMaxBoneRequests];
    std::int32_t boneRequestCount = 0;
    // Bit 0: the unit's character record asks for the common definitions (set at spawn).
    std::uint8_t definitionFlags = 0;

    // Queues a bone effect request of the row at the position (null: none) with no direction and no bone;
    // null, with nothing queued, once four are queued. (game/camera/unit_display_spawns.cpp)
    SBoneEffectRequest* PushBoneRequest(std::uint16_t row, const zuno::S_VECTOR4* position, std::int8_t budget);
    // Spawns the queued requests, two budget units near the camera and one farther, when the unit's model
    // is shown for effects; the queue is emptied in every case.
    void SpawnBoneRequests(CUnit* unit);

private:
    static std::uint8_t ClampSelection(std::uint16_t value, std::uint16_t limit) {
        return static_cast<std::uint8_t>(value >= limit ? limit : value);
    }
};
