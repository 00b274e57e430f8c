// A built map-object table over a few placed objects of the kinds that break, are used or topple: each object
// has a node and a group of its own parts (each part's model is model 0 unless given), on a stage manager
// with a 60 x 60 area grid of open cells and a fragment pool over the lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "game/stage/area_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/placed_object_requests.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/stage_main_data_writer.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"

struct SKindObject {
    std::uint32_t type = 7;
    float x = 1250.0f;
    float z = 1250.0f;
    std::uint32_t parameter = 0;
    content::SStageListNode node{};
    // The object's parts (one plain part when empty).
    std::vector<content::SStageListMesh> parts;
    std::uint16_t linkKey = 0xFFFF;
    std::uint16_t linkedObject = 0xFFFF;
    float half[3] = {100.0f, 100.0f, 100.0f};
};

// A part of model 0, intact and collidable, with the break type.
inline content::SStageListMesh Part(std::uint8_t breakType = 0) {
    content::SStageListMesh mesh;
    mesh.shapeId = 0;
    mesh.flags = 1;
    mesh.breakType = breakType;
    mesh.savedValue = 9;
    return mesh;
}

class MapObjectKindTest : public ::testing::Test {
protected:
    static constexpr std::uint16_t kGrid = 60;

    void SetUp() override {
        areaGrid.width = kGrid;
        areaGrid.height = kGrid;
        manager.areaGrid = &areaGrid;
        OpenCells();
    }

    // Every cell open, or all but the 500-unit cell (x, z).
    void OpenCells() { BlockCell(kGrid, kGrid); }
    void BlockCell(std::uint32_t x, std::uint32_t z) {
        std::vector<content::SStageCell> cells(std::size_t{kGrid} * kGrid);
        if (x < kGrid && z < kGrid) cells[z * kGrid + x].collisionKind = 1;
        cellBytes = content::WriteStageCellGridSection(cells);
        areaGrid.cells = cellBytes.data();
    }

    void Write(const std::vector<SKindObject>& objects) {
        content::SStageModelBlockFile model;
        content::SStageObjectListsFile file;
        content::SMapObjectBlock block;
        block.reservedRuntimeCount = reservedRuntime;
        std::int32_t firstMesh = 0;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const SKindObject& o = objects[i];
            model.types.push_back({o.type, o.parameter});
            content::SStageListNode node = o.node;
            node.modelGroup = static_cast<std::uint16_t>(i);
            node.typeIndex = static_cast<std::uint8_t>(i);
            file.nodes.push_back(node);
            std::vector<content::SStageListMesh> parts = o.parts;
            if (parts.empty()) parts.push_back(Part());
            file.groups.push_back({firstMesh, static_cast<std::uint32_t>(parts.size()), {0, 0, 0},
                                   {o.half[0], o.half[1], o.half[2]}});
            firstMesh += static_cast<std::int32_t>(parts.size());
            file.meshes.insert(file.meshes.end(), parts.begin(), parts.end());
            content::SMapObjectPlacement placement{static_cast<std::uint16_t>(i), {o.x, 0.0f, o.z}};
            placement.linkKey = o.linkKey;
            placement.linkedObject = o.linkedObject;
            block.placements.push_back(placement);
        }
        model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
        model.materialClasses = {{0, 0, 0, 0}};
        file.mapObjectBlock = content::WriteMapObjectBlock(block);
        file.modelEntriesA = {{}};
        file.fixtures = {{}};
        file.fragmentGroups = fragmentGroups;
        file.list7 = list7;
        section = content::WriteStageObjectLists(file);
        modelBytes = content::WriteStageModelBlock(model);
    }

    CMapObjectTable* Build() {
        if (ReadTestMapObjectPieces(section, modelBytes, &heap, &lists, &modelBlock, &fragments) == 0) return nullptr;
        MapObjectLoadContext context =
            MakeTestMapObjectLoadContext(section, modelBlock, lists, &manager, fragments, kGrid);
        if (reservedRuntime != 0)
            context.runtimeCount =
                BuildPlacedObjectEntries(section.data(), static_cast<std::uint32_t>(section.size()), *modelBlock, *lists);
        table = CMapObjectTable::Create(context, &heap);
        if (table != nullptr) table->BeginBattle(modelBlock);
        return table;
    }

    // Frees the table and what it was built from, for a test that builds another.
    void ReleaseTable() {
        if (table != nullptr) table->Release();
        if (fragments != nullptr) fragments->Release();
        if (lists != nullptr) lists->Release();
        if (modelBlock != nullptr) modelBlock->Release();
        table = nullptr;
        fragments = nullptr;
        lists = nullptr;
        modelBlock = nullptr;
    }

    void TearDown() override {
        ReleaseTable();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    template <class T>
    T* Object(std::uint32_t i) const {
        return dynamic_cast<T*>(table->objectsByIndex[i]);
    }

    std::vector<std::vector<content::SStageFragmentDefinition>> fragmentGroups;
    std::vector<content::SStageList7Entry> list7;
    // The first placements are slots for the battle's placed-object requests.
    std::uint16_t reservedRuntime = 0;
    CFailingAllocator heap{1 << 22};
    std::vector<std::uint8_t> cellBytes;
    CAreaGrid areaGrid;
    CStageManager manager;
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> modelBytes;
    CStageObjectLists* lists = nullptr;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    CMapObjectTable* table = nullptr;
};
