/*
 * Hands out battle units and props from fixed pools under quotas, and starts the effects that
 * units request. A spawn checks a counter, takes a record, fills it through InitUnitFromSpawn and
 * raises the counter; the kind bits it sets in kindFlags are what ReleaseUnit later reads to lower
 * the same counter. Props follow the same pattern with TakeProp and GiveBackProp, but their pool
 * is borrowed from another battle manager slot. Effect requests wait in two halves until
 * FlushEffectRequests turns one half into running effects. LoadAll has to succeed before anything
 * is spawned, and ReleaseAll takes everything down again.
 */
#include "game/unit/unit_manager.h"

#include <algorithm>
#include <bit>

#include "app/application.h"
#include "math/byte_reader.h"
#include "engine/scene/scene_context.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/orbiting_model.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/unit/attack_instance.h"

namespace {

constexpr float kEffectLife = 5.0f;
// A unit's effect belongs to no player.
constexpr std::int32_t kUnitEffectKind = 10;
// Status word 0 of a player-slot unit while two players play on one machine.
constexpr std::uint32_t kStatusTwoLocalPlayers = 0x4000000;
constexpr std::uint32_t kSnapshotCountBytes = 4;
constexpr std::uint32_t kSnapshotEntryBytes = sizeof(PropSnapshotEntry);

bool TwoLocalPlayers() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagTwoViews) != 0;
}

// Whether either player's event display runs: the units it spawns are highlighted.
bool EventDisplayRuns() {
    const CBattleManager* battle = GetBattleManager();
    return battle != nullptr && (battle->eventDisplay[0] != 0 || battle->eventDisplay[1] != 0);
}

// Writes the lowest byte first whatever the machine's own byte order: 0x01020304 is stored as 04
// 03 02 01.
void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

CUnitManager* GetUnitManager() {
    return static_cast<CUnitManager*>(BattleManagerTable[kUnitManagerSlot]);
}

bool IsSpecialVariant(std::int32_t typeId, std::int32_t variant) {
    // The range test comes first because the variant indexes a column of 4-byte words: variant 3
    // reads the word 12 bytes past kColumnWords. A missing database or row also answers false.
    if (variant < 0 || variant >= SCharacterRowLayout::kColumnCount) return false;
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* character = database != nullptr ? database->GetCharacterRow(typeId) : nullptr;
    const std::uint8_t* type = database != nullptr ? database->GetCharacterRow2(typeId) : nullptr;
    if (character == nullptr || type == nullptr) return false;
    const std::uint32_t word = zuno::LoadU32(character + SCharacterRowLayout::kColumnWords +
                                             4 * static_cast<std::uint32_t>(variant));
    return (word & zuno::LoadU32(type + SUnitTypeRowLayout::kSpecialVariants)) != 0;
}

int CUnitManager::LoadAll(zuno::IMemoryAllocator* working, std::int32_t capacity) {
    if (working == nullptr) return 0;
    workingAllocator = working;
    if (pool.Init(capacity, working) == 0) return 0;
    auto* propPool = static_cast<CPoolHolder<COrbitingModel>*>(BattleManagerTable[kPropPoolSlot]);
    // This points into a pool held elsewhere. An empty slot does not fail the load; TakeProp then
    // answers null and the snapshot is saved with a count of 0.
    props = propPool != nullptr ? &propPool->pool : nullptr;
    if (heldModels.Init(kHeldModels, working) == 0) return 0;
    if (effectRequestNodes.Init(kEffectRequestNodes, working) == 0) return 0;
    for (std::int32_t i = 0; i < capacity; ++i) {
        CUnit& unit = pool.block[i];
        // Each record gets its attack objects once, here. Later spawns on the record only reset
        // them, so this has to run before the first InitUnitFromSpawn.
        unit.CreateAttackObjects();
        zuno::CSceneContext* context =
            zuno::CSceneContext::CreateSceneContext(kSceneContextConfiguration, working);
        if (context == nullptr) return 0;
        // The low part is the context's capacity capped at 3, so a capacity of 2 gives 2 and one
        // of 8 gives 3. The ambient bit is added only if the configuration carries it.
        context->state = std::min<std::uint32_t>(context->GetCapacity(0), 3) |
                         (kSceneContextConfiguration & zuno::CSceneContext::kAmbientBit);
        unit.sceneContext = context;
    }
    liveUnitCount = 0;
    summonedUnitCount = 0;
    supportUnitCount = 0;
    sceneUnitCount = 0;
    smallPropCount = 0;
    largePropCount = 0;
    effectRequestCounts[0] = 0;
    effectRequestCounts[1] = 0;
    // Writer and reader start on the same half, so the first request is started by the first
    // flush.
    readHalf = 0;
    writeHalf = 0;
    return 1;
}

