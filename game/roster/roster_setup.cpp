// A fresh battle's areas and gates, made from the stage set-up's layers.
#include "game/roster/battle_roster.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "game/battle/stage_setup.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_area_local.h"

namespace {

using area_detail::SBlockWriter;

constexpr std::uint32_t kLayers = kStageSetupSlots;
// Bit 12 of an area definition's flag word.
constexpr std::uint32_t kFlagBit12 = 1u << 12;
// The groups the last placement pass tries, in order.
constexpr std::uint8_t kFallbackGroups[] = {2, 3, 4, 0, 1};

std::uint8_t GroupOf(const CStageAreaEntry& d) {
    return static_cast<std::uint8_t>(d.key);
}

std::uint8_t NumberOf(const CStageAreaEntry& d) {
    return static_cast<std::uint8_t>(d.subKey);
}

bool OwnsGeometry(const CStageAreaEntry& d) {
    return d.one != 0;
}

bool IsUnused(const AreaLayoutRecord& r) {
    return static_cast<std::int8_t>(r.group) < 0 && static_cast<std::int8_t>(r.number) < 0;
}

bool HasNoFlaggedDefinition(const AreaLayoutRecord& r) {
    return std::all_of(std::begin(r.flagBit12), std::end(r.flagBit12), [](std::uint8_t b) { return b == 0; });
}

void PlaceOn(AreaLayoutRecord& r, std::uint32_t layer, std::uint32_t n, const CStageAreaEntry& d,
             std::uint8_t borrowed) {
    r.definition[layer] = static_cast<std::uint16_t>(n);
    ++r.definitionCount;
    r.flagBit12[layer] = (d.kindSet & kFlagBit12) != 0 ? 1 : 0;
    r.borrowsGeometry[layer] = borrowed;
}

// The set-up layer's table after selecting it; null when that layer is not loaded.
CStageSetup* Layer(std::uint32_t layer) {
    SelectStageSetupSlot(layer);
    return StageSetup();
}

// An area definition as the area's set-up record (CBattleArea::SetupRecord).
void WriteAreaRecord(const CStageAreaEntry& d, std::uint8_t (&out)[CBattleArea::SetupRecord::kBytes]) {
    using Record = CBattleArea::SetupRecord;
    std::fill(std::begin(out), std::end(out), std::uint8_t{0});
    SBlockWriter{out + Record::kEmpty}(d.index);
    SBlockWriter{out + Record::kCaptainIds}(d.missionValues);
    out[Record::kOwner] = d.ownerSide;
    out[Record::kOwner + 1] = d.missionBytes[0];
    out[Record::kReleased] = d.missionBytes[1];
    out[Record::kCaptainPost] = d.missionBytes[2];
    SBlockWriter{out + Record::kFlags2}(d.kindSet);
    SBlockWriter{out + Record::kCentreCell}(d.centreX);
    SBlockWriter{out + Record::kCentreCell + 2}(d.centreZ);
    out[Record::kCellCount] = d.layoutByte12;
    for (std::uint32_t k = 0; k < CBattleArea::kMaxCells; ++k) {
        out[Record::kCells + 2 * k] = d.cells[k][0];
        out[Record::kCells + 2 * k + 1] = d.cells[k][1];
    }
}

// A gate definition as CAreaGate::Definition's bytes.
void WriteGateDefinition(const CStageTeamObjectEntry& d, std::uint8_t (&out)[CAreaGate::Definition::kBytes]) {
    using Definition = CAreaGate::Definition;
    std::fill(std::begin(out), std::end(out), std::uint8_t{0});
    SBlockWriter{out + Definition::kX}(d.x);
    SBlockWriter{out + Definition::kZ}(d.z);
    out[Definition::kDirection] = d.layoutByte8;
    out[Definition::kTeam] = d.side;
    SBlockWriter{out + Definition::kFlags}(d.kindSet);
}

}  // namespace

CStageAreaEntry* FindAreaDefinitionByIds(std::uint16_t group, std::uint16_t number) {
    CStageAreaEntry* last = nullptr;
    for (std::uint32_t layer = 0; layer < kLayers; ++layer) {
        const CStageSetup* setup = Layer(layer);
        if (setup == nullptr) continue;
        for (std::uint32_t n = 0; n < setup->areaCount; ++n) {
            CStageAreaEntry* d = setup->areas[n];
            if (d == nullptr) continue;
            last = d;
            if (OwnsGeometry(*d) && d->noLayout == 0 && d->key == group && d->subKey == number) return d;
        }
    }
    return last;
}

