/*
 * Keeps the effects, sounds, wind, water level and mission slots that belong to one stage's areas,
 * and saves and restores them in mid-battle. Load reads the effect and sound tables that map stage
 * keys to effect rows and sound ids; the update steps then compare player positions with the
 * recorded slots and start or stop effect instances. Setters record what is wanted and a later
 * update acts on it, as with wind (windChanged, then ApplyWind) and positioned effects. Effect
 * pointers are borrowed from the effect pool, so they are checked against it before use.
 * ReadSaveState resets the object first and fills it from local copies once the whole record has
 * been read.
 */
#include "game/stage/stage_area_data.h"

#include <cmath>
#include <cstring>

#include "app/application.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_resource_slot.h"
#include "game/camera/effect_set.h"
#include "game/data/database_angles.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_main_data_format.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_param_table.h"
#include "game/unit/unit.h"

// Shared by the whole class. Positioned effects consult it when they start, gimmick effects also
// while they run, so lowering it ends running gimmick effects but not running positioned ones.
float CStageAreaData::effectDisplayDistance = CStageAreaData::kNearDistance;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// The threshold below which a direction's length or a wind strength counts as zero.
constexpr float kZeroLength = 1.1920929e-05f;
// Where an absent player counts as standing.
constexpr float kAbsentPlayer = -10000.0f;
// Direction codes 0..7 in degrees about y; code 6 turns nothing.
constexpr float kDirectionDegrees[8] = {90.0f, 135.0f, 180.0f, -135.0f, -90.0f, -45.0f, 0.0f, 45.0f};
// Fixed effects: the row's own column, as a world effect.
constexpr std::int32_t kFixedEffectPrimary = 0;
constexpr std::int32_t kFixedEffectKind = 0;
// The bit of the progress record's flag word that gives each player's area effect a player flag.
constexpr std::uint32_t kProgressPerPlayerEffects = 0x8000;

// Each field of the save record is aligned to its own size from the cursor.
std::uint8_t* Align(std::uint8_t* cursor, std::uintptr_t size) {
    // Rounds the address up to the next multiple of size, which must be a power of two: 0x1006
    // with size 4 gives 0x1009 & ~3 = 0x1008. It works on the address and not on an offset into
    // the record, so a record must be read from a buffer with the same alignment as the one it was
    // written to.
    return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(cursor) + size - 1) & ~(size - 1));
}
const std::uint8_t* Align(const std::uint8_t* cursor, std::uintptr_t size) {
    // The const is cast away for the address arithmetic alone; nothing is written through the
    // pointer.
    return Align(const_cast<std::uint8_t*>(cursor), size);
}

std::int32_t StageFileIndex(std::int32_t stageIndex) {
    // An index outside the stage table falls back to stage 0's file, so the file number stays
    // within the table's range.
    return stageIndex >= 0 && stageIndex < kStageTableStageCount ? stageIndex : 0;
}

std::int32_t Word(const std::uint8_t* entry, std::uint32_t offset) {
    // The signed view lets table words hold negative values such as -1.
    return static_cast<std::int32_t>(zuno::LoadU32(entry + offset));
}

// The effect pool may go before the stage does (at shutdown); its instances go with it.
void StopEffect(CEffectInstance*& effect) {
    const CEffectInstancePool* pool = GetEffectInstancePool();
    // Ownership is tested before the instance is touched, because the pointer may outlive the
    // instance. The pointer is cleared in every case, so a second call on the same slot does
    // nothing.
    if (effect != nullptr && pool != nullptr && pool->Owns(effect)) effect->RequestStop();
    effect = nullptr;
}

// A placement at the point turned about y by `degrees`.
zuno::S_MATRIX44 Placement(const float* at, float degrees) {
    // Rows are the turned axes and row 3 is the translation. At 90 degrees the x axis becomes (0,
    // 0, -1), the same sense of rotation that TakeWind uses.
    const float angle = degrees * kDegreesToRadians;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    zuno::S_MATRIX44 m = {};
    m.m[0][0] = c;
    m.m[0][2] = -s;
    m.m[1][1] = 1.0f;
    m.m[2][0] = s;
    m.m[2][2] = c;
    m.m[3][0] = at[0];
    m.m[3][1] = at[1];
    m.m[3][2] = at[2];
    m.m[3][3] = 1.0f;
    return m;
}

// Whether table 0's slot holds the column's effect (else it still has to be loaded).
bool IsColumnLoaded(const CEffectManager& effects, std::uint16_t column) {
    const CEffectInstancePool* pools = GetEffectInstancePool();
    const CEffectResourceSlot* slot =
        pools != nullptr ? pools->GetSlot(static_cast<std::uint16_t>(effects.tables[0].slot)) : nullptr;
    // A missing pool, slot or effect all answer false, which makes CreateEffect choose the waiting
    // kind.
    return slot != nullptr && slot->GetEffect(column) != nullptr;
}

