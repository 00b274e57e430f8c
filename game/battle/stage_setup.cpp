/*
 * Joins the mission file's records with the stage layout's records into entry objects for
 * officers, gates, objects, areas, team objects and links. LoadStageSetup creates a setup in the
 * current slot; its Load reads the layout resource and the mission lists into temporary blocks,
 * and a builder pairs them by key and sub-key. Areas must be built before team objects, because in
 * game mode 2 a team object takes its side from the filled areas. The temporary blocks come from
 * the work pool and go when Load returns, while the entries belong to the setup. A slot's setup is
 * handed out by StageSetup only once its load has succeeded.
 */
#include "game/battle/stage_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/application.h"
#include "app/dlc_registry.h"
#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "math/byte_reader.h"
#include "math/vector_math.h"
#include "game/battle/battle_setup_builder.h"
#include "game/battle/stage_layout_format.h"
#include "game/data/character_side.h"
#include "game/data/progress_record.h"
#include "game/event/mission_file_format.h"
#include "flow/scene_state_manager.h"

namespace {

using Layout = SStageLayoutFormat;
using Mission = SMissionRecordListLayout;

// In this mode gates and team objects come from the layout alone, and an officer or area whose
// exact pair is absent may be given another layout record.
constexpr std::uint8_t kGameModeEntries = 2;
constexpr std::int32_t kBattleLoadState = 13;
// A wildcard only in the mode 2 branch of BuildOfficers; Match compares it literally like other
// sub-keys.
constexpr std::uint16_t kAnySubKey = 99;
constexpr std::uint8_t kSharedLayoutKind = 12;
constexpr std::uint16_t kLastFallbackKey = 30;
constexpr int kWorkPool = 6;
// Area cells lie on a 32 x 32 map of 2,500-unit cells; a coordinate in hundreds of units times this is its
// cell.
constexpr std::uint32_t kAreaMapCells = 32;
constexpr float kHundred = 100.0f;
constexpr float kAreaCellScale = 0.0004f;

// The selected slot, the setups the slots own, and a flag per slot that is raised only after a
// successful load. The slot functions below index both arrays with g_current unchecked, so it must
// stay below kStageSetupSlots.
std::uint32_t g_current = 0;
CStageSetup* g_slots[kStageSetupSlots] = {};
std::uint8_t g_loaded[kStageSetupSlots] = {};

zuno::IMemoryAllocator* EntryAllocator() {
    return GetDefaultGameAllocator();
}

// Falls back to the default allocator when the pool does not exist, so a load can still run
// without it.
zuno::IMemoryAllocator* WorkAllocator() {
    zuno::IMemoryAllocator* pool = GetPool(kWorkPool);
    return pool != nullptr ? pool : GetDefaultGameAllocator();
}

template <class T>
T* NewEntry() {
    return NewGameObject<T>(EntryAllocator());
}

template <class T>
void FreeList(T** list, std::uint32_t* count) {
    // Entries must go back to the allocator NewEntry took them from. Slots are nulled and the
    // count returns to 0, so a second call, as from the destructor after Load has already freed
    // the lists, does nothing.
    for (std::uint32_t i = 0; i < *count; ++i) {
        DeleteGameObject(list[i], EntryAllocator());
        list[i] = nullptr;
    }
    *count = 0;
}

std::uint16_t U16(const std::uint8_t* at) {
    return zuno::LoadU16(at);
}

// The set of bits named by the four kind bytes at stride 2; kinds past 30 name none.
std::uint32_t KindSet(const std::uint8_t* kinds) {
    // Only every other byte is read, and a repeated kind sets the same bit again. Kinds 3, 12, 31
    // and 255 give 0x1008: bits 3 and 12, with the last two left out. The limit also keeps the
    // shift inside 32 bits.
    std::uint32_t set = 0;
    for (std::uint32_t k = 0; k < kMissionKindValues; ++k)
        if (kinds[2 * k] < 31) set |= 1u << kinds[2 * k];
    return set;
}

bool HasKind(const std::uint8_t* kinds, std::uint8_t kind) {
    for (std::uint32_t k = 0; k < kMissionKindValues; ++k)
        if (kinds[2 * k] == kind) return true;
    return false;
}

// A pick among k candidates: none drawn for one or none, else the generator stepped k times and the last
// draw taken modulo k.
std::uint32_t PickCandidate(std::uint32_t k) {
    // The number of draws depends on the number of candidates: 3 candidates use up three numbers
    // and the third decides. Drawing once instead would change what later picks get from the
    // generator. For k of 0 the result is 0, which is no valid index, so callers test for an empty
    // list first.
    std::int32_t pick = 0;
    if (k > 1)
        for (std::uint32_t i = 0; i < k; ++i) pick = RandomBelow(static_cast<std::int32_t>(k));
    return static_cast<std::uint32_t>(pick);
}

// The mission section k of the file: its bytes and their number; false when its descriptor or its bytes lie
// outside the file.
bool FindMissionSection(const std::uint8_t* file, std::uint32_t bytes, std::uint32_t k, const std::uint8_t** out,
                        std::uint32_t* length) {
    // Computed in 64 bits so that a large k cannot wrap round to a small offset that passes the
    // check.
    const std::uint64_t descriptor =
        SMissionFileLayout::kSectionTable + std::uint64_t{k} * SMissionFileLayout::kSectionDescriptorBytes;
    if (descriptor + SMissionFileLayout::kSectionDescriptorBytes > bytes) return false;
    const std::uint32_t offset = zuno::LoadU32(file + descriptor);
    const std::uint32_t size = zuno::LoadU32(file + descriptor + 4);
    // The offset is tested first, so the subtraction cannot wrap. In a file of 1000 bytes, offset
    // 900 with size 200 fails because only 100 bytes remain, while offset 1000 with size 0 passes
    // as an empty section.
    if (offset > bytes || size > bytes - offset) return false;
    *out = file + offset;
    *length = size;
    return true;
}

class CSetupBuilder {
public:
    CSetupBuilder(CStageSetup& setup, const StageLayoutBlock& layout, const StageRecordBlock& records,
                  std::uint8_t gameMode)
        : setup(setup), layout(layout), records(records), modeEntries(gameMode == kGameModeEntries) {}

