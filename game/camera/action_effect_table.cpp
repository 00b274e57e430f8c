/*
 * Packs an action effect list into 16-byte groups, leaving out those that hold their default
 * values, and reads the packed form back. Build checks the list image, counts the groups that
 * stay, then copies them back to back while filling the caller's action index. Both passes rely on
 * GetPresenceFlags, so the counted size matches the copied bytes as long as the image does not
 * change in between. A lookup goes through GetRecord to a record's start and then FindGroup to one
 * group, where null stands for the defaults. The table owns its two blocks, and their allocator
 * must outlive it.
 */
#include "game/camera/action_effect_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "game/camera/effect_set.h"
#include "game/camera/effect_table.h"
#include "game/data/character_action_format.h"
#include "math/byte_reader.h"

namespace {

using Record = SEffectRecordLayout;

// The record count of a list image, or -1 when its records run past it.
std::int64_t CountRecords(const void* list, std::uint32_t size) {
    if (list == nullptr) return -1;
    zuno::CByteReader reader(list, size);
    const std::uint64_t count = reader.ReadU32();
    // The header check has to precede the subtraction below, which would wrap for a smaller size,
    // and the 64-bit count keeps the product from overflowing. With a 16-byte header and 112-byte
    // records, 2 records need 240 bytes: 239 gives -1, while spare bytes at the end are accepted.
    if (reader.HasError() || size < SDatabaseHeaderLayout::kBytes) return -1;
    if (count * Record::kBytes > size - SDatabaseHeaderLayout::kBytes) return -1;
    return static_cast<std::int64_t>(count);
}

// Does no bounds check: `record` must be below a count that CountRecords returned for this list.
const std::uint8_t* SourceRecord(const void* list, std::uint32_t record) {
    return static_cast<const std::uint8_t*>(list) + SDatabaseHeaderLayout::kBytes + record * Record::kBytes;
}

// The comparison is exact: a value one rounding step off its default differs, and so does a NaN,
// while -0.0 equals 0.0 and can be dropped.
bool FloatsDiffer(const std::uint8_t* at, std::uint32_t count, float value) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (zuno::LoadF32(at + 4 * i) != value) return true;
    }
    return false;
}

}  // namespace

std::uint16_t CActionEffectTable::GetPresenceFlags(const std::uint8_t* record) {
    std::uint16_t flags = kHeader;
    // Fields that share a group share its flag, so a nonzero condition mask keeps the group even
    // with the scale at its default.
    if (FloatsDiffer(record + Record::kScale, 3, Record::kDefaultScale) ||
        zuno::LoadU32(record + Record::kConditionMask) != 0)
        flags |= kScaleAndMask;
    if (FloatsDiffer(record + Record::kRotation, 3, 0.0f) ||
        FloatsDiffer(record + Record::kRotation + 12, 1, Record::kDefaultRotationW))
        flags |= kRotation;
    if (FloatsDiffer(record + Record::kTranslation, 3, 0.0f) ||
        FloatsDiffer(record + Record::kParam6, 1, Record::kNoParameter))
        flags |= kTranslation;
    if (FloatsDiffer(record + Record::kParams8To11, 4, Record::kNoParameter)) flags |= kParams8To11;
    if (FloatsDiffer(record + Record::kParams0To3, 4, Record::kNoParameter)) flags |= kParams0To3;
    if (FloatsDiffer(record + Record::kParams457, 3, Record::kNoParameter) ||
        zuno::LoadU16(record + Record::kUnused) != 0 || zuno::LoadU16(record + Record::kFadeFrames) != 0)
        flags |= kParamsAndFade;
    return flags;
}

// Ranges from 1, for a record wholly at its defaults, to kGroups.
std::int32_t CActionEffectTable::CountGroups(const std::uint8_t* record) {
    return std::popcount(GetPresenceFlags(record));
}

void CActionEffectTable::PackGroup(const std::uint8_t* record, std::uint32_t group, std::uint16_t presence,
                                   std::uint8_t* out) {
    std::memcpy(out, record + group * kGroupBytes, kGroupBytes);
    // The low byte goes first to match the 16-bit load in FindGroup. This overwrites the action
    // id, so Build has to take the ids from the source records.
    if (group == 0) {
        out[0] = static_cast<std::uint8_t>(presence);
        out[1] = static_cast<std::uint8_t>(presence >> 8);
    }
}

// With presence 0x0D (groups 0, 2 and 3), group 3 has bit 8; the flags below it are 0x0D & 7 = 5,
// two set bits, so it starts at byte 32. Group 1 is absent and gives null.
const std::uint8_t* CActionEffectTable::FindGroup(const std::uint8_t* packed, std::uint32_t group) {
    if (packed == nullptr || group >= kGroups) return nullptr;
    const std::uint16_t presence = zuno::LoadU16(packed);
    const auto bit = static_cast<std::uint16_t>(1u << group);
    if ((presence & bit) == 0) return nullptr;
    // A group sits after every present group below it.
    return packed + kGroupBytes * static_cast<std::uint32_t>(std::popcount(
                                      static_cast<std::uint16_t>(presence & (bit - 1))));
}

