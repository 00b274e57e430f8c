/*
 * Loads effect tables and turns their rows into running effects. Load reads a table file into the
 * table's allocator, and PrepareRows rewrites the rows in place so that later reads need no
 * conversion. SpawnEffect picks a row's effect, chooses a pool from the kind and the play mode,
 * spawns from the table's resource slot and hands the row to the instance, which takes its emitter
 * parameters from it. The slot has to be set after Load, because loading resets it. The Select
 * functions mark the effects that rows name in a load mask.
 */
#include "game/camera/effect_table.h"

#include <cstring>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_object_steps.h"
#include "game/camera/effect_resource_slot.h"
#include "game/camera/effect_set.h"
#include "game/data/progress_record.h"
#include "math/byte_reader.h"
#include "online/online_flags.h"
#include "online/online_session.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr std::uint32_t kSelectedRows = 200;
// Screen pools: the first player's (and single-camera play's) and the second player's.
constexpr std::uint32_t kFirstScreenPool = 3;
constexpr std::uint32_t kSecondScreenPool = 4;
constexpr std::uint32_t kWorldPool = 0;

// Reads each field at the byte offset it also has in the struct, so PrepareRows can copy the
// result back over the same 64 bytes.
SEffectTableRow DecodeRow(const std::uint8_t* at) {
    SEffectTableRow row = {};
    row.column = zuno::LoadU16(at + 0);
    row.alternateColumn = zuno::LoadU16(at + 2);
    row.flags = at[4];
    row.loadFlags = at[5];
    row.spare6 = zuno::LoadU16(at + 6);
    row.paramGate = zuno::LoadF32(at + 8);
    for (int i = 0; i < 3; ++i) {
        row.translation[i] = zuno::LoadF32(at + 12 + 4 * i);
        row.rotation[i] = zuno::LoadF32(at + 24 + 4 * i);
        row.scale[i] = zuno::LoadF32(at + 36 + 4 * i);
        row.emitterParams[i] = zuno::LoadF32(at + 48 + 4 * i);
    }
    row.spare60 = zuno::LoadU32(at + 60);
    return row;
}

// Exact comparisons: a NaN counts as different, so such a row keeps its transform.
bool IsIdentityTransform(const SEffectTableRow& row) {
    for (int i = 0; i < 3; ++i) {
        if (!(row.scale[i] == 1.0f) || !(row.rotation[i] == 0.0f) || !(row.translation[i] == 0.0f))
            return false;
    }
    return true;
}

// The three parameters apply together or not at all: a gate of 0 with parameters 1, -1, 1 sets
// nothing, and a NaN fails the test too.
bool EmitterParamsApply(const SEffectTableRow& row) {
    return row.paramGate >= 0.0f && row.emitterParams[0] >= 0.0f && row.emitterParams[1] >= 0.0f &&
           row.emitterParams[2] >= 0.0f;
}

// One player's view: the set-up's online byte says so, or fewer than two player camera sets are in use.
bool IsSingleCameraPlay() {
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && record->setup.bonusSwitch == 1) return true;
    const auto* director = static_cast<const CCameraDirector*>(BattleManagerTable[kCameraDirectorSlot]);
    return director == nullptr || director->setCount < 2;
}

// The pool a kind spawns into, or -1 when online play refuses the screen effect.
std::int32_t PoolForKind(std::int32_t kind, bool screenEffect) {
    // Kinds 2 to 9 name a pool outright and skip the screen and online tests below; kinds 0, 1 and
    // those outside that range go through them.
    switch (kind) {
        case 2:
            return 5;
        case 3:
            return 6;
        case 4:
            return 0;
        case 5:
            return 7;
        case 6:
            return 1;
        case 7:
            return 2;
        case 8:
            return 3;
        case 9:
            return 4;
        default:
            break;
    }
    if (!screenEffect) return kWorldPool;
    if (!IsSingleCameraPlay()) return kind == 1 ? kSecondScreenPool : kFirstScreenPool;
    if (IsOnlinePlay()) {
        const CProgressRecord* record = GetProgressRecord();
        const bool committed =
            record != nullptr && (record->OnlineFlags() & SOnlineFlags::kPlayersCommitted) != 0;
        // Online, one of kinds 0 and 1 is refused: kind 0 until the players-committed flag is set,
        // kind 1 once it is.
        if ((kind == 1 && committed) || (kind == 0 && !committed)) return -1;
    }
    return kFirstScreenPool;
}

}  // namespace

int CEffectTable::Load(std::uint32_t fileId) {
    Release();
    if (allocator == nullptr) return 0;
    std::uint32_t size = 0;
    data = static_cast<std::uint8_t*>(LoadFileById(fileId, allocator, &size));
    dataSize = size;
    if (data == nullptr) {
        failedFileId = fileId;
        failedOffset = 0;
        return 0;
    }
    if (PrepareRows() == 0) {
        // PrepareRows has already stored failedOffset, and Release leaves the failure fields
        // alone, so both survive the clean-up.
        failedFileId = fileId;
        Release();
        return 0;
    }
    return 1;
}