    int BuildOfficers();
    int BuildGates();
    int BuildObjects();
    int BuildAreas();
    int BuildTeamObjects();
    int BuildLinks();

private:
    // The first layout record of the section with the mission record's key pair, or null.
    const std::uint8_t* Match(std::uint32_t section, const std::uint8_t* mission) const {
        // The first match wins when the layout repeats a pair, and nothing marks a record as used,
        // so two mission records with the same pair get the same layout record.
        const std::uint16_t key = U16(mission + Mission::kKey);
        const std::uint16_t subKey = U16(mission + Mission::kSubKey);
        for (std::uint32_t i = 0; i < layout.counts[section]; ++i) {
            const std::uint8_t* record = layout.GetRecord(section, i);
            if (U16(record + Layout::kKey) == key && U16(record + Layout::kSubKey) == subKey) return record;
        }
        return nullptr;
    }

    void FillOfficer(CStageOfficerEntry& entry, std::uint32_t index, const std::uint8_t* m, const std::uint8_t* s);
    void FillArea(CStageAreaEntry& entry, std::uint32_t index, const std::uint8_t* m, const std::uint8_t* s);
    bool TakeFreeLayout(CStageAreaEntry& entry, std::uint32_t index, const std::uint8_t* m, std::uint16_t key);
    bool ShareLayout(CStageAreaEntry& entry, std::uint32_t index, const std::uint8_t* m, std::uint16_t key);
    std::uint8_t TeamObjectSide(std::uint16_t x, std::uint16_t z) const;

