// A unit's twelve action effect slots: the effects its current action's events (its kind's action effect
// table, game/camera/action_effect_table.h) play on its bones over windows of the action's time. One lives
// in every unit; the unit's effect pass updates it once per frame on the main thread.
#pragma once

#include <cstdint>

#include "game/camera/unit_bone_source.h"

class CActionEffectTable;
class CEffectInstance;
class CUnit;

class CUnitEffectSlots {
public:
    static constexpr std::int32_t kSlots = 12;
    static constexpr std::uint16_t kFreeActionId = 0xFFFF;
    static constexpr std::int16_t kFreeKey = -1;
    // Actions from this id on play the common table's events.
    static constexpr std::uint16_t kFirstCommonAction = 1000;
    // The effect table spawn kind of no player.
    static constexpr std::int32_t kSpawnKind = 10;
    // Instance flags and hide bits the slots set.
    static constexpr std::uint16_t kHideUnitEffects = 0x02;
    static constexpr std::uint8_t kBehaviourAlignToGround = 3;
    // The game-system manager's session flag: effects reduced (no hide bit 0x02).
    static constexpr std::uint32_t kSessionReducedEffects = 0x4;
    static constexpr float kTimeMargin = 0.000011920929f;
    static constexpr float kFramesPerSecond = 60.0f;
    static constexpr float kDefaultSize = 35.0f;

    struct SSlot {
        std::uint16_t actionId = kFreeActionId;
        std::int16_t key = kFreeKey;
        CEffectInstance* instance = nullptr;
        const std::uint8_t* event = nullptr;  // the packed record that started it

        bool IsFree() const { return actionId == kFreeActionId && key == kFreeKey; }
    };

    // No unit table (the common table stays), no action, every slot free.
    void Init();
    // Every slot freed; a live instance loses its keep flag, is released from its bone where the bone is now
    // and asked to stop.
    void ReleaseAll();
    // One frame: the current action's events start, end or pass to the new action; stale slots end.
    // `conditionWord` is the unit's condition word of this frame (the events' condition masks test it).
    void Update(CUnit* unit, std::uint32_t conditionWord);
    void RunEvent(CUnit* unit, std::uint32_t conditionWord, const std::uint8_t* event, float t);
    // The slot holding the key, else the last free slot, else null.
    SSlot* FindSlot(std::int16_t key);
    void EndStaleSlots(CUnit* unit);

    const CActionEffectTable* unitTable = nullptr;
    const CActionEffectTable* commonTable = nullptr;
    std::int16_t currentActionId = -1;
    // What the slots' effects attach to.
    CUnitBoneSource bones;
    SSlot slots[kSlots];
};

// The 288 bytes of twelve 32-bit slots and their header grew with 64-bit pointers and the bone source.
static_assert(sizeof(CUnitEffectSlots) == 328);