// Null when there is no manager or the spawn fails. The update steps leave the slot's pointer null
// in that case and so try again on their next run.
CEffectInstance* SpawnFixedEffect(std::int32_t id, const zuno::S_MATRIX44& placement) {
    CEffectManager* effects = GetEffectManager();
    CEffectInstance* effect = effects != nullptr ? effects->tables[0].SpawnEffect(static_cast<std::uint32_t>(id), kFixedEffectPrimary,
                                                                           kFixedEffectKind)
                                             : nullptr;
    if (effect != nullptr) effect->SetWorldMatrix(placement);
    return effect;
}

// The local players' positions; an absent player stands far away.
void PlayerPositions(float (&out)[CStageAreaData::kPlayerCount][3], bool (&present)[CStageAreaData::kPlayerCount]) {
    const CBattleManager* battle = GetBattleManager();
    for (std::int32_t p = 0; p < CStageAreaData::kPlayerCount; ++p) {
        const CUnit* unit = battle != nullptr ? battle->playerUnit[p] : nullptr;
        present[p] = unit != nullptr;
        // The far coordinates let callers measure distances to both players without a separate
        // case for an absent one.
        out[p][0] = unit != nullptr ? unit->position.x : kAbsentPlayer;
        out[p][1] = unit != nullptr ? unit->position.y : kAbsentPlayer;
        out[p][2] = unit != nullptr ? unit->position.z : kAbsentPlayer;
    }
}

float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// ---- the effect table ------------------------------------------------------------------------------------

void CStageEffectTable::Load(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex) {
    // The old table goes first, so a load that fails leaves an empty table in which FindEntry
    // finds nothing.
    Release(allocator);
    std::uint32_t size = 0;
    const auto file = SStageEffectTableLayout::kFirstFile + static_cast<std::uint32_t>(StageFileIndex(stageIndex));
    void* image = GetStageFileSource().LoadFile(file, allocator, &size);
    if (image == nullptr) return;
    Bind(static_cast<std::uint8_t*>(image), size);
    owned = true;
}

void CStageEffectTable::Bind(const std::uint8_t* image, std::uint32_t size) {
    // The image stays the caller's: owned is false here, and Load sets it afterwards for the image
    // it read itself. Bind does not free an earlier owned image, so Release has to come first.
    // Trailing bytes too few for a full entry are dropped by the division.
    entries = const_cast<std::uint8_t*>(image);
    count = image != nullptr ? size / SStageEffectTableLayout::kBytes : 0;
    owned = false;
}

void CStageEffectTable::Release(zuno::IMemoryAllocator* allocator) {
    // The allocator must be the one the image was loaded with. A bound image is only forgotten,
    // not freed.
    if (owned && entries != nullptr) allocator->Free(entries);
    entries = nullptr;
    count = 0;
    owned = false;
}

std::int32_t CStageEffectTable::FindEntry(std::int32_t key) const {
    // A linear search; when a key occurs twice the first entry wins.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (Word(entries + std::size_t{i} * SStageEffectTableLayout::kBytes, SStageEffectTableLayout::kKey) == key)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t CStageEffectTable::GetRow(std::int32_t entry) const {
    // The entry is not range-checked, so callers pass an index that FindEntry returned or one
    // below it.
    return Word(entries + static_cast<std::size_t>(entry) * SStageEffectTableLayout::kBytes,
                SStageEffectTableLayout::kRow);
}

std::int32_t CStageEffectTable::GetOwnEffectIndex(std::int32_t entry) const {
    std::int32_t own = 0;
    // An own effect's number is the count of own-effect rows before it. With the rows own, shared,
    // own, own, entry 3 counts entries 0 and 2 and gets index 2. Reordering the table therefore
    // changes which own effect an entry names.
    for (std::int32_t i = 0; i < entry; ++i) own += GetRow(i) == SStageEffectTableLayout::kOwnEffectRow ? 1 : 0;
    return own;
}

CEffectInstance* CStageEffectTable::CreateEffect(std::int32_t key) const {
    // Turns the key into an entry and the entry's row into one of two sources: the stage's own
    // effect slot, or a row of the shared effect table. Null covers an unknown key, a missing
    // manager or row and a failed spawn alike.
    const std::int32_t entry = FindEntry(key);
    CEffectManager* effects = GetEffectManager();
    if (entry < 0 || effects == nullptr) return nullptr;
    const std::int32_t row = GetRow(entry);
    // The marker row is tested before the table lookup because it selects a source and is not a
    // row to look up.
    if (row == SStageEffectTableLayout::kOwnEffectRow) {
        CEffectInstancePool* pools = GetEffectInstancePool();
        CEffectInstance* own =
            pools != nullptr ? pools->Spawn(GetOwnEffectIndex(entry), kStageEffectSlot, kStageEffectPool) : nullptr;
        if (own != nullptr) own->flags |= kFlagStageOwned;
        return own;
    }
    // Rows past the effect table's count do not exist.
    const SEffectTableRow* tableRow =
        row >= 0 ? effects->tables[0].GetRow(static_cast<std::uint32_t>(row)) : nullptr;
    if (tableRow == nullptr) return nullptr;
    // The kind tells the spawn whether the column's effect is already there or still has to be
    // loaded.
    const std::int32_t kind = IsColumnLoaded(*effects, tableRow->column) ? kKindLoaded : kKindWaiting;
    CEffectInstance* effect = effects->tables[0].SpawnEffect(static_cast<std::uint32_t>(row), 1, kind);
    if (effect == nullptr) return nullptr;
    effect->flags |= kFlagStageOwned;
    return effect;
}