    CStageSetup& setup;
    const StageLayoutBlock& layout;
    const StageRecordBlock& records;
    bool modeEntries;
};

void CSetupBuilder::FillOfficer(CStageOfficerEntry& entry, std::uint32_t index, const std::uint8_t* m,
                                const std::uint8_t* s) {
    using M = SMissionOfficerRecord;
    using S = SStageLayoutOfficerRecord;
    std::uint16_t character = U16(m + M::kCharacter);
    // This id is a placeholder: the character is taken from the battle setup builder's officer
    // list for the current slot, at the same index as this mission record. The placeholder stays
    // when there is no builder, no block or no record at that index.
    if (character == kMissionBuilderCharacter) {
        const CBattleSetupBuilder* builder = GetBattleSetupBuilder();
        const std::uint32_t slot = GetStageSetupSlot();
        const StageRecordBlock* picks = builder != nullptr ? builder->GetRecordBlock(slot) : nullptr;
        if (picks != nullptr && index < picks->counts[0]) character = U16(picks->GetRecord(0, index) + M::kCharacter);
    }
    std::uint8_t side = static_cast<std::uint8_t>(U16(m + M::kSide));
    const std::uint32_t row = GetCharacterIndex(character);
    // The character table's side overrides the mission's only when the mission names side 0 or 1.
    // A mission side of 0 becomes 1 for a character listed on side 1, but a side of 2 or more is
    // kept as it is.
    if (row < kCharacterTableRows && side <= 1) {
        const std::uint8_t own = GetCharacterSide(row);
        if (own != side) side = own;
    }
    entry.characterId = character;
    entry.layoutValue8 = U16(s + S::kValue8);
    entry.layoutValue10 = U16(s + S::kValue10);
    entry.missionByte6 = m[M::kByte6];
    entry.side = side;
    entry.layoutByte12 = s[S::kByte12];
    for (std::uint32_t k = 0; k < M::kByteCount; ++k) entry.missionBytes[k] = m[M::kBytes10 + 2 * k];
    // Collects the ids as bits of a 64-bit set, stored as two words: id 5 sets bit 5 of the low
    // word and id 33 sets bit 1 of the high word. Ids of 64 and up are passed over, which also
    // keeps the shift in range, and bit 63 is cleared afterwards, so the highest id that counts is
    // 62.
    std::uint64_t ids = 0;
    for (std::uint32_t k = 0; k < M::kIdCount; ++k) {
        const std::uint16_t id = U16(m + M::kIds + 2 * k);
        if (id < 64) ids |= std::uint64_t{1} << id;
    }
    ids &= ~(std::uint64_t{1} << 63);
    entry.idSetLow = static_cast<std::uint32_t>(ids);
    entry.idSetHigh = static_cast<std::uint32_t>(ids >> 32);
    entry.missionValue54 = U16(m + M::kValue54);
    entry.missionValue52 = U16(m + M::kValue52);
    entry.zero = 0;
    entry.key = U16(s + Layout::kKey);
    entry.subKey = U16(s + Layout::kSubKey);
}

int CSetupBuilder::BuildOfficers() {
    for (std::uint32_t i = 0; i < records.counts[0]; ++i) {
        CStageOfficerEntry* entry = NewEntry<CStageOfficerEntry>();
        if (entry == nullptr) return 0;
        // The entry joins the list before a layout is sought, so entry i stands for mission record
        // i even when no layout is found, and the setup frees it if a later step fails.
        setup.officers[setup.officerCount++] = entry;
        const std::uint8_t* m = records.GetRecord(0, i);
        const std::uint8_t* s = nullptr;
        if (!modeEntries) {
            s = Match(Layout::kOfficers, m);
        } else {
            const std::uint16_t key = U16(m + Mission::kKey);
            const std::uint16_t subKey = U16(m + Mission::kSubKey);
            // Read cuts the section's count to this same capacity, so the candidates cannot
            // overrun the array.
            const std::uint8_t* candidates[Layout::kCapacities[Layout::kOfficers]];
            std::uint32_t k = 0;
            for (std::uint32_t j = 0; j < layout.counts[Layout::kOfficers]; ++j) {
                const std::uint8_t* record = layout.GetRecord(Layout::kOfficers, j);
                if (U16(record + Layout::kKey) == key &&
                    (subKey == kAnySubKey || U16(record + Layout::kSubKey) == subKey)) {
                    candidates[k++] = record;
                }
            }
            // With key 4 and sub-key 99, layout records (4,0), (4,1) and (4,2) are all candidates
            // and one is drawn. When none fits, the first officer record is used whatever its key,
            // so in this mode an officer lacks a layout only if the section is empty.
            if (k != 0)
                s = candidates[PickCandidate(k)];
            else if (layout.counts[Layout::kOfficers] != 0)
                s = layout.GetRecord(Layout::kOfficers, 0);
        }
        if (s != nullptr) FillOfficer(*entry, i, m, s);
    }
    return 1;
}

int CSetupBuilder::BuildGates() {
    using S = SStageLayoutGateRecord;
    // Mode 2 makes one gate for each layout record and ignores the mission's gate list; otherwise
    // the mission decides how many there are and the layout only places them.
    const std::uint32_t count = modeEntries ? layout.counts[Layout::kGates] : records.counts[1];
    for (std::uint32_t i = 0; i < count; ++i) {
        CStageGateEntry* entry = NewEntry<CStageGateEntry>();
        if (entry == nullptr) return 0;
        setup.gates[setup.gateCount++] = entry;
        const std::uint8_t* m = modeEntries ? nullptr : records.GetRecord(1, i);
        const std::uint8_t* s = modeEntries ? layout.GetRecord(Layout::kGates, i) : Match(Layout::kGates, m);
        // The unfilled entry stays in the list, so gate indices still line up with the mission's
        // records.
        if (s == nullptr) continue;
        entry->kind = s[S::kKind];
        entry->cellX = s[S::kCellX];
        entry->cellZ = s[S::kCellZ];
        entry->direction = s[S::kDirection];
        // Without a mission record a gate counts as present and in state 1.
        entry->state = m != nullptr ? m[SMissionGateRecord::kState] : 1;
        entry->present = m != nullptr ? m[SMissionGateRecord::kPresent] : 1;
        entry->key = U16(s + Layout::kKey);
        entry->subKey = U16(s + Layout::kSubKey);
    }
    return 1;
}

int CSetupBuilder::BuildObjects() {
    using S = SStageLayoutObjectRecord;
    for (std::uint32_t i = 0; i < records.counts[2]; ++i) {
        CStageObjectEntry* entry = NewEntry<CStageObjectEntry>();
        if (entry == nullptr) return 0;
        setup.objects[setup.objectCount++] = entry;
        const std::uint8_t* m = records.GetRecord(2, i);
        // Objects need an exact pair in both modes; there is no wildcard or fallback as there is
        // for officers and areas.
        const std::uint8_t* s = Match(Layout::kObjects, m);
        if (s == nullptr) continue;
        entry->x = U16(s + S::kX);
        entry->z = U16(s + S::kZ);
        entry->type = s[S::kType];
        entry->kind = m[SMissionObjectRecord::kKind];
        entry->parameter = m[SMissionObjectRecord::kParameter];
        entry->key = U16(s + Layout::kKey);
        entry->subKey = U16(s + Layout::kSubKey);
    }
    return 1;
}

void CSetupBuilder::FillArea(CStageAreaEntry& entry, std::uint32_t index, const std::uint8_t* m,
                             const std::uint8_t* s) {
    using M = SMissionAreaRecord;
    using S = SStageLayoutAreaRecord;
    // Replaces kNoLayout, and this is what marks the area as filled: from here on IsAreaPairFree,
    // FindArea, ShareLayout and TeamObjectSide take it into account.
    entry.index = static_cast<std::uint16_t>(index);
    for (std::uint32_t k = 0; k < 3; ++k) entry.missionValues[k] = U16(m + M::kValues4 + 2 * k);
    for (std::uint32_t k = 0; k < 2; ++k) entry.missionValues[3 + k] = U16(m + M::kValues12 + 2 * k);
    entry.ownerSide = m[M::kOwnerSide];
    for (std::uint32_t k = 0; k < 3; ++k) entry.missionBytes[k] = m[M::kBytes18 + 2 * k];
    entry.kindSet = KindSet(m + M::kKinds) & ~(1u << 31);
    for (std::uint32_t k = 0; k < M::kTripleCount; ++k) {
        const std::uint8_t* triple = m + M::kTriples + k * M::kTripleBytes;
        entry.tripleA[k] = U16(triple);
        entry.tripleB[k] = U16(triple + 2);
        entry.tripleC[k] = triple[4];
    }
    entry.centreX = U16(s + S::kCentreX);
    entry.centreZ = U16(s + S::kCentreZ);
    entry.layoutByte12 = s[S::kByte12];
    for (std::uint32_t k = 0; k < S::kCellCount; ++k) {
        entry.cells[k][0] = s[S::kCells + k * S::kCellBytes];
        entry.cells[k][1] = s[S::kCells + k * S::kCellBytes + 2];
    }
    entry.one = 1;
    entry.noLayout = 0;
    // The pair comes from the layout record, not from the mission record, and the two differ after
    // a fallback to another key or sub-key. IsAreaPairFree and ShareLayout depend on it naming the
    // layout really in use.
    entry.key = U16(s + Layout::kKey);
    entry.subKey = U16(s + Layout::kSubKey);
}

// A layout record of the key whose pair no filled area carries yet.
bool CSetupBuilder::TakeFreeLayout(CStageAreaEntry& entry, std::uint32_t index, const std::uint8_t* m,
                                   std::uint16_t key) {
    const std::uint8_t* candidates[Layout::kCapacities[Layout::kAreas]];
    std::uint32_t k = 0;
    for (std::uint32_t j = 0; j < layout.counts[Layout::kAreas]; ++j) {
        const std::uint8_t* record = layout.GetRecord(Layout::kAreas, j);
        // If the layout has sub-keys 0, 1 and 2 for key 5 and a filled area already carries (5,1),
        // the candidates are 0 and 2. The answer depends on the areas filled so far, so the order
        // of the mission's areas matters.
        if (U16(record + Layout::kKey) == key && setup.IsAreaPairFree(key, U16(record + Layout::kSubKey)) != 0)
            candidates[k++] = record;
    }
    if (k == 0) return false;
    FillArea(entry, index, m, candidates[PickCandidate(k)]);
    return true;
}

// The layout of a filled area of the key that is not itself a shared-layout area.
bool CSetupBuilder::ShareLayout(CStageAreaEntry& entry, std::uint32_t index, const std::uint8_t* m,
                                std::uint16_t key) {
    const CStageAreaEntry* candidates[CStageSetup::kMaxAreas];
    std::uint32_t k = 0;
    for (std::uint32_t j = 0; j < setup.areaCount; ++j) {
        const CStageAreaEntry* other = setup.areas[j];
        // Areas of kind 12 are left out as sources, so a layout is borrowed only from an area that
        // is not of the sharing kind. The entry being filled is excluded as well.
        if (other != &entry && other->index != CStageAreaEntry::kNoLayout && other->key == key &&
            (other->kindSet & (1u << kSharedLayoutKind)) == 0) {
            candidates[k++] = other;
        }
    }
    if (k == 0) return false;
    const CStageAreaEntry* shared = candidates[PickCandidate(k)];
    // The chosen area holds only the decoded values, while FillArea needs the raw record, so the
    // record is looked up again by the pair the area carries. The new area then has the same pair
    // as its source.
    for (std::uint32_t j = 0; j < layout.counts[Layout::kAreas]; ++j) {
        const std::uint8_t* record = layout.GetRecord(Layout::kAreas, j);
        if (U16(record + Layout::kKey) == shared->key && U16(record + Layout::kSubKey) == shared->subKey) {
            FillArea(entry, index, m, record);
            return true;
        }
    }
    return false;
}

int CSetupBuilder::BuildAreas() {
    // All entries are made and marked kNoLayout before the first is filled, because the searches
    // below run over the whole list and must be able to tell filled areas from those still
    // waiting.
    for (std::uint32_t i = 0; i < records.counts[3]; ++i) {
        CStageAreaEntry* entry = NewEntry<CStageAreaEntry>();
        if (entry == nullptr) return 0;
        entry->index = CStageAreaEntry::kNoLayout;
        setup.areas[setup.areaCount++] = entry;
    }
    for (std::uint32_t i = 0; i < setup.areaCount; ++i) {
        CStageAreaEntry& entry = *setup.areas[i];
        const std::uint8_t* m = records.GetRecord(3, i);
        // An exact pair is taken without asking whether another area already carries it; the
        // free-pair test applies only to the fallback.
        if (const std::uint8_t* s = Match(Layout::kAreas, m)) {
            FillArea(entry, i, m, s);
            continue;
        }
        if (!modeEntries) continue;
        const std::uint16_t key = U16(m + Mission::kKey);
        if (TakeFreeLayout(entry, i, m, key)) continue;
        // The steps of the mode 2 fallback run from strict to loose: a free layout of the area's
        // own key, then, only for kind 12, sharing one of that key, then the keys from 0 to 30.
        // Areas of other kinds stop here, flagged noLayout, and keep the index kNoLayout.
        if (!HasKind(m + SMissionAreaRecord::kKinds, kSharedLayoutKind)) {
            entry.noLayout = 1;
            continue;
        }
        if (ShareLayout(entry, i, m, key)) continue;
        // For each key a free layout is preferred to a shared one, and the first success ends the
        // search. The area then carries the key it was found under, not the mission's.
        for (std::uint16_t other = 0; other <= kLastFallbackKey; ++other)
            if (TakeFreeLayout(entry, i, m, other) || ShareLayout(entry, i, m, other)) break;
    }
    return 1;
}

// The owner side of the first area holding the point's cell, else of the area whose centre is nearest.
std::uint8_t CSetupBuilder::TeamObjectSide(std::uint16_t x, std::uint16_t z) const {
    // A stored coordinate of 60 means 6,000 units, and 6,000 times 0.0004 is 2.4, which the cast
    // below cuts to cell 2. Inputs are unsigned, so the cast never sees a negative value.
    const zuno::S_VECTOR2 point = {static_cast<float>(x) * kHundred * kAreaCellScale,
                                   static_cast<float>(z) * kHundred * kAreaCellScale};
    const auto cellX = static_cast<std::uint32_t>(point.x);
    const auto cellZ = static_cast<std::uint32_t>(point.z);
    for (std::uint32_t j = 0; j < setup.areaCount; ++j) {
        const CStageAreaEntry& area = *setup.areas[j];
        if (area.index == CStageAreaEntry::kNoLayout) continue;
        for (const std::uint8_t* cell : area.cells)
            if (cell[0] < kAreaMapCells && cell[1] < kAreaMapCells && cell[0] == cellX && cell[1] == cellZ)
                return area.ownerSide;
    }
    // Reached when no filled area lists the point's cell. The comparison is strict, so the earlier
    // of two equally near areas keeps the point, and kNoSide is returned when no area has been
    // filled.
    std::uint8_t side = CStageTeamObjectEntry::kNoSide;
    float nearest = std::numeric_limits<float>::max();
    for (std::uint32_t j = 0; j < setup.areaCount; ++j) {
        const CStageAreaEntry& area = *setup.areas[j];
        if (area.index == CStageAreaEntry::kNoLayout) continue;
        const zuno::S_VECTOR2 centre = {static_cast<float>(area.centreX), static_cast<float>(area.centreZ)};
        zuno::S_VECTOR2 d;
        SubtractVector2(&d, &point, &centre);
        const float distance = std::sqrt(d.x * d.x + d.z * d.z);
        if (distance < nearest) {
            nearest = distance;
            side = area.ownerSide;
        }
    }
    return side;
}

int CSetupBuilder::BuildTeamObjects() {
    using S = SStageLayoutTeamObjectRecord;
    const std::uint32_t count = modeEntries ? layout.counts[Layout::kTeamObjects] : records.counts[4];
    for (std::uint32_t i = 0; i < count; ++i) {
        CStageTeamObjectEntry* entry = NewEntry<CStageTeamObjectEntry>();
        if (entry == nullptr) return 0;
        setup.teamObjects[setup.teamObjectCount++] = entry;
        const std::uint8_t* m = modeEntries ? nullptr : records.GetRecord(4, i);
        const std::uint8_t* s =
            modeEntries ? layout.GetRecord(Layout::kTeamObjects, i) : Match(Layout::kTeamObjects, m);
        if (s == nullptr) continue;
        entry->x = U16(s + S::kX);
        entry->z = U16(s + S::kZ);
        entry->layoutByte8 = s[S::kByte8];
        if (m != nullptr) {
            // The limit is applied to the full 16-bit value before it is narrowed: 256 becomes 3,
            // whereas narrowing first would have turned it into side 0.
            entry->side = static_cast<std::uint8_t>(std::min<std::uint16_t>(U16(m + SMissionTeamObjectRecord::kSide), 3));
            entry->kindSet = KindSet(m + SMissionTeamObjectRecord::kKinds) & ~(1u << 31);
        } else {
            // Reads the areas' owner sides, so BuildAreas must have run before this.
            entry->side = TeamObjectSide(entry->x, entry->z);
            entry->kindSet = 0;
        }
        entry->key = U16(s + Layout::kKey);
        entry->subKey = U16(s + Layout::kSubKey);
    }
    return 1;
}

int CSetupBuilder::BuildLinks() {
    // Links have no mission list: in both modes each layout record gives one entry, holding just
    // its key pair.
    for (std::uint32_t i = 0; i < layout.counts[Layout::kLinks]; ++i) {
        CStageLinkEntry* entry = NewEntry<CStageLinkEntry>();
        if (entry == nullptr) return 0;
        setup.links[setup.linkCount++] = entry;
        const std::uint8_t* s = layout.GetRecord(Layout::kLinks, i);
        entry->key = U16(s + Layout::kKey);
        entry->subKey = U16(s + Layout::kSubKey);
    }
    return 1;
}

// The layout resource in a buffer of the work pool, from the installed scenario package for package ids,
// else (or when the package's resource cannot be read) from the archive; null when neither has it.
std::uint8_t* ReadLayoutResource(std::uint32_t id, zuno::IMemoryAllocator* work, std::uint32_t* bytes) {
    const CDlcRegistry* registry = GetDlcRegistry();
    if (id >= kStageLayoutFirstPackageId && id < kStageLayoutFirstPackageId + kStageLayoutPackageCount &&
        registry != nullptr) {
        const auto package = static_cast<std::int32_t>(id - kStageLayoutFirstPackageId);
        if (registry->IsRegistered(kDlcKindScenario, package) != 0) {
            using Directory = SStageLayoutPackageDirectory;
            std::uint32_t directoryBytes = 0;
            // The package begins with a small directory that tells where the layout lies and how
            // long it is, so two reads are needed. A directory that comes back short is treated as
            // size 0, which leads to the archive read at the end.
            auto* directory = static_cast<std::uint8_t*>(
                registry->LoadPackageFile(kDlcKindScenario, package, work, 0, Directory::kBytes, &directoryBytes));
            if (directory == nullptr) return nullptr;
            const bool whole = directoryBytes >= Directory::kBytes;
            const std::uint32_t offset = whole ? zuno::LoadU32(directory + Directory::kOffsetWord * 4) : 0;
            const std::uint32_t size = whole ? zuno::LoadU32(directory + Directory::kSizeWord * 4) : 0;
            work->Free(directory);
            // A size of 0 would read the whole package.
            void* resource = size != 0 ? registry->LoadPackageFile(kDlcKindScenario, package, work, offset, size, bytes)
                                       : nullptr;
            if (resource != nullptr) return static_cast<std::uint8_t*>(resource);
        }
    }
    return static_cast<std::uint8_t*>(LoadFileById(id, work, bytes));
}

// Frees what a load took from the work pool when it goes out of scope.
class CWorkBuffers {
public:
    explicit CWorkBuffers(zuno::IMemoryAllocator* work) : work(work) {}
    // Free returns the memory without running a destructor, so only buffers of plain data belong
    // here. Load can return at any of its failure checks without cleaning up by hand.
    ~CWorkBuffers() {
        for (void* buffer : {static_cast<void*>(resource), static_cast<void*>(records), static_cast<void*>(layout)})
            if (buffer != nullptr) work->Free(buffer);
    }
    CWorkBuffers(const CWorkBuffers&) = delete;
    CWorkBuffers& operator=(const CWorkBuffers&) = delete;

