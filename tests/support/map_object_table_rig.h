// A stage section's map-object table built the way the stage loader builds it, on a test's or a benchmark's
// own allocator: the object lists, a copy of the model block, the fragment pool and the table, the battle
// begun. Release lets them go in the reverse order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/memory_pools.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"

class CStageManager;
class CStageShapeLibrary;

struct SMapObjectTableRig {
    // The table stays null when any part could not be made; `shapes` may be null. The table reads the section
    // for as long as it lives.
    void Build(std::vector<std::uint8_t>& section, const std::vector<std::uint8_t>& modelBytes,
               CStageManager* manager, std::uint32_t gridCells, zuno::IMemoryAllocator* heap,
               CStageShapeLibrary* shapes = nullptr) {
        lists = CStageObjectLists::Create(section.data(), static_cast<std::uint32_t>(section.size()), heap);
        auto* copy =
            static_cast<std::uint8_t*>(heap->Allocate(static_cast<std::int32_t>(modelBytes.size()), &kGameAllocInfo));
        if (lists == nullptr || copy == nullptr) return;
        std::memcpy(copy, modelBytes.data(), modelBytes.size());
        modelBlock = CStageModelBlock::Create(copy, static_cast<std::uint32_t>(modelBytes.size()), heap);
        fragments = CFragmentManager::Create(lists, heap);
        if (modelBlock == nullptr || fragments == nullptr) return;
        MapObjectLoadContext context;
        context.renderSettingsValue = 1;
        context.section = section.data();
        context.sectionSize = static_cast<std::uint32_t>(section.size());
        context.model = modelBlock;
        context.lists = lists;
        context.manager = manager;
        context.shapes = shapes;
        context.fragments = fragments;
        context.gridWidth = gridCells;
        context.gridHeight = gridCells;
        table = CMapObjectTable::Create(context, heap);
        if (table != nullptr) table->BeginBattle(modelBlock);
    }

    void Release() {
        if (table != nullptr) table->Release();
        if (fragments != nullptr) fragments->Release();
        if (modelBlock != nullptr) modelBlock->Release();
        if (lists != nullptr) lists->Release();
        *this = {};
    }

    CStageObjectLists* lists = nullptr;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    CMapObjectTable* table = nullptr;
};
