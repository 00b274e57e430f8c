// A map-object table over objects a test owns, for the tests of what reads the table rather than builds it:
// only the objects and their count are set, and releasing it leaves the objects alone.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/game_object.h"
#include "app/memory_pools.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"

inline CMapObjectTable* CreateTestMapObjectTable(zuno::IMemoryAllocator* allocator,
                                                 const std::vector<CMapObject*>& objects) {
    CMapObjectTable* table = NewGameObject<CMapObjectTable>(allocator);
    if (table == nullptr) return nullptr;
    table->allocator = allocator;
    if (!objects.empty()) {
        table->objects = static_cast<CMapObject**>(allocator->AllocateZeroed(
            static_cast<std::int32_t>(objects.size() * sizeof(CMapObject*)), &kGameAllocInfo));
        if (table->objects == nullptr) {
            DeleteGameObject(table, allocator);
            return nullptr;
        }
        for (std::size_t i = 0; i < objects.size(); ++i) table->objects[i] = objects[i];
    }
    table->objectsByIndex = table->objects;
    table->instanceCount = table->objectCount = static_cast<std::uint16_t>(objects.size());
    return table;
}

inline void ReleaseTestMapObjectTable(CMapObjectTable* table) {
    if (table == nullptr) return;
    zuno::IMemoryAllocator* allocator = table->allocator;
    if (table->objects != nullptr) allocator->Free(table->objects);
    DeleteGameObject(table, allocator);
}

// Places an object that has no table entry of its own at a world position.
inline void SetTestWorldPosition(CMapObject& object, float x, float y, float z) {
    object.instance->worldMatrix[12] = x;
    object.instance->worldMatrix[13] = y;
    object.instance->worldMatrix[14] = z;
}

// A static fine grid for a test table: object i listed in the 500-unit cells of rects[i] (x0, z0, x1, z1,
// inclusive), rows of 1 << shift cells. The grid's arrays stay with the caller.
struct STestFineGrid {
    std::vector<std::uint16_t> entries;
    std::vector<std::uint16_t*> starts;
};

inline void BuildTestFineGrid(CMapObjectTable* table, std::uint32_t shift, std::uint32_t rows,
                              const std::vector<std::array<std::uint32_t, 4>>& rects, STestFineGrid* grid) {
    table->fineShift = static_cast<std::uint8_t>(shift);
    table->fineCellCount = rows << shift;
    std::vector<std::vector<std::uint16_t>> perCell(table->fineCellCount);
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::uint32_t z = rects[i][1]; z <= rects[i][3]; ++z)
            for (std::uint32_t x = rects[i][0]; x <= rects[i][2]; ++x)
                perCell[x + (z << shift)].push_back(static_cast<std::uint16_t>(i));
    grid->entries.clear();
    for (const auto& cell : perCell) grid->entries.insert(grid->entries.end(), cell.begin(), cell.end());
    grid->starts.resize(table->fineCellCount + 1);
    std::size_t at = 0;
    for (std::size_t c = 0; c < perCell.size(); ++c) {
        grid->starts[c] = grid->entries.data() + at;
        at += perCell[c].size();
    }
    grid->starts.back() = grid->entries.data() + at;
    table->fineCellStart = grid->starts.data();
}

// Reads a written section 5 and stage model block back on the heap, with a fragment pool over the lists:
// 1, or 0 when any of the three is missing (what was made stays for the caller to release).
inline int ReadTestMapObjectPieces(const std::vector<std::uint8_t>& section, const std::vector<std::uint8_t>& modelBytes,
                                   zuno::IMemoryAllocator* heap, CStageObjectLists** lists, CStageModelBlock** model,
                                   CFragmentManager** fragments) {
    *lists = CStageObjectLists::Create(section.data(), static_cast<std::uint32_t>(section.size()), heap);
    auto* copy = static_cast<std::uint8_t*>(heap->Allocate(static_cast<std::int32_t>(modelBytes.size()), &kGameAllocInfo));
    if (copy == nullptr) return 0;
    std::memcpy(copy, modelBytes.data(), modelBytes.size());
    *model = CStageModelBlock::Create(copy, static_cast<std::uint32_t>(modelBytes.size()), heap);
    *fragments = CFragmentManager::Create(*lists, heap);
    return *lists != nullptr && *model != nullptr && *fragments != nullptr ? 1 : 0;
}

// The load context of a test stage of grid x grid cells that has its scene render settings.
inline MapObjectLoadContext MakeTestMapObjectLoadContext(std::vector<std::uint8_t>& section, const CStageModelBlock* model,
                                                         CStageObjectLists* lists, CStageManager* manager,
                                                         CFragmentManager* fragments, std::uint32_t grid) {
    MapObjectLoadContext context;
    context.renderSettingsValue = 1;
    context.section = section.data();
    context.sectionSize = static_cast<std::uint32_t>(section.size());
    context.model = model;
    context.lists = lists;
    context.manager = manager;
    context.fragments = fragments;
    context.gridWidth = grid;
    context.gridHeight = grid;
    return context;
}
