// The AI brains' think over 400 controllers that hold targets, against a loop that reads the same
// controllers' positions and measures the same distances (to the target, from the target to its own target,
// to each player). The ratio is the think's time over the loop's; the program also counts the allocations
// the think makes (want none).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/data/game_database_format.h"
#include "game/roster/ai_brain.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/roster/unit_driver.h"

namespace {

constexpr std::int32_t kControllers = 400;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kSight = 2500.0f;
constexpr float kEngage = 1000.0f;
// Groups of four lie this far apart, beyond sight of each other.
constexpr float kGroupSpacing = 10000.0f;

// The battle: the game's pools with a roster, a far-off human player, and 400 controllers in groups of
// four. In a group, a and b are of team 0, c and d of team 1: a and c hold each other; b holds c from
// beyond the engage range (c keeps a); d holds a (a keeps c). One group in four is of large classes.
struct SBattle {
    static constexpr std::int64_t kHeapBytes = 8 << 20;

    CGamePools pools{8 << 20};
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    std::uint8_t row[SGeneralRowLayout::kBytes] = {};
    std::unique_ptr<COfficer[]> officers = std::make_unique<COfficer[]>(kControllers + 1);
    std::vector<std::unique_ptr<CUnitController>> controllers;
    std::unique_ptr<CUnitController> playerController;
    CBattlePlayer player;
    CBattleRoster* roster = nullptr;
    bool ready = false;

    SBattle() {
        const zuno::S_SYSTEM_DESC noFiles = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(noFiles)) return;
        heap.Setup(buffer.get(), kHeapBytes, 64);
        CBattleRoster::Create(GetPool(5));
        roster = GetBattleRoster();
        if (roster == nullptr) return;
        row[SGeneralRowLayout::kSightRange] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(kSight));
        row[SGeneralRowLayout::kSightRange + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(kSight) >> 8);
        row[SGeneralRowLayout::kEngageRange] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(kEngage));
        row[SGeneralRowLayout::kEngageRange + 1] =
            static_cast<std::uint8_t>(static_cast<std::uint16_t>(kEngage) >> 8);

        playerController = Make(kControllers, 1, 0, 1.0e6f, 0.0f, true);
        if (playerController == nullptr) return;
        playerController->state |= CUnitController::kStatePlayerCharacter;
        player.controller = playerController.get();
        if (!roster->playerTable.PushBack(&player)) return;

        // Offsets in a group: a, b (team 0), c, d (team 1).
        static constexpr float kOffsets[4] = {0.0f, -1200.0f, 300.0f, 900.0f};
        for (std::int32_t i = 0; i < kControllers; ++i) {
            const std::int32_t group = i / 4;
            const std::int32_t member = i % 4;
            const std::uint8_t unitClass =
                static_cast<std::uint8_t>(group % 4 == 3 ? 4 + group % 2 : group % 4);
            auto controller = Make(i, member < 2 ? 0 : 1, unitClass,
                                   kOffsets[member] + kGroupSpacing * static_cast<float>(group % 20),
                                   kGroupSpacing * static_cast<float>(group / 20), false);
            if (controller == nullptr || !roster->activeControllers.PushBack(controller.get())) return;
            controllers.push_back(std::move(controller));
        }
        static constexpr std::int32_t kTargetOf[4] = {2, 2, 0, 0};
        for (std::int32_t i = 0; i < kControllers; ++i) {
            CUnitController& controller = *controllers[i];
            CUnitController* target = controllers[i - i % 4 + kTargetOf[i % 4]].get();
            if (controller.activeBrain->ClaimTarget(target, false) == 0) return;
        }
        for (auto& controller : controllers) {
            if (controller->target == nullptr) return;
            controller->activeBrain->UpdateTargetGeometry();
        }
        ready = true;
    }
    ~SBattle() {
        for (auto& controller : controllers) Release(*controller);
        if (playerController != nullptr) Release(*playerController);
        if (roster != nullptr) {
            roster->activeControllers.count = 0;
            roster->playerTable.count = 0;
        }
        ReleaseBattleRoster();
        pools.Stop();
    }

    std::unique_ptr<CUnitController> Make(std::int32_t i, std::uint8_t team, std::uint8_t unitClass, float x, float z,
                                          bool human) {
        // Indices from 2: the players' driver kinds are not these controllers'.
        auto controller = std::make_unique<CUnitController>(i + 2);
        COfficer& officer = officers[i];
        officer.team = team;
        controller->officer = &officer;
        if (controller->Attach(&heap) == 0) return nullptr;
        controller->state = CUnitController::kStateInPlay | (human ? CUnitController::kStateHumanControlled : 0);
        controller->unitClass = unitClass;
        controller->position = {x, 0.0f, z, 1.0f};
        controller->facing = {0.0f, 0.0f, 1.0f, 0.0f};
        controller->SelectBrain(unitClass);
        AiBrainState& state = controller->brainState;
        state.smallAttackerCapacity = 2;
        state.largeAttackerCapacity = 2;
        state.paramRow = row;
        state.sightRange = kSight;
        state.engageRange = kEngage;
        controller->driver->Attach(controller.get());
        return controller;
    }
    static void Release(CUnitController& controller) {
        controller.Detach();
        DestroyUnitDriver(controller.driverAllocator, controller.driver);
        controller.driver = nullptr;
    }

    void ThinkAll() {
        for (auto& controller : controllers) {
            controller->thinkTime = kFrame;
            controller->activeBrain->Think();
        }
    }
};

