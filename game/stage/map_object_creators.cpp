/*
 * Picks the function that builds a map object from its type id, and adds flag placements for bases
 * to the raw placement arrays. GetMapObjectCreator answers from a table filled at compile time,
 * where an id without a kind of its own falls back to the prop. Kinds with their own initialiser
 * go through CreateWith, which deletes the object again if that initialiser fails.
 * AddBaseFlagPlacements creates no objects: it only writes node indices and placements, so it has
 * to run before objects are made from those arrays.
 */
#include "game/stage/map_object_creators.h"

#include <cstring>

#include "math/byte_reader.h"
#include "game/stage/breakable_map_object.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/moving_map_object.h"
#include "game/stage/owned_base_map_object.h"
#include "game/stage/placed_object_requests.h"
#include "game/stage/prop_map_object.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/tracked_map_object.h"
#include "game/stage/usable_map_object.h"

namespace {

using Placement = SMapObjectPlacementLayout;

// Passed explicitly by both prop creators, where Create takes size and flags from the class.
constexpr std::int32_t kPropSize = 144;
constexpr std::uint16_t kPropFlags = 0x1;
constexpr std::uint8_t kLockGateVariant = 4;
constexpr std::uint32_t kOwnedBaseType = 40;
constexpr std::uint32_t kBaseFlagType = 41;

template <class T>
CMapObject* Create(const MapObjectCreateContext& context) {
    return CreateMapObject<T>(context, T::kSize, T::kFlags);
}

// A kind with an initialiser of its own.
template <class T, auto Init, std::int32_t Size = T::kSize>
CMapObject* CreateWith(const MapObjectCreateContext& context) {
    // Size may differ from T::kSize, so one class can serve kinds that need different allocation
    // sizes, as type 43 does.
    T* object = NewGameObjectOfSize<T>(context.allocator, Size, T::kFlags);
    if (object == nullptr) return nullptr;
    // An initialiser that returns 0 has failed. The object goes back to the allocator it came
    // from, and the caller sees the same null as after a failed allocation.
    if ((object->*Init)(context) == 0) {
        DeleteGameObject(object, context.allocator);
        return nullptr;
    }
    return object;
}

template <class T>
CMapObject* CreateGate(const MapObjectCreateContext& context) {
    return CreateWith<T, &T::InitGate>(context);
}

template <class T>
CMapObject* CreateUsable(const MapObjectCreateContext& context) {
    return CreateWith<T, &T::InitUsable>(context);
}

CMapObject* CreateProp(const MapObjectCreateContext& context) {
    return CreateMapObject<CPropMapObject>(context, kPropSize, kPropFlags);
}

// Types 22 and 23 have a creator of their own with the prop's behaviour.
CMapObject* CreateProp2(const MapObjectCreateContext& context) {
    return CreateMapObject<CPropMapObject>(context, kPropSize, kPropFlags);
}

// Same class and initialiser as type 20; only the allocated size differs.
CMapObject* CreateUsable43(const MapObjectCreateContext& context) {
    return CreateWith<CUsableMapObject, &CUsableMapObject::InitUsable, CUsableMapObject::kSizeType43>(context);
}

struct TypeCreators {
    MapObjectCreator creators[CMapObjectTable::kTypeCount];

    constexpr TypeCreators() : creators() {
        // Every slot gets the prop first, so no id in range yields null. The assignments below
        // override single slots and must stay after this loop.
        for (MapObjectCreator& creator : creators) creator = &CreateProp;
        for (std::uint32_t type : {2u, 16u, 46u}) creators[type] = &CreateUsable<CUsableMapObjectB>;
        creators[4] = &CreateGate<CGateMapObject>;
        // Type 5 is a placed object in the run-time slots; elsewhere it is a prop.
        creators[5] = &CreatePlacedMapObject;
        creators[7] = &CreateWith<CBreakableMapObject, &CBreakableMapObject::InitBreakable>;
        creators[11] = &Create<CTrackedMapObject>;
        creators[12] = &Create<CMovingMapObject>;
        creators[20] = &CreateUsable<CUsableMapObject>;
        creators[43] = &CreateUsable43;
        creators[21] = &CreateWith<CUsableMapObjectC, &CUsableMapObjectC::InitCarried>;
        creators[22] = &CreateProp2;
        creators[23] = &CreateProp2;
        creators[25] = &Create<CAnimatedMapObject>;
        creators[40] = &Create<COwnedBaseMapObject>;
        creators[41] = &Create<CBaseFlagMapObject>;
        creators[44] = &Create<CTrapMapObject>;
    }
};

constexpr TypeCreators kCreators;

}  // namespace