    zuno::IMemoryAllocator* work;
    std::uint8_t* resource = nullptr;
    StageRecordBlock* records = nullptr;
    StageLayoutBlock* layout = nullptr;
};

}  // namespace

int StageRecordBlock::ReadList(std::uint32_t list, const std::uint8_t* section, std::uint32_t sectionBytes) {
    if (list >= kLists) return 0;
    // The count is raised again only after the records have been copied, so a list whose read
    // fails stays empty instead of exposing partial data. A count above the capacity is cut to it.
    counts[list] = 0;
    zuno::CByteReader reader(section, sectionBytes);
    const std::uint32_t count = std::min(reader.ReadU32(), kCapacities[list]);
    std::uint8_t* lists[kLists] = {officers, gates, objects, areas, teamObjects};
    if (!reader.ReadBytes(lists[list], count * kRecordBytes)) return 0;
    counts[list] = count;
    return 1;
}

const std::uint8_t* StageRecordBlock::GetRecord(std::uint32_t list, std::uint32_t i) const {
    // There is no range check on the list or the index; callers keep i below counts[list].
    const std::uint8_t* lists[kLists] = {officers, gates, objects, areas, teamObjects};
    return lists[list] + std::size_t{i} * kRecordBytes;
}

int StageLayoutBlock::Read(const std::uint8_t* resource, std::uint32_t bytes) {
    std::uint8_t* sections[kSections] = {officers, gates, objects, areas, teamObjects, links};
    zuno::CByteReader reader(resource, bytes);
    reader.Skip(Layout::kSections);
    // The sections lie one after another with no table of offsets, each a count followed by its
    // records, so they must be read in this order. A section that hits a read error gets count 0,
    // and the function then reports failure.
    for (std::uint32_t k = 0; k < kSections; ++k) {
        const std::uint32_t count = std::min(reader.ReadU32(), Layout::kCapacities[k]);
        reader.ReadBytes(sections[k], count * Layout::kRecordBytes[k]);
        counts[k] = reader.HasError() ? 0 : count;
    }
    pointCount = 0;
    // The points are there only when their count word is: a resource may end in a few padding bytes.
    if (!reader.HasError() && reader.GetRemaining() >= sizeof(std::uint32_t)) {
        using Points = SStageLayoutPointFormat;
        const std::uint32_t count = std::min(reader.ReadU32(), Points::kCapacity);
        for (std::uint32_t i = 0; i < count; ++i) {
            points[i][0] = static_cast<std::int32_t>(reader.ReadU32());
            points[i][1] = static_cast<std::int32_t>(reader.ReadU32());
        }
        // An incomplete point list counts as no points, and the error also makes the whole read
        // fail.
        pointCount = reader.HasError() ? 0 : count;
    }
    return reader.HasError() ? 0 : 1;
}