std::int32_t CStageEffectTable::GetEffectParam(std::int32_t key) const {
    const std::int32_t entry = FindEntry(key);
    // An unknown key answers 0, which a caller cannot tell from a stored parameter of 0.
    if (entry < 0) return 0;
    return Word(entries + static_cast<std::size_t>(entry) * SStageEffectTableLayout::kBytes,
                SStageEffectTableLayout::kParameter);
}

// ---- the area data ---------------------------------------------------------------------------------------

CStageAreaData* CStageAreaData::Create(zuno::IMemoryAllocator* allocator, std::int32_t stageIndex) {
    CStageAreaData* data = NewGameObject<CStageAreaData>(allocator, allocator);
    // The stage index has to be in place before Load, which picks both table files and the
    // settings row by it.
    if (data != nullptr) data->stageIndex = stageIndex;
    return data;
}

int CStageAreaData::Load() {
    using Sound = SStageSoundTableLayout;
    // Load may be repeated, since both old tables are freed before the new ones are read. A
    // missing file just leaves its table empty, and the result is still 1.
    effectTable.Load(allocator, stageIndex);
    if (soundEntries != nullptr) allocator->Free(soundEntries);
    // The pointer and count are cleared before the read, so a failed load does not leave them
    // describing freed memory.
    soundEntries = nullptr;
    soundCount = 0;
    std::uint32_t size = 0;
    void* image = GetStageFileSource().LoadFile(Sound::kFirstFile + static_cast<std::uint32_t>(StageFileIndex(stageIndex)),
                                                allocator, &size);
    if (image != nullptr) {
        soundEntries = static_cast<std::uint8_t*>(image);
        soundCount = size / Sound::kBytes;
    }
    // The stage object holds the parameter table; the settings row names the wind.
    const CStageManager* stage = GetStageManager();
    const CStageParamTable* params =
        stage != nullptr && stage->stageObject != nullptr ? stage->stageObject->context.paramTable : nullptr;
    const std::uint8_t* row = params != nullptr ? params->GetStageRow(stageIndex) : nullptr;
    if (row != nullptr) {
        // The 16-bit angle is widened with its sign so that a stored 0xFFFF arrives as -1, which
        // TakeWind takes as no entry.
        const auto angle = static_cast<std::int16_t>(zuno::LoadU16(row + SStageSettingsLayout::kWindAngle));
        // The strength is a signed byte: 0xFE means -2, not 254.
        const auto strength = static_cast<std::int8_t>(row[SStageSettingsLayout::kWindStrength]);
        TakeWind(angle, static_cast<float>(strength));
    }
    return 1;
}

void CStageAreaData::TakeWind(std::int32_t angleIndex, float strength) {
    float degrees = 0.0f;
    // With no angle, or one the database does not have, the previous wind stays as it was and
    // windChanged is not raised.
    if (angleIndex == -1 || GetDatabaseAngle(angleIndex, &degrees) == 0) return;
    const float angle = degrees * kDegreesToRadians;
    // (1, 0, 0) turned about y.
    float x = std::cos(angle);
    // At 90 degrees this gives (0, 0, -1).
    float z = -std::sin(angle);
    const float length = std::sqrt(x * x + z * z);
    // The vector already has length 1 apart from rounding; the test keeps the division away from
    // zero.
    if (length > kZeroLength) {
        x /= length;
        z /= length;
    }
    windDirection[0] = x;
    windDirection[1] = 0.0f;
    windDirection[2] = z;
    windStrength = strength;
    // Nothing reaches the battle here; ApplyWind hands the values over once a battle manager
    // exists.
    windChanged = 1;
}

void CStageAreaData::Release() {
    // The allocator is copied out first because the object that holds it is destroyed at the end.
    // Nothing may touch the object after that call.
    zuno::IMemoryAllocator* owner = allocator;
    ReleaseEffects();
    effectTable.Release(owner);
    if (areaMap != nullptr) owner->Free(areaMap);
    if (soundEntries != nullptr) owner->Free(soundEntries);
    DeleteGameObject(this, owner);
}

void CStageAreaData::ReleaseEffects() {
    // Stops the instances but keeps the keys and records. Positioned and gimmick effects can thus
    // come back at the next update, whereas a player's area effect returns only when its key
    // changes; Reset clears the keys as well.
    for (SPositionedSlot& slot : slots) StopEffect(slot.effect);
    for (SEffectSlot& slot : effectSlots) StopEffect(slot.effect);
    for (std::int32_t p = 0; p < kPlayerCount; ++p) StopEffect(playerAreaEffects[p]);
    for (std::int32_t r = 0; r < kGimmickRecordCount; ++r) {
        for (std::int32_t s = 0; s < kGimmickSubSlots; ++s) {
            StopEffect(gimmicks[r].subSlots[s].effect);
            ReleaseGimmickHandles(r, s);
        }
    }
}

