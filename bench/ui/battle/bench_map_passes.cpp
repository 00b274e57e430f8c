// One full pass of the battle map's layers and markers for one window over a synthetic stage (25 x 25
// coarse cells, 300 officers, 128 squads of three sides, 32 blinks, 16 alerts, 8 routes, 96 gates,
// 64 gimmicks and 64 walls) against appending the same final records straight into the draw lists. The
// pass should take at most 2 times its baseline and allocate nothing (markers allocate only when added).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/memory_pools.h"
#include "app/texture_settings.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "bench/support/ui_rig.h"
#include "draw2d/text/ui_color_table.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/memory_allocator.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/stage/area_grid.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "tools/content/sample_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_draw_list.h"
#include "ui/battle/map_icon_layer.h"
#include "ui/battle/map_icon_layers.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/map_search_marker.h"
#include "ui/battle/map_window.h"
#include "ui/ui_system.h"

namespace {

// Builds a synthetic battle in memory and times the map's layer passes over it against replaying
// their output. Start makes the stage, roster, mission and markers in that order. Pass runs the
// layers into slot 0's lists, KeepFinalRecords copies what a pass left, and AppendDirect feeds
// those copies through AddMapIcon and AddMapOverlay into the same lists. A pass must therefore run
// before the records are kept, and they must be kept before the baseline is timed.
constexpr std::int32_t kCoarse = 25;
constexpr std::int32_t kFine = 125;
constexpr float kCoarseCell = 2500.0f;
// 25 * 2500 = 62500 world units a side; the positions worked out in StartRoster have to stay below
// this.
constexpr float kField = kCoarse * kCoarseCell;
constexpr std::int32_t kOfficers = 300;
constexpr std::int32_t kSquads = 128;
constexpr std::int32_t kBlinks = 32;
constexpr std::int32_t kAlerts = 16;
constexpr std::int32_t kRoutes = 8;
constexpr std::int32_t kGates = 96;
constexpr std::int32_t kGimmicks = 64;
constexpr std::int32_t kWalls = 64;
// The link bits the wall markers look for: a wall that is not passable.
constexpr std::uint8_t kLinkWall = 0x8;

class CMapPassRig : public CUiBenchRig {
public:
    CMapPassRig() : CUiBenchRig(64 << 20) {}

    bool Start() {
        content::ArchiveContent archives;
        content::AddSampleHud(archives);
        if (!StartUi(archives) || CProgressRecord::Create(GetPool(1)) != 1) return false;
        const std::vector<std::uint8_t> iconPack = content::BuildHudIconPack();
        const std::vector<std::uint8_t> backgroundPack = content::BuildHudBackgroundPack();
        icons = CreateTextureFromFileImage(iconPack.data(), static_cast<std::uint32_t>(iconPack.size()), 0);
        background = CreateTextureFromFileImage(backgroundPack.data(),
                                                static_cast<std::uint32_t>(backgroundPack.size()), 0);
        if (icons == nullptr || background == nullptr) return false;
        // With all its bytes at 0xFF the first colour is opaque white whatever the channel order.
        for (std::uint8_t& byte : UiColorTable[0]) byte = 0xFF;
        // A fixed clock value to start from; Pass adds no time of its own, since it hands
        // RunPasses a step of 0.
        UiClock = 0.25f;
        // The chain stops at the first step that fails, and its order matters: StartMarkers reads
        // the officer positions that StartRoster fills in.
        return StartStage() && StartRoster() && CreateBattleMission(GetPool(5), GetPool(6)) != nullptr &&
               StartMarkers();
    }