const std::uint8_t* StageLayoutBlock::GetRecord(std::uint32_t section, std::uint32_t i) const {
    const std::uint8_t* sections[kSections] = {officers, gates, objects, areas, teamObjects, links};
    return sections[section] + std::size_t{i} * Layout::kRecordBytes[section];
}

CStageSetup::~CStageSetup() {
    FreeEntries();
}

void CStageSetup::FreeEntries() {
    FreeList(officers, &officerCount);
    FreeList(gates, &gateCount);
    FreeList(objects, &objectCount);
    FreeList(areas, &areaCount);
    FreeList(teamObjects, &teamObjectCount);
    FreeList(links, &linkCount);
}

int CStageSetup::Load(const std::uint8_t* missionData, std::uint32_t missionBytes, std::uint32_t layoutResourceId) {
    CWorkBuffers buffers(WorkAllocator());
    if (buffers.work == nullptr) return 0;
    std::uint32_t resourceBytes = 0;
    // Read before the old entries are freed, so a resource that cannot be loaded leaves the
    // setup's present contents alone. Failures after FreeEntries leave it empty or partly built,
    // which is why LoadStageSetup then deletes it.
    buffers.resource = ReadLayoutResource(layoutResourceId, buffers.work, &resourceBytes);
    if (buffers.resource == nullptr) return 0;
    FreeEntries();

    buffers.records = NewGameObject<StageRecordBlock>(buffers.work);
    buffers.layout = NewGameObject<StageLayoutBlock>(buffers.work);
    if (buffers.records == nullptr || buffers.layout == nullptr) return 0;
    if (buffers.layout->Read(buffers.resource, resourceBytes) == 0) return 0;
    pointCount = buffers.layout->pointCount;
    // Copies the whole array, sized by the setup's own, so the two arrays must keep the same size;
    // only the first pointCount points have meaning.
    std::memcpy(points, buffers.layout->points, sizeof(points));
    const CProgressRecord* record = GetProgressRecord();
    const std::uint8_t gameMode = record != nullptr ? record->battle.setup.gameMode : 0;
    // Mode 2 leaves out the last list, team objects, since those are built from the layout. A
    // mission file without that section therefore still loads in this mode.
    const std::uint32_t lists = gameMode == kGameModeEntries ? StageRecordBlock::kLists - 1 : StageRecordBlock::kLists;
    for (std::uint32_t k = 0; k < lists; ++k) {
        const std::uint8_t* section = nullptr;
        std::uint32_t length = 0;
        // The five lists are consecutive sections starting at the officers, in the order
        // StageRecordBlock numbers them.
        if (!FindMissionSection(missionData, missionBytes, SMissionFileLayout::kSectionOfficers + k, &section, &length))
            return 0;
        // An empty section holds no records.
        if (length != 0 && buffers.records->ReadList(k, section, length) == 0) return 0;
    }

    CSetupBuilder builder(*this, *buffers.layout, *buffers.records, gameMode);
    if (builder.BuildOfficers() == 0) return 0;
    // In this scene state the load ends successfully with only officers and points; the other
    // lists stay empty, so their counts must be checked before use.
    if (GetSceneStateManager().currentId == kBattleLoadState) return 1;
    return builder.BuildGates() != 0 && builder.BuildObjects() != 0 && builder.BuildAreas() != 0 &&
                   builder.BuildTeamObjects() != 0 && builder.BuildLinks() != 0
               ? 1
               : 0;
}