void CUnitManager::ReleaseAll() {
    // Walks the whole block and not just the active list, since LoadAll gave a context to free
    // records as well. The null test covers records that a load which stopped early never reached.
    for (std::int32_t i = 0; i < pool.capacity; ++i) {
        CUnit& unit = pool.block[i];
        if (unit.sceneContext != nullptr) unit.sceneContext->Release();
        unit.sceneContext = nullptr;
    }
    for (HeldModelNode *node = heldModels.activeHead, *next = nullptr; node != nullptr; node = next) {
        // The successor is read before the node is released, because releasing moves the node to
        // another list. The other loops here do the same.
        next = node->next;
        ReleaseModelHolder(node->holder);
        node->holder = nullptr;
        heldModels.Release(node);
    }
    heldModels.ReleaseAll();
    if (props != nullptr) {
        // GiveBackProp works through props, so the props have to go back before the pointer is
        // cleared.
        for (COrbitingModel *prop = props->activeHead, *next = nullptr; prop != nullptr; prop = next) {
            next = prop->next;
            GiveBackProp(prop);
        }
        // The prop pool itself belongs to the battle (slot 23).
        props = nullptr;
    }
    ReturnEffectRequestNodes();
    effectRequestNodes.ReleaseAll();
    // Units are released one by one while the pool still stands, as each record goes back into it.
    // The pool's own memory goes last.
    for (CUnit *unit = pool.activeHead, *next = nullptr; unit != nullptr; unit = next) {
        next = unit->poolNext;
        ReleaseUnit(unit);
    }
    pool.ReleaseAll();
}

int CUnitManager::InitUnitFromSpawn(CUnit* unit, const UnitSpawnParams& params, std::int32_t number) {
    if (unit == nullptr || unit->Spawn(params, number) == 0) return 0;
    for (CAttackInstance* body : {unit->attackListFirst, unit->attackListLast})
        if (body != nullptr) body->ResetFor(unit);
    // Ends the attack chain at the second body, so that a walk along newerLink, like the one in
    // SpawnUnit, does not run on into attacks left from the record's earlier use.
    if (unit->attackListLast != nullptr) unit->attackListLast->newerLink = nullptr;
    // Advances for units in player slots too, although those are numbered by their slot. A failed
    // spawn leaves the number unused for the next one.
    ++unitSerialCounter;
    return 1;
}

// Lowers no counter and tears nothing down, so a live unit has to go through ReleaseUnit instead.
void CUnitManager::ReturnUnit(CUnit* unit) {
    if (unit == nullptr) return;
    CUnit* record = unit;
    pool.Release(record);
}