// Starts are counted in groups, so a start of 5 means byte 80.
const std::uint8_t* CActionEffectTable::GetRecord(std::int32_t record) const {
    if (!HasData() || record < 0 || record >= recordCount) return nullptr;
    return data + static_cast<std::size_t>(recordStart[record]) * kGroupBytes;
}

int CActionEffectTable::Build(const void* list, std::uint32_t size, const CEffectTable* effects,
                              CEffectLoadMask* request, std::int16_t* index, std::int32_t indexLength,
                              zuno::IMemoryAllocator* from) {
    // Releasing first means that a failed Build leaves the table empty instead of with its former
    // records. The caller's index is untouched on failure, as it is written only once both blocks
    // are held.
    Release();
    const std::int64_t listed = CountRecords(list, size);
    if (listed < 0 || from == nullptr) return 0;
    // Runs ahead of the record limit and the allocations, so the effects stay flagged even when
    // one of those makes Build return 0.
    if (request != nullptr) RequestActionEffectResources(list, size, effects, request);
    // Record starts and indexes are 16-bit in the action records that refer to them.
    if (listed > kMaxRecords) return 0;
    const auto count = static_cast<std::uint32_t>(listed);
    std::uint64_t groups = 0;
    for (std::uint32_t r = 0; r < count; ++r) groups += CountGroups(SourceRecord(list, r));
    // The list's size bounds both blocks far below the allocator's limit.
    auto* packed = static_cast<std::uint8_t*>(from->Allocate(
        static_cast<std::int32_t>(std::max<std::uint64_t>(groups * kGroupBytes, 1)), &kGameAllocInfo));
    // The floor of 1 byte makes an empty list request real blocks too, so a successful Build
    // leaves HasData true even with 0 records.
    auto* starts = static_cast<std::int32_t*>(from->Allocate(
        static_cast<std::int32_t>(std::max<std::uint64_t>(count * sizeof(std::int32_t), 1)), &kGameAllocInfo));
    // One block may have been had without the other. It must be freed here, since the members do
    // not hold it yet and Release could not reach it.
    if (packed == nullptr || starts == nullptr) {
        if (packed != nullptr) from->Free(packed);
        if (starts != nullptr) from->Free(starts);
        return 0;
    }
    const bool indexed = index != nullptr && indexLength > 0;
    if (indexed) std::fill(index, index + indexLength, static_cast<std::int16_t>(-1));
    std::int32_t next = 0;
    std::uint32_t position = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
        const std::uint8_t* record = SourceRecord(list, r);
        starts[r] = static_cast<std::int32_t>(position);
        const auto actionId = static_cast<std::int16_t>(zuno::LoadU16(record + Record::kActionId));
        // Needs records in rising action id order, as `next` never moves back. Ids 2, 2, 5 with 8
        // entries give index[0..2] = 0, index[3..5] = 2 and, from the loop after this one,
        // index[6..7] = 3. Action 2 then spans records 0 and 1, and action 3 spans none.
        for (; indexed && next <= actionId && next < indexLength; ++next) index[next] = static_cast<std::int16_t>(r);
        const std::uint16_t presence = GetPresenceFlags(record);
        for (std::uint32_t g = 0; g < kGroups; ++g) {
            if ((presence & (1u << g)) == 0) continue;
            PackGroup(record, g, presence, packed + std::size_t{position} * kGroupBytes);
            ++position;
        }
    }
    for (; indexed && next < indexLength; ++next) index[next] = static_cast<std::int16_t>(count);
    allocator = from;
    data = packed;
    recordStart = starts;
    recordCount = static_cast<std::int32_t>(count);
    groupCount = static_cast<std::int32_t>(groups);
    return 1;
}

// Clearing the pointers lets a repeated call free nothing, which matters because both Build and
// the destructor call this.
void CActionEffectTable::Release() {
    if (allocator != nullptr) {
        if (data != nullptr) allocator->Free(data);
        if (recordStart != nullptr) allocator->Free(recordStart);
    }
    data = nullptr;
    recordStart = nullptr;
    recordCount = 0;
    groupCount = 0;
    allocator = nullptr;
}

int RequestActionEffectResources(const void* list, std::uint32_t size, const CEffectTable* effects,
                                 CEffectLoadMask* request) {
    const std::int64_t count = CountRecords(list, size);
    if (count < 0) return 0;
    // A well-formed list with no table or no request counts as success with nothing flagged.
    if (effects == nullptr || request == nullptr) return 1;
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(count); ++r)
        SelectRowEffects(effects->GetRow(zuno::LoadU16(SourceRecord(list, r) + Record::kEffectId)), request);
    return 1;
}