bool CStageSetup::GetPoint(std::uint32_t index, float* x, float* z) const {
    // The outputs are written only on success. Points are stored in hundreds of units and may be
    // negative: -25 comes out as -2500.
    if (index >= pointCount || index >= kMaxPoints) return false;
    *x = static_cast<float>(points[index][0]) * 100.0f;
    *z = static_cast<float>(points[index][1]) * 100.0f;
    return true;
}

CStageAreaEntry* CStageSetup::GetArea(std::uint32_t i) const {
    return i < areaCount ? areas[i] : nullptr;
}

CStageAreaEntry* CStageSetup::FindArea(std::uint16_t key, std::uint32_t n) const {
    // n counts only filled areas of the key: with filled areas of keys 5, 7 and 5, asking for key
    // 5 and n 1 gives the third. Null when there are n or fewer.
    for (std::uint32_t i = 0; i < areaCount; ++i) {
        if (areas[i]->key != key || areas[i]->index == CStageAreaEntry::kNoLayout) continue;
        if (n == 0) return areas[i];
        --n;
    }
    return nullptr;
}

int CStageSetup::IsAreaPairFree(std::uint16_t key, std::uint16_t subKey) const {
    for (std::uint32_t i = 0; i < areaCount; ++i)
        if (areas[i]->index != CStageAreaEntry::kNoLayout && areas[i]->key == key && areas[i]->subKey == subKey)
            return 0;
    return 1;
}