MapObjectCreator GetMapObjectCreator(std::uint32_t typeId, std::uint8_t variant) {
    if (typeId >= CMapObjectTable::kTypeCount) return nullptr;
    // The table is indexed by type alone, so the variant has to be tested before the lookup: type
    // 4 with variant 4 gives the lock gate, type 4 with variant 0 the plain gate.
    if (typeId == CMapObject::kGateType && variant == kLockGateVariant) return &CreateGate<CLockGateMapObject>;
    return kCreators.creators[typeId];
}

std::uint32_t AddBaseFlagPlacements(std::uint8_t* nodeIndices, std::uint8_t* placements, std::uint32_t instanceCount,
                                    std::uint32_t runtimeCount, std::uint32_t reservedRuntimeCount,
                                    const CStageModelBlock& model, const CStageObjectLists& lists) {
    std::uint8_t flagNode[SStageNodeLayout::kBytes];
    const std::uint32_t flagIndex = lists.FindNode(flagNode, model.types.entries, model.types.count, kBaseFlagType, 0);
    // The node found is checked through its type entry. Unless that resolves to type 41, there is
    // no node to give the copies, and the arrays stay untouched.
    const std::uint8_t* flagType =
        GetStageModelEntry(model.types, flagNode[SStageNodeLayout::kTypeIndex], SStageTypeEntryLayout::kBytes);
    if (lists.nodes == nullptr || flagType == nullptr ||
        zuno::LoadU32(flagType + SStageTypeEntryLayout::kTypeId) != kBaseFlagType) {
        return 0;
    }
    std::uint32_t slot = runtimeCount;
    std::uint32_t copies = 0;
    // Sources are read from reservedRuntimeCount up and copies written below it, so a copy is
    // never scanned as a source. With runtimeCount 3, reservedRuntimeCount 8 and instanceCount 20,
    // entries 8 to 19 are scanned and slots 3 to 7 filled; bases after the fifth get no flag.
    for (std::uint32_t i = reservedRuntimeCount; i < instanceCount && slot < reservedRuntimeCount; ++i) {
        const std::uint32_t nodeIndex = zuno::LoadU16(nodeIndices + 2 * i);
        if (nodeIndex >= lists.nodeCount) continue;
        const std::uint8_t* type = GetStageModelEntry(
            model.types, lists.nodes[std::size_t{nodeIndex} * SStageNodeLayout::kBytes + SStageNodeLayout::kTypeIndex],
            SStageTypeEntryLayout::kBytes);
        if (type == nullptr || zuno::LoadU32(type + SStageTypeEntryLayout::kTypeId) != kOwnedBaseType) continue;
        std::uint8_t* copy = placements + std::size_t{slot} * Placement::kBytes;
        // Bytes of the slot past kCopiedBytes keep what they held.
        std::memcpy(copy, placements + std::size_t{i} * Placement::kBytes, Placement::kCopiedBytes);
        // Both 16-bit link fields become 0xFFFF, so the flag does not inherit the link values of
        // its base.
        for (std::uint32_t word : {Placement::kLinkKey, Placement::kLinkedObject}) {
            copy[word] = 0xFF;
            copy[word + 1] = 0xFF;
        }
        // Low byte first: index 0x0123 is stored as 23 01. All copies share this one node.
        nodeIndices[2 * slot] = static_cast<std::uint8_t>(flagIndex);
        nodeIndices[2 * slot + 1] = static_cast<std::uint8_t>(flagIndex >> 8);
        ++slot;
        ++copies;
    }
    return copies;
}
