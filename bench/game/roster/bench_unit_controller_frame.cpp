// The unit controllers' per-frame sync (FrameSync then RefreshStats) over the roster's 400 controllers,
// each with a live unit, against a loop that copies the same unit fields into the controllers. The ratio is
// the sync's time over the copy's; the program also counts the allocations the sync makes (want none).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"

namespace {

constexpr int kControllers = 400;
constexpr float kFrame = 1.0f / 60.0f;

// The battle around the controllers: progress record, mission with a team boost, the battle parameters,
// and 400 controllers with officers of both sides and live units.
struct SBattle {
    // 16 << 20 is 16,777,216 bytes, the size of the buffer that the record, the mission and the
    // parameter table are created from.
    static constexpr std::int64_t kHeapBytes = 16 << 20;

    // Declared before the heap that is set up on it, so it is freed after it: members are
    // destroyed in reverse order.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    zuno::CMemoryAllocator heap;
    // A 16-byte head and 100 four-byte slots, 416 bytes in all, zero until the constructor fills
    // some of the slots.
    std::vector<std::uint8_t> params = std::vector<std::uint8_t>(16 + 4 * 100, 0);
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kControllers);
    std::unique_ptr<COfficer[]> officers = std::make_unique<COfficer[]>(kControllers);
    // The controllers hold plain pointers into units and officers. Declared after both arrays,
    // they are destroyed first and never point at freed elements.
    std::vector<std::unique_ptr<CUnitController>> controllers;
    bool ready = false;

    // The order matters: the heap is set up before anything is created from it. A failed step
    // returns early with ready still false and no controllers, and the destructor still runs
    // later, because the constructor itself has finished.
    SBattle() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        if (CProgressRecord::Create(&heap) == 0) return;
        CBattleMission* mission = CreateBattleMission(&heap, &heap);
        CBattleParamTable* table = CreateBattleParamTable(&heap, &heap);
        if (mission == nullptr || table == nullptr) return;
        mission->teamBoosted[1] = 1;
        mission->teamBoostMode[1] = 0;
        mission->teamBoostFactors[0] = 1.2f;
        mission->teamBoostFactors[1] = 1.1f;
        for (int i = 0; i < 12; ++i) {
            // Slots 68 to 79 get 0, 5, 10 and so on up to 55. Slot 68 starts at byte 16 + 4 * 68 =
            // 288. The float is copied as bytes because the table is a byte vector.
            const float value = 5.0f * static_cast<float>(i);
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&value), 4, &params[16 + 4 * (68 + i)]);
        }
        // The table only borrows the vector's storage, so params must not be resized while the
        // table is in use, and the destructor clears this pointer before it destroys the table.
        table->data = params.data();
        table->size = static_cast<std::uint32_t>(params.size());
        table->loaded = 1;
        for (int i = 0; i < kControllers; ++i) {
            COfficer& officer = officers[i];
            // Team and mood class are tied, since 6 is a multiple of 3: team 1, the boosted one,
            // gets mood classes 1 and 4 only.
            officer.team = static_cast<std::uint8_t>(i % 3);
            officer.moodClass = static_cast<std::uint8_t>(i % 6);
            CUnit& unit = units[i];
            unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
            unit.status.maxHealth = 1000;
            unit.status.health = 1000;
            unit.position = {static_cast<float>(i), 0.0f, static_cast<float>(-i), 1.0f};
            auto controller = std::make_unique<CUnitController>(i);
            controller->officer = &officer;
            controller->unit = &unit;
            // Every eighth controller is also a named officer, 50 of the 400, so both kinds are in
            // each measured frame.
            controller->state =
                CUnitController::kStateInPlay | (i % 8 == 0 ? CUnitController::kStateNamedOfficer : 0);
            controller->maxHealth = 1000;
            controller->health = 1000;
            // Lower than the highest gauge MoveUnits produces, 1199, so the upper clamp is reached
            // during the runs.
            controller->gaugeMax = 1000;
            controllers.push_back(std::move(controller));
        }
        ready = true;
    }
    // Undoes the constructor in reverse: table, mission, then the progress record. It runs at
    // program exit, since the battle is a function-local static, and while the heap and its buffer
    // still exist.
    ~SBattle() {
        if (CBattleParamTable* table = GetBattleParamTable()) table->data = nullptr;
        CBattleParamTable::Destroy();
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
    }

    // Each frame the units lose a little health and move, as in a fight.
    void MoveUnits(std::uint32_t frame) {
        for (int i = 0; i < kControllers; ++i) {
            CUnit& unit = units[i];
            // Health stays between 501 and 1000, so no unit dies: unit 0 has 501 in frame 499 and
            // is back at 1000 in frame 500.
            unit.status.health =
                1000 - static_cast<std::int32_t>((frame + static_cast<std::uint32_t>(i)) % 500);
            unit.position.x += 0.5f;
            // The gauge runs from 0 to 1199 and fits 16 bits: unit 5 in frame 171 has 1197 + 5 =
            // 1202, which wraps to 2.
            unit.status.specialGauge =
                static_cast<std::int16_t>((frame * 7 + static_cast<std::uint32_t>(i)) % 1200);
        }
    }
};