    void Stop() {
        layers.Release();
        DestroyBattleMission();
        // The tables hold pointers to officers, squads and areas that belong to the rig. Zeroing
        // the counts first means ReleaseBattleRoster meets empty tables.
        if (CBattleRoster* roster = GetBattleRoster()) {
            roster->officerTable.count = 0;
            roster->squadTable.count = 0;
            roster->areaTable.count = 0;
        }
        for (std::int32_t i = 0; i < kOfficers; ++i) ReleaseArrayStorage(&officers[i].squads);
        ReleaseBattleRoster();
        SetStageManager(nullptr);
        // The stage only borrows the two grids and the object table, which are members of the rig,
        // so its pointers to them are cleared before it is destroyed along with the rig.
        if (stage != nullptr)
            stage->navigationGrid = nullptr, stage->areaGrid = nullptr, stage->mapObjects = nullptr;
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        if (icons != nullptr) icons->Release();
        if (background != nullptr) background->Release();
        StopUi();
    }

    // The map's update for player 0's window into frame slot 0; no time passes, so every pass draws alike.
    void Pass() { layers.RunPasses(0, &window, CBattleMap::kHudLayout, 0.0f); }

    // The records one pass left, kept for the baseline.
    void KeepFinalRecords() {
        // A copy is needed, not a pointer, because AppendDirect writes into the very buffers these
        // records come from.
        finalIcons.assign(layers.iconBuffer[0], layers.iconBuffer[0] + layers.iconCount[0][0]);
        finalOverlays.assign(layers.overlayBuffer[0], layers.overlayBuffer[0] + layers.overlayCount[0][0]);
    }

    // The same records appended straight into the lists.
    void AppendDirect() {
        MapIconCommand* iconList = layers.iconBuffer[0];
        MapOverlayCommand* overlayList = layers.overlayBuffer[0];
        // Both cursors start at 0 on each call, so every run overwrites the lists from the front
        // instead of growing them.
        std::int32_t iconCursor = 0;
        std::int32_t overlayCursor = 0;
        for (const MapIconCommand& c : finalIcons) {
            const S2DBox source = {c.source[0], c.source[1], c.source[2], c.source[3]};
            const SMapRect destination = {c.destination[0], c.destination[1], c.destination[2],
                                          c.destination[3]};
            AddMapIcon(iconList, &iconCursor, window, c.kind, source, c.color, destination, c.layer);
        }
        for (const MapOverlayCommand& c : finalOverlays) {
            const S2DBox source = {c.source[0], c.source[1], c.source[2], c.source[3]};
            const S2DBox destination = {c.destination[0], c.destination[1], c.destination[2],
                                        c.destination[3]};
            // A record whose text starts with a zero byte is passed on as having no text at all,
            // with a null pointer in place of an empty string.
            AddMapOverlay(overlayList, &overlayCursor, window, c.type, c.argument, source, c.color,
                          destination, c.angle, c.text[0] != 0 ? c.text : nullptr);
        }
        // Stores the final cursors as the list lengths, the same counts that KeepFinalRecords
        // reads after a pass.
        layers.iconCount[0][0] = static_cast<std::uint32_t>(iconCursor);
        layers.overlayCount[0][0] = static_cast<std::uint32_t>(overlayCursor);
    }