SBattle& Battle() {
    static SBattle battle;
    return battle;
}

float Distance3(const CUnitController& a, const CUnitController& b) {
    const float dx = b.position.x - a.position.x;
    const float dy = b.position.y - a.position.y;
    const float dz = b.position.z - a.position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The same reads without the brain: the distance to the target, the target's to its own target, and the
// squared ground distance to each player.
void BM_ReadPositionsAndDistances(benchmark::State& state) {
    SBattle& battle = Battle();
    std::vector<float> sink(kControllers * 3);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kControllers; ++i) {
            const CUnitController& controller = *battle.controllers[i];
            const CUnitController* target = controller.target;
            float* out = &sink[static_cast<std::size_t>(i) * 3];
            out[0] = target != nullptr ? Distance3(controller, *target) : 0.0f;
            out[1] = target != nullptr && target->target != nullptr ? Distance3(*target, *target->target) : 0.0f;
            float nearest = 2.5e7f;
            for (std::int32_t p = 0; p < battle.roster->playerTable.count; ++p) {
                const CUnitController* other = battle.roster->GetPlayer(static_cast<std::uint32_t>(p))->controller;
                const float dx = other->position.x - controller.position.x;
                const float dz = other->position.z - controller.position.z;
                nearest = std::fmin(nearest, dx * dx + dz * dz);
            }
            out[2] = nearest;
        }
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReadPositionsAndDistances)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ThinkWithTargets(benchmark::State& state) {
    SBattle& battle = Battle();
    for (auto _ : state) {
        battle.ThinkAll();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThinkWithTargets)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SBattle& battle = Battle();
    if (!battle.ready) {
        std::fprintf(stderr, "the battle around the brains could not be made\n");
        return 1;
    }
    // Ten thinks of every brain, counted for allocations of either kind; the targets must hold throughout.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int frame = 0; frame < 10; ++frame) battle.ThinkAll();
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
    for (auto& controller : battle.controllers) {
        if (controller->target == nullptr) {
            std::fprintf(stderr, "a brain lost its target while thinking\n");
            return 1;
        }
    }

    RunAndPrintRatios({{"Think of 400 brains with targets / position and distance reads (want <= 3)",
                        "BM_ThinkWithTargets/repeats:5", "BM_ReadPositionsAndDistances/repeats:5"}});
    std::printf("Think of 400 brains: allocations over 10 thinks (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
