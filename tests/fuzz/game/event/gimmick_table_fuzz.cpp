// The gimmick event table reader over any file image: an accepted table builds a controller of each of its
// first kinds (every unit record and entry read), which then runs without an object. Seeded by the sample
// table and tables with groups, gates and every action type.
#include <cstdlib>
#include <vector>

#include "app/memory_pools.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/gimmick_table_writer.h"
#include "tools/content/sample_stage.h"

namespace {

constexpr std::uint32_t kKindsBuilt = 4;

std::vector<fuzz::Bytes> Seeds() {
    content::GimmickUnitRecord gate;
    gate.flags = 0x04;
    gate.skip = 2;
    gate.conditions = {{254, {2}}, {12, {5, 1}}, {255, {0}}};
    content::GimmickUnitRecord actions;
    for (std::uint16_t type = 0; type < 58; ++type) actions.actions.push_back({type, {1, 2, 3}});
    const content::GimmickKindBlock kinds[2] = {{{gate, actions}}, {}};
    return {content::SampleGimmickTable(), content::WriteGimmickTable(kinds), fuzz::Bytes(6)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    zuno::IMemoryAllocator* heap = GetPool(1);
    CGimmickEventManager* manager = CGimmickEventManager::Create(heap, heap);
    if (manager == nullptr) std::abort();
    fuzz::Bytes image(input.begin(), input.end());
    if (manager->TakeEventTable(image.data(), static_cast<std::uint32_t>(image.size()), false) != 0) {
        for (std::uint32_t kind = 0; kind < kKindsBuilt && kind < manager->kindCount; ++kind) {
            CMapObject object;
            std::uint8_t node[SStageNodeLayout::kBytes] = {};
            node[SStageNodeLayout::kGimmick] = static_cast<std::uint8_t>(kind);
            object.node = node;
            if (manager->AddController(&object, kind) == 0) std::abort();
        }
        manager->RunControllers();
    } else if (manager->kindCount != 0) {
        std::abort();
    }
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(gimmick_table, Seeds, Run)
