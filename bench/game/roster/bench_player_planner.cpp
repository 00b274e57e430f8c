// The player driver's planner update (a forced re-plan of 60 engaging units, the prune and a ring pattern
// run) against sorting the same 60 units by their distance to the player with std::sort. The ratio is the
// update's time over the sort's; the program also counts the allocations the update makes (want none).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/data/game_database_format.h"
#include "game/roster/ai_brain.h"
#include "game/roster/ai_reaction_tables.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"
#include "game/unit/unit.h"
#include "tools/content/ai_reaction_writer.h"

namespace {

constexpr std::int32_t kCandidates = 60;
constexpr float kFrame = 1.0f / 60.0f;
// Reaches well past the farthest enemy, which stands at most 7000 * sqrt(2), about 9,900, from the
// player at the origin.
constexpr float kSight = 20000.0f;

// The battle: the game's pools with a roster, player 0's character at the origin (two close places, four
// further ones) and 60 class-4 enemies scattered within 10,000 of it, a third of them after a computer ally;
// the reaction container holds one ring pattern over both lists that runs on every update.
struct SBattle {
    static constexpr std::int64_t kHeapBytes = 8 << 20;

    CGamePools pools{8 << 20};
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    std::uint8_t row[SGeneralRowLayout::kBytes] = {};
    // Slot 0 is the player, slot 1 the ally and slots 2 to 61 the enemies; the same index picks
    // the officer, the unit and the controller's place in the roster.
    std::unique_ptr<COfficer[]> officers = std::make_unique<COfficer[]>(kCandidates + 2);
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kCandidates + 2);
    std::vector<std::unique_ptr<CUnitController>> controllers;
    CUnitController* owner = nullptr;
    CPlayerUnitDriver* planner = nullptr;
    CBattleRoster* roster = nullptr;
    // Set on the constructor's last line, so that each early return leaves it false for main to
    // test.
    bool ready = false;

    SBattle() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return;
        heap.Setup(buffer.get(), kHeapBytes, 64);
        CBattleRoster::Create(GetPool(5));
        roster = GetBattleRoster();
        CAiReactionTables* tables = CAiReactionTables::Create(&heap);
        if (roster == nullptr || tables == nullptr) return;
        content::SAiSurroundPattern ring;
        ring.period = 0;
        ring.lists = 2;
        ring.maxOrders = 3;
        ring.rules[0] = {4, 100, 120};
        if (tables->LinkSurroundPatterns(content::WriteAiSurroundPatterns({ring})) == 0) return;