    CMapIconLayers layers;
    CMapWindow window;
    std::vector<MapIconCommand> finalIcons;
    std::vector<MapOverlayCommand> finalOverlays;

private:
    // Every coarse cell present; the first 64 cells carry a wall on their +x side.
    bool StartStage() {
        // Sized once, before any address is taken: the grid below keeps pointers into this vector,
        // and a later resize could leave them dangling.
        navCells.assign(kCoarse * kCoarse, NavCell{});
        // Grid rows are 32 slots apart although only 25 are used, so that a row starts at z << 5,
        // which is what rowShift says. Cell (3, 2) is element 3 + 25 * 2 = 53 of navCells but slot
        // 3 + 32 * 2 = 67 here. Slots 25 to 31 of each row stay null.
        grid.assign(32 * kCoarse, nullptr);
        for (std::int32_t z = 0; z < kCoarse; ++z) {
            for (std::int32_t x = 0; x < kCoarse; ++x) {
                NavCell& c = navCells[static_cast<std::size_t>(x + kCoarse * z)];
                c.x = static_cast<std::uint8_t>(x);
                c.z = static_cast<std::uint8_t>(z);
                grid[static_cast<std::size_t>(x + 32 * z)] = &c;
            }
        }
        // Marks every seventh cell, from element 0 up to 63 * 7 = 441 of 625. StartMarkers works
        // out its wall markers' cells with the same step, so the two must change together.
        for (std::int32_t i = 0; i < kWalls; ++i)
            navCells[static_cast<std::size_t>(i * 7)].linkFlags[0] = kLinkWall;
        nav.width = kCoarse;
        nav.height = kCoarse;
        nav.rowShift = 5;
        nav.cellGrid = grid.data();
        // One zeroed entry for each of the 125 * 125 = 15625 fine cells. The grid gets a bare
        // pointer to these bytes, so the vector must keep its size afterwards.
        areaCells.assign(kFine * kFine * CAreaGrid::kCellBytes, 0);
        areaGrid.width = kFine;
        areaGrid.height = kFine;
        areaGrid.cells = areaCells.data();
        stage = std::make_unique<CStageManager>();
        stage->navigationGrid = &nav;
        stage->areaGrid = &areaGrid;
        // No objects: the marked cells need a table, not what it holds.
        stage->mapObjects = &objectTable;
        // Registers a bare pointer while the rig keeps ownership, which is why Stop sets the
        // manager back to null.
        SetStageManager(stage.get());
        window.player = 0;
        window.mode = CBattleMap::kModeWholeMap;
        window.alpha = 1.0f;
        // The whole field goes onto a 625 by 625 screen area, so 100 world units cover one screen
        // unit: x = 1250 falls at 12.5.
        window.worldRect = {0.0f, 0.0f, kField, kField};
        window.screenRect = {0.0f, 0.0f, 625.0f, 625.0f};
        // A single visible region covers the entire field, so no officer, squad or marker position
        // falls outside it.
        window.region[0] = {0.0f, 0.0f, kField, kField};
        window.regionCount = 1;
        window.regionFlags[0] = CMapWindow::kRegionVisible;
        return true;
    }

    // 128 squads of three sides spread over the field, each led by one of the first 128 officers; two areas.
    bool StartRoster() {
        CBattleRoster::Create(GetPool(5));
        CBattleRoster* roster = GetBattleRoster();
        if (roster == nullptr) return false;
        officers = std::make_unique<COfficer[]>(kOfficers);
        squads = std::make_unique<CSquad[]>(kSquads);
        for (std::int32_t i = 0; i < kOfficers; ++i) {
            COfficer& o = officers[i];
            o.state = COfficer::kStateExists;
            o.team = static_cast<std::uint8_t>(i % 3);
            o.ownIndex = static_cast<std::uint32_t>(i);
            // The steps keep everyone on the field: officer 299 stands at x = 1250 + 197 * 299 =
            // 60153. The second coordinate starts over at officer 280, so its largest value is
            // 1250 + 211 * 279 = 60119.
            o.pos[0] = 1250.0f + 197.0f * static_cast<float>(i % 300);
            o.pos[1] = 1250.0f + 211.0f * static_cast<float>(i % 280);
            if (!roster->officerTable.PushBack(&o)) return false;
        }
        for (std::int32_t i = 0; i < kSquads; ++i) {
            CSquad& s = squads[i];
            COfficer& leader = officers[i];
            s.flags = CSquad::kActive | CSquad::kOfficerLed;
            s.team = leader.team;
            s.position[0] = 1000.0f + 461.0f * static_cast<float>(i);
            // Multiplying by 37 spreads neighbouring squads apart, and the remainder keeps them on
            // the field. Squad 2 gets 1000 + 13 * 74 = 1962, while squad 122 wraps from 4514 to 14
            // and gets 1182.
            s.position[1] = 1000.0f + 13.0f * static_cast<float>((i * 37) % 4500);
            s.leader = &leader;
            s.ownIndex = static_cast<std::uint32_t>(i);
            if (!roster->squadTable.PushBack(&s)) return false;
            // Adds the leader bit and keeps kStateExists. Squad and officer must then point at
            // each other: s.leader is set above, and ownSquad, squads and ownSquadIndex are set
            // below.
            leader.state |= COfficer::kStateLeader;
            leader.ownSquad = &s;
            leader.squads.PushBack(&s);
            leader.ownSquadIndex = static_cast<std::uint16_t>(i);
        }
        // Each area is a block of 2 by 2 cells, the second one 12 columns further on: area 0
        // covers columns 4 and 5, area 1 columns 16 and 17, both in rows 10 and 11.
        for (std::int32_t a = 0; a < 2; ++a) {
            CBattleArea& area = areas[a];
            area.id = static_cast<std::uint8_t>(a);
            area.owner = a;
            area.cellCount = 4;
            for (std::int32_t c = 0; c < 4; ++c) {
                area.cells[c][0] = static_cast<std::int8_t>(4 + 12 * a + c % 2);
                area.cells[c][1] = static_cast<std::int8_t>(10 + c / 2);
            }
            // A 2 by 2 block has no middle cell, so its first cell stands in as the centre.
            area.centreCell[0] = area.cells[0][0];
            area.centreCell[1] = area.cells[0][1];
            if (!roster->areaTable.PushBack(&area)) return false;
        }
        return true;
    }

