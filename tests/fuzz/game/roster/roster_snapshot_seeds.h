// Roster blocks for the harnesses that read them: a small roster made by hand over a freshly created one
// (two officers with a squad each, the first squad led by controller 0 of player 0, an area holding a site
// and a gate that queues the second squad, two hand-over records) and written as the mid-battle image holds
// it. The roster stays the global; the caller releases it.
#pragma once

#include <cstdlib>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "tests/fuzz/support/fuzz_harness.h"

namespace roster_fuzz {

template <class T>
T* Keep(CPtrArray& table, T* object) {
    if (object == nullptr || !table.PushBack(object)) std::abort();
    return object;
}

// Fills the global roster, which Create just made.
inline void FillRoster(CBattleRoster& roster) {
    zuno::IMemoryAllocator* allocator = roster.allocator;
    CBattleArea* area = Keep(roster.areaTable, NewGameObject<CBattleArea>(allocator));
    area->Init(0);
    CSquad* squads[2] = {};
    for (std::uint32_t i = 0; i < 2; ++i) {
        COfficer* officer = Keep(roster.officerTable, COfficer::Create(allocator));
        officer->ownIndex = i;
        officer->team = static_cast<std::uint8_t>(i);
        CSquad* squad = Keep(roster.squadTable, CSquad::Create(allocator));
        squad->ownIndex = i;
        squad->id = static_cast<std::uint16_t>(i);
        squad->leader = officer;
        squad->officerIndex = static_cast<std::int16_t>(i);
        officer->AddSquad(squad);
        area->squads[i] = squad;
        squads[i] = squad;
    }
    squads[0]->followers.PushBack(squads[1]);
    CAreaSite* site = Keep(roster.siteTable, NewGameObject<CAreaSite>(allocator));
    site->Init(0);
    site->officer = static_cast<COfficer*>(roster.officerTable.items[1]);
    CAreaGate* gate = Keep(roster.gateTable, NewGameObject<CAreaGate>(allocator));
    gate->Init(0);
    gate->area = area;
    gate->queue[0] = squads[1];
    area->sites[0] = site;
    area->gates[0] = gate;
    area->captain = squads[1]->leader;
    for (std::uint8_t i = 0; i < 2; ++i) Keep(roster.handoverTable, NewGameObject<COfficerHandover>(allocator, i));
    CBattlePlayer* player = Keep(roster.playerTable, NewGameObject<CBattlePlayer>(allocator));
    player->Init();
    player->officer = squads[0]->leader;
    player->squad = squads[0];
    player->controller = roster.TakeController(0);
    if (player->controller == nullptr) std::abort();
    player->controller->officer = player->officer;
    player->controller->squad = squads[0];
    squads[0]->members[0] = player->controller;
}

// The block of the filled roster.
inline fuzz::Bytes WriteFilledRoster(CBattleRoster& roster) {
    FillRoster(roster);
    fuzz::Bytes block(1 << 16);
    std::uint8_t* end = roster.WriteSnapshot(block.data(), block.data() + block.size());
    if (end == nullptr) std::abort();
    block.resize(static_cast<std::size_t>(end - block.data()));
    return block;
}

}  // namespace roster_fuzz