CUnit* CUnitManager::SpawnUnit(std::int32_t slot, const UnitSpawnParams& request) {
    if (liveUnitCount >= unitLimit) return nullptr;
    CUnit* unit = TakeUnit();
    UnitSpawnParams params = request;
    // The slot must be 0 or more: a negative one would pass as a player slot and be used as an
    // index into playerUnit below.
    params.isPlayer = slot <= kPlayerSlots - 1 ? 1 : 0;
    if (unit == nullptr) return nullptr;
    if (InitUnitFromSpawn(unit, params, slot) == 0) {
        ReturnUnit(unit);
        return nullptr;
    }
    if (params.isPlayer != 0) {
        unit->AssignToPlayer(slot);
        CBattleManager* battle = GetBattleManager();
        const std::int32_t player = slot >= CBattleManager::kPlayers ? 0 : slot;
        if (battle != nullptr && battle->playerUnit[player] == nullptr)
            battle->AssignPlayerUnit(unit, player, params.bindCamera, 0);
    }
    // Set for every slot, including those past the player slots. ReleaseUnit does not test this
    // bit, so these units fall through to its default, liveUnitCount.
    unit->kindFlags |= CUnit::kKindPlayerSlot;
    // Has to follow AssignToPlayer, so that the saved index is the one the unit holds after the
    // assignment.
    unit->savedPlayerIndex = static_cast<std::uint8_t>(unit->identity.playerIndex);
    unit->spawnSlot = static_cast<std::uint16_t>(slot);
    if (TwoLocalPlayers()) unit->status.statusFlags.words[0] |= kStatusTwoLocalPlayers;
    // InitUnitFromSpawn reset the bodies before the player, kind flags and slot were set. This
    // second reset runs with those values in place.
    for (CAttackInstance* attack = unit->attackListFirst; attack != nullptr; attack = attack->newerLink)
        attack->ResetFor(unit);
    ++liveUnitCount;
    unit->Update();
    return unit;
}

// Raises no quota counter. Each caller does that itself after a success, so a failed spawn leaves
// the counts as they were.
CUnit* CUnitManager::TakeAndSpawn(const UnitSpawnParams& params) {
    CUnit* unit = TakeUnit();
    if (unit == nullptr) return nullptr;
    if (InitUnitFromSpawn(unit, params, unitSerialCounter) == 0) {
        ReturnUnit(unit);
        return nullptr;
    }
    return unit;
}

// Shares liveUnitCount and unitLimit with SpawnUnit and sets no kind bit, which is why
// ReleaseUnit's default counter is the right one for it.
CUnit* CUnitManager::SpawnExtraUnit(const UnitSpawnParams& request) {
    if (liveUnitCount >= unitLimit) return nullptr;
    UnitSpawnParams params = request;
    params.isPlayer = 0;
    CUnit* unit = TakeAndSpawn(params);
    if (unit == nullptr) return nullptr;
    ++liveUnitCount;
    unit->Update();
    if (EventDisplayRuns()) unit->SetModelHighlight(1);
    return unit;
}

CUnit* CUnitManager::SpawnSummonedUnit(std::int32_t typeId, std::int32_t groupRow, std::int32_t side,
                                       std::uint32_t ownerIsRosterUnit, std::int32_t partnerDisplay) {
    if (summonedUnitCount >= kMaxSummonedUnits) return nullptr;
    UnitSpawnParams params;
    params.typeId = static_cast<std::int16_t>(typeId);
    params.groupRow = static_cast<std::int16_t>(groupRow);
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* character = database != nullptr ? database->GetCharacterRow(typeId) : nullptr;
    // Without the flag, or without a character row, the side passed in is ignored and the
    // parameter keeps its default.
    if (character != nullptr &&
        (character[SCharacterRowLayout::kFlags] & SCharacterRowLayout::kFlagTakesSide) != 0) {
        params.side = static_cast<std::uint8_t>(side);
    }
    params.variant = UnitSpawnParams::kRandomVariant;
    params.summoned = 1;
    params.isPartner = static_cast<std::uint8_t>(partnerDisplay);
    CUnit* unit = TakeAndSpawn(params);
    if (unit == nullptr) return nullptr;
    // This bit selects summonedUnitCount on release, and the owner's link tables discard a unit
    // that lacks it. Unlike extra and support units, the new unit is not updated here.
    unit->kindFlags |= CUnit::kKindLinked;
    ++summonedUnitCount;
    if (EventDisplayRuns() && ownerIsRosterUnit == 0 && partnerDisplay == 0) unit->SetModelHighlight(1);
    return unit;
}

CUnit* CUnitManager::SpawnSupportUnit(const UnitSpawnParams& params) {
    if (supportUnitCount >= kMaxSupportUnits) return nullptr;
    CUnit* unit = TakeAndSpawn(params);
    if (unit == nullptr) return nullptr;
    unit->kindFlags |= CUnit::kKindExtra;
    unit->Update();
    ++supportUnitCount;
    return unit;
}

