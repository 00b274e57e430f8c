// The battle's units: the unit manager (BattleManagerTable slot 21) owns the pool every unit record is
// taken from, spawns units of each kind within its quota and releases them, keeps the props lying on the
// field within their quotas and writes and reads them for the mid-battle save, and starts the effects the
// units ask for, one frame late. Main thread only: no worker job spawns, releases or queues through it.
#pragma once

#include <cstdint>

#include "math/math_types.h"
#include "game/unit/node_pool.h"
#include "game/unit/unit.h"
#include "game/unit/unit_spawn_params.h"

namespace zuno {
class IMemoryAllocator;
}
class CEffectInstance;
class COrbitingModel;
class CUnitModel;

// A unit record's links in the pool's lists.
struct SUnitPoolLinks {
    static CUnit*& Next(CUnit& unit) { return unit.poolNext; }
    static CUnit*& Previous(CUnit& unit) { return unit.poolLast; }
};
// The pool of unit records: one block, its records linked into the free list in address order and
// constructed once; a taken record goes to the tail of the active list.
using CUnitPool = CNodePool<CUnit, SUnitPoolLinks>;

// A model holder the manager keeps for release at the battle's end.
struct HeldModelNode {
    CUnitModel* holder = nullptr;
    HeldModelNode* next = nullptr;
    HeldModelNode* previous = nullptr;
};

// An effect started for a unit's request: its placement (right, up, forward and position rows), the
// effect, the unit and what it was started as.
struct EffectRequestNode {
    zuno::S_MATRIX44 placement = {};
    CEffectInstance* effect = nullptr;
    CUnit* unit = nullptr;
    std::int32_t kind = 3;
    float life = 0.0f;
    float scale = 0.0f;
    EffectRequestNode* next = nullptr;
    EffectRequestNode* previous = nullptr;
};

// A unit's request for an effect at a place, facing a direction.
struct UnitEffectRequest {
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 direction;
    CUnit* unit;
    std::int32_t kind;
};

// A drop a defeated unit leaves for its killer: where, the jitter from there, and the drop kind.
struct UnitDropRequest {
    zuno::S_VECTOR4 position;
    zuno::S_VECTOR4 offset;
    CUnit* killer;
    std::int32_t kind;
};

// One prop of the mid-battle save: 24 bytes, little-endian.
struct PropSnapshotEntry {
    std::uint32_t type;   // the prop type, a byte widened
    std::uint32_t value;  // the prop's age in seconds, as its 32 bits
    float x;
    float y;
    float z;
    std::uint32_t state;  // the prop's tag in the low byte
};
static_assert(sizeof(PropSnapshotEntry) == 24);

class CUnitManager {
public:
    static constexpr std::int32_t kPoolCapacity = 478;
    static constexpr std::int32_t kPlayerSlots = 4;
    static constexpr std::int32_t kFirstSerial = 8;
    // Quotas of the spawn kinds and of the props of types 10 to 12 and the rest.
    static constexpr std::int32_t kMaxSummonedUnits = 30;
    static constexpr std::int32_t kMaxSupportUnits = 32;
    static constexpr std::int32_t kMaxSceneUnits = 16;
    static constexpr std::int32_t kMaxLargeProps = 128;
    static constexpr std::int32_t kMaxSmallProps = 32;
    static constexpr std::int32_t kHeldModels = 16;
    static constexpr std::int32_t kEffectRequestNodes = 128;
    static constexpr std::int32_t kEffectRequestsPerHalf = 32;
    // The scene-context configuration of every unit: three directional lights and an ambient colour.
    static constexpr std::uint32_t kSceneContextConfiguration = 0x8003;

    // 1 when the pool of `capacity` records and the lists stand; 0 at the first part that cannot be had
    // (what was made stays for ReleaseAll). The props are listed over the prop pool of slot 23.
    int LoadAll(zuno::IMemoryAllocator* workingAllocator, std::int32_t capacity);
    // Releases every held model, prop, effect request and unit, and frees the pool; a second call finds
    // nothing left.
    void ReleaseAll();

    // The next free record, at the end of the active list; null when none is free.
    CUnit* TakeUnit() { return pool.Acquire(); }
    // Gives a taken record that holds no live unit (its spawn failed) back to the free list.
    void ReturnUnit(CUnit* unit);
    // Spawns the unit of `params` on the record under `number` and gives it its two body volumes anew; 1, or
    // 0 without a unit or when its spawn fails. For callers that take their records themselves.
    int InitUnitFromSpawn(CUnit* unit, const UnitSpawnParams& params, std::int32_t number);

