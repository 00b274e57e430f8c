// Two battlefield passes against baselines that read the same records once:
// - FindFreeSpawnCell from an area of nine cells in the middle of a stage of 29 x 29 open navigation cells
//   (its ring map four rings out, the pick and the free field cell of the picked block), against a scan of
//   the same 29 x 29 cells that reads each navigation cell, its four links and its template byte;
// - UpdateProps over 160 props (the small and large quotas full) with both players too far to collect,
//   against a walk of the same prop list that reads each prop's state, age and position and its distance
//   to both players.
// - UpdateOfficerEffects over 16 slots of every target kind between their strikes and volleys, against a
//   walk of the same slots that reads their timers, officer and end value.
// All three run in the battle frame (the prop and effect passes every frame), so none may allocate.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "bench/support/game_rig.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_manager.h"
#include "game/battle/spawn_cell_search.h"
#include "game/camera/orbiting_model.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_effect.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/unit/node_pool.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"

namespace {

constexpr std::int32_t kNavSide = 29;
constexpr std::int32_t kBlock = 5;
// Each navigation cell covers a block of 5 x 5 field cells, so the field is 29 * 5 = 145 cells
// wide.
constexpr std::int32_t kFieldSide = kNavSide * kBlock;
constexpr std::int16_t kRings = 4;
// The pool must hold at least this many props, and the small quota is spawned first.
constexpr std::int32_t kProps = CUnitManager::kMaxSmallProps + CUnitManager::kMaxLargeProps;
// Link slots towards x + 1, z - 1, x - 1, z + 1.
constexpr std::int32_t kLinkSlots[] = {0, 2, 4, 6};
constexpr std::uint8_t kLinkOpen = 0x1;
constexpr int kBattlePool = 5;

// A stage of 29 x 29 navigation cells, every axis link open, over field and area grids of open ground.
struct SStage {
    // The manager, the grids and the global pointers set in Start refer to members of this struct
    // and to their buffers. It must therefore stay where it is from Start until Stop has cleared
    // the globals.
    CStageManager stage;
    CNavigationGrid nav;
    std::vector<NavCell> navCells = std::vector<NavCell>(kNavSide * kNavSide);
    // Rows of this pointer table are 32 entries long although only 29 are used; the last three of
    // each row stay null.
    std::vector<NavCell*> navEntries = std::vector<NavCell*>(32 * kNavSide, nullptr);
    // A field row is one cell longer than the field is wide, 146 cells for 145, and the fill loop
    // in Start uses the same row length.
    std::vector<std::uint8_t> field =
        std::vector<std::uint8_t>(static_cast<std::size_t>((kFieldSide + 1) * kFieldSide) * FieldGrid::kCellBytes);
    std::vector<std::uint8_t> areaBytes =
        std::vector<std::uint8_t>(static_cast<std::size_t>(kFieldSide * kFieldSide) * CAreaGrid::kCellBytes);
    CAreaGrid areas;
    CBattleArea area;

    void Start() {
        for (std::int32_t z = 0; z < kNavSide; ++z) {
            for (std::int32_t x = 0; x < kNavSide; ++x) {
                // The cells are packed 29 to a row, while the pointer table has 32. Cell (14, 14)
                // is thus number 420 in navCells, and its pointer is entry 462 of navEntries.
                NavCell& cell = navCells[static_cast<std::size_t>(x + kNavSide * z)];
                cell.x = static_cast<std::uint8_t>(x);
                cell.z = static_cast<std::uint8_t>(z);
                for (std::int32_t slot : kLinkSlots) cell.linkFlags[slot] = kLinkOpen;
                navEntries[static_cast<std::size_t>(x + 32 * z)] = &cell;
            }
        }
        nav.width = nav.height = kNavSide;
        // A shift of 5 stands for rows of 32, and must agree with the size of navEntries and the
        // index used to fill it.
        nav.rowShift = 5;
        nav.cells = navCells.data();
        nav.cellCount = static_cast<std::uint32_t>(navCells.size());
        nav.cellGrid = navEntries.data();
        stage.navigationGrid = &nav;
        SetStageManager(&stage);
        // Sets the placement flag in byte 1 of each field cell. The extra cell at the end of every
        // row is left at zero, outside the width given to the grid.
        for (std::int32_t z = 0; z < kFieldSide; ++z)
            for (std::int32_t x = 0; x < kFieldSide; ++x)
                field[static_cast<std::size_t>(z * (kFieldSide + 1) + x) * FieldGrid::kCellBytes + 1] =
                    FieldGrid::kPlacementFlag;
        FieldGrid* grid = GetFieldGrid();
        grid->cells = field.data();
        grid->width = grid->height = kFieldSide;
        grid->size = static_cast<std::uint32_t>(field.size());
        areas.width = areas.height = kFieldSide;
        areas.cells = areaBytes.data();
        SetStageAreaGrid(&areas);
        BuildRingTemplate();
        for (std::int32_t dz = -1; dz <= 1; ++dz) {
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                // The count serves as the write index, so it has to be zero at the start. The
                // loops append x and z from 13 to 15, the nine cells around (14, 14), which is the
                // middle of 0 to 28.
                area.cells[area.cellCount][0] = static_cast<std::int8_t>(14 + dx);
                area.cells[area.cellCount][1] = static_cast<std::int8_t>(14 + dz);
                ++area.cellCount;
            }
        }
        area.centreCell[0] = area.centreCell[1] = 14;
    }