CUnit* CUnitManager::SpawnSceneUnit(const UnitSpawnParams& params) {
    // Scene units and hidden units share one counter: ten of one and six of the other fill the
    // quota of 16.
    if (sceneUnitCount >= kMaxSceneUnits) return nullptr;
    CUnit* unit = TakeAndSpawn(params);
    if (unit == nullptr) return nullptr;
    unit->kindFlags |= CUnit::kKindManagerScripted;
    ++sceneUnitCount;
    unit->model.drawFlags &= ~CUnitModel::kDrawOtherUnit;
    return unit;
}

CUnit* CUnitManager::SpawnHiddenUnit(const UnitSpawnParams& request) {
    if (sceneUnitCount >= kMaxSceneUnits) return nullptr;
    UnitSpawnParams params = request;
    // The parameter tells the spawn itself; the kind bit set afterwards serves the later tests,
    // such as the one in UpdateAfterimages and the choice of counter in ReleaseUnit.
    params.noGround = 1;
    CUnit* unit = TakeAndSpawn(params);
    if (unit == nullptr) return nullptr;
    unit->kindFlags |= CUnit::kKindNoGround;
    ++sceneUnitCount;
    unit->SetModelDisplay(0);
    return unit;
}

void CUnitManager::ReleaseUnit(CUnit* unit) {
    if (unit == nullptr || !unit->IsActive()) return;
    std::int32_t* counter = &liveUnitCount;
    // The first matching kind wins and only its counter is lowered, so the order matters for a
    // unit with several bits. A new kind with its own quota needs a branch here as well as a bit
    // in its spawn, or its release would lower liveUnitCount.
    if ((unit->kindFlags & CUnit::kKindLinked) != 0) {
        counter = &summonedUnitCount;
    } else if ((unit->kindFlags & CUnit::kKindExtra) != 0) {
        unit->kindFlags &= ~CUnit::kKindExtra;
        counter = &supportUnitCount;
    } else if ((unit->kindFlags & CUnit::kKindManagerScripted) != 0) {
        unit->kindFlags &= ~CUnit::kKindManagerScripted;
        counter = &sceneUnitCount;
    } else if ((unit->kindFlags & CUnit::kKindNoGround) != 0) {
        unit->kindFlags &= ~CUnit::kKindNoGround;
        counter = &sceneUnitCount;
    }
    // Records a caller spawned itself were never counted.
    if (*counter > 0) --*counter;
    // The teardown comes before the return, because a record on the free list can be taken by the
    // next spawn.
    unit->Release();
    ReturnUnit(unit);
}

std::int32_t& CUnitManager::PropCounter(std::int32_t type) {
    return type >= COrbitingModel::kFirstLargeType && type <= COrbitingModel::kLastLargeType ? largePropCount
                                                                                             : smallPropCount;
}

COrbitingModel* CUnitManager::TakeProp(std::int32_t type) {
    std::int32_t& counter = PropCounter(type);
    // PropCounter returns a reference, so comparing addresses tells which class was chosen without
    // testing the type range again.
    const std::int32_t quota = &counter == &largePropCount ? kMaxLargeProps : kMaxSmallProps;
    if (props == nullptr || counter >= quota) return nullptr;
    COrbitingModel* prop = props->Acquire();
    if (prop == nullptr) return nullptr;
    // Raised only once a prop is in hand, so a full quota or an empty pool changes nothing.
    ++counter;
    // The type the prop counts as until its spawn gives it one.
    prop->type = static_cast<std::uint8_t>(type);
    prop->sequence = propSerialCounter++;
    return prop;
}

void CUnitManager::GiveBackProp(COrbitingModel* prop) {
    // The counter is picked from the prop's current type, before Despawn runs. The prop must still
    // be in the class it was taken as, or the wrong quota is lowered.
    std::int32_t& counter = PropCounter(prop->type);
    if (counter > 0) --counter;
    prop->Despawn();
    props->Release(prop);
}