    // The spawn operations: each answers the new unit, or null at its quota, without a free record, or when
    // the spawn fails (the record then goes back to the free list). A unit of player slot 0 to 3 is its
    // player's (slots 2 and 3 player 0's) and becomes the player's unit when the player has none.
    CUnit* SpawnUnit(std::int32_t slot, const UnitSpawnParams& params);
    CUnit* SpawnExtraUnit(const UnitSpawnParams& params);
    // A unit another unit brings into the battle, on `side` when its type takes its summoner's side.
    CUnit* SpawnSummonedUnit(std::int32_t typeId, std::int32_t groupRow, std::int32_t side,
                             std::uint32_t ownerIsRosterUnit, std::int32_t partnerDisplay);
    CUnit* SpawnSupportUnit(const UnitSpawnParams& params);
    // The characters of event scenes.
    CUnit* SpawnSceneUnit(const UnitSpawnParams& params);
    // A unit with no ground placement and no display.
    CUnit* SpawnHiddenUnit(const UnitSpawnParams& params);
    // Lowers the counter of the unit's kind, tears the unit down and returns its record; nothing for a
    // unit that is not active.
    void ReleaseUnit(CUnit* unit);

    // A free prop within its type's quota, with the next prop serial; null at the quota or without one.
    COrbitingModel* TakeProp(std::int32_t type);
    // A taken prop despawned and given back to the prop list, its quota counter lowered.
    void GiveBackProp(COrbitingModel* prop);
    // The first prop of the small class (of the large class: types 10 to 12) in list order, else the list's
    // first prop; null without props.
    COrbitingModel* FindFirstSmallProp() const;
    COrbitingModel* FindFirstLargeProp() const;
    // The props as the last part of the mid-battle image, from `start`: its end, or null when they do not
    // fit before `limit`.
    std::uint8_t* SavePropSnapshot(std::uint8_t* start, std::uint8_t* limit) const;
    // Spawns the props of a saved part that ends at `end`, within their quotas; the entries a count past the
    // part promises are not read. Answers the end of what was read (null for no part).
    const std::uint8_t* RestorePropSnapshot(const std::uint8_t* start, const std::uint8_t* end);

    // Stores a unit's effect request in the write half and turns to the other half; 0 when the half was
    // full (the request is dropped).
    int QueueEffectRequest(CUnit* unit, const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& direction,
                           std::int32_t kind);
    // Stores a drop in the current page; 0, and the request dropped, when the page is full (the next drop
    // goes to the other page).
    int QueueDrop(CUnit* killer, const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& offset,
                  std::int32_t kind);
    // The battle frame's last unit step: the effects of the last frame are let go, those of the read half
    // started, and reading turns to the other half.
    void FlushEffectRequests();

    // The allocator that made the manager, and the one LoadAll works with.
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* workingAllocator = nullptr;
    CUnitPool pool;
    // The number the next non-player unit spawns under (0 to 7 are the player slots').
    std::int32_t unitSerialCounter = kFirstSerial;
    // The props: the prop pool's lists (slot 23), and the serial the next prop takes.
    CNodePool<COrbitingModel>* props = nullptr;
    std::int32_t propSerialCounter = 0;
    CNodePool<HeldModelNode> heldModels;
    CNodePool<EffectRequestNode> effectRequestNodes;
    UnitEffectRequest effectRequests[2][kEffectRequestsPerHalf] = {};
    std::int32_t effectRequestCounts[2] = {};
    std::int32_t readHalf = 0;
    std::int32_t writeHalf = 0;
    static constexpr std::int32_t kDropsPerPage = 32;
    UnitDropRequest dropRequests[2][kDropsPerPage] = {};
    std::int32_t dropCounts[2] = {};
    std::int32_t dropPage = 0;
    std::int32_t liveUnitCount = 0;
    std::int32_t summonedUnitCount = 0;
    std::int32_t supportUnitCount = 0;
    std::int32_t sceneUnitCount = 0;
    std::int32_t smallPropCount = 0;
    std::int32_t largePropCount = 0;
    std::int32_t specialVariantCount = 0;
    std::int32_t specialVariantLimit = 5;
    // The live-unit limit, set from the display settings before the first spawn.
    std::int32_t unitLimit = 400;

private:
    // A record spawned with the next serial; null without a free record or when the spawn fails (the record
    // is given back).
    CUnit* TakeAndSpawn(const UnitSpawnParams& params);
    // Every effect-request node back to the free list, its effect and unit let go.
    void ReturnEffectRequestNodes();
    // The quota counter of the prop type's class.
    std::int32_t& PropCounter(std::int32_t type);
};

// The unit manager in BattleManagerTable slot 21, or null.
CUnitManager* GetUnitManager();

// Whether the variant is one of the type's special variants: its variant word in the type's character row
// shares a bit with the type row's special-variant mask.
bool IsSpecialVariant(std::int32_t typeId, std::int32_t variant);