void CStageAreaData::Reset() {
    // Effects are stopped before the records are overwritten, since the records hold the only
    // pointers used here to stop them. The loaded tables and the area map are kept.
    ReleaseEffects();
    for (SPositionedSlot& slot : slots) slot = SPositionedSlot{};
    for (SEffectSlot& slot : effectSlots) slot = SEffectSlot{};
    for (SCountdownSlot& countdown : countdowns) countdown = SCountdownSlot{};
    for (SWaterLevelRecord& record : waterLevels) record = SWaterLevelRecord{};
    for (SGimmickRecord& record : gimmicks) record = SGimmickRecord{};
    // With -1 stored, the next update sees a change as soon as a player stands in an area that has
    // an effect.
    for (std::int32_t& key : playerAreaKeys) key = -1;
    waterLevelTarget = 0;
    windStrength = 0.0f;
    windDirection[0] = windDirection[1] = windDirection[2] = 0.0f;
    // Raised although the wind is now zero, so that ApplyWind also passes the calm on to the
    // battle.
    windChanged = 1;
}

std::int32_t CStageAreaData::GetAreaByte(const float* point) const {
    // The comparisons are written negated so that NaN is rejected along with negative coordinates,
    // before the conversion to unsigned. The height, point[1], plays no part.
    if (areaMap == nullptr || !(point[0] >= 0.0f) || !(point[2] >= 0.0f)) return 0;
    const auto x = static_cast<std::uint32_t>(point[0] / kStageCellUnits);
    const auto z = static_cast<std::uint32_t>(point[2] / kStageCellUnits);
    if (x >= areaMapWidth || z >= areaMapHeight) return 0;
    // Cells are stored row by row along x: with a width of 10, cell x = 3, z = 2 is byte 23.
    return areaMap[z * areaMapWidth + x];
}

// ---- sounds ----------------------------------------------------------------------------------------------

std::int32_t CStageAreaData::FindSound(std::int32_t key, std::int32_t* index) const {
    using Sound = SStageSoundTableLayout;
    for (std::uint32_t i = 0; i < soundCount; ++i) {
        const std::uint8_t* entry = soundEntries + std::size_t{i} * Sound::kBytes;
        const std::int32_t id = Word(entry, Sound::kSoundId);
        // An entry whose id is above the limit is passed over and the search goes on, so a later
        // entry with the same key can still answer.
        if (Word(entry, Sound::kKey) != key || id > Sound::kLastFoundId) continue;
        if (index != nullptr) *index = static_cast<std::int32_t>(i);
        return id;
    }
    if (index != nullptr) *index = -1;
    return -1;
}

std::int32_t CStageAreaData::GetSoundParam(std::int32_t key) const {
    std::int32_t index = -1;
    FindSound(key, &index);
    // A key whose entries all carry ids above the limit counts as not found here too and gives 0.
    if (index < 0) return 0;
    return Word(soundEntries + static_cast<std::size_t>(index) * SStageSoundTableLayout::kBytes,
                SStageSoundTableLayout::kParameter);
}

namespace {

// The key's playable id on the second stage bank, or -1 when it has none or the same id is requested.
std::int32_t PlayableSound(const CStageAreaData& area, std::int32_t key) {
    const std::int32_t id = area.FindSound(key);
    // Playing has its own upper id limit, checked in addition to the one in FindSound.
    if (id < 0 || id > SStageSoundTableLayout::kLastPlayedId) return -1;
    // Walks the active requests so that the same cue is not requested again while one is still
    // there. A null from the play methods can therefore mean that the sound is already requested,
    // not just that the key is unknown.
    for (const CSeRequest* r = GetSeManager().GetRequestPool().GetActiveHead(); r != nullptr; r = r->next) {
        if (r->play.bank == CSeManager::kSecondStageBank && r->play.cue == id) return -1;
    }
    return id;
}

}  // namespace

CSeRequest* CStageAreaData::PlaySound(std::int32_t key, float x, float y, float z, float /*w*/,
                                      std::int32_t once) {
    const std::int32_t id = PlayableSound(*this, key);
    if (id < 0) return nullptr;
    const float position[3] = {x, y, z};
    // The position's fourth component is ignored, and any nonzero once is passed on as 1.
    return GetSeManager().PlaySeAt(CSeManager::kSecondStageBank, id, position, once != 0 ? 1 : 0);
}

CSeRequest* CStageAreaData::PlaySoundLoop(std::int32_t key) {
    const std::int32_t id = PlayableSound(*this, key);
    if (id < 0) return nullptr;
    // Passes 0 where PlaySoundFlat passes 1; otherwise the two are the same and neither has a
    // position.
    return GetSeManager().PlaySe(CSeManager::kSecondStageBank, id, 0);
}

CSeRequest* CStageAreaData::PlaySoundFlat(std::int32_t key) {
    const std::int32_t id = PlayableSound(*this, key);
    if (id < 0) return nullptr;
    return GetSeManager().PlaySe(CSeManager::kSecondStageBank, id, 1);
}

