// The stage manager's store of keyed stage effects and sounds and of the effects the stage keeps alive by
// itself: up to 32 positioned effects placed by gimmick actions, 25 gimmick effect records of eight effects
// that follow map objects, one area effect per local player, the stage's wind and a water-level change; and
// for the mission events 32 keyed effect slots and 32 countdown slots. Its slots, wind and water-level target
// are part of the mid-battle save.
#pragma once

#include <cstdint>

#include "game/stage/stage_effect_table_format.h"

class CEffectInstance;
class CMapObject;
class CSeRequest;

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

// The stage's keyed effects (file 3245 + stage index).
class CStageEffectTable {
public:
    // Effect kinds handed to the effect table: a loaded effect, and one whose column still loads.
    static constexpr std::int32_t kKindLoaded = 0;
    static constexpr std::int32_t kKindWaiting = 3;
    // The stage's own effects are the effects of the stage's resource slot (its loader's list), placed in the
    // world.
    static constexpr std::uint16_t kStageEffectSlot = 2;
    static constexpr std::uint32_t kStageEffectPool = 0;
    static constexpr std::uint32_t kFlagStageOwned = 0x40;
    // The effect only follows its position, not its orientation.
    static constexpr std::uint32_t kFlagPositionOnly = 0x800000;

    // Reads the stage's table (stage 32 or more reads stage 0's); a missing file leaves it empty.
    void Load(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex);
    // Takes entries from an image the caller keeps (count := size / 16).
    void Bind(const std::uint8_t* image, std::uint32_t size);
    void Release(zuno::IMemoryAllocator* allocator);

    // The first entry of the key, or -1.
    std::int32_t FindEntry(std::int32_t key) const;
    std::int32_t GetRow(std::int32_t entry) const;
    // For an entry of the stage's own effects: how many such entries precede it.
    std::int32_t GetOwnEffectIndex(std::int32_t entry) const;
    // Starts the key's effect, flagged stage-owned: the stage's own effect, or the effect column of the
    // entry's row of the effect table with the row's parameters (while the stage's effect resources are
    // short, only the spared rows). Null when the key is absent, the row has no effect or none starts.
    CEffectInstance* CreateEffect(std::int32_t key) const;
    // The key's parameter, 0 when the key is absent.
    std::int32_t GetEffectParam(std::int32_t key) const;

    std::uint8_t* entries = nullptr;
    std::uint32_t count = 0;
    bool owned = false;
};

class CStageAreaData {
public:
    static constexpr std::uint32_t kSlotCount = SStageAreaSaveLayout::kSlotCount;
    static constexpr std::uint16_t kKeyLimit = SStageAreaSaveLayout::kKeyLimit;
    static constexpr std::uint16_t kDirectionLimit = SStageAreaSaveLayout::kDirectionLimit;
    static constexpr std::int32_t kPlayerCount = 2;
    static constexpr std::int32_t kGimmickRecordCount = 25;
    static constexpr std::int32_t kGimmickSubSlots = 8;
    static constexpr std::int32_t kWaterRecordCount = 8;
    // Direction code 6 (and any code outside 0..7) turns nothing.
    static constexpr std::int32_t kNoRotation = 6;
    // The game database's fixed effects: the positioned effect, and the gimmick effects of kinds other, 1
    // and 2.
    static constexpr std::int32_t kPositionedEffect = 22;
    static constexpr std::int32_t kGimmickEffects[3] = {23, 24, 25};
    // Slots and map objects within this distance of a player keep their effects.
    static constexpr float kNearDistance = 10000.0f;
    static constexpr std::uint32_t kFlagAreaEffect = 0x200;
    static constexpr std::uint32_t kFlagPlayer0 = 0x2000000;
    static constexpr std::uint32_t kFlagPlayer1 = 0x1000000;

    static constexpr std::uint32_t kEffectSlotCount = SStageAreaSaveLayout::kEffectSlotCount;
    static constexpr std::uint32_t kCountdownCount = SStageAreaSaveLayout::kCountdownCount;
    static constexpr std::int32_t kFreeEffectSlot = -1;
    // How long a cleared effect slot's effect takes to fade out, in frames.
    static constexpr float kEffectSlotFadeFrames = 10.0f;

    // A mission's keyed effect slot; its effect object (when one is attached) is not saved.
    struct SEffectSlot {
        CEffectInstance* effect = nullptr;
        std::int32_t kind = kFreeEffectSlot;
        std::uint16_t keys[3] = {};
        std::int32_t value = 0;
    };
    // A countdown runs from its start on the stage clock until `limit` seconds have passed; then it is idle.
    struct SCountdownSlot {
        float value = 0.0f;
        float start = 0.0f;
        float limit = 0.0f;
        std::int32_t running = 0;
    };
    struct SPositionedSlot {
        CEffectInstance* effect = nullptr;
        std::int32_t key = -1;
        float position[3] = {};
        std::int32_t direction = kNoRotation;
    };
    // Only the first record runs: {start level, change, elapsed frames, duration frames}, cleared at its end.
    struct SWaterLevelRecord {
        float start = 0.0f;
        float change = 0.0f;
        float elapsed = 0.0f;
        float duration = 0.0f;
        std::int32_t running = 0;
    };
    struct SGimmickSubSlot {
        CEffectInstance* effect = nullptr;
        CEffectInstance* handles[3] = {};
        const CMapObject* mapObject = nullptr;
    };
    // One per gimmick of the gimmick event manager; `active` says the gimmick exists and is not excluded.
    struct SGimmickRecord {
        SGimmickSubSlot subSlots[kGimmickSubSlots] = {};
        std::int32_t kind = 0;
        std::int32_t active = 0;
        std::int32_t updateNeeded = 1;
    };