// Built on the first call, which main makes before any timing. Both benchmarks and the allocation
// count share this one battle, so positions keep growing from run to run.
SBattle& Battle() {
    static SBattle battle;
    return battle;
}

// The copy of the same fields: gauge, health, position with the ground height, facing, the two stats and
// the skill block.
void CopyUnitFields(CUnitController& controller) {
    CUnit& unit = *controller.unit;
    // Clamps the gauge to 0..gaugeMax: 1100 becomes 1000 with the maximum set above.
    controller.gauge =
        std::min<std::int16_t>(std::max<std::int16_t>(unit.status.specialGauge, 0), controller.gaugeMax);
    // The trail must take the old health before the next line replaces it; in the other order the
    // two would be equal.
    controller.healthTrail = controller.health;
    controller.health = std::max(unit.status.health, 1);
    controller.position = unit.position;
    controller.position.y = unit.groundHeight;
    controller.facing = unit.facing;
    // From here the copy goes the other way, from the controller to the unit.
    unit.skills = CSkillSet{};
    unit.status.stats[0] = static_cast<std::uint16_t>(controller.attackPercent);
    unit.status.stats[1] = static_cast<std::uint16_t>(controller.defencePercent);
}

void BM_CopyUnitFields(benchmark::State& state) {
    SBattle& battle = Battle();
    std::uint32_t frame = 0;
    for (auto _ : state) {
        // Moving the units is timed here and in the sync benchmark alike, so both times carry the
        // same extra cost.
        battle.MoveUnits(++frame);
        for (auto& controller : battle.controllers) CopyUnitFields(*controller);
        // Makes the compiler treat the written memory as observed, so the stores are not dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyUnitFields)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_FrameSyncAndRefreshStats(benchmark::State& state) {
    SBattle& battle = Battle();
    std::uint32_t frame = 0;
    for (auto _ : state) {
        battle.MoveUnits(++frame);
        for (auto& controller : battle.controllers) {
            controller->FrameSync(kFrame);
            controller->RefreshStats();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameSyncAndRefreshStats)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SBattle& battle = Battle();
    // Without this check a failed setup would leave the controller list empty, and the loops would
    // measure nothing.
    if (!battle.ready) {
        std::fprintf(stderr, "the battle around the controllers could not be made\n");
        return 1;
    }
    // Ten frames of the sync, counted for allocations of either kind.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (std::uint32_t frame = 1; frame <= 10; ++frame) {
        battle.MoveUnits(frame);
        for (auto& controller : battle.controllers) {
            controller->FrameSync(kFrame);
            controller->RefreshStats();
        }
    }
    const std::uint64_t allocations =
        zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);

    RunAndPrintRatios({{"FrameSync + RefreshStats over 400 controllers / field copy (want <= 4)",
                        "BM_FrameSyncAndRefreshStats/repeats:5", "BM_CopyUnitFields/repeats:5"}});
    std::printf("FrameSync + RefreshStats: allocations over 10 frames (want <= 0): %llu\n",
                static_cast<unsigned long long>(allocations));
    benchmark::Shutdown();
    return 0;
}