// ---- the mission's effect and countdown slots --------------------------------------------------------------

int CStageAreaData::SetEffectSlot(std::int32_t kind, std::uint16_t key1, std::uint16_t key2, std::uint16_t key3,
                                  std::int32_t value) {
    // Clearing first keeps at most one slot per key triple and frees the old one for reuse. The
    // result 0 thus means that every slot is taken by other keys.
    ClearEffectSlots(key1, key2, key3);
    for (SEffectSlot& slot : effectSlots) {
        if (slot.kind != kFreeEffectSlot) continue;
        slot = SEffectSlot{};
        // The kind must not be kFreeEffectSlot, or the slot would still count as free and be
        // overwritten by the next call.
        slot.kind = kind;
        slot.keys[0] = key1;
        slot.keys[1] = key2;
        slot.keys[2] = key3;
        slot.value = value;
        return 1;
    }
    return 0;
}

void CStageAreaData::ClearEffectSlots(std::uint16_t key1, std::uint16_t key2, std::uint16_t key3) {
    const CEffectInstancePool* pool = GetEffectInstancePool();
    for (SEffectSlot& slot : effectSlots) {
        if (slot.kind == kFreeEffectSlot || slot.keys[0] != key1 || slot.keys[1] != key2 || slot.keys[2] != key3)
            continue;
        // The instance is faded out rather than stopped. Owns comes before IsLive because a
        // pointer the pool no longer owns must not be followed.
        if (slot.effect != nullptr && pool != nullptr && pool->Owns(slot.effect) && slot.effect->IsLive())
            slot.effect->SetFadeTime(kEffectSlotFadeFrames);
        // The slot is free at once while the instance finishes its fade without it.
        slot = SEffectSlot{};
    }
}

int CStageAreaData::StartCountdown(float value, std::int32_t slot, std::int32_t limit) {
    if (slot < 0 || slot >= static_cast<std::int32_t>(kCountdownCount)) return 0;
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->mapObjects == nullptr) return 0;
    // Time is the map object table's clock, so without that table no countdown can start.
    const float clock = stage->mapObjects->clock;
    SCountdownSlot& countdown = countdowns[slot];
    // A running countdown is not replaced before its limit. Started at clock 1000 with limit 300,
    // it refuses a new start at 1200 (200 < 300) and accepts one at 1300. Running stays 1 after
    // expiry; the clock decides here.
    if (countdown.running != 0 && clock - countdown.start < countdown.limit) return 0;
    countdown.value = value;
    countdown.start = clock;
    countdown.limit = static_cast<float>(limit);
    countdown.running = 1;
    return 1;
}

// ---- per-frame steps -------------------------------------------------------------------------------------

void CStageAreaData::UpdatePlayerAreaEffects() {
    const CStageManager* stage = GetStageManager();
    const CAreaGrid* grid = stage != nullptr ? stage->areaGrid : nullptr;
    const CStageParamTable* params = stage != nullptr ? stage->paramTable : nullptr;
    const std::uint8_t* row = params != nullptr ? params->GetStageRow(stageIndex) : nullptr;
    const CBattleManager* battle = GetBattleManager();
    // With the progress record's per-player effects flag, each player's area effect is marked as its own.
    CProgressRecord* record = GetProgressRecord();
    const bool perPlayer = record != nullptr && (record->FlagWord() & kProgressPerPlayerEffects) != 0;
    const std::uint32_t playerFlag[kPlayerCount] = {perPlayer ? kFlagPlayer0 : 0u, perPlayer ? kFlagPlayer1 : 0u};
    for (std::int32_t p = 0; p < kPlayerCount; ++p) {
        const CUnit* unit = battle != nullptr ? battle->playerUnit[p] : nullptr;
        std::int32_t key = -1;
        if (unit != nullptr && grid != nullptr && row != nullptr) {
            const zuno::S_VECTOR4& at = unit->position;
            // Tested before the lookup so that a position outside the grid gives area 0, which has
            // no effect.
            const bool inside = at.x > 0.0f && at.x < static_cast<float>(grid->width) * kStageCellUnits &&
                                at.z > 0.0f && at.z < static_cast<float>(grid->height) * kStageCellUnits;
            const std::int32_t kind = inside ? grid->GetAreaNumberAt(at) : 0;
            if (kind >= 1 && kind <= static_cast<std::int32_t>(SStageSettingsLayout::kAreaKinds)) {
                // Area numbers start at 1 while the variants and the row's groups start at 0,
                // hence kind - 1.
                const std::uint32_t variant = stage->regionVariants[kind - 1] != 0 ? 1 : 0;
                const std::uint32_t group =
                    SStageSettingsLayout::kAreaGroups + SStageSettingsLayout::kAreaGroupBytes * (kind - 1);
                // Each group begins with two 16-bit keys, one per variant: area 3 with variant 1
                // reads at kAreaGroups + 2 * kAreaGroupBytes + 2. The signed cast turns 0xFFFF
                // into -1, no effect.
                key = static_cast<std::int16_t>(zuno::LoadU16(row + group + 2 * variant));
            }
        }
        // Acting on a change alone keeps the effect running while the player stays in the area.
        // The key is stored even if the effect cannot be created, so a failure is not retried
        // until the key changes.
        if (key != playerAreaKeys[p]) {
            StopEffect(playerAreaEffects[p]);
            playerAreaKeys[p] = key;
            if (key != -1) {
                playerAreaEffects[p] = effectTable.CreateEffect(key);
                if (playerAreaEffects[p] != nullptr) playerAreaEffects[p]->flags |= kFlagAreaEffect | playerFlag[p];
            }
        }
        if (playerAreaEffects[p] != nullptr && unit != nullptr) {
            const float at[3] = {unit->position.x, unit->position.y, unit->position.z};
            // Moves the effect along with the player on each update; the player's facing is not
            // taken over.
            playerAreaEffects[p]->SetWorldMatrix(Placement(at, 0.0f));
        }
    }
}

