// One full cycle of the roster's unit budget (RecycleControllers three frames: two halves of 800 squads
// measured against the player, then the 400 controllers' requests sorted, summed and settled) in a steady
// battle where nothing needs to spawn or go, against std::sort of the same priorities plus one pass that
// measures every squad's distance to the player. The program also counts the allocations a cycle makes
// (want none).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/game_object.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_budget.h"
#include "game/roster/unit_controller.h"

namespace {

constexpr std::int32_t kSquads = 800;
// Squads with a unit in play: every controller but the players' two. The first kTeam0 are team 0's.
constexpr std::int32_t kInPlay = 398;
constexpr std::int32_t kTeam0 = 180;
constexpr std::int32_t kCycleFrames = 3;

// The battle: one player at the origin, 398 near squads with their unit in play (180 of team 0, the rest of
// teams 1 and 2, within both shares), 402 squads too far away to ask for any.
class CBudgetRig {
public:
    bool Start() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return false;
        allocator = GetPool(5);
        BattleCreateParams params;
        params.allocator = allocator;
        if (CreateBattleManager(allocator, params) == nullptr) return false;
        CBattleRoster::Create(allocator);
        roster = GetBattleRoster();
        if (roster == nullptr) return false;
        COfficer* officers[3] = {};
        for (std::uint8_t team = 0; team < 3; ++team) {
            officers[team] = NewGameObject<COfficer>(allocator);
            if (officers[team] == nullptr || !roster->officerTable.PushBack(officers[team])) return false;
            officers[team]->team = team;
            officers[team]->state = COfficer::kStateExists;
        }
        auto* player = NewGameObject<CBattlePlayer>(allocator);
        if (player == nullptr || !roster->playerTable.PushBack(player)) return false;
        player->Init();
        player->controller = roster->TakeController(0);
        if (player->controller == nullptr) return false;
        player->controller->state |= CUnitController::kStatePlayerCharacter;

        for (std::int32_t i = 0; i < kSquads; ++i) {
            CSquad* squad = CSquad::Create(allocator);
            if (squad == nullptr || !roster->squadTable.PushBack(squad)) return false;
            const bool inPlay = i < kInPlay;
            const std::uint8_t team = i < kTeam0 ? 0 : static_cast<std::uint8_t>(1 + i % 2);
            squad->leader = officers[team];
            squad->team = team;
            squad->kind = 4;
            squad->flags = CSquad::kActive;
            squad->maxLive = 1;
            squad->leaderStrength = squad->leaderMax = 100;
            squad->PlaceAt(inPlay ? 100.0f + 15.0f * static_cast<float>(i) : 9000.0f + static_cast<float>(i),
                           0.0f);
            squad->ownIndex = static_cast<std::uint32_t>(i);
            if (!inPlay) continue;
            CUnitController* controller = roster->TakeFreeController();
            if (controller == nullptr) return false;
            controller->squad = squad;
            controller->officer = squad->leader;
            controller->slot = 0;
            controller->state |= CUnitController::kStateInPlay;
            controller->position = {squad->position[0], 0.0f, squad->position[1], 1.0f};
            squad->members[0] = controller;
            squad->flags |= CSquad::kSpawned;
        }
        GetBattleManager()->unitCount = roster->activeControllers.count;
        // The first settle, then the cycle stands at its step 1.
        roster->RecycleControllers();
        return roster->budgetCycleStep == 1 && roster->activeControllers.count == kInPlay + 1;
    }

    void Stop() {
        ReleaseBattleRoster();
        FreeBattleManager();
        pools.Stop();
    }

    void Cycle() {
        for (std::int32_t frame = 0; frame < kCycleFrames; ++frame) roster->RecycleControllers();
    }

    CBattleRoster* roster = nullptr;

private:
    CGamePools pools{64 << 20};
    zuno::IMemoryAllocator* allocator = nullptr;
};

CBudgetRig* g_rig = nullptr;

void BM_RecycleControllersCycle(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->Cycle();
        benchmark::ClobberMemory();
    }
    // A steady battle: the cycle kept every unit where it was.
    if (g_rig->roster->activeControllers.count != kInPlay + 1) state.SkipWithError("the budget moved units");
}
BENCHMARK(BM_RecycleControllersCycle)->Apply(FastestOfFive);

// The same priorities sorted with std::sort, and one pass measuring each squad against the player.
void BM_SortAndSquadPass(benchmark::State& state) {
    const CBattleRoster& roster = *g_rig->roster;
    std::vector<float> priorities;
    std::vector<float> work(static_cast<std::size_t>(kInPlay));
    for (std::int32_t i = 0; i < roster.activeControllers.count; ++i) {
        const auto* controller = static_cast<const CUnitController*>(roster.activeControllers.items[i]);
        if ((controller->state & CUnitController::kStatePlayerCharacter) != 0) continue;
        const std::uint32_t team = controller->officer->team;
        priorities.push_back(RequestPriority(controller->position.x, false, controller->unitClass, team));
    }
    std::vector<float> distances(static_cast<std::size_t>(roster.squadTable.count));
    for (auto _ : state) {
        for (std::int32_t i = 0; i < roster.squadTable.count; ++i) {
            const auto* squad = static_cast<const CSquad*>(roster.squadTable.items[i]);
            distances[static_cast<std::size_t>(i)] =
                std::sqrt(squad->position[0] * squad->position[0] + squad->position[1] * squad->position[1]);
        }
        // Unsorted input each time, as the queue's order of arrival is.
        std::copy(priorities.rbegin(), priorities.rend(), work.begin());
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(distances.data());
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SortAndSquadPass)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CBudgetRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the roster and its squads could not be made\n");
        rig.Stop();
        return 1;
    }
    g_rig = &rig;
    RunAndPrintRatios({{"RecycleControllers, one cycle over 800 squads / std::sort and a squad pass (want <= 3)",
                        "BM_RecycleControllersCycle/repeats:5", "BM_SortAndSquadPass/repeats:5"}});
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (std::int32_t cycle = 0; cycle < 10; ++cycle) rig.Cycle();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    std::printf("RecycleControllers: allocations over 10 cycles (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
