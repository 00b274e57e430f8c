// A map-object table over objects a test owns, for the tests of what reads the table rather than builds it:
// only the objects and their count are set, and releasing it leaves the objects alone.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/game_object.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"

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