    // Detaches the global stage, area grid and field grid, which would otherwise keep pointing
    // into this struct's buffers after it is gone.
    void Stop() {
        SetStageManager(nullptr);
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
    }
};

// A battle manager over a unit manager with 160 props on its list and two players far from them.
struct SProps {
    // The unit manager only borrows the pool, and the battle manager only borrows the unit manager
    // and the two players; all of them are owned here.
    CUnitManager unitManager;
    CNodePool<COrbitingModel> pool;
    std::unique_ptr<CBattleManager> battle;
    std::unique_ptr<CUnit> players[2];

    // Spawns the props through the battle manager, so the list is built as SpawnProp builds it.
    // The pool has to be attached to the unit manager before the first spawn.
    bool Start() {
        if (pool.Init(239, GetPool(kBattlePool)) != 1) return false;
        unitManager.props = &pool;
        battle = std::make_unique<CBattleManager>();
        battle->unitManager = &unitManager;
        for (std::int32_t i = 0; i < kProps; ++i) {
            // The first props are of kind 2 until the small quota is full; the rest go through
            // kinds 10, 11 and 12 in turn.
            const std::int32_t kind = i < CUnitManager::kMaxSmallProps ? 2 : 10 + i % 3;
            // Lays the props out 16 to a row, 300 units apart. Prop 17 stands at x 300, z 300, and
            // the last one, 159, at x 4500, z 2700.
            const zuno::S_VECTOR4 at = {static_cast<float>(i % 16) * 300.0f, 0.0f,
                                        static_cast<float>(i / 16) * 300.0f, 1.0f};
            if (battle->SpawnProp(kind, at, 0) != 1) return false;
        }
        for (std::int32_t p = 0; p < 2; ++p) {
            players[p] = std::make_unique<CUnit>();
            // The players stand at x -20000 and -21000, both at z -20000. The nearest prop is at
            // the origin, about 28000 units from the first player, so none comes close to being
            // collected.
            players[p]->position = {-20000.0f - 1000.0f * static_cast<float>(p), 0.0f, -20000.0f, 1.0f};
            players[p]->identity.radius = 50.0f;
            players[p]->identity.height = 180.0f;
            battle->playerUnit[p] = players[p].get();
        }
        return pool.activeCount == kProps;
    }

    // Drops the battle manager first, as it points to the players and the unit manager. The unit
    // manager's pool pointer is cleared last, once the nodes have been released.
    void Stop() {
        battle.reset();
        pool.ReleaseAll();
        unitManager.props = nullptr;
    }

    void Pass() { battle->UpdateProps(1.0f / 60.0f, players[0].get(), players[1].get(), false); }
};

// A roster whose 16 effect slots are all in use by two officers, each slot far from its next strike and
// volley.
struct SEffects {
    // The roster's table stores pointers to these two, so they must outlive their entries in it.
    COfficer officers[2];