void CStageAreaData::ReleaseSlotEffect(SPositionedSlot& slot) {
    // The slot keeps its key and position, so the effect returns when a player comes near again.
    StopEffect(slot.effect);
}

void CStageAreaData::UpdatePositionedEffects() {
    float players[kPlayerCount][3];
    bool present[kPlayerCount];
    PlayerPositions(players, present);
    for (SPositionedSlot& slot : slots) {
        if (slot.key < 0) continue;
        const float d1 = Distance(slot.position, players[0]);
        const float d2 = Distance(slot.position, players[1]);
        if (d1 <= kNearDistance || d2 <= kNearDistance) {
            // Starting needs a player within both distances, but a running effect lasts until both
            // players are beyond kNearDistance.
            if (slot.effect == nullptr && (d1 <= effectDisplayDistance || d2 <= effectDisplayDistance)) {
                // A direction outside 0 to 7 is placed unturned; code 1, for example, turns by 135
                // degrees.
                const bool turns = slot.direction >= 0 && slot.direction < 8;
                slot.effect = SpawnFixedEffect(kPositionedEffect,
                                               Placement(slot.position, turns ? kDirectionDegrees[slot.direction] : 0.0f));
            }
        } else {
            ReleaseSlotEffect(slot);
        }
    }
}

void CStageAreaData::UpdateGimmickEffects() {
    float players[kPlayerCount][3];
    bool present[kPlayerCount];
    PlayerPositions(players, present);
    for (std::int32_t r = 0; r < kGimmickRecordCount; ++r) {
        SGimmickRecord& record = gimmicks[r];
        for (std::int32_t s = 0; s < kGimmickSubSlots; ++s) {
            SGimmickSubSlot& sub = record.subSlots[s];
            // An inactive record is treated like a missing object, so its running effects are
            // stopped below.
            const CMapObject* object = record.active != 0 ? sub.mapObject : nullptr;
            const float* at = object != nullptr ? object->GetWorldPosition() : nullptr;
            const bool standing = object != nullptr && (object->state == 0 || object->state == 2);
            const float nearest =
                at != nullptr ? std::fmin(Distance(at, players[0]), Distance(at, players[1])) : kNearDistance + 1.0f;
            if (standing && nearest <= kNearDistance && nearest <= effectDisplayDistance) {
                if (sub.effect == nullptr) {
                    // Kinds other than 1 and 2 share the first effect.
                    const std::int32_t kind = record.kind == 1 ? 1 : record.kind == 2 ? 2 : 0;
                    sub.effect = SpawnFixedEffect(kGimmickEffects[kind], Placement(at, 0.0f));
                }
            } else {
                StopEffect(sub.effect);
            }
        }
        record.updateNeeded = 0;
    }
}

void CStageAreaData::RestartGimmickEffects(std::int32_t record) {
    if (record < 0 || record >= kGimmickRecordCount) return;
    // StopEffect clears the pointers, so the next UpdateGimmickEffects starts fresh instances for
    // objects that still qualify.
    for (SGimmickSubSlot& sub : gimmicks[record].subSlots) StopEffect(sub.effect);
    gimmicks[record].updateNeeded = 1;
}

void CStageAreaData::ReleaseGimmickHandles(std::int32_t record, std::int32_t subSlot) {
    if (record < 0 || record >= kGimmickRecordCount || subSlot < 0 || subSlot >= kGimmickSubSlots) return;
    for (CEffectInstance*& handle : gimmicks[record].subSlots[subSlot].handles) StopEffect(handle);
}

void CStageAreaData::FadeAreaEffects(std::int32_t area) {
    if (area < 0 || area >= kGimmickRecordCount) return;
    // The release fade (0.16666667 a second over 6.0) is the effect instance's own.
    for (SGimmickSubSlot& sub : gimmicks[area].subSlots) StopEffect(sub.effect);
    // Resetting the record drops its objects too, so the effects do not start again until the
    // record is filled anew.
    gimmicks[area] = SGimmickRecord{};
}