void CBattleRoster::BuildAreaLayout() {
    for (std::uint32_t layer = 0; layer < kLayers; ++layer) {
        const CStageSetup* setup = Layer(layer);
        if (setup == nullptr) continue;
        for (std::uint32_t n = 0; n < setup->areaCount; ++n) {
            const CStageAreaEntry* d = setup->areas[n];
            if (d == nullptr || d->index == CStageAreaEntry::kNoLayout) continue;
            const std::uint8_t g = GroupOf(*d);
            const std::uint8_t m = NumberOf(*d);
            const auto matches = [g, m](const AreaLayoutRecord& r) { return r.group == g && r.number == m; };
            bool placed = false;
            for (AreaLayoutRecord& r : areaLayout) {
                if (matches(r)) break;
                if (IsUnused(r) && OwnsGeometry(*d)) {
                    PlaceOn(r, layer, n, *d, 0);
                    r.group = g;
                    r.number = m;
                    placed = true;
                    break;
                }
            }
            if (placed) continue;
            const auto place = [&](auto fits, std::uint8_t borrowed) {
                for (AreaLayoutRecord& r : areaLayout) {
                    if (!fits(r) || !HasNoFlaggedDefinition(r)) continue;
                    PlaceOn(r, layer, n, *d, borrowed);
                    return true;
                }
                return false;
            };
            if (place(matches, 0)) continue;
            if (place([g](const AreaLayoutRecord& r) { return r.group == g; }, 1)) continue;
            for (const std::uint8_t group : kFallbackGroups)
                if (place([group](const AreaLayoutRecord& r) { return r.group == group; }, 1)) break;
        }
    }
}

int CBattleRoster::CreateAreas() {
    BuildAreaLayout();
    int result = 1;
    for (std::uint32_t k = 0; k < kAreaCount; ++k) {
        const AreaLayoutRecord& record = areaLayout[k];
        std::uint32_t layer = kLayers;
        CStageSetup* setup = nullptr;
        while (layer-- > 0) {
            if (record.definition[layer] == AreaLayoutRecord::kNoDefinition) continue;
            if ((setup = Layer(layer)) != nullptr) break;
        }
        if (setup == nullptr) continue;
        const std::uint16_t key = record.definition[layer];
        CStageAreaEntry* d = key < setup->areaCount ? setup->areas[key] : nullptr;
        if (d == nullptr) continue;
        d->key =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(record.group)));
        d->subKey =
            static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(record.number)));
        if (!OwnsGeometry(*d) || record.borrowsGeometry[layer] != 0) {
            const CStageAreaEntry* donor = FindAreaDefinitionByIds(d->key, d->subKey);
            if (donor == nullptr) {
                result = 0;
                break;
            }
            d->centreX = donor->centreX;
            d->centreZ = donor->centreZ;
            d->layoutByte12 = donor->layoutByte12;
            std::memcpy(d->cells, donor->cells, sizeof(d->cells));
        }
        auto* area = NewGameObject<CBattleArea>(allocator);
        if (area == nullptr) {
            result = 0;
            break;
        }
        area->Init(k);
        area->group = record.group;
        area->number = record.number;
        std::uint8_t bytes[CBattleArea::SetupRecord::kBytes];
        WriteAreaRecord(*d, bytes);
        area->SetUpFromRecord(bytes);
        if (!areaTable.PushBack(area)) {
            DeleteGameObject(area, allocator);
            result = 0;
            break;
        }
        if ((area->flags2 & CBattleArea::kFollowsCapturer2) != 0 && area->owner != 0)
            area->flags2 |= CBattleArea::kPlayersOnly2;
        if ((area->flags2 & CBattleArea::kNoHits2) != 0) area->flags2 |= CBattleArea::kPlayersOnly2;
    }
    SelectStageSetupSlot(0);
    return result;
}

int CBattleRoster::CreateGates() {
    const CStageSetup* setup = Layer(0);
    if (setup == nullptr) return 0;
    for (std::uint32_t i = 0; i < setup->teamObjectCount; ++i) {
        const CStageTeamObjectEntry* definition = setup->teamObjects[i];
        if (definition == nullptr) continue;
        auto* gate = NewGameObject<CAreaGate>(allocator);
        if (gate == nullptr) return 0;
        gate->Init(i);
        std::uint8_t bytes[CAreaGate::Definition::kBytes];
        WriteGateDefinition(*definition, bytes);
        // A gate without an owned base at its point is not kept.
        if (gate->SetupFromDefinition(bytes) == 0) {
            DeleteGameObject(gate, allocator);
            continue;
        }
        if (!gateTable.PushBack(gate)) {
            DeleteGameObject(gate, allocator);
            return 0;
        }
        CBattleArea* area = FindAreaAtFineCell(gate->cellX[0], gate->cellZ[0]);
        if (area != nullptr) {
            CAreaGate** free = std::find(std::begin(area->gates), std::end(area->gates), nullptr);
            if (free != std::end(area->gates)) *free = gate;
        }
        gate->SetArea(area);
        if (area != nullptr && (area->flags & CBattleArea::kReleased) == 0 &&
            static_cast<std::uint32_t>(area->owner) != gate->team)
            gate->SetTeam(static_cast<std::uint32_t>(area->owner));
    }
    return 1;
}