    bool Start() {
        CBattleRoster::Create(GetPool(kBattlePool));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        for (COfficer& officer : officers) roster->officerTable.PushBack(&officer);
        officers[1].team = 1;
        std::int32_t i = 0;
        // Spreads the cases over the slots: officers and teams alternate, each target kind 0 to 3
        // gets four slots, and slots 0, 3, 6, 9, 12 and 15 fire four volleys. Officer 0 ends up
        // with the even kinds and officer 1 with the odd ones.
        for (COfficerEffect& slot : roster->officerEffects) {
            slot.active = 1;
            slot.officer = i % 2;
            slot.team = i % 2;
            slot.targetKind = i % 4;
            slot.fourVolleys = static_cast<std::uint8_t>(i % 3 == 0 ? 1 : 0);
            // The largest finite float, so that no slot reaches its end value during the run.
            slot.endValue = 3.4028235e38f;
            // Floats near 1.0e9 lie 64 apart, so taking a sixtieth of a second off rounds back to
            // the same value. However many iterations run, no timer gets nearer to a strike or a
            // volley.
            slot.strikeTimer = slot.interval = 1.0e9f;
            for (float& timer : slot.volleyTimers) timer = 1.0e9f;
            ++i;
        }
        return true;
    }
    void Stop() {
        // Empties the table before the roster is released, because the officers belong to this
        // struct. The roster may be null if Start failed before it was made.
        if (CBattleRoster* roster = GetBattleRoster()) roster->officerTable.count = 0;
        ReleaseBattleRoster();
    }

    static void Pass() { GetBattleRoster()->UpdateOfficerEffects(1.0f / 60.0f); }
};

// Puts the parts in the order they depend on each other: pools and master heap first, then the
// stage, the props and the effects, which take their memory or their surroundings from them.
struct SRig {
    CGamePools pools;
    SStage stage;
    SProps props;
    SEffects effects;

    bool Start() {
        const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
        // The conditions run from left to right and stop at the first failure, so the heap is set
        // up only over started pools and carved only once it exists.
        if (!pools.Start(description) || InitMasterHeap(master.get()) != 1 || CarveMemoryPools() != 1)
            return false;
        stage.Start();
        return props.Start() && effects.Start();
    }
    // Undoes Start from the last part to the first. It also runs after a failed Start, so each
    // part's Stop has to cope with its own Start never having been called.
    void Stop() {
        effects.Stop();
        props.Stop();
        stage.Stop();
        pools.Stop();
    }

    // The arena under the master heap. As the last member it is destroyed first, so Stop must have
    // run before the rig goes out of scope.
    std::unique_ptr<std::uint8_t[]> master{new std::uint8_t[kMasterArenaSize]};
};

// Set in main once the rig has started. The benchmarks and the allocation passes are plain
// functions without captures and reach the rig through this pointer.
SRig* g_rig = nullptr;