namespace {

bool IsLargeProp(const COrbitingModel& prop) {
    return prop.type >= COrbitingModel::kFirstLargeType && prop.type <= COrbitingModel::kLastLargeType;
}

COrbitingModel* FindFirstPropOfClass(const CNodePool<COrbitingModel>* props, bool large) {
    if (props == nullptr) return nullptr;
    for (COrbitingModel* prop = props->activeHead; prop != nullptr; prop = prop->next)
        if (IsLargeProp(*prop) == large) return prop;
    // With no prop of the wanted class this falls back to the head of the list, which is then of
    // the other class. A caller that depends on the class has to check the type.
    return props->activeHead;
}

}  // namespace

COrbitingModel* CUnitManager::FindFirstSmallProp() const {
    return FindFirstPropOfClass(props, false);
}

COrbitingModel* CUnitManager::FindFirstLargeProp() const {
    return FindFirstPropOfClass(props, true);
}

std::uint8_t* CUnitManager::SavePropSnapshot(std::uint8_t* start, std::uint8_t* limit) const {
    const std::int32_t count = props != nullptr ? props->activeCount : 0;
    // The full size is checked before the first byte is written: three props need 4 + 3 * 24 = 76
    // bytes. The loop below has no limit test of its own and relies on activeCount matching the
    // length of the active list.
    const std::uint64_t bytes =
        kSnapshotCountBytes + std::uint64_t{static_cast<std::uint32_t>(count)} * kSnapshotEntryBytes;
    if (start == nullptr || limit < start || static_cast<std::uint64_t>(limit - start) < bytes)
        return nullptr;
    std::uint8_t* at = start;
    PutU32(at, static_cast<std::uint32_t>(count));
    at += kSnapshotCountBytes;
    for (const COrbitingModel* prop = props != nullptr ? props->activeHead : nullptr; prop != nullptr;
         prop = prop->next) {
        PutU32(at, prop->type);
        PutU32(at + 4, std::bit_cast<std::uint32_t>(prop->age));
        PutU32(at + 8, std::bit_cast<std::uint32_t>(prop->position.x));
        PutU32(at + 12, std::bit_cast<std::uint32_t>(prop->position.y));
        PutU32(at + 16, std::bit_cast<std::uint32_t>(prop->position.z));
        // Going through an unsigned byte keeps the sign from spreading: a tag of -1 is stored as
        // 255, and the restore's cast to a signed byte makes it -1 again.
        PutU32(at + 20, static_cast<std::uint8_t>(prop->tag));
        at += kSnapshotEntryBytes;
    }
    return at;
}

const std::uint8_t* CUnitManager::RestorePropSnapshot(const std::uint8_t* start, const std::uint8_t* end) {
    if (start == nullptr || end < start) return nullptr;
    zuno::CByteReader reader(start, static_cast<std::uint32_t>(end - start));
    // Read as signed, so a count with its top bit set becomes negative and yields no entries
    // below.
    const auto count = static_cast<std::int32_t>(reader.ReadU32());
    if (reader.HasError()) return start;
    // Only the entries the part holds whole are read.
    const std::int64_t present = reader.GetRemaining() / kSnapshotEntryBytes;
    // A part of 110 bytes leaves 106 after the count, which is 4 whole entries; a count of 10 is
    // then cut to 4.
    const std::int64_t entries = count <= 0 ? 0 : std::min<std::int64_t>(count, present);
    for (std::int64_t i = 0; i < entries; ++i) {
        PropSnapshotEntry entry;
        entry.type = reader.ReadU32();
        entry.value = reader.ReadU32();
        entry.x = reader.ReadF32();
        entry.y = reader.ReadF32();
        entry.z = reader.ReadF32();
        entry.state = reader.ReadU32();
        const auto type = static_cast<std::uint8_t>(entry.type);
        COrbitingModel* prop = TakeProp(type);
        // The entry has already been read in full, so skipping it keeps the reader aligned. The
        // loop goes on because the other class may still have room.
        if (prop == nullptr) continue;
        if (prop->Spawn(type, {entry.x, entry.y, entry.z, 1.0f}, nullptr, 1) == 0) {
            GiveBackProp(prop);
            continue;
        }
        // Age and tag are set after Spawn so that the saved values replace whatever the spawn left
        // there.
        prop->age = std::bit_cast<float>(entry.value);
        prop->tag = static_cast<std::int8_t>(entry.state & 0xFF);
    }
    // Counts skipped entries too, since their bytes were consumed: 4 entries end at start + 100.
    return start + kSnapshotCountBytes + entries * kSnapshotEntryBytes;
}