void CStageAreaData::ReleaseAreaEffects(std::int32_t area) {
    if (area < 0 || area >= kGimmickRecordCount) return;
    // Unlike FadeAreaEffects this keeps the record, so an active one can start its effects again
    // at the next update.
    for (std::int32_t s = 0; s < kGimmickSubSlots; ++s) {
        StopEffect(gimmicks[area].subSlots[s].effect);
        ReleaseGimmickHandles(area, s);
    }
}

void CStageAreaData::UpdateWaterLevel(float dt) {
    SWaterLevelRecord& record = waterLevels[0];
    if (record.running == 0) return;
    const bool thirty = GetApplication().frameRateMode == CApplication::kFrameRate30;
    // Turns seconds into frames of the current mode, the unit SetWaterLevel takes its duration in.
    record.elapsed += dt * (thirty ? 30.0f : 60.0f);
    // Elapsed time is capped so that the level does not overshoot, and a duration of 0 finishes in
    // one step. With start 10, change 30 and duration 60, 15 elapsed frames give t = 0.25 and a
    // level of 17.5.
    const float t = record.duration > 0.0f ? std::fmin(record.elapsed, record.duration) / record.duration : 1.0f;
    if (CStageEnvironment* environment = GetStageEnvironment()) {
        environment->waterLevelOffsets[0] = record.start + record.change * t;
        environment->waterLevelChanged = 1;
    }
    // Cleared after the final level has been written, which lets SetWaterLevel accept a new
    // change.
    if (record.elapsed >= record.duration) record = SWaterLevelRecord{};
}

int CStageAreaData::SetWaterLevel(float durationFrames, std::int32_t /*index*/, std::int32_t target) {
    SWaterLevelRecord& record = waterLevels[0];
    // A change under way is not interrupted; the caller gets 0 and the old target stands.
    if (record.running != 0) return 0;
    const CStageEnvironment* environment = GetStageEnvironment();
    const float start = environment != nullptr ? environment->waterLevelOffsets[0] : 0.0f;
    record.start = start;
    record.change = static_cast<float>(target - static_cast<std::int32_t>(start));
    record.elapsed = 0.0f;
    record.duration = durationFrames > 0.0f ? durationFrames : 0.0f;
    record.running = 1;
    // The save stores this target and not the momentary level, so a save made during a change
    // restores the level it was heading for.
    waterLevelTarget = static_cast<std::uint32_t>(target);
    return 1;
}

void CStageAreaData::ApplyWind() {
    if (windChanged == 0) return;
    CBattleManager* battle = GetBattleManager();
    // Returns with windChanged still set, so the wind is handed over later when a battle exists.
    if (battle == nullptr) return;
    // For a calm only the strength is written and the battle keeps its last direction.
    if (std::fabs(windStrength) <= kZeroLength) {
        battle->windStrength = 0.0f;
    } else {
        for (int i = 0; i < 3; ++i) battle->windDirection[i] = windDirection[i];
        battle->windStrength = windStrength;
    }
    battle->windFlag = 1;
    windChanged = 0;
}

// ---- positioned effects ----------------------------------------------------------------------------------

void CStageAreaData::RemovePositionedEffect(float x, float y, float z) {
    for (SPositionedSlot& slot : slots) {
        // Positions are compared exactly, so a caller must pass the very coordinates the effect
        // was added with.
        if (slot.key < 0 || slot.position[0] != x || slot.position[1] != y || slot.position[2] != z) continue;
        ReleaseSlotEffect(slot);
        slot = SPositionedSlot{};
    }
}

std::int32_t CStageAreaData::AddPositionedEffect(std::int32_t key, float x, float y, float z,
                                                 std::int32_t direction) {
    // Removing first keeps one effect per position. The slot merely records the request;
    // UpdatePositionedEffects starts the instance when a player is near.
    RemovePositionedEffect(x, y, z);
    for (SPositionedSlot& slot : slots) {
        if (slot.key >= 0) continue;
        // The key must not be negative, since a negative key marks a free slot.
        slot.key = key;
        slot.direction = direction;
        slot.position[0] = x;
        slot.position[1] = y;
        slot.position[2] = z;
        return 1;
    }
    return 0;
}

// ---- the mid-battle save ---------------------------------------------------------------------------------