void BM_FindFreeSpawnCell(benchmark::State& state) {
    // Every repetition starts from the same random state, set once before the loop. Within a
    // repetition the searches carry on from the state the previous one left.
    RandomState.store(0x1234);
    zuno::S_VECTOR4 out = {};
    for (auto _ : state) {
        if (FindFreeSpawnCell(&g_rig->stage.area, kRings, &out, 0) != 1) {
            state.SkipWithError("no free cell was found");
            return;
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_FindFreeSpawnCell)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ScanRingCells(benchmark::State& state) {
    const CNavigationGrid& nav = g_rig->stage.nav;
    const SRingMap& map = *GetRingMap();
    for (auto _ : state) {
        std::uint32_t open = 0;
        for (std::int32_t z = 0; z < kNavSide; ++z) {
            for (std::int32_t x = 0; x < kNavSide; ++x) {
                const NavCell* cell = nav.GetCellAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(z));
                // The template has its own row length, kSide, not the 29 of the stage. Cells
                // marked kNoCell are passed over before their links are read.
                if (cell == nullptr || map.cellTemplate[x + SRingMap::kSide * z] == SRingMap::kNoCell) continue;
                // A link counts as open when its flag is set and the low four bits of its block
                // count are zero. The sum exists to keep the reads from being optimised away.
                for (std::int32_t slot : kLinkSlots)
                    open += static_cast<std::uint32_t>((cell->linkFlags[slot] & kLinkOpen) != 0 &&
                                                       (cell->blockCounts[slot] & 0x0F) == 0);
            }
        }
        benchmark::DoNotOptimize(open);
    }
}
BENCHMARK(BM_ScanRingCells)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_UpdateProps(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->props.Pass();
        // A shorter list would make later passes cheaper and spoil the comparison with the
        // baseline, so a missing prop ends the run with an error.
        if (g_rig->props.pool.activeCount != kProps) {
            state.SkipWithError("a prop left the list");
            return;
        }
    }
}
BENCHMARK(BM_UpdateProps)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ReadPropRecords(benchmark::State& state) {
    for (auto _ : state) {
        float nearest = 1e30f;
        std::int32_t live = 0;
        for (const COrbitingModel* prop = g_rig->props.pool.activeHead; prop != nullptr; prop = prop->next) {
            if (prop->collected != 0 || prop->age <= 0.0f) continue;
            ++live;
            for (const auto& unit : g_rig->props.players) {
                // Only the distance on the ground counts, and it stays squared, which is enough to
                // find the smallest and saves a square root.
                const float dx = prop->position.x - unit->position.x;
                const float dz = prop->position.z - unit->position.z;
                nearest = std::min(nearest, dx * dx + dz * dz);
            }
        }
        benchmark::DoNotOptimize(live);
        benchmark::DoNotOptimize(nearest);
    }
}
BENCHMARK(BM_ReadPropRecords)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_UpdateOfficerEffects(benchmark::State& state) {
    for (auto _ : state) SEffects::Pass();
}
BENCHMARK(BM_UpdateOfficerEffects)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ReadEffectSlots(benchmark::State& state) {
    const CBattleRoster& roster = *GetBattleRoster();
    for (auto _ : state) {
        float soonest = 1e30f;
        std::int32_t ending = 0;
        for (const COfficerEffect& slot : roster.officerEffects) {
            if (slot.IsFree()) continue;
            soonest = std::min(soonest, slot.strikeTimer);
            // Slots with four volleys have four timers to read and the others one. With the slots
            // set up here that makes 6 * 4 + 10 = 34 volley timers per walk.
            const std::uint32_t timers = slot.fourVolleys != 0 ? 4 : 1;
            for (std::uint32_t i = 0; i < timers; ++i) soonest = std::min(soonest, slot.volleyTimers[i]);
            ending += slot.endValue < 0.0f ? 1 : 0;
        }
        benchmark::DoNotOptimize(soonest);
        benchmark::DoNotOptimize(ending);
    }
}
BENCHMARK(BM_ReadEffectSlots)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Runs a pass ten times and returns the allocations made meanwhile, adding those of the engine's
// allocators to the calls of operator new. Both counters keep running, so only differences count:
// engine 500 to 500 and new 70 to 72 gives 2.
std::uint64_t AllocationsOver(void (*pass)()) {
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int i = 0; i < 10; ++i) pass();
    return zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore + (CountNewCalls() - newBefore);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SRig rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the stage and the props could not be made\n");
        rig.Stop();
        return 1;
    }
    // Has to be set before the passes below, whose lambdas go through it.
    g_rig = &rig;
    // The allocation counts are taken before any benchmark runs, so something allocated only on a
    // first call would show up in them too.
    const std::uint64_t searchAllocations = AllocationsOver([] {
        zuno::S_VECTOR4 out = {};
        FindFreeSpawnCell(&g_rig->stage.area, kRings, &out, 0);
    });
    const std::uint64_t propAllocations = AllocationsOver([] { g_rig->props.Pass(); });
    const std::uint64_t effectAllocations = AllocationsOver([] { SEffects::Pass(); });
    // Pairs each pass with the walk over the same records. A pass above its limit costs more than
    // that multiple of merely reading its data.
    RunAndPrintRatios({{"FindFreeSpawnCell four rings out / a scan of the 29 x 29 cells (want <= 3)",
                        "BM_FindFreeSpawnCell/repeats:5", "BM_ScanRingCells/repeats:5"},
                       {"UpdateProps of 160 props / reading the same prop records (want <= 2)",
                        "BM_UpdateProps/repeats:5", "BM_ReadPropRecords/repeats:5"},
                       {"UpdateOfficerEffects of 16 slots / reading the same slots (want <= 2)",
                        "BM_UpdateOfficerEffects/repeats:5", "BM_ReadEffectSlots/repeats:5"}});
    // The counts are printed after the ratios although they were taken earlier. Each is a total
    // over ten passes, so a single allocation in one of them already exceeds the limit of zero.
    std::printf("free-cell search: allocations over 10 searches (want <= 0): %llu\n",
                static_cast<unsigned long long>(searchAllocations));
    std::printf("prop pass: allocations over 10 passes (want <= 0): %llu\n",
                static_cast<unsigned long long>(propAllocations));
    std::printf("officer-effect step: allocations over 10 passes (want <= 0): %llu\n",
                static_cast<unsigned long long>(effectAllocations));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