void SelectStageSetupSlot(std::uint32_t slot) {
    // An index out of range is ignored and the previous slot stays selected, which keeps g_current
    // valid for the arrays it indexes.
    if (slot < kStageSetupSlots) g_current = slot;
}

std::uint32_t GetStageSetupSlot() {
    return g_current;
}

CStageSetup* LoadStageSetup(const std::uint8_t* missionData, std::uint32_t layoutResourceId,
                            std::uint32_t prepareMode, std::uint32_t missionBytes) {
    // An occupied slot is left untouched and null is returned, so the caller must release the old
    // setup before loading another.
    if (g_slots[g_current] != nullptr) return nullptr;
    CStageSetup* setup = NewGameObject<CStageSetup>(EntryAllocator());
    if (setup == nullptr) return nullptr;
    setup->prepareMode = prepareMode;
    // Stored before loading so that ReleaseStageSetup can find and delete it on failure. The
    // loaded flag is still 0 at this point, so StageSetup does not hand out a half-built setup.
    g_slots[g_current] = setup;
    if (missionData == nullptr || setup->Load(missionData, missionBytes, layoutResourceId) == 0) ReleaseStageSetup();
    if (g_slots[g_current] != nullptr) g_loaded[g_current] = 1;
    return g_slots[g_current];
}

void ReleaseStageSetup() {
    // Affects the selected slot only. Deleting the setup frees its entries too, so pointers
    // obtained from GetArea or FindArea must not be used afterwards.
    CStageSetup* setup = g_slots[g_current];
    if (setup == nullptr) return;
    DeleteGameObject(setup, EntryAllocator());
    g_slots[g_current] = nullptr;
    g_loaded[g_current] = 0;
}

CStageSetup* StageSetup() {
    return IsStageSetupLoaded() != 0 ? g_slots[g_current] : nullptr;
}

int IsStageSetupLoaded() {
    return g_slots[g_current] != nullptr && g_loaded[g_current] != 0 ? 1 : 0;
}