    explicit CStageAreaData(zuno::IMemoryAllocator* allocator) : allocator(allocator) {}
    // Tag 43 on the allocator; null without memory.
    static CStageAreaData* Create(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex);
    // The stage's effect and sound tables and its wind. Missing tables leave them empty; always 1.
    int Load();
    // Releases every effect, frees the tables and the area byte map and the object itself.
    void Release();
    // Releases every effect and empties the slots, keeping the tables.
    void Reset();
    // The area byte map's value at the point; the map is present only when `areaMap` is set.
    std::int32_t GetAreaByte(const float* point) const;
    // Takes the wind of a settings row: an angle index of -1, or one past the angle table, sets none.
    void TakeWind(std::int32_t angleIndex, float strength);

    void UpdatePlayerAreaEffects();
    void UpdateGimmickEffects();
    void UpdatePositionedEffects();
    void UpdateWaterLevel(float dt);
    void ApplyWind();
    void RestartGimmickEffects(std::int32_t record);
    void ReleaseGimmickHandles(std::int32_t record, std::int32_t subSlot);
    // The battle areas keep their stage effects in the record of their id. An area that changes hands or
    // comes back lets each running effect fade out and empties its record; one that is released releases them
    // all, the further handles too. Ids outside the records do nothing.
    void FadeAreaEffects(std::int32_t area);
    void ReleaseAreaEffects(std::int32_t area);

    // The sound id of the key's first entry with an id of at most 128, and that entry's index; -1 when none.
    std::int32_t FindSound(std::int32_t key, std::int32_t* index = nullptr) const;
    // That entry's parameter (non-zero: the key's sound loops), 0 when the key is absent.
    std::int32_t GetSoundParam(std::int32_t key) const;
    // Plays the key's sound at the point on the second stage bank, once (released by the request list when
    // it ends) or kept (the caller releases it); null when the key has no sound to play, the bank cannot
    // play it or the same sound is already requested.
    CSeRequest* PlaySound(std::int32_t key, float x, float y, float z, float w, std::int32_t once);
    // The key's sound as a kept request, not placed.
    CSeRequest* PlaySoundLoop(std::int32_t key);

    // The key's sound once, not placed; null as PlaySound.
    CSeRequest* PlaySoundFlat(std::int32_t key);

    // Clears the effect slots with the same three keys, then fills the first free one: 1, or 0 when all 32
    // are taken.
    int SetEffectSlot(std::int32_t kind, std::uint16_t key1, std::uint16_t key2, std::uint16_t key3,
                      std::int32_t value);
    // Frees every effect slot with these keys; an attached effect still shown fades out.
    void ClearEffectSlots(std::uint16_t key1, std::uint16_t key2, std::uint16_t key3);
    // Starts the countdown slot from the stage clock: 1, or 0 for a slot outside 0..31, a slot still counting
    // or no stage clock (no stage or map objects).
    int StartCountdown(float value, std::int32_t slot, std::int32_t limit);

    // Takes the first free slot after emptying every slot at exactly (x, y, z); 0 when all 32 are used.
    std::int32_t AddPositionedEffect(std::int32_t key, float x, float y, float z, std::int32_t direction);
    void RemovePositionedEffect(float x, float y, float z);
    // Refused (0) while a change runs.
    int SetWaterLevel(float durationFrames, std::int32_t index, std::int32_t target);
    std::uint8_t* WriteSaveState(std::uint8_t* cursor) const;
    // Null when the record would run past `end`; the area data is then left as Reset made it.
    const std::uint8_t* ReadSaveState(const std::uint8_t* cursor, const std::uint8_t* end);

    zuno::IMemoryAllocator* allocator = nullptr;
    CStageEffectTable effectTable;
    // The keyed sound table's entries as the file has them.
    std::uint8_t* soundEntries = nullptr;
    std::uint32_t soundCount = 0;
    std::uint32_t waterLevelTarget = 0;
    float windStrength = 0.0f;
    std::int32_t windChanged = 1;
    float windDirection[3] = {};
    std::int32_t playerAreaKeys[kPlayerCount] = {-1, -1};
    CEffectInstance* playerAreaEffects[kPlayerCount] = {};
    SPositionedSlot slots[kSlotCount];
    SEffectSlot effectSlots[kEffectSlotCount];
    SCountdownSlot countdowns[kCountdownCount];
    SWaterLevelRecord waterLevels[kWaterRecordCount];
    SGimmickRecord gimmicks[kGimmickRecordCount];
    std::int32_t stageIndex = 0;
    // An optional map of one byte per 500-unit cell, `areaMapWidth` cells a row.
    std::uint8_t* areaMap = nullptr;
    std::uint32_t areaMapWidth = 0;
    std::uint32_t areaMapHeight = 0;
    // A global of the game: how near a player an effect is shown.
    static float effectDisplayDistance;

private:
    void ReleaseSlotEffect(SPositionedSlot& slot);
    void ReleaseEffects();
};
