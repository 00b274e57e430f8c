// The gimmick state block of the mid-battle image, read over a manager with the sample table's two
// controllers: a block it accepts ends inside the input, and the manager then saves within its bound.
// Seeded by state blocks with unit states, zones, tracks, navigation changes and both lists.
#include <cstdlib>
#include <vector>

#include "app/memory_pools.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/gimmick_table_writer.h"
#include "tools/content/sample_stage.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::GimmickStateImage plain;
    plain.controllers.resize(2);
    content::GimmickStateImage full = plain;
    full.variables[0] = 1;
    full.timers[0] = {1, 100};
    full.controllers[0].units.resize(1);
    full.controllers[0].units[0][8] = 0x70;
    full.zones.push_back({0, {}});
    full.tracks.push_back({25, 0, 0, 0, 0, std::vector<std::uint8_t>(8, 0)});
    full.navChanges.push_back({1, 1, 3, 0, 1, 0});
    full.interactions = {3};
    full.gauges.push_back({2, 1, 0});
    return {content::WriteGimmickState(plain), content::WriteGimmickState(full)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::IMemoryAllocator* heap = GetPool(1);
    CGimmickEventManager* manager = CGimmickEventManager::Create(heap, heap);
    if (manager == nullptr) std::abort();
    fuzz::Bytes table = content::SampleGimmickTable();
    if (manager->TakeEventTable(table.data(), static_cast<std::uint32_t>(table.size()), false) == 0) std::abort();
    CMapObject objects[2];
    std::uint8_t nodes[2][SStageNodeLayout::kBytes] = {};
    for (std::uint32_t i = 0; i < 2; ++i) {
        nodes[i][SStageNodeLayout::kGimmick] = static_cast<std::uint8_t>(i);
        objects[i].node = nodes[i];
        manager->AddController(&objects[i], i);
    }
    // A 4-aligned copy, as the save buffer holds the block.
    std::vector<std::uint32_t> aligned(input.size() / 4 + 1, 0);
    auto* at = reinterpret_cast<std::uint8_t*>(aligned.data());
    std::copy(input.begin(), input.end(), at);
    const std::uint8_t* end = at + input.size();
    const std::uint8_t* read = manager->RestoreState(at, end);
    if (read != nullptr && (read < at || read > end)) std::abort();
    if (read != nullptr) {
        std::vector<std::uint8_t> saved(manager->SaveStateBound() + 4);
        const std::uint8_t* written = manager->SaveState(saved.data());
        if (static_cast<std::uint64_t>(written - saved.data()) > manager->SaveStateBound()) std::abort();
    }
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(gimmick_state, Seeds, Run)