    // The markers, added the way the map's entry points add them.
    bool StartMarkers() {
        // Setup comes first because it has to provide the buffers checked next, and the markers
        // are then added to layers that are ready.
        layers.Setup(icons, background);
        if (layers.iconBuffer[0] == nullptr || layers.overlayBuffer[0] == nullptr) return false;
        // The four kinds of blink take turns, so each of the calls below is made eight times.
        for (std::int32_t i = 0; i < kBlinks; ++i) {
            switch (i % 4) {
                case 0:
                    layers.SetOfficerBlink(i, 0, -1, 0, 1);
                    break;
                case 1:
                    layers.AddRectBlink(i % 20, 3, i % 20 + 1, 4);
                    break;
                case 2:
                    layers.AddAreaBlinkOfType(i % 2, 0, -1, 0);
                    break;
                default:
                    layers.AddCellArrow(i, 10, i + 8, 30);
                    break;
            }
        }
        for (std::int32_t i = 0; i < kAlerts; ++i) layers.AddAlertMarker(i % 8, 100 + i, i % 3);
        for (std::int32_t i = 0; i < kRoutes; ++i) {
            // Routes start at officers 200 to 207, who lead no squad, as only the first 128 do.
            // The last runs from x = 42029 to 51029, so the added 9000 stays on the field.
            const COfficer& o = officers[200 + i];
            layers.AddRoute(o.pos[0], o.pos[1], o.pos[0] + 9000.0f, o.pos[1] + 4000.0f, 200 + i, -1);
        }
        for (std::int32_t i = 0; i < kGates; ++i) {
            CMapGateMarker* gate = CreateMapIconLayer<CMapGateMarker>();
            if (gate == nullptr || !layers.gateMarkers.PushBack(gate)) return false;
            gate->gateId = i;
            gate->cellX = i % kCoarse;
            // The division comes first and drops the remainder, so gates fill whole rows of 25 at
            // z = 0, 6, 12 and 18; gate 95 sits at (20, 18).
            gate->cellZ = i / kCoarse * 6;
            gate->edge = i % 4;
            gate->startOffset[0] = 1;
            gate->startOffset[1] = 0;
            gate->endOffset[0] = 4;
            gate->endOffset[1] = 0;
            // Every third gate is sealed, 32 of the 96, so both states occur in the pass.
            gate->sealed = i % 3 == 0 ? 1 : 0;
        }
        // Same row scheme as the gates, with rows at z = 2, 11 and 20.
        for (std::int32_t i = 0; i < kGimmicks; ++i)
            layers.AddCellGimmickMarker(i % kCoarse, 2 + i / kCoarse * 9);
        for (std::int32_t i = 0; i < kWalls; ++i) {
            CMapWallMarker* wall = CreateMapIconLayer<CMapWallMarker>();
            if (wall == nullptr || !layers.wallMarkers.PushBack(wall)) return false;
            // Turns the flat index of the stage's marked cells back into column and row: marker 10
            // has index 70, which is column 20 of row 2.
            wall->cellX = (i * 7) % kCoarse;
            wall->cellZ = (i * 7) / kCoarse;
        }
        // The first pass builds the stage's walls again; afterwards the lists hold what they will hold.
        layers.wallMarkersBuilt = 1;
        return true;
    }