std::uint8_t* CStageAreaData::WriteSaveState(std::uint8_t* cursor) const {
    // No end pointer is taken, so the caller provides room for the whole record. ReadSaveState
    // must read the fields in exactly this order and with these sizes.
    if (cursor == nullptr) return nullptr;
    auto put = [&cursor](const void* value, std::uintptr_t size, std::uintptr_t alignment) {
        // Bytes skipped for alignment are not written and keep what the buffer held.
        cursor = Align(cursor, alignment);
        std::memcpy(cursor, value, size);
        cursor += size;
    };
    put(&waterLevelTarget, 4, 4);
    put(&windStrength, 4, 4);
    for (const float& component : windDirection) put(&component, 4, 4);
    std::uint32_t used = 0;
    // The count goes ahead of the entries because free slots are left out and the reader needs to
    // know how many follow.
    for (const SPositionedSlot& slot : slots) used += slot.key >= 0 ? 1 : 0;
    put(&used, 4, 4);
    for (const SPositionedSlot& slot : slots) {
        if (slot.key < 0) continue;
        const auto key = static_cast<std::uint16_t>(slot.key);
        const auto direction = static_cast<std::uint16_t>(slot.direction);
        // An entry takes 16 bytes: two for the key, two for the direction and twelve for the
        // position.
        put(&key, 2, 2);
        put(&direction, 2, 2);
        for (const float& component : slot.position) put(&component, 4, 4);
    }
    std::uint32_t usedEffects = 0;
    for (const SEffectSlot& slot : effectSlots) usedEffects += slot.kind != kFreeEffectSlot ? 1 : 0;
    put(&usedEffects, 4, 4);
    for (const SEffectSlot& slot : effectSlots) {
        if (slot.kind == kFreeEffectSlot) continue;
        put(&slot.kind, 4, 4);
        // The three keys end at byte 10 of the entry, so the value is aligned to byte 12.
        for (const std::uint16_t& key : slot.keys) put(&key, 2, 2);
        put(&slot.value, 4, 4);
    }
    // Countdowns are written in full, idle ones included, because their index identifies them; no
    // count is needed.
    for (const SCountdownSlot& countdown : countdowns) {
        put(&countdown.value, 4, 4);
        put(&countdown.start, 4, 4);
        put(&countdown.limit, 4, 4);
        put(&countdown.running, 4, 4);
    }
    return cursor;
}

const std::uint8_t* CStageAreaData::ReadSaveState(const std::uint8_t* cursor, const std::uint8_t* end) {
    // Comes before any check, so after a null result the area is in its reset state and not in the
    // one before the call.
    Reset();
    if (cursor == nullptr || end == nullptr) return nullptr;
    bool ok = true;
    auto get = [&](void* value, std::uintptr_t size) {
        const std::uint8_t* at = Align(cursor, size);
        // Once a read fails, ok stays false and later reads do nothing, so the callers can check
        // it after a group of fields. Aligning may step past the end, hence the comparison before
        // the subtraction. The size doubles as the alignment, so only single fields can be read
        // this way.
        if (!ok || at > end || static_cast<std::uintptr_t>(end - at) < size) {
            ok = false;
            return;
        }
        std::memcpy(value, at, size);
        cursor = at + size;
    };
    std::uint32_t target = 0;
    float strength = 0.0f;
    float direction[3] = {};
    std::uint32_t used = 0;
    get(&target, 4);
    get(&strength, 4);
    for (float& component : direction) get(&component, 4);
    get(&used, 4);
    // The count is checked before the loop because it indexes a fixed array.
    if (!ok || used > kSlotCount) return nullptr;
    // Entries go into local copies first, so that a record that fails further on leaves no partial
    // slots behind.
    SPositionedSlot read[kSlotCount];
    for (std::uint32_t i = 0; i < used; ++i) {
        std::uint16_t key = 0;
        std::uint16_t code = 0;
        get(&key, 2);
        get(&code, 2);
        for (float& component : read[i].position) get(&component, 4);
        // Keys and direction codes above their limits are lowered to the limit instead of failing
        // the read.
        read[i].key = key < kKeyLimit ? key : kKeyLimit;
        read[i].direction = code < kDirectionLimit ? code : kDirectionLimit;
    }
    std::uint32_t usedEffects = 0;
    get(&usedEffects, 4);
    if (!ok || usedEffects > kEffectSlotCount) return nullptr;
    SEffectSlot readEffects[kEffectSlotCount];
    for (std::uint32_t i = 0; i < usedEffects; ++i) {
        SEffectSlot& slot = readEffects[i];
        get(&slot.kind, 4);
        for (std::uint16_t& key : slot.keys) get(&key, 2);
        get(&slot.value, 4);
        // An unknown effect kind, by contrast, rejects the whole record.
        if (slot.kind < 0 || slot.kind > SStageAreaSaveLayout::kLastEffectKind) ok = false;
    }
    SCountdownSlot readCountdowns[kCountdownCount];
    for (SCountdownSlot& countdown : readCountdowns) {
        get(&countdown.value, 4);
        get(&countdown.start, 4);
        get(&countdown.limit, 4);
        get(&countdown.running, 4);
        countdown.running = countdown.running != 0 ? 1 : 0;
    }
    // A record cut short changes nothing.
    if (!ok) return nullptr;
    // Used slots come back packed from index 0: slots 0, 3 and 5 return as 0, 1 and 2. No
    // instances are restored; the update steps start them again.
    for (std::uint32_t i = 0; i < used; ++i) slots[i] = read[i];
    for (std::uint32_t i = 0; i < usedEffects; ++i) effectSlots[i] = readEffects[i];
    for (std::uint32_t i = 0; i < kCountdownCount; ++i) countdowns[i] = readCountdowns[i];
    windStrength = strength;
    for (int i = 0; i < 3; ++i) windDirection[i] = direction[i];
    windChanged = 1;
    // Reset has left no change running, so this call is accepted. With duration 0 the next
    // UpdateWaterLevel sets the saved level in one step.
    SetWaterLevel(0.0f, 0, static_cast<std::int32_t>(target));
    return cursor;
}