int CUnitManager::QueueEffectRequest(CUnit* unit, const zuno::S_VECTOR4& position,
                                     const zuno::S_VECTOR4& direction, std::int32_t kind) {
    const std::int32_t half = writeHalf;
    // Turns on every call, even a refused one, so requests alternate between the halves. With both
    // indices at 0, the first and third request of a frame go to half 0 and start at the next
    // flush, while the second waits in half 1 for the flush after that.
    writeHalf ^= 1;
    std::int32_t& count = effectRequestCounts[half];
    if (count >= kEffectRequestsPerHalf) return 0;
    effectRequests[half][count++] = {position, direction, unit, kind};
    return 1;
}

int CUnitManager::QueueDrop(CUnit* killer, const zuno::S_VECTOR4& position, const zuno::S_VECTOR4& offset,
                            std::int32_t kind) {
    std::int32_t& count = dropCounts[dropPage];
    if (count >= kDropsPerPage) {
        // The page turns only when a drop is refused. That drop is lost, and the next call tries
        // the other page.
        dropPage ^= 1;
        return 0;
    }
    dropRequests[dropPage][count++] = {position, offset, killer, kind};
    return 1;
}

void CUnitManager::ReturnEffectRequestNodes() {
    // The effects themselves run on in the effect manager.
    for (EffectRequestNode *node = effectRequestNodes.activeHead, *next = nullptr; node != nullptr;
         node = next) {
        next = node->next;
        node->effect = nullptr;
        node->unit = nullptr;
        effectRequestNodes.Release(node);
    }
}

void CUnitManager::FlushEffectRequests() {
    // Returning the nodes first leaves all 128 free for a half that holds at most 32 requests.
    ReturnEffectRequestNodes();
    CEffectManager* effects = GetEffectManager();
    const std::int32_t half = readHalf;
    for (std::int32_t i = 0; i < effectRequestCounts[half]; ++i) {
        const UnitEffectRequest& request = effectRequests[half][i];
        EffectRequestNode* node = effectRequestNodes.Acquire();
        if (node == nullptr) continue;
        // Right = up x forward, with up the world's.
        const zuno::S_VECTOR4& forward = request.direction;
        zuno::S_MATRIX44& placement = node->placement;
        // Up (0, 1, 0) crossed with forward gives (z, 0, -x): forward (1, 0, 0) has right (0, 0,
        // -1). The rows are perpendicular and of unit length only for a level forward of length 1;
        // one pointing straight up gives a zero right row.
        placement = {{{forward.z, 0.0f, -forward.x, 0.0f},
                      {0.0f, 1.0f, 0.0f, 0.0f},
                      {forward.x, forward.y, forward.z, 0.0f},
                      {request.position.x, request.position.y, request.position.z, 1.0f}}};
        const std::uint32_t x = StepRandom();
        // The remainder runs from 0 to 65534, so the scale lies from 1.0 to just under 1.6; an
        // upper half of 32768 gives 1.3. The random step is taken before the effect is tried, so a
        // failed effect uses one up as well.
        node->scale = 1.0f + 0.6f * static_cast<float>((x >> 16) % 65535) / 65536.0f;
        node->effect = effects != nullptr ? effects->tables[0].SpawnEffect(static_cast<std::uint32_t>(request.kind),
                                                                            1, kUnitEffectKind)
                                          : nullptr;
        if (node->effect != nullptr) node->effect->SetTransform(placement, false);
        if (node->effect == nullptr) {
            effectRequestNodes.Release(node);
            continue;
        }
        node->unit = request.unit;
        node->kind = request.kind;
        node->life = kEffectLife;
    }
    // Only the half just read is emptied, including requests that got no node or effect, which are
    // not tried again. The other half keeps its requests for the next flush.
    effectRequestCounts[half] = 0;
    readHalf ^= 1;
}