        owner = Make(0, 0, 0, 0.0f, 0.0f);
        CUnitController* ally = Make(1, 0, 0, 0.0f, -15000.0f);
        if (owner == nullptr || ally == nullptr) return;
        // Added to the in-play state that Make has set, which a plain assignment would wipe.
        owner->state |= CUnitController::kStateHumanControlled | CUnitController::kStatePlayerCharacter;
        // The cast is not checked at run time and relies on the driver that the controller got in
        // Make.
        planner = static_cast<CPlayerUnitDriver*>(owner->driver);
        planner->player = 0;
        planner->limitA = 2;
        planner->limitB = 4;
        std::mt19937 random(2530);
        std::uniform_real_distribution<float> coordinate(-7000.0f, 7000.0f);
        for (std::int32_t i = 0; i < kCandidates; ++i) {
            CUnitController* enemy = Make(i + 2, 1, 4, coordinate(random), coordinate(random));
            if (enemy == nullptr) return;
            // Indices 0, 3, 6 and so on up to 57 get the ally as target, 20 of the 60; no target
            // is set here for the other 40.
            if (i % 3 == 0) enemy->SetTarget(ally);
            // Called by hand once position and target are set, because Update below calls only the
            // planner. Before SetTarget it would work without the new target.
            enemy->activeBrain->UpdateTargetGeometry();
        }
        ready = true;
    }
    // Copes with a constructor that returned early, when the vector may be empty and the roster
    // null. The roster's table is emptied before the release, since the vector owns the
    // controllers; the vector itself is destroyed after this body.
    ~SBattle() {
        for (auto& controller : controllers) {
            controller->Detach();
            // Goes back to the allocator the controller recorded for its driver. The pointer is
            // then cleared, so that nothing later reaches the destroyed driver through the
            // controller.
            DestroyUnitDriver(controller->driverAllocator, controller->driver);
            controller->driver = nullptr;
        }
        if (roster != nullptr) roster->activeControllers.count = 0;
        CAiReactionTables::Release();
        ReleaseBattleRoster();
        pools.Stop();
    }

    // Builds one controller and registers it in the roster, or returns null on failure. The roster
    // takes the raw pointer before the unique_ptr moves into the vector; the move leaves the
    // object where it is, so that pointer stays valid.
    CUnitController* Make(std::int32_t i, std::uint8_t team, std::uint8_t unitClass, float x, float z) {
        auto controller = std::make_unique<CUnitController>(i);
        officers[i].team = team;
        controller->officer = &officers[i];
        if (controller->Attach(&heap) == 0) return nullptr;
        controller->state = CUnitController::kStateInPlay;
        controller->unit = &units[i];
        controller->unitClass = unitClass;
        controller->position = {x, 0.0f, z, 1.0f};
        controller->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        controller->SelectBrain(unitClass);
        // Set after SelectBrain, so that choosing the brain cannot overwrite these values. The
        // controllers all share one row of zero bytes.
        controller->brainState.paramRow = row;
        controller->brainState.sightRange = kSight;
        controller->driver->Attach(controller.get());
        if (!roster->activeControllers.PushBack(controller.get())) return nullptr;
        controllers.push_back(std::move(controller));
        return controllers.back().get();
    }

    // One planner step of a frame; the AI block's period of 0 forces the re-plan every time.
    void Update() {
        // Nothing else here sets the frame time, so it is written before each step.
        planner->frameTime = kFrame;
        planner->Update();
    }
};

// Built on the first call, which main makes before the benchmarks run, so the set-up is not timed.
// It is destroyed after main returns, on the failure paths too.
SBattle& Battle() {
    static SBattle battle;
    return battle;
}

// The baseline: the 60 enemies' distances to the player, sorted with their controllers by std::sort.
void BM_SortByDistance(benchmark::State& state) {
    SBattle& battle = Battle();
    std::vector<std::pair<float, CUnitController*>> ranked;
    // Reserved once outside the timing; clear keeps the capacity, so the loop allocates nothing.
    ranked.reserve(kCandidates);
    const zuno::S_VECTOR4 origin = battle.owner->position;
    for (auto _ : state) {
        ranked.clear();
        // Starts at 2 to skip the player and the ally, which were registered first.
        for (std::int32_t i = 2; i < battle.roster->activeControllers.count; ++i) {
            auto* controller = static_cast<CUnitController*>(battle.roster->activeControllers.items[i]);
            const float dx = controller->position.x - origin.x;
            const float dz = controller->position.z - origin.z;
            ranked.emplace_back(std::sqrt(dx * dx + dz * dz), controller);
        }
        std::sort(ranked.begin(), ranked.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(ranked.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SortByDistance)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_PlannerUpdate(benchmark::State& state) {
    SBattle& battle = Battle();
    for (auto _ : state) {
        battle.Update();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlannerUpdate)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SBattle& battle = Battle();
    if (!battle.ready) {
        std::fprintf(stderr, "the battle around the planner could not be made\n");
        return 1;
    }
    // One uncounted update first, so that storage made on first use does not appear in the count.
    battle.Update();
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame) battle.Update();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    // Confirms that the planner did its work: after eleven updates listA must hold limitA entries,
    // which is 2, or the timing would describe an idle planner.
    if (battle.planner->listA.count != battle.planner->limitA) {
        std::fprintf(stderr, "the planner gave out no close places\n");
        return 1;
    }

    RunAndPrintRatios({{"Planner update of 60 candidates / std::sort of them by distance (want <= 3)",
                        "BM_PlannerUpdate/repeats:5", "BM_SortByDistance/repeats:5"}});
    std::printf("Planner update of 60 candidates: allocations over 10 updates (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