int CEffectTable::PrepareRows() {
    zuno::CByteReader reader(data, data != nullptr ? dataSize : 0);
    const std::uint64_t count = reader.ReadU32();
    // Computed in 64 bits: a count of 67108864 rows of 64 bytes is exactly 2^32, which would wrap
    // to 0 in 32 bits and pass the size test.
    const std::uint64_t needed = SEffectTableLayout::kHeaderBytes + count * SEffectTableLayout::kRowBytes;
    if (reader.HasError() || needed > dataSize) {
        failedOffset = reader.HasError() ? reader.GetErrorOffset() : dataSize;
        return 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* at = data + SEffectTableLayout::kHeaderBytes + i * SEffectTableLayout::kRowBytes;
        SEffectTableRow row = DecodeRow(at);
        // 90 degrees becomes about 1.5708. A second run over the same data would scale the angles
        // again, so this must run once per loaded file.
        for (float& angle : row.rotation) angle *= kRadiansPerDegree;
        // The load bits are added to those the file already holds in loadFlags.
        if (!IsIdentityTransform(row)) row.loadFlags |= SEffectTableRow::kLoadLocalTransform;
        if (EmitterParamsApply(row)) row.loadFlags |= SEffectTableRow::kLoadEmitterParams;
        std::memcpy(at, &row, sizeof(row));
    }
    return 1;
}

void CEffectTable::Release() {
    // The data goes back through the allocator member, so that member must not change between Load
    // and Release.
    if (data != nullptr && allocator != nullptr) allocator->Free(data);
    data = nullptr;
    dataSize = 0;
    slot = kNoSlot;
}

std::uint32_t CEffectTable::GetCount() const {
    if (data == nullptr || dataSize < SEffectTableLayout::kHeaderBytes) return 0;
    const std::uint32_t count = zuno::LoadU32(data);
    // Caps the stored count at the rows the data can hold: 144 bytes leave room for (144 - 16) /
    // 64 = 2 rows, even if the header says 5.
    const std::uint32_t fits = (dataSize - SEffectTableLayout::kHeaderBytes) / SEffectTableLayout::kRowBytes;
    return count < fits ? count : fits;
}

const SEffectTableRow* CEffectTable::GetRow(std::uint32_t row) const {
    if (row >= GetCount()) return nullptr;
    return reinterpret_cast<const SEffectTableRow*>(data + SEffectTableLayout::kHeaderBytes +
                                                    row * SEffectTableLayout::kRowBytes);
}

CEffectInstance* CEffectTable::SpawnEffect(std::uint32_t index, std::int32_t primary,
                                           std::int32_t kind) const {
    const SEffectTableRow* row = GetRow(index);
    if (row == nullptr) return nullptr;
    const bool alternate = primary == 0 && (row->flags & SEffectTableRow::kFlagAlternate) != 0;
    const std::uint16_t column = alternate ? row->alternateColumn : row->column;
    // There is no fallback to the other column: an alternate that is none spawns nothing.
    if (column == kNone) return nullptr;

    CEffectInstancePool* pools = GetEffectInstancePool();
    if (pools == nullptr) return nullptr;
    const auto slotIndex = static_cast<std::uint16_t>(slot);
    const CEffectResourceSlot* resource = pools->GetSlot(slotIndex);
    // Without a resource slot the effect counts as a world effect with no info flags, and Spawn is
    // still asked for it.
    const SEffectInfo* info = resource != nullptr ? resource->GetInfo(column) : nullptr;
    const bool screenEffect = resource != nullptr && resource->TestEntryFlag8(column) != 0;

    const std::int32_t pool = PoolForKind(kind, screenEffect);
    if (pool < 0) return nullptr;
    // With a largest free block of 100000 bytes, row 154 is refused while row 155 goes on. Pools
    // without an allocator skip the test.
    if (pools->allocator != nullptr && pools->allocator->LargestFreeBlock() < kLowMemoryBytes &&
        (index < kFirstSparedRow || index > kLastSparedRow)) {
        return nullptr;
    }
    CEffectInstance* instance = pools->Spawn(column, slotIndex, static_cast<std::uint32_t>(pool));
    if (instance == nullptr) return nullptr;
    // The instance keeps a pointer into the table's data, so the table must stay loaded while the
    // instance uses it. ApplyTableParams reads this pointer, so it is set first.
    instance->tableRow = row;
    instance->userId = static_cast<std::int16_t>(index);
    instance->ApplyTableParams();
    // The pool decides the screen: with two views, kind 1 lands in pool 4 and is flagged for the
    // second screen. Kinds from 10 on get neither the flag nor the origin.
    if (screenEffect && kind < kFirstUnplacedKind) {
        if (pool == static_cast<std::int32_t>(kFirstScreenPool))
            instance->flags |= CEffectInstance::kFlagFirstScreenOnly;
        if (pool == static_cast<std::int32_t>(kSecondScreenPool))
            instance->flags |= CEffectInstance::kFlagSecondScreenOnly;
        instance->SetScreenOrigin();
    }
    if (info != nullptr && (info->flags & SEffectInfo::kFlagPositionOnly) != 0)
        instance->flags |= CEffectInstance::kFlagPositionOnly;
    return instance;
}

void CEffectInstance::ApplyTableParams() {
    if (effect == nullptr || tableRow == nullptr ||
        (tableRow->loadFlags & SEffectTableRow::kLoadEmitterParams) == 0)
        return;
    SetEffectEmitterParamX(effect, tableRow->emitterParams[0]);
    SetEffectEmitterParamY(effect, tableRow->emitterParams[1]);
    SetEffectEmitterParamZ(effect, tableRow->emitterParams[2]);
}

void SelectRowEffects(const SEffectTableRow* row, CEffectLoadMask* mask) {
    if (row == nullptr || mask == nullptr) return;
    if (row->column != CEffectTable::kNone) mask->Set(row->column);
    // Marked whether or not the row's alternate flag lets SpawnEffect use it.
    if (row->alternateColumn != CEffectTable::kNone) mask->Set(row->alternateColumn);
}

void SelectTableEffects(const CEffectTable* table, CEffectLoadMask* mask) {
    if (table == nullptr) return;
    const std::uint32_t count = table->GetCount();
    for (std::uint32_t i = 0; i < count && i < kSelectedRows; ++i) SelectRowEffects(table->GetRow(i), mask);
}