    zuno::CDX9TexContext* icons = nullptr;
    zuno::CDX9TexContext* background = nullptr;
    std::vector<NavCell> navCells;
    std::vector<NavCell*> grid;
    std::vector<std::uint8_t> areaCells;
    CNavigationGrid nav;
    CAreaGrid areaGrid;
    CMapObjectTable objectTable;
    // Declared after the grids and the object table it points to, so it is destroyed before them.
    std::unique_ptr<CStageManager> stage;
    std::unique_ptr<COfficer[]> officers;
    std::unique_ptr<CSquad[]> squads;
    CBattleArea areas[2];
};

CMapPassRig* g_rig = nullptr;

void BM_AppendFinalRecords(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->AppendDirect();
        // Makes the list's address visible and, with the clobber after it, keeps the compiler from
        // dropping the writes as unused.
        benchmark::DoNotOptimize(g_rig->layers.iconBuffer[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AppendFinalRecords)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_MapFullPass(benchmark::State& state) {
    for (auto _ : state) {
        g_rig->Pass();
        benchmark::DoNotOptimize(g_rig->layers.iconBuffer[0]);
        benchmark::ClobberMemory();
    }
    // Read after the timed loop, so these are the list lengths left by the last pass.
    state.counters["icons"] = static_cast<double>(g_rig->layers.iconCount[0][0]);
    state.counters["overlays"] = static_cast<double>(g_rig->layers.overlayCount[0][0]);
}
BENCHMARK(BM_MapFullPass)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CMapPassRig rig;
    g_rig = &rig;
    if (!rig.Start()) {
        std::fprintf(stderr, "the synthetic stage under the map could not be set up\n");
        rig.Stop();
        return 1;
    }
    // The first pass measures the walls; the lists then hold what every later pass holds.
    rig.Pass();
    // The records are kept from this second pass, not from the first, whose lists may differ from
    // the later ones.
    rig.Pass();
    rig.KeepFinalRecords();
    std::printf("battle map pass: %zu icon records, %zu overlay records\n", rig.finalIcons.size(),
                rig.finalOverlays.size());
    // Two counters are read because the engine's allocator and plain new are counted apart. Both
    // are read before the benchmark library runs, so its own allocations stay out of the figures.
    const std::uint64_t engineBefore = zuno::CMemoryAllocator::CountAllocationsMade();
    const std::uint64_t newBefore = CountNewCalls();
    for (int i = 0; i < 10; ++i) rig.Pass();
    const std::uint64_t engineAllocations = zuno::CMemoryAllocator::CountAllocationsMade() - engineBefore;
    const std::uint64_t newCalls = CountNewCalls() - newBefore;

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names carry no manual_time ending because these benchmarks use the library's own timing;
    // they must follow any change of function name or repeat count.
    reporter.PrintRatio("battle map full pass / appending the same records (want <= 2)",
                        "BM_MapFullPass/repeats:5", "BM_AppendFinalRecords/repeats:5");
    std::printf("battle map full pass: allocations over 10 passes (want 0): engine %llu, new %llu\n",
                static_cast<unsigned long long>(engineAllocations),
                static_cast<unsigned long long>(newCalls));
    g_rig = nullptr;
    rig.Stop();
    benchmark::Shutdown();
    return 0;
}
