// Stage object lists: the input is section 5; every table, list and fixture the build keeps is read whole.
#include "app/memory_pools.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/fuzz/support/fuzz_world.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

// Keeps the reads: the sanitizers must see every byte touched.
volatile std::uint32_t g_checksum;

// The two seeds differ only in entryCount: the second is a copy of the first with the count
// lowered to kMinEntries, so both the default and the smallest accepted layout are covered. The
// values 12 and 3 placed in the lists are the ones Run later looks up.
std::vector<fuzz::Bytes> Seeds() {
    content::SStageObjectListsFile file;
    file.nodes = {{0, 0, 0}, {1, 1, 4}};
    file.groups = {{0, 1}, {1, 1}};
    file.meshShapeIds = {0, 1};
    // Both model entry sets are written, and they differ: the first model has an entry in A and
    // none in B, while the second has one in each.
    file.twoSets = true;
    file.modelEntriesA = {{{0, {-1, 0, -1}, {1, 2, 1}}}, {{1, {0, 0, 0}, {1, 1, 1}}}};
    file.modelEntriesB = {{}, {{0, {0, 0, 0}, {2, 2, 2}}}};
    file.fixtures = {{content::SStageFixture{}}, {}};
    file.list7Keys = {3};
    file.list8 = {{{12, 3}}};
    file.list9 = {{{1, 2, 3, 4}}};
    file.list11 = {{{10, 0}}, {{11, 0}}, {{12, 0}}};
    content::SStageObjectListsFile seven = file;
    seven.entryCount = SStageObjectListsLayout::kMinEntries;
    return {content::WriteStageObjectLists(file), content::WriteStageObjectLists(seven)};
}

void Run(fuzz::Input input) {
    fuzz::EnterGameWorld();
    CStageObjectLists* lists =
        CStageObjectLists::Create(input.data(), static_cast<std::uint32_t>(input.size()), GetPool(1));
    if (lists == nullptr) return;
    std::uint32_t sum = 0;
    // Nodes, groups and meshes are raw byte tables, so each bound is a record count times its
    // record size.
    for (std::uint32_t i = 0; i < lists->nodeCount * SStageNodeLayout::kBytes; ++i) sum += lists->nodes[i];
    for (std::uint32_t i = 0; i < lists->groupCount * SStageGroupLayout::kBytes; ++i) sum += lists->groups[i];
    for (std::uint32_t i = 0; i < lists->meshCount * SStageMeshLayout::kBytes; ++i) sum += lists->meshes[i];
    // One model index serves both bounds arrays and the fixture lists, and each fixture list
    // carries its own count, which may be zero.
    for (std::uint32_t i = 0; i < lists->modelCount; ++i) {
        sum += static_cast<std::uint32_t>(lists->modelBoundsA[i].centre[0] + lists->modelBoundsB[i].centre[1]);
        for (std::uint32_t f = 0; f < lists->fixtureLists[i].count; ++f)
            sum += static_cast<std::uint32_t>(lists->fixtureLists[i].fixtures[f].halfExtents[2]);
    }
    // Added to the sum only when FindByKey returns an entry, so a miss contributes nothing.
    std::uint32_t index = 0;
    if (lists->FindByKey(12, &index) != nullptr) sum += index;
    if (lists->FindEntry7(3) != nullptr) sum += 1;
    // A zeroed node is looked up against a type table whose first byte is 5 and whose other
    // fifteen are zero.
    std::uint8_t node[SStageNodeLayout::kBytes] = {};
    const std::uint8_t types[16] = {5};
    sum += lists->FindNode(node, types, 1, 5, 0);
    // The first byte of list9 is read only when the list has entries, whereas list11Values[0] is
    // read for every input Create accepts.
    sum += lists->list9.count ? lists->list9.entries[0] : 0;
    sum += lists->list11Values[0];
    lists->Release();
    g_checksum = sum;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(stage_object_lists, Seeds, Run)
