// The battle map's block of the mid-battle save: the input, cut or padded to the block's size, is restored
// into a fresh map over a roster of two officers. The lists stay within their limits, every restored point
// is a usable one, and the map saves a block again.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/memory_pools.h"
#include "draw2d/ui_memory.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "tests/fuzz/support/fuzz_harness.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_markers.h"

namespace {

using L = SMapSaveBlockLayout;

struct SMapDeleter {
    void operator()(CBattleMap* map) const { DeleteUiObject(map); }
};
using MapPtr = std::unique_ptr<CBattleMap, SMapDeleter>;

MapPtr MakeMap() {
    CBattleMap* map = NewUiObject<CBattleMap>();
    if (map == nullptr) std::abort();
    return MapPtr(map);
}

// The world and a roster of two officers, once.
void EnterRoster() {
    static COfficer officers[2];
    fuzz::EnterGameWorld();
    if (GetBattleRoster() != nullptr) return;
    CBattleRoster::Create(GetPool(5));
    CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) std::abort();
    for (std::uint32_t i = 0; i < 2; ++i) {
        officers[i].ownIndex = i;
        officers[i].pos[0] = 20000.0f + 5000.0f * static_cast<float>(i);
        officers[i].pos[1] = 30000.0f;
        roster->officerTable.PushBack(&officers[i]);
    }
}

std::vector<fuzz::Bytes> Seeds() {
    EnterRoster();
    MapPtr map = MakeMap();
    for (std::int32_t i = 0; i < 10; ++i) map->PinCell(30 + i, 40);
    CBattleRoster* roster = GetBattleRoster();
    map->AddOfficerRoute(roster->GetOfficer(0), 12000.0f, 13000.0f);
    map->AddOfficerLink(roster->GetOfficer(1), roster->GetOfficer(0));
    fuzz::Bytes written(L::kBytes);
    map->SaveMarkers(written.data());
    map.reset();
    fuzz::Bytes empty(L::kBytes);
    MakeMap()->SaveMarkers(empty.data());
    return {written, empty};
}

void Run(fuzz::Input input) {
    EnterRoster();
    std::uint8_t block[L::kBytes] = {};
    std::memcpy(block, input.data(), std::min<std::size_t>(input.size(), L::kBytes));
    MapPtr map = MakeMap();
    if (map->RestoreMarkers(block) != block + L::kBytes) std::abort();
    if (map->layers.blinkIcons.count > static_cast<std::int32_t>(L::kPointCount)) std::abort();
    if (map->layers.routes.count > static_cast<std::int32_t>(L::kRouteCount)) std::abort();
    for (std::int32_t i = 0; i < map->layers.blinkIcons.count; ++i) {
        const auto* pin = At<CMapBlinkIcon>(map->layers.blinkIcons, i);
        if (!std::isfinite(pin->bounds[0]) || !(pin->bounds[0] > 0.0f) || !(pin->bounds[1] > 0.0f)) std::abort();
    }
    std::uint8_t again[L::kBytes];
    if (map->SaveMarkers(again) != again + L::kBytes) std::abort();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(map_markers, Seeds, Run)
