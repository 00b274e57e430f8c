/*
 * Builds a stage's map objects from one section of its data and indexes them by ground cell, so
 * that lookups, gate commands and the save can reach them. Build creates the objects, moves them
 * onto shared instance and part records, and files those with a footprint in static fine and
 * coarse grids; RebuildDynamicGrid files the rest in linked lists on each call. Grids, category
 * lists and visited marks hold slot indices, so `objects`, `objectsByIndex` and `instances` must
 * keep one common order. BeginBattle and StartObjects work on a finished Build, and Release takes
 * everything down again.
 */
#include "game/stage/map_object_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/game_object.h"
#include "math/byte_reader.h"
#include "game/unit/attack_instance.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_links.h"
#include "game/stage/map_object_creators.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_environment.h"
#include "game/stage/stage_link_table.h"
#include "game/data/progress_record.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/stage/route_table.h"
#include "game/stage/stage_file_reader.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"
#include "game/stage/field_grid_flags.h"

namespace {

using Node = SStageNodeLayout;
using Mesh = SStageMeshLayout;
using Placement = SMapObjectPlacementLayout;
using Block = SMapObjectBlockLayout;

// ApplyPartLevel leaves out objects of this type and of kBaseFlagType when they stand inside one
// fixed rectangle of the ground.
constexpr std::uint32_t kToppleType = 5;
constexpr std::uint32_t kBaseFlagType = 41;
constexpr std::int32_t kOwnedBaseType = 40;
// Value of the node's kind byte that exempts an object from ApplyPartLevel altogether.
constexpr std::uint32_t kNodeKindFixed = 3;

// Set by Create only after Build has succeeded, so code that runs during Build still sees the
// previous value. Neither pointer owns its table; Release clears whichever points at the table
// being released.
CMapObjectTable* g_mapObjectTable = nullptr;
CMapObjectTable* g_collisionTable = nullptr;

// The smallest k with 2^k >= n (0 for n <= 1).
std::uint8_t ShiftFor(std::uint32_t n) {
    // Grid rows are padded to a power of two with this: 20 columns give 5, because 16 < 20 <= 32.
    // The 64-bit shift keeps the loop finite for counts above 2^31.
    std::uint8_t k = 0;
    while ((std::uint64_t{1} << k) < n) ++k;
    return k;
}

// Gives null for a zero count as well as for a failure, so callers either ask for at least one
// element or test the count too. The memory comes zeroed, and Build depends on that when it counts
// entries in the cell start arrays.
template <class T>
T* AllocateArray(zuno::IMemoryAllocator* allocator, std::uint64_t count, std::int32_t alignment = 8) {
    // Multiplied in 64 bits so that an oversized request is refused below instead of wrapping to a
    // small one that would then be overrun.
    const std::uint64_t bytes = count * sizeof(T);
    if (count == 0 || bytes > 0x7FFFFFFF) return nullptr;
    return static_cast<T*>(
        allocator->AllocateAlignedZeroed(static_cast<std::int32_t>(bytes), alignment, &kGameAllocInfo));
}

void FreeIf(zuno::IMemoryAllocator* allocator, void* memory) {
    if (memory != nullptr) allocator->Free(memory);
}

// Byte 7 bit 0 of the field-grid cell: a static object stands there.
void MarkStaticObjectCell(FieldGrid* field, std::int32_t x, std::int32_t z) {
    constexpr std::uint32_t kStaticObjectByte = 7;
    // The bounds are tested against the field grid's own size, since the object rectangles are
    // clamped only to the table's grid.
    if (field == nullptr || x < 0 || z < 0 || x >= field->width || z >= field->height) return;
    if (std::uint8_t* cell = field->CellAt(x, z)) cell[kStaticObjectByte] |= 1;
}

// Membership test for the category list with the given number. BuildCategoryLists evaluates it
// when it runs, so flags or a state changed afterwards do not move an object between lists.
bool Category(const CMapObject& object, std::uint32_t list) {
    switch (list) {
        case 0: return (object.objectFlags & CMapObject::kPerFrame) != 0;
        case 1: return (object.objectFlags & CMapObject::kListFlag4) != 0;
        case 2: return object.state != 0;
        default: return (object.objectFlags & CMapObject::kListFlag7) != 0;
    }
}

}  // namespace

CMapObjectTable* GetMapObjectTable() {
    return g_mapObjectTable;
}

CMapObjectTable* GetCollisionTable() {
    return g_collisionTable;
}

// Stores the pointer without taking ownership; null is a valid way to unset it.
void SetCollisionTable(CMapObjectTable* table) {
    g_collisionTable = table;
}

// Release is also the failure path for a half-finished Build, which is why the allocator is set
// before Build starts. The caller gets either a complete table or null.
CMapObjectTable* CMapObjectTable::Create(const MapObjectLoadContext& context, zuno::IMemoryAllocator* allocator) {
    CMapObjectTable* table = NewGameObject<CMapObjectTable>(allocator);
    if (table == nullptr) return nullptr;
    table->allocator = allocator;
    if (table->Build(context) == 0) {
        table->Release();
        return nullptr;
    }
    g_mapObjectTable = table;
    return table;
}

// Gives the object's cells as a half-open rectangle {x0, z0, x1, z1} cut to the grid: x from -2 to
// 3 becomes 0 to 3. False means that no cell is left, and the rectangle must then not be walked.
bool CMapObjectTable::ClampedBounds(const CMapObject* object, std::int32_t rect[4]) const {
    object->GetCellBounds(rect);
    rect[0] = std::max(rect[0], 0);
    rect[1] = std::max(rect[1], 0);
    rect[2] = std::min(rect[2], static_cast<std::int32_t>(gridWidth));
    rect[3] = std::min(rect[3], static_cast<std::int32_t>(gridHeight));
    return rect[0] < rect[2] && rect[1] < rect[3];
}

// Returns 0 at the first problem and leaves what it has allocated to Release. The steps depend on
// each other: counting has to precede the entry arrays, and instance records have to exist before
// shapes are allocated.
int CMapObjectTable::Build(const MapObjectLoadContext& context) {
    // Step 1: the block and what the objects are built from.
    std::uint32_t blockSize = 0;
    CStageImageSectionTable section;
    if (context.section == nullptr || !section.Read(context.section, context.sectionSize)) return 0;
    // The const is cast away because AddBaseFlagPlacements takes writable pointers to the node
    // indices and placements inside this block.
    std::uint8_t* block = const_cast<std::uint8_t*>(section.GetSection(SStageObjectListsLayout::kMapObjectEntry, &blockSize));
    if (context.renderSettingsValue == 0 || block == nullptr || context.model == nullptr ||
        context.manager == nullptr || context.lists == nullptr || context.fragments == nullptr) {
        return 0;
    }
    CStageImageSectionTable subSections;
    // The number of sub-sections must match exactly; a block with more is refused just like one
    // with fewer.
    if (!subSections.Read(block, blockSize) || subSections.GetCount() != Block::kSubSections) return 0;
    std::uint32_t headerSize = 0;
    std::uint32_t indexSize = 0;
    std::uint32_t placementSize = 0;
    const std::uint8_t* header = subSections.GetSection(Block::kHeader, &headerSize);
    auto* nodeIndices = const_cast<std::uint8_t*>(subSections.GetSection(Block::kNodeIndices, &indexSize));
    auto* placementRecords = const_cast<std::uint8_t*>(subSections.GetSection(Block::kPlacements, &placementSize));
    if (header == nullptr || headerSize < Block::kHeaderBytes || placementRecords == nullptr) return 0;
    mapObjectBlock = block;
    stageManager = context.manager;
    lists = context.lists;
    model = context.model;
    sharedScreen = context.sharedScreen;
    shapes = context.shapes;
    stageNumber = context.stageNumber;
    gridWidth = context.gridWidth;
    gridHeight = context.gridHeight;

    // Step 2: counts, run-time placements and the base flags' copies.
    instanceCount = zuno::LoadU16(header);
    reservedRuntimeCount = zuno::LoadU16(header + 2);
    // Both arrays are checked for the full instance count here, so the object loop can index them
    // without further tests. The products are 64-bit to rule out wrapping.
    if (std::uint64_t{instanceCount} * 2 > indexSize ||
        std::uint64_t{instanceCount} * Placement::kBytes > placementSize) {
        return 0;
    }
    // Reserved slots are the first ones of the instance order. Capping them at the instance count
    // keeps loops that start or stop at this value inside the arrays.
    reservedRuntimeCount = std::min<std::uint32_t>(reservedRuntimeCount, instanceCount);
    // More queued placements than reserved slots would write over the stage's own placements.
    runtimeCount = std::min(context.runtimeCount, reservedRuntimeCount);
    placements = placementRecords;
    const std::uint32_t copies = AddBaseFlagPlacements(nodeIndices, placementRecords, instanceCount, runtimeCount,
                                                       reservedRuntimeCount, *context.model, *context.lists);
    // Queued placements are counted first and the copies after them, so 2 queued placements and 3
    // copies give 5.
    reservedStart = runtimeCount + copies;

    // Step 3.
    objects = AllocateArray<CMapObject*>(allocator, instanceCount);
    if (objects == nullptr && instanceCount != 0) return 0;

    // Step 4: the grids' geometry.
    fineShift = ShiftFor(gridWidth);
    // A cell's index is x + (z << fineShift). With 20 columns the shift is 5, so each row takes 32
    // entries, and 10 rows give 320 cells, of which 12 per row stay empty.
    fineCellCount = gridHeight << fineShift;
    // One coarse cell covers 5 x 5 fine cells, rounded up so that a partial block at the edge gets
    // its own: 22 columns give (22 + 4) / 5 = 5.
    coarseWidth = static_cast<std::uint8_t>((gridWidth + 4) / 5);
    coarseHeight = static_cast<std::uint8_t>((gridHeight + 4) / 5);
    coarseShift = ShiftFor(coarseWidth);
    coarseCellCount = std::uint32_t{coarseHeight} << coarseShift;
    // The extra entry holds the end of the last cell, because a cell's range is read as
    // start[cell] to start[cell + 1].
    fineCellStart = AllocateArray<std::uint16_t*>(allocator, std::uint64_t{fineCellCount} + 1);
    fineDynamicHeads = AllocateArray<MapObjectDynamicNode*>(allocator, std::max<std::uint32_t>(fineCellCount, 1));
    coarseCellStart = AllocateArray<std::uint16_t*>(allocator, std::uint64_t{coarseCellCount} + 1);
    coarseDynamicHeads =
        AllocateArray<MapObjectDynamicNode*>(allocator, std::max<std::uint32_t>(coarseCellCount, 1));
    if (fineCellStart == nullptr || fineDynamicHeads == nullptr || coarseCellStart == nullptr ||
        coarseDynamicHeads == nullptr) {
        return 0;
    }
    // Counts first, kept in the start words as byte offsets until step 9 turns them into pointers.
    auto* fineCounts = reinterpret_cast<std::uintptr_t*>(fineCellStart);
    auto* coarseCounts = reinterpret_cast<std::uintptr_t*>(coarseCellStart);

    // Steps 5 and 6: every object through its type's creator.
    staticMinY = 65535.0f;
    // The two limits start inverted, so that the first footprint's height range replaces them.
    // Without any footprint they stay inverted.
    staticMaxY = -65535.0f;
    std::uint32_t n = 0;
    // Totals are gathered in 64 bits and checked once after the loop, before they are narrowed.
    std::uint64_t partTotal = 0;
    std::uint32_t footprints = 0;
    std::uint32_t loose = 0;
    std::uint64_t fineTotal = 0;
    std::uint64_t coarseTotal = 0;
    const CStageObjectLists& nodeLists = *context.lists;
    for (std::uint32_t i = 0; i < instanceCount; ++i) {
        const std::uint32_t nodeIndex = zuno::LoadU16(nodeIndices + 2 * i);
        // One bad node index, unknown type or failed creator rejects the whole table, so no slot
        // is left empty in a table that Create hands out.
        if (nodeLists.nodes == nullptr || nodeIndex >= nodeLists.nodeCount) return 0;
        const std::uint8_t* nodeRecord = nodeLists.nodes + std::size_t{nodeIndex} * Node::kBytes;
        const std::uint8_t* typeRecord =
            GetStageModelEntry(context.model->types, nodeRecord[Node::kTypeIndex], SStageTypeEntryLayout::kBytes);
        if (typeRecord == nullptr) return 0;
        const std::uint32_t typeId = zuno::LoadU32(typeRecord + SStageTypeEntryLayout::kTypeId);
        if (typeId >= kTypeCount) return 0;
        // The node's kind takes part in the choice as well, so one type id can lead to different
        // creators.
        MapObjectCreator creator = GetMapObjectCreator(typeId, nodeRecord[Node::kKind]);
        MapObjectCreateContext create;
        create.allocator = allocator;
        create.model = context.model;
        create.lists = context.lists;
        create.manager = context.manager;
        create.placement = placementRecords + std::size_t{i} * Placement::kBytes;
        create.table = this;
        create.fragments = context.fragments;
        create.node = nodeRecord;
        // `n` equals `i` here, since each pass either increments it or leaves the function.
        create.instanceIndex = n;
        create.typeParameter = zuno::LoadU32(typeRecord + SStageTypeEntryLayout::kParameter);
        CMapObject* object = creator(create);
        if (object == nullptr) return 0;
        // Stored before anything else can fail, so that Release finds the object and deletes it.
        objects[i] = object;
        // This has to come before SetupInstance copies the object's flags into its instance record
        // and before the category lists are built; otherwise an object with node motion would be
        // missing from list 0.
        if (GetNodeMotionEntry(object) != nullptr) object->objectFlags |= CMapObject::kPerFrame;
        const std::uint32_t objectParts = zuno::LoadU32(object->group + SStageGroupLayout::kPartCount);
        // The reserved mark keeps a spare slot out of every category list, although it still has
        // an object and an index.
        if (IsSpareSlot(i)) object->reserved = 1;
        if ((object->objectFlags & CMapObject::kFootprint) != 0) {
            std::int32_t rect[4];
            if (ClampedBounds(object, rect)) {
                // Each covered cell gains 2, the size in bytes of one 16-bit index, so that step 9
                // can advance a byte pointer by the sum. Columns 3 to 7 and rows 4 to 6, ends
                // excluded, cover 4 x 2 = 8 fine cells.
                for (std::int32_t z = rect[1]; z < rect[3]; ++z)
                    for (std::int32_t x = rect[0]; x < rect[2]; ++x)
                        fineCounts[x + (std::uint32_t(z) << fineShift)] += 2;
                fineTotal += std::uint64_t(rect[2] - rect[0]) * std::uint64_t(rect[3] - rect[1]);
                // Start columns round down and end columns round up: columns 3 to 7 reach coarse
                // columns 0 to 2, end excluded, because (7 + 4) / 5 = 2. The fill and step-back
                // passes must use the same formula.
                const std::int32_t cx1 = (rect[2] + 4) / 5;
                const std::int32_t cz1 = (rect[3] + 4) / 5;
                for (std::int32_t z = rect[1] / 5; z < cz1; ++z)
                    for (std::int32_t x = rect[0] / 5; x < cx1; ++x)
                        coarseCounts[x + (std::uint32_t(z) << coarseShift)] += 2;
                coarseTotal += std::uint64_t(cx1 - rect[0] / 5) * std::uint64_t(cz1 - rect[1] / 5);
            }
            // Taken even when the clamped rectangle is empty, so a footprint object that lies off
            // the grid still widens the height range.
            float lo = 0.0f;
            float hi = 0.0f;
            object->GetHeightRange(&lo, &hi);
            staticMinY = std::min(staticMinY, lo);
            staticMaxY = std::max(staticMaxY, hi);
            ++footprints;
        } else {
            ++loose;
        }
        ++n;
        partTotal += objectParts;
        // Parts are laid out in slot order, so those of the reserved slots form the front of the
        // part array, and this count marks where the stage's own parts begin.
        if (i < reservedRuntimeCount) reservedPartCount += objectParts;
    }
    // These limits make the narrowing casts below lossless and keep both entry arrays under
    // AllocateArray's byte limit: 0xFFFFFFF indices take 0x1FFFFFFE bytes.
    if (fineTotal > 0xFFFFFFF || coarseTotal > 0xFFFFFFF || partTotal > 0xFFFFFF) return 0;

    // Step 7: instance and part records.
    objectCount = static_cast<std::uint16_t>(footprints + loose);
    // Each slot was counted as either footprint or loose, so this equals instanceCount, which came
    // from a 16-bit field and so fits the cast.
    objectCountCopy = objectCount;
    looseCount = static_cast<std::uint16_t>(loose);
    objectsByIndex = AllocateArray<CMapObject*>(allocator, objectCount);
    partCount = static_cast<std::uint32_t>(partTotal);
    if (partCount > 0) {
        parts = AllocateArray<MapObjectPart>(allocator, partCount, 16);
        if (parts == nullptr) return 0;
    }
    instances = AllocateArray<MapObjectInstance>(allocator, objectCount, 16);
    // Tested together with the count, because an empty table gets null arrays without that being a
    // failure.
    if (objectCount != 0 && (objectsByIndex == nullptr || instances == nullptr)) return 0;
    // Running position in the part array; SetupInstance advances it by each object's part count,
    // so the objects must be set up in slot order.
    std::uint32_t cursor = 0;
    for (std::uint32_t k = 0; k < objectCount; ++k) {
        CMapObject* object = objects[k];
        // An object without part definitions gets no mesh pointer below. Its parts are still
        // reserved in the array, but they stay zeroed.
        const std::int32_t firstMesh = static_cast<std::int32_t>(zuno::LoadU32(object->group + SStageGroupLayout::kFirstMesh));
        SetupInstance(context.model, k, object->node, object->group,
                      object->partDefs != nullptr ? nodeLists.meshes + std::size_t(firstMesh) * Mesh::kBytes : nullptr,
                      object, &cursor);
    }

    // Step 8: the per-frame grids' pool.
    if (looseCount > 0) {
        looseObjects = AllocateArray<std::uint16_t>(allocator, looseCount, 2);
        // Room for the worst case: RebuildDynamicGrid files an object under at most
        // kMaxDynamicCells cells. Its push does not test the capacity, so the two limits must
        // change together.
        dynamicNodePool = AllocateArray<MapObjectDynamicNode>(allocator, std::uint64_t{looseCount} * kMaxDynamicCells);
        if (looseObjects == nullptr || dynamicNodePool == nullptr) return 0;
        dynamicNodeCapacity = std::uint32_t{looseCount} * kMaxDynamicCells;
    }

    // Step 9: counts become starts.
    fineEntryCount = static_cast<std::uint32_t>(fineTotal);
    coarseEntryCount = static_cast<std::uint32_t>(coarseTotal);
    // At least one element, so that a stage without footprints does not look like a failed
    // allocation.
    fineEntries = AllocateArray<std::uint16_t>(allocator, std::max<std::uint32_t>(fineEntryCount, 1), 2);
    coarseEntries = AllocateArray<std::uint16_t>(allocator, std::max<std::uint32_t>(coarseEntryCount, 1), 2);
    if (fineEntries == nullptr || coarseEntries == nullptr) return 0;
    // Turns per-cell byte counts into running start pointers. Counts of 4, 0 and 2 give starts at
    // bytes 0, 4 and 4 and an end at 6; the empty cell gets equal start and end.
    auto toStarts = [](std::uint16_t** starts, std::uint32_t cells, std::uint16_t* entries) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(entries);
        for (std::uint32_t c = 0; c < cells; ++c) {
            const std::uintptr_t count = reinterpret_cast<std::uintptr_t>(starts[c]);
            starts[c] = reinterpret_cast<std::uint16_t*>(bytes);
            bytes += count;
        }
        starts[cells] = reinterpret_cast<std::uint16_t*>(bytes);
    };
    toStarts(fineCellStart, fineCellCount, fineEntries);
    toStarts(coarseCellStart, coarseCellCount, coarseEntries);

    // Steps 10 and 11: fill, advancing the starts, then step them back.
    FieldGrid* field = GetFieldGrid();
    std::uint32_t looseAt = 0;
    for (std::uint32_t k = 0; k < objectCount; ++k) {
        CMapObject* object = objects[k];
        objectsByIndex[k] = object;
        if ((object->objectFlags & CMapObject::kFootprint) == 0) {
            // Loose objects stay out of the static grids; RebuildDynamicGrid later reads their
            // slots from this list.
            looseObjects[looseAt++] = static_cast<std::uint16_t>(k);
            continue;
        }
        std::int32_t rect[4];
        // Must give the same rectangle as in the counting pass. If an object's bounds changed in
        // between, its entries would spill into a neighbouring cell's range.
        if (!ClampedBounds(object, rect)) continue;
        for (std::int32_t z = rect[1]; z < rect[3]; ++z) {
            for (std::int32_t x = rect[0]; x < rect[2]; ++x) {
                *fineCellStart[x + (std::uint32_t(z) << fineShift)]++ = static_cast<std::uint16_t>(k);
                MarkStaticObjectCell(field, x, z);
            }
        }
        // Writing moves each cell's start forward by one entry, so after this loop a start stands
        // where the next cell begins.
        for (std::int32_t z = rect[1] / 5; z < (rect[3] + 4) / 5; ++z)
            for (std::int32_t x = rect[0] / 5; x < (rect[2] + 4) / 5; ++x)
                *coarseCellStart[x + (std::uint32_t(z) << coarseShift)]++ = static_cast<std::uint16_t>(k);
    }
    // The same walk as the fill, taking back one entry per covered cell. A cell whose start was at
    // byte 4 and received two indices stands at 8 and returns to 4, which also restores the end of
    // the cell before it.
    for (std::uint32_t k = 0; k < objectCount; ++k) {
        std::int32_t rect[4];
        if ((objects[k]->objectFlags & CMapObject::kFootprint) == 0 || !ClampedBounds(objects[k], rect)) continue;
        for (std::int32_t z = rect[1]; z < rect[3]; ++z)
            for (std::int32_t x = rect[0]; x < rect[2]; ++x) --fineCellStart[x + (std::uint32_t(z) << fineShift)];
        for (std::int32_t z = rect[1] / 5; z < (rect[3] + 4) / 5; ++z)
            for (std::int32_t x = rect[0] / 5; x < (rect[2] + 4) / 5; ++x)
                --coarseCellStart[x + (std::uint32_t(z) << coarseShift)];
    }

    // Step 12.
    if (!BuildCategoryLists()) return 0;

    // Step 13.
    gateVisited = AllocateArray<std::uint8_t>(allocator, std::max<std::uint32_t>(objectCount, 1), 1);
    // One byte per object. WalkLink uses its own array of such marks to visit an object once even
    // though it is listed in several cells.
    sweepVisited = AllocateArray<std::uint8_t>(allocator, std::max<std::uint32_t>(objectCount, 1), 1);
    if (gateVisited == nullptr || sweepVisited == nullptr) return 0;
    dynamicOverflowHead = nullptr;

    // Step 14: the world-shape pool and the objects' slices of it.
    worldShapeCount = CountShapeSlots();
    // The pool is sized from the counts of both shape sets over all objects and must exist before
    // any object is asked to allocate its shapes.
    if (worldShapeCount != 0) {
        worldShapePool = AllocateWorldShapePool(allocator, worldShapeCount);
        if (worldShapePool == nullptr) return 0;
    }
    for (std::uint32_t k = 0; k < objectCount; ++k) objects[k]->AllocateShapes(1);
    return 1;
}

// Goes over the objects twice for each list, once to count and once to fill, so both passes need
// the same condition. Entries keep slot order. False means an allocation failed.
bool CMapObjectTable::BuildCategoryLists() {
    for (std::uint32_t list = 0; list < kCategoryCount; ++list) {
        std::uint32_t count = 0;
        for (std::uint32_t k = 0; k < objectCount; ++k)
            if (objectsByIndex[k]->reserved == 0 && Category(*objectsByIndex[k], list)) ++count;
        // An empty list is a pair of nulls, so a loop from the first pointer to the second runs
        // zero times without a null test.
        categoryLists[list][0] = categoryLists[list][1] = nullptr;
        if (count == 0) continue;
        std::uint16_t* entries = AllocateArray<std::uint16_t>(allocator, count, 2);
        if (entries == nullptr) return false;
        std::uint16_t* at = entries;
        for (std::uint32_t k = 0; k < objectCount; ++k)
            if (objectsByIndex[k]->reserved == 0 && Category(*objectsByIndex[k], list)) *at++ = static_cast<std::uint16_t>(k);
        categoryLists[list][0] = entries;
        // The end pointer lies one past the last index and belongs to the same allocation; Release
        // frees the first pointer only.
        categoryLists[list][1] = at;
    }
    return true;
}

// Moves an object from its detached instance record to the table's record for its slot and fills
// that slot's parts. The detached record is still read at the start, so the object's instance
// pointer may change only at the end.
void CMapObjectTable::SetupInstance(const CStageModelBlock* model, std::uint32_t index, const std::uint8_t* nodeRecord,
                                    const std::uint8_t* groupRecord, const std::uint8_t* firstMesh, CMapObject* object,
                                    std::uint32_t* partCursor) {
    using Class = SStageNodeClassLayout;
    using Material = SStageMaterialClassLayout;
    MapObjectInstance& entry = instances[index];
    // What the object set while it was detached (its box and matrix) carries over.
    std::memcpy(entry.boxCenter, object->instance->boxCenter, sizeof(entry.boxCenter));
    std::memcpy(entry.boxHalfExtents, object->instance->boxHalfExtents, sizeof(entry.boxHalfExtents));
    std::memcpy(entry.worldMatrix, object->instance->worldMatrix, sizeof(entry.worldMatrix));
    const std::uint32_t count = zuno::LoadU32(groupRecord + SStageGroupLayout::kPartCount);
    const std::uint8_t* nodeClass = GetStageModelEntry(model->nodeClasses, nodeRecord[Node::kNodeClass], Class::kBytes);
    entry.nodeClass = nodeRecord[Node::kNodeClass];
    entry.groupIndex = zuno::LoadU16(nodeRecord + Node::kModelGroup);
    entry.objectFlags = object->objectFlags;
    entry.firstPart = *partCursor;
    entry.partCount = count;
    entry.savedValue = zuno::LoadU16(nodeRecord + Node::kSavedValue);
    entry.stateFlags = 0;
    entry.sharedFade = nodeRecord[Node::kFlags] & 1;
    // A spare slot starts with no bits in its mask; any other slot starts with all eight, and the
    // node class may remove one below.
    entry.partMask = IsSpareSlot(index) ? 0 : 0xFF;
    // Without a node class the range fields keep the zeros of the fresh allocation.
    if (nodeClass != nullptr) {
        // Both ranges are halved on a shared screen: a stored 3000 becomes 1500. Whether there is
        // a range at all depends on the class's third value, which is not scaled.
        const float scale = sharedScreen ? 0.5f : 1.0f;
        entry.hasRange = zuno::LoadF32(nodeClass + Class::kValues + 8) > 0.0f ? 1 : 0;
        entry.rangeA = zuno::LoadF32(nodeClass + Class::kValues) * scale;
        entry.rangeB = zuno::LoadF32(nodeClass + Class::kValues + 4) * scale;
        if (nodeClass[Class::kByte] == 0) entry.partMask &= static_cast<std::uint8_t>(~0x08);
    }
    // Applies to the parts of a breakable node with break type 1 and no saved value. The part loop
    // removes it again from parts that carry flag 0x01.
    const std::uint32_t extra = (object->objectFlags & CMapObject::kBreakable) != 0 &&
                                        nodeRecord[Node::kBreakType] == 1 && entry.savedValue == 0
                                    ? 0x80000
                                    : 0;
    const std::uint8_t* nodeMaterial =
        GetStageModelEntry(model->materialClasses, nodeRecord[Node::kMaterialClass], Material::kBytes);
    // Read as signed on purpose: 0xFF becomes -1 and widens to all ones, so it lets every mesh bit
    // through. With no node material the mask is 0 and the mesh bits are dropped.
    const std::int8_t nMask = nodeMaterial != nullptr ? static_cast<std::int8_t>(nodeMaterial[Material::kMask]) : 0;
    const std::uint16_t nBits = nodeMaterial != nullptr ? zuno::LoadU16(nodeMaterial + Material::kBits) : 0;
    const std::uint8_t nMask2 = nodeMaterial != nullptr ? nodeMaterial[Material::kMask2] : 0;
    const std::uint8_t nBits2 = nodeMaterial != nullptr ? nodeMaterial[Material::kBits2] : 0;
    std::uint32_t unionFlags = nMask == -1 ? 0x800000 : 0;
    // `parts` is null when no object has parts, so the address is taken only for a count above
    // zero.
    MapObjectPart* objectParts = count != 0 ? &parts[*partCursor] : nullptr;
    for (std::uint32_t j = 0; j < count && firstMesh != nullptr; ++j) {
        const std::uint8_t* mesh = firstMesh + std::size_t{j} * Mesh::kBytes;
        const std::uint8_t* meshMaterial =
            GetStageModelEntry(model->materialClasses, mesh[Mesh::kMaterialClass], Material::kBytes);
        const std::int8_t mMask = meshMaterial != nullptr ? static_cast<std::int8_t>(meshMaterial[Material::kMask]) : 0;
        const std::uint16_t mBits = meshMaterial != nullptr ? zuno::LoadU16(meshMaterial + Material::kBits) : 0;
        const std::uint8_t mBits2 = meshMaterial != nullptr ? meshMaterial[Material::kBits2] : 0;
        // The node's mask filters the mesh's bits, and then the node's own bits are added. With
        // mask 0x0F, mesh bits 0x35 and node bits 0x40, the result is 0x05 | 0x40 = 0x45.
        std::uint32_t flags = (mBits & static_cast<std::uint32_t>(static_cast<std::int32_t>(nMask))) | nBits | extra;
        // The tests run in order on the merged value. 0x45 has 0x40 but not 0x20 and gains
        // 0x10000; it lacks one of the 0x30 pair, and its 0x01 blocks 0x100000, so it ends as
        // 0x10045 for an object that is neither gate nor breakable.
        if ((flags & 0x40) != 0 && (flags & 0x20) == 0) flags |= 0x10000;
        if ((flags & 0x30) == 0x30) flags |= 0x40000;
        if ((flags & 0x40) != 0 && (flags & 0x01) == 0) flags |= 0x100000;
        if ((flags & 0x01) != 0) {
            // Clears what the node's break type may have added. The break test further down asks
            // for 0x01 to be clear too, so a finished part never carries both 0x01 and 0x80000.
            flags &= ~0x80000u;
            if ((flags & 0x80) != 0) flags |= 0x200000;
        }
        if (object->type == CMapObject::kGateType) flags |= 0x20000;
        if ((object->objectFlags & CMapObject::kBreakable) != 0) {
            // A mesh's own break type wins over the node's; zero means that the mesh has none.
            const std::uint8_t breakType = mesh[Mesh::kBreakType] != 0 ? mesh[Mesh::kBreakType] : nodeRecord[Node::kBreakType];
            if (breakType == 2 && zuno::LoadU16(mesh + Mesh::kSavedValue) == 0 && (flags & 0x01) == 0) flags |= 0x80000;
            flags |= 0x400000;
        }
        if (mMask == -1) flags |= 4;
        MapObjectPart& part = objectParts[j];
        part = MapObjectPart{};
        // The slot index leads back from a part to its object and its instance record.
        part.owner = index;
        part.materialByte = mesh[Mesh::kMaterialByte];
        part.shapeId = zuno::LoadU16(mesh + Mesh::kShapeId);
        part.partSavedValue = zuno::LoadU16(mesh + Mesh::kSavedValue);
        part.meshByte9 = mesh[Mesh::kByte9];
        part.flags = flags;
        part.renderBits = static_cast<std::uint8_t>((mBits2 & nMask2) | nBits2);
        part.partWord = 0x3F800000;  // 1.0f
        part.nodeByte8 = nodeRecord[Node::kByte8];
        part.collidable = mesh[Mesh::kFlags] & 1;
        part.meshValue20 = zuno::LoadU16(mesh + Mesh::kValue20);
        part.nodeBit = nodeRecord[Node::kByte25] & 1;
        part.meshValue27 = static_cast<std::int8_t>(mesh[Mesh::kValue27]);
        // Gathers the flags of all parts, so the instance record can answer whether any part has a
        // flag without a walk over them.
        unionFlags |= flags;
    }
    entry.partFlagsUnion = unionFlags;
    // From here on the object reads and writes the table's record. The box and matrix were copied
    // over above, so nothing set while it was detached is lost.
    object->instance = &entry;
    object->parts = objectParts;
    *partCursor += count;
}

// Copes with a table that Build left unfinished: each array is tested for null before use, and
// empty object slots are skipped when detaching. The table itself goes last, so no member may be
// touched after the final line.
void CMapObjectTable::Release() {
    // Kept in a local because the allocator is still needed to delete the table that holds it.
    zuno::IMemoryAllocator* owner = allocator;
    if (g_mapObjectTable == this) g_mapObjectTable = nullptr;
    if (g_collisionTable == this) g_collisionTable = nullptr;
    FreeIf(owner, sweepVisited);
    FreeIf(owner, gateVisited);
    // The objects go back to their detached entries before the arrays they point into are freed.
    for (std::uint32_t i = 0; objects != nullptr && i < instanceCount; ++i) {
        if (objects[i] == nullptr) continue;
        objects[i]->parts = nullptr;
        objects[i]->instance = nullptr;
    }
    FreeIf(owner, instances);
    FreeIf(owner, parts);
    for (auto& list : categoryLists) FreeIf(owner, list[0]);
    FreeIf(owner, coarseEntries);
    FreeIf(owner, coarseCellStart);
    FreeIf(owner, fineEntries);
    FreeIf(owner, fineCellStart);
    FreeIf(owner, dynamicNodePool);
    FreeIf(owner, coarseDynamicHeads);
    FreeIf(owner, fineDynamicHeads);
    FreeIf(owner, looseObjects);
    FreeIf(owner, objectsByIndex);
    // The objects are deleted after being detached, but before the array that lists them and
    // before the world-shape pool their slices lie in.
    for (std::uint32_t i = 0; objects != nullptr && i < instanceCount; ++i) DeleteGameObject(objects[i], owner);
    FreeIf(owner, objects);
    FreeIf(owner, worldShapePool);
    worldShapePool = nullptr;
    DeleteGameObject(this, owner);
}

void CMapObjectTable::FinishLoad() {
    // A gate's footprint is square, whichever way it opens.
    constexpr float kGateMargin = 10.0f;
    // Adjusts the boxes of finished objects, so it needs the instance and part records that Build
    // sets up.
    for (std::uint32_t i = 0; i < objectCount; ++i) {
        CMapObject& object = *objects[i];
        if (object.type == CMapObject::kGateType) {
            float* half = object.instance->boxHalfExtents;
            // Both sides take the larger half extent plus the margin: 120 by 30 becomes 130 by
            // 130. Each further call would add the margin again, so it should run once per load.
            half[0] = half[2] = std::max(half[0], half[2]) + kGateMargin;
            continue;
        }
        if (object.GetPartCount() == 0 || lists == nullptr) continue;
        const MapObjectPart& first = object.parts[0];
        // The state of the first part decides which set of model bounds is used; the other parts
        // have no say in the box.
        const ModelBounds* set = first.partState == 0 ? lists->modelBoundsA : lists->modelBoundsB;
        if (set == nullptr || first.shapeId >= lists->modelCount) continue;
        const ModelBounds& bounds = set[first.shapeId];
        // The box is left as it was when the model has no first chain entry or that entry's flag
        // is clear.
        if (bounds.chain[0] != nullptr && bounds.chain[0]->flag != 0)
            object.FitBoxToModel(bounds.halfExtents[0], bounds.halfExtents[1], bounds.halfExtents[2]);
    }
}

// ---- battle start and per frame ----

void CMapObjectTable::BeginBattle(const CStageModelBlock* model) {
    partLevel = 0.0f;
    // Must be set before the call below, because ApplyPartLevel does nothing unless a level is
    // pending.
    partLevelPending = 1;
    ApplyPartLevel(0.0f);
    linkLockMode = 0;
    for (std::uint32_t p = 0; p < partCount; ++p) {
        parts[p].timer = 0.0f;
        parts[p].level = 0.0f;
        // Numbers the stage's own parts from 0 regardless of how many parts the reserved slots
        // hold. With 12 reserved parts, part 15 becomes 3 and parts 0 to 11 get -1.
        parts[p].stablePartIndex = p < reservedPartCount ? -1 : static_cast<std::int16_t>(p - reservedPartCount);
    }
    for (std::uint32_t k = 0; k < objectCount; ++k) {
        // The slot number also selects the placement record, so placements and objects must stay
        // in the same order.
        objects[k]->Reset(model, placements + std::size_t{k} * Placement::kBytes);
        objects[k]->RebuildShapes();
    }
    // A second pass, so every object has been reset and has its shapes before the first run-time
    // object is set on the ground.
    for (std::uint32_t k = 0; k < runtimeCount && k < objectCount; ++k)
        objects[k]->PlaceOnGround(model, placements + std::size_t{k} * Placement::kBytes);
    // Comes after all placing, since the lists record the cells where the loose objects stand at
    // this moment.
    RebuildDynamicGrid();
    ComputeFieldGridFlags();
    // The area data's water-level changes start from the still water.
    if (stageManager != nullptr && stageManager->areaData != nullptr)
        stageManager->areaData->waterLevelTarget =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(stageManager->baseLevel));
}

// Starts the lists of loose objects afresh: the heads are cleared and the node pool is used again
// from its first node. Nodes and heads read before a call are therefore stale after it. The result
// is the number of loose objects, including those that were left out.
std::uint32_t CMapObjectTable::RebuildDynamicGrid() {
    // The dynamic range begins as the static one and is only widened, so it covers footprints and
    // filed loose objects together.
    dynamicMinY = staticMinY;
    dynamicMaxY = staticMaxY;
    dynamicOverflowHead = nullptr;
    if (fineDynamicHeads != nullptr) std::fill_n(fineDynamicHeads, fineCellCount, nullptr);
    if (coarseDynamicHeads != nullptr) std::fill_n(coarseDynamicHeads, coarseCellCount, nullptr);
    if (looseCount == 0) return 0;
    MapObjectDynamicNode* next = dynamicNodePool;
    // Inserts at the front, so a cell's list runs in reverse slot order.
    auto push = [&next](MapObjectDynamicNode** head, std::uint32_t object) {
        next->next = *head;
        next->objectIndex = object;
        *head = next++;
    };
    for (std::uint32_t l = 0; l < looseCount; ++l) {
        const std::uint32_t k = looseObjects[l];
        CMapObject* object = objectsByIndex[k];
        // An object that is neither enabled nor shown in any view is not filed, so a search of
        // these lists cannot find it.
        if ((object->StateFlags() & (CMapObject::kEnabled | CMapObject::kViewBits)) == 0) continue;
        std::int32_t rect[4];
        if (!ClampedBounds(object, rect)) continue;
        const std::uint32_t area = std::uint32_t(rect[2] - rect[0]) * std::uint32_t(rect[3] - rect[1]);
        // Chooses the finest grid the object fits: fine cells while it covers at most
        // kMaxDynamicCells, then coarse cells under the same limit, then a single node in the
        // overflow list. A search must look in all three.
        if (area <= kMaxDynamicCells) {
            for (std::int32_t z = rect[1]; z < rect[3]; ++z)
                for (std::int32_t x = rect[0]; x < rect[2]; ++x) push(&fineDynamicHeads[x + (std::uint32_t(z) << fineShift)], k);
        } else {
            const std::int32_t cx0 = rect[0] / 5;
            const std::int32_t cz0 = rect[1] / 5;
            // Rounds the end up through the last covered cell: columns 3 to 12, end excluded, give
            // (12 - 1) / 5 + 1 = 3, so coarse columns 0, 1 and 2.
            const std::int32_t cx1 = (rect[2] - 1) / 5 + 1;
            const std::int32_t cz1 = (rect[3] - 1) / 5 + 1;
            if (std::uint32_t(cx1 - cx0) * std::uint32_t(cz1 - cz0) <= kMaxDynamicCells) {
                for (std::int32_t z = cz0; z < cz1; ++z)
                    for (std::int32_t x = cx0; x < cx1; ++x)
                        push(&coarseDynamicHeads[x + (std::uint32_t(z) << coarseShift)], k);
            } else {
                push(&dynamicOverflowHead, k);
            }
        }
        float lo = 0.0f;
        float hi = 0.0f;
        object->GetHeightRange(&lo, &hi);
        dynamicMinY = std::min(dynamicMinY, lo);
        dynamicMaxY = std::max(dynamicMaxY, hi);
    }
    return looseCount;
}

// Works once per pending request. BeginBattle and LoadStates raise the request; the method clears
// it at the end, so repeated calls leave the parts alone.
void CMapObjectTable::ApplyPartLevel(float level) {
    if (partLevelPending != 1) return;
    for (std::uint32_t k = 0; k < objectCount; ++k) {
        const CMapObject* object = objects[k];
        if (object->node != nullptr && object->node[Node::kKind] == kNodeKindFixed) continue;
        if (object->type == static_cast<std::int32_t>(kToppleType) ||
            object->type == static_cast<std::int32_t>(kBaseFlagType)) {
            const float* at = object->GetWorldPosition();
            // The limits are world units and exclude their edges. At 500 units a cell the
            // rectangle spans columns 65 to 75 and rows 20 to 30.
            if (at[0] > 32500.0f && at[0] < 37500.0f && at[2] > 10000.0f && at[2] < 15000.0f) continue;
        }
        const std::uint32_t count = object->GetPartCount();
        for (std::uint32_t p = 0; p < count; ++p) object->parts[p].level = level;
    }
    if (stageManager != nullptr) {
        if (CStageEnvironment* environment = GetStageEnvironment()) {
            // The level is an offset on the stage's base level: a base of 100 and a level of -20
            // give 80. The flag beside it marks the value as changed.
            environment->waterLevelOffsets[0] = stageManager->baseLevel + level;
            environment->waterLevelChanged = 1;
        }
    }
    partLevelPending = 0;
}

// Hands out the table's own arrays, not copies, so they are valid until Release. The overflow head
// is copied by value and has to be exported again after each RebuildDynamicGrid.
void CMapObjectTable::ExportGrids(MapObjectGridExport* out) const {
    out->fineCellStart = fineCellStart;
    out->fineEntries = fineEntries;
    out->fineEntryCount = fineEntryCount;
    out->coarseCellStart = coarseCellStart;
    out->coarseEntries = coarseEntries;
    out->coarseEntryCount = coarseEntryCount;
    out->fineDynamicHeads = fineDynamicHeads;
    out->coarseDynamicHeads = coarseDynamicHeads;
    out->overflowHead = dynamicOverflowHead;
    out->nodePool = dynamicNodePool;
    out->nodeCapacity = dynamicNodeCapacity;
    out->coarseWidth = coarseWidth;
    out->coarseHeight = coarseHeight;
    out->coarseShift = coarseShift;
    out->fineShift = fineShift;
    out->viewRange = viewRange;
    out->fineCellCount = fineCellCount;
    out->coarseCellCount = coarseCellCount;
    out->instances = instances;
    // The count is zero when there are no instance records, so a reader may loop over it without
    // testing the pointer.
    out->instanceCount = instances != nullptr ? objectCount : 0;
}

std::uint32_t CMapObjectTable::CountShapeSlots() const {
    std::uint32_t total = 0;
    for (std::uint32_t k = 0; k < objectCount; ++k) total += objects[k]->CountShapes(0) + objects[k]->CountShapes(1);
    return total;
}

// ---- the mid-battle save ----

std::uint8_t* CMapObjectTable::SaveStates(std::uint8_t* out) const {
    // Writes one record per object in slot order and then the part level. There is no end pointer
    // to check against, so the buffer must hold at least GetSaveSize bytes.
    if (out == nullptr) return nullptr;
    for (std::uint32_t k = 0; k < objectCount; ++k) out = objects[k]->SaveState(out);
    std::uint32_t bits;
    std::memcpy(&bits, &partLevel, 4);
    // The level is stored lowest byte first whatever the machine's order; 1.0f, which is
    // 0x3F800000, becomes 00 00 80 3F.
    for (int b = 0; b < 4; ++b) *out++ = static_cast<std::uint8_t>(bits >> (8 * b));
    return out;
}

std::uint64_t CMapObjectTable::GetSaveSize() const {
    // Extended records may pad to 4 and carry matrices and words beyond the base size.
    std::uint64_t bytes = 4;
    // An upper bound, not the exact length. An object with 2 parts counts its base size plus 3 +
    // 12 + 36 + 120 + 8 = 179 bytes; the 4 above are for the part level.
    for (std::uint32_t k = 0; k < objectCount; ++k)
        bytes += objects[k]->GetSaveSize() + 3 + 12 + 36 + std::uint64_t{60} * objects[k]->GetPartCount() + 8;
    return bytes;
}

// Reads what SaveStates wrote, in the same slot order, and returns the position after it. On null
// the objects have been put back from the backup, or were never touched.
const std::uint8_t* CMapObjectTable::LoadStates(const std::uint8_t* in, const std::uint8_t* end) {
    if (in == nullptr || end < in) return nullptr;
    // Every record is checked against the data before anything changes: a dry run on copies of the flags
    // would need the objects' own layouts, so the table saves what it has and restores it on a failure.
    std::uint64_t bytes = GetSaveSize();
    auto* backup = bytes <= 0x7FFFFFFF ? static_cast<std::uint8_t*>(
                                             allocator->AllocateAligned(static_cast<std::int32_t>(bytes), 4, &kGameAllocInfo))
                                       : nullptr;
    // Without a backup nothing is loaded, because a failure halfway through could not be undone.
    if (backup == nullptr) return nullptr;
    std::uint8_t* backupEnd = SaveStates(backup);
    const std::uint8_t* at = in;
    for (std::uint32_t k = 0; k < objectCount && at != nullptr; ++k) at = objects[k]->LoadState(at, end);
    // The part level needs 4 more bytes after the last object, so data that ends right there
    // counts as a failure too.
    if (at == nullptr || end - at < 4) {
        const std::uint8_t* restore = backup;
        // Every object is restored, including those the failed pass never reached; their records
        // must be read anyway to find the next one. The part level has not been changed yet and
        // needs no restoring.
        for (std::uint32_t k = 0; k < objectCount; ++k) restore = objects[k]->LoadState(restore, backupEnd);
        allocator->Free(backup);
        return nullptr;
    }
    allocator->Free(backup);
    const std::uint32_t bits = zuno::LoadU32(at);
    std::memcpy(&partLevel, &bits, 4);
    // Makes the next ApplyPartLevel call take effect, since the loaded level has not reached the
    // parts yet.
    partLevelPending = 1;
    return at + 4;
}

// ---- small operations on objects ----

const std::uint8_t* CMapObjectTable::GetNodeMotionEntry(const CMapObject* object) const {
    using Motion = SStageNodeMotionLayout;
    // The motion list is a 32-bit count followed by fixed-size entries, picked by the object's
    // group index. Null covers a missing list, an index past it and an entry whose enable bit is
    // off.
    if (object == nullptr || lists == nullptr || lists->nodeMotion == nullptr) return nullptr;
    zuno::CByteReader reader(lists->nodeMotion, lists->nodeMotionSize);
    const std::uint32_t count = reader.ReadU32();
    const std::uint32_t entry = object->groupIndex;
    // The index is below the count at this point, so adding 1 cannot wrap. The size is checked as
    // well, because the count alone does not prove that the data is that long.
    if (reader.HasError() || entry >= count || std::uint64_t{entry + 1} * Motion::kBytes > reader.GetRemaining())
        return nullptr;
    const std::uint8_t* at = lists->nodeMotion + sizeof(std::uint32_t) + std::size_t{entry} * Motion::kBytes;
    return (at[Motion::kEnableByte] & 1) != 0 ? at : nullptr;
}

bool CMapObjectTable::HasHiddenPart(const CMapObject* object) {
    const std::uint32_t count = object->GetPartCount();
    for (std::uint32_t p = 0; p < count; ++p)
        if (object->parts[p].partState == 1) return true;
    return false;
}

void CMapObjectTable::SetLocalBox(CMapObject* object, const float box[8]) {
    object->SetLocalBoxFrom(box);
}

// Turns about X first, then Y, then Z, for row vectors with the translation in elements 12 to 14.
// With z at 90 degrees and the others 0, the first row becomes (0, 1, 0), so the X axis turns
// towards Y.
void CMapObjectTable::RotationFromAngles(float out[16], float x, float y, float z) {
    const float sx = std::sin(x), cx = std::cos(x);
    const float sy = std::sin(y), cy = std::cos(y);
    const float sz = std::sin(z), cz = std::cos(z);
    const float m[16] = {cy * cz, cy * sz, -sy, 0.0f,
                         sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.0f,
                         cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f,
                         0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(out, m, sizeof(m));
}

// ---- lookups and stage commands ----

CMapObjectTable::SCellObjects CMapObjectTable::GetCellObjects(std::uint16_t a, std::uint16_t b) const {
    // A shift of 32 or more puts every row but the first past any count.
    const std::uint64_t cell = a + (std::uint64_t{b} << std::min<std::uint32_t>(fineShift, 32));
    // With a shift of 5, column 3 of row 2 is cell 3 + 64 = 67, and its range runs from start 67
    // to start 68. Outside the grid both ends are null, so callers can loop without a test. Loose
    // objects are not in this range.
    if (fineCellStart == nullptr || cell >= fineCellCount) return {this, nullptr, nullptr};
    return {this, fineCellStart[cell], fineCellStart[cell + 1]};
}

// When several objects share the id, the one with the lowest slot is returned.
CMapObject* CMapObjectTable::FindById(std::uint32_t id) const {
    CMapObject* found = nullptr;
    return CollectIds(id, &found, 1) != 0 ? found : nullptr;
}

// The output array must have room for kMaxGroupObjects pointers; further matches are dropped.
std::uint32_t CMapObjectTable::CollectById(std::uint32_t id, CMapObject** out) const {
    return CollectIds(id, out, kMaxGroupObjects);
}

std::uint32_t CMapObjectTable::CollectIds(std::uint32_t id, CMapObject** out, std::uint32_t room) const {
    if (id == kNoGroup || objectsByIndex == nullptr) return 0;
    std::uint32_t found = 0;
    // Starts past the reserved slots, so objects placed at run time are never found by id.
    for (std::uint32_t i = reservedRuntimeCount; i < instanceCount && found < room; ++i)
        if (objectsByIndex[i] != nullptr && objectsByIndex[i]->groupIndex == id) out[found++] = objectsByIndex[i];
    return found;
}

namespace {

// Hiding takes a shown object out of every view and marks it; showing brings back only what hiding marked,
// so that objects hidden for other reasons stay hidden.
void ShowObject(CMapObject& object, std::int32_t show) {
    std::uint32_t& flags = object.StateFlags();
    if (show != 0) {
        // Sets every view bit, not just those the object had before it was hidden, so an object
        // shown in one view comes back in all of them.
        if ((flags & CMapObject::kHiddenBit) != 0) flags = (flags & ~CMapObject::kHiddenBit) | CMapObject::kViewBits;
    } else if ((flags & CMapObject::kViewBits) != 0) {
        flags = (flags | CMapObject::kHiddenBit) & ~CMapObject::kViewBits;
    }
}

}  // namespace

void CMapObjectTable::SetFlaggedObjectsShown(std::int32_t show) {
    if (objectsByIndex == nullptr) return;
    for (std::uint32_t i = reservedRuntimeCount; i < instanceCount; ++i) {
        CMapObject* object = objectsByIndex[i];
        if (object != nullptr && object->node != nullptr && (object->node[SStageNodeLayout::kFlags] & kFlaggedNodeFlag) != 0)
            ShowObject(*object, show);
    }
}

void CMapObjectTable::SetRuntimeObjectsShown(std::int32_t show) {
    if (objectsByIndex == nullptr) return;
    // Covers the reserved slots only, the opposite part of the table from SetFlaggedObjectsShown.
    for (std::uint32_t i = 0; i < reservedRuntimeCount && i < instanceCount; ++i) {
        CMapObject* object = objectsByIndex[i];
        // An object with a part in state 1 is left as it is, whether the call shows or hides.
        if (object != nullptr && object->type == kHiddenType && !HasHiddenPart(object)) ShowObject(*object, show);
    }
}

void CMapObjectTable::SetKindHidden(std::int32_t filterKind, std::int32_t clear) {
    for (std::uint32_t i = 0; i < objectCount; ++i) {
        CMapObject& object = *objects[i];
        // Objects of the given kind are skipped in both directions, so a filter is lifted by a
        // second call with the same kind and a nonzero `clear`.
        if (object.kind == filterKind) continue;
        if (clear == 0)
            object.StateFlags() |= CMapObject::kKindFilterBit;
        else
            object.StateFlags() &= ~CMapObject::kKindFilterBit;
    }
}

// Calls `visit` once for each footprint object in the cells around a link, until it returns true.
// The result is the row where it stopped, or the end row after a full walk; 0 also stands for a
// link without cells.
template <typename Visit>
std::int32_t CMapObjectTable::WalkLink(std::int32_t cx, std::int32_t cz, std::int32_t side, Visit&& visit) const {
    std::int32_t rect[4];
    if (GetLinkCellRect(cx, cz, side, rect) == 0) return 0;
    // The marks belong to the table and are cleared at the start of each walk, so a visitor must
    // not begin another walk.
    if (gateVisited != nullptr) std::memset(gateVisited, 0, std::max<std::uint32_t>(objectCount, 1));
    const std::uint32_t width = static_cast<std::uint32_t>(rect[2] - rect[0]);
    std::int32_t z = rect[1];
    for (; z < rect[3]; ++z) {
        const std::uint64_t slot = static_cast<std::uint64_t>(rect[0]) +
                                   (static_cast<std::uint64_t>(z) << std::min<std::uint32_t>(fineShift, 32));
        if (fineCellStart == nullptr || slot >= fineCellCount || slot + width > fineCellCount) continue;
        // The cells of one row are neighbours in the start array, so their entries form one
        // unbroken run, and a single loop from the first start to the last end covers the whole
        // row.
        for (const std::uint16_t* at = fineCellStart[slot]; at != fineCellStart[slot + width]; ++at) {
            // An object that spans several of these cells turns up once per cell; the mark lets
            // only the first through.
            if (*at >= objectCount || gateVisited == nullptr || gateVisited[*at] != 0) continue;
            gateVisited[*at] = 1;
            if (visit(*objects[*at])) return z;
        }
    }
    return z;
}

namespace {

// The object's world position: its box centre through its world matrix.
void WorldPositionOf(const CMapObject& object, float out[4]) {
    const float* c = object.instance->boxCenter;
    const float* m = object.instance->worldMatrix;
    // Row vector times matrix, with the translation in elements 12 to 14. The centre's fourth
    // component scales the translation, so it has to be 1 for a position.
    for (int k = 0; k < 4; ++k) out[k] = c[0] * m[k] + c[1] * m[4 + k] + c[2] * m[8 + k] + c[3] * m[12 + k];
}

bool IsLockedGate(const CMapObject& object) {
    if (object.kind != CMapObject::kGateType) return false;
    // Being of gate kind is not enough: the cast fails for gates without a lock, and those count
    // as unlocked.
    const auto* lock = dynamic_cast<const CLockGateMapObject*>(&object);
    return lock != nullptr && lock->GetLockWord() == 1;
}

// One stage's gate at one cell opens and closes at once in the first game modes; its data carries only the
// animated states, so the call takes the settled ones.
struct SSettledGateRow {
    std::int32_t stage;
    std::int32_t cx;
    std::int32_t cz;
};
constexpr SSettledGateRow kSettledGates[] = {{21, 17, 5}};

}  // namespace

// Puts every gate on the link in the given state and opens or closes the matching navigation link.
// `out` receives the position of the last unlocked flagged gate and is untouched if there is none.
std::int32_t CMapObjectTable::SetGateState(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t state,
                                           float* out) {
    for (const SSettledGateRow& row : kSettledGates) {
        if (row.stage != stageNumber || row.cx != cx || row.cz != cz || (state != 0 && state != 1)) continue;
        const CProgressRecord* record = GetProgressRecord();
        // Maps 0 to 2 and 1 to 3. The changed state no longer passes the test above, so it cannot
        // be raised a second time.
        if (record != nullptr && record->battle.setup.gameMode <= 1) state += 2;
    }
    const std::int32_t passable = state == 0 || state == 2 ? 1 : 0;
    CNavigationGrid* grid = GetStageNavigationGrid();
    return WalkLink(cx, cz, side, [&](CMapObject& object) {
        const bool flagged = (object.objectFlags & CMapObject::kGateBehaviourFlag) != 0;
        if (!flagged && object.type != CMapObject::kGateType) return false;
        object.SetGateState(state);
        // A gate without the behaviour flag, or one that is locked, changes its own state but
        // leaves the navigation link as it was.
        if (!flagged || IsLockedGate(object)) return false;
        if (grid != nullptr)
            grid->SetGateLinkOpen(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cz),
                                  static_cast<std::uint32_t>(side), passable);
        if (out != nullptr) WorldPositionOf(object, out);
        // Returning false keeps the walk going, because a link can have more than one gate.
        return false;
    });
}

CMapObject* CMapObjectTable::FindGateOnLink(std::int32_t cx, std::int32_t cz, std::int32_t side) const {
    CMapObject* found = nullptr;
    WalkLink(cx, cz, side, [&](CMapObject& object) {
        if ((object.objectFlags & CMapObject::kGateBehaviourFlag) == 0) return false;
        found = &object;
        // Stops at the first flagged object in row order; the walk's own result is not needed.
        return true;
    });
    return found;
}

std::int32_t CMapObjectTable::GetLinkGatePosition(std::int32_t cx, std::int32_t cz, std::int32_t side,
                                                  float out[4]) const {
    const CStageManager* stage = GetStageManager();
    const CMapObject* gate = stage != nullptr ? FindGateOnLink(cx, cz, side) : nullptr;
    if (gate == nullptr) return 0;
    WorldPositionOf(*gate, out);
    out[3] = 1.0f;
    // Starts from the gate's own height, so that value remains if the query writes nothing.
    float height = out[1];
    stage->QueryHeight(out, &height);
    out[1] = height;
    return 1;
}

std::int32_t CMapObjectTable::SetLinkLock(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t open) {
    CNavigationGrid* grid = GetStageNavigationGrid();
    return WalkLink(cx, cz, side, [&](CMapObject& object) {
        const bool flagged = (object.objectFlags & CMapObject::kGateBehaviourFlag) != 0;
        if (object.kind != CMapObject::kGateType || (!flagged && object.type != CMapObject::kGateType)) return false;
        // The lock word is the reverse of the argument: open 0 stores 1, which IsLockedGate reads
        // as locked.
        if (auto* lock = dynamic_cast<CLockGateMapObject*>(&object)) lock->SetLockWord(open == 0 ? 1 : 0);
        const std::int32_t gateState = object.GetGateState();
        // Only a gate that is opening or open passes the change on to navigation. Unlocking a
        // closed gate therefore does not make its link passable by itself.
        if (flagged && grid != nullptr && (gateState == CMapObject::kGateOpening || gateState == CMapObject::kGateOpen))
            grid->SetGateLinkOpen(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cz),
                                  static_cast<std::uint32_t>(side), open);
        return false;
    });
}

CMapObject* CMapObjectTable::FindKind5InCell(std::uint32_t x, std::uint32_t z) const {
    constexpr std::int32_t kKind = 5;
    const CAreaGrid* area = GetStageAreaGrid();
    // The 16-bit test protects the casts below: column 65537 would otherwise turn into column 1.
    if (GetStageManager() == nullptr || area == nullptr || x >= area->width || z >= area->height || x > 0xFFFF ||
        z > 0xFFFF)
        return nullptr;
    const SCellObjects range = GetCellObjects(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(z));
    for (const std::uint16_t* at = range.first; at != range.end; ++at)
        if (*at < objectCount && objects[*at]->kind == kKind) return objects[*at];
    return nullptr;
}

namespace {

// The 500-unit cell under the position, truncated; false far off the grid.
bool TruncatedCellUnder(const float* position, std::uint32_t* x, std::uint32_t* z) {
    constexpr float kCellsPerUnit = 0.002f;
    // One cell is 500 units: x = 1250 gives 2.5 and so column 2, while x = -300 gives -0.6 and
    // lands in column 0.
    const float fx = position[0] * kCellsPerUnit;
    const float fz = position[2] * kCellsPerUnit;
    // Truncation puts the strip just west or north of the origin in cell 0; anything further out is off the grid.
    if (!(fx > -1.0f && fx < 65536.0f && fz > -1.0f && fz < 65536.0f)) return false;
    *x = static_cast<std::uint32_t>(static_cast<std::int32_t>(fx));
    *z = static_cast<std::uint32_t>(static_cast<std::int32_t>(fz));
    return true;
}

}  // namespace

CMapObject* CMapObjectTable::FindKind5At(const float* position) const {
    std::uint32_t x = 0;
    std::uint32_t z = 0;
    return TruncatedCellUnder(position, &x, &z) ? FindKind5InCell(x, z) : nullptr;
}

CMapObject* CMapObjectTable::FindByLinkKey(std::uint32_t key, std::uint32_t slot) const {
    using K = SStageKeyedListLayout;
    constexpr std::uint32_t kSlots = 3;
    if (key == K::kNoKey || slot >= kSlots || lists == nullptr || lists->list9.entries == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < lists->list9.count; ++i) {
        const std::uint8_t* entry = lists->list9.entries + std::size_t{i} * K::kList9Bytes;
        // An entry is a 16-bit key followed by three 16-bit ids, so slot 1 is read at byte 4. The
        // first entry with the key decides, even when its id leads to no object.
        if (zuno::LoadU16(entry) == key) return FindById(zuno::LoadU16(entry + 2 + 2 * slot));
    }
    return nullptr;
}

CMapObject* CMapObjectTable::FindObjectAt(const CMapObject* object) const {
    constexpr float kSamePlace = 1.0f;
    const float* at = object->instance->worldMatrix + 12;
    std::uint32_t x = 0;
    std::uint32_t z = 0;
    if (!TruncatedCellUnder(at, &x, &z) || x > 0xFFFF || z > 0xFFFF) return nullptr;
    // Looks in the static grid only, so a loose object standing at the same place is not found.
    const SCellObjects range = GetCellObjects(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(z));
    for (const std::uint16_t* entry = range.first; entry != range.end; ++entry) {
        if (*entry >= objectCount || objects[*entry] == object) continue;
        const float* other = objects[*entry]->instance->worldMatrix + 12;
        // Compares x and z to within 1 unit and ignores height, so objects stacked on one spot
        // count as being at the same place.
        if (std::fabs(other[0] - at[0]) <= kSamePlace && std::fabs(other[2] - at[2]) <= kSamePlace)
            return objects[*entry];
    }
    return nullptr;
}

// Picks gates by type over all slots, reserved ones included, and does not itself touch the
// navigation links as the per-link SetGateState does.
void CMapObjectTable::SetAllGates(std::int32_t gateState) {
    for (std::uint32_t i = 0; i < objectCount; ++i)
        if (objects[i]->type == CMapObject::kGateType) objects[i]->SetGateState(gateState);
}

CMapObject* CMapObjectTable::FindNearestOwnedBase(std::uint32_t x, std::uint32_t z) const {
    constexpr float kCellSize = 500.0f;
    constexpr float kUnplaced = 0.0000119f;
    const CAreaGrid* area = GetStageAreaGrid();
    // Cell (0, 0) is treated as no position and gives null.
    if ((x == 0 && z == 0) || GetStageManager() == nullptr || area == nullptr || x >= area->width ||
        z >= area->height)
        return nullptr;
    const SCellObjects range = GetCellObjects(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(z));
    // A base listed in the cell itself wins at once, without comparing distances.
    for (const std::uint16_t* at = range.first; at != range.end; ++at)
        if (*at < objectCount && objects[*at]->type == kOwnedBaseType) return objects[*at];
    // Distances are measured from the middle of the cell: column 3 gives 3.5 x 500 = 1750.
    const float cx = (static_cast<float>(x) + 0.5f) * kCellSize;
    const float cz = (static_cast<float>(z) + 0.5f) * kCellSize;
    CMapObject* best = nullptr;
    float bestDistance = 0.0f;
    // List 0 holds the per-frame objects outside the spare slots, so only bases with that flag
    // compete here.
    for (const std::uint16_t* at = categoryLists[0][0]; at != categoryLists[0][1]; ++at) {
        CMapObject* object = objectsByIndex[*at];
        if (object->type != kOwnedBaseType) continue;
        const float* world = object->instance->worldMatrix;
        // A base whose x or z is practically zero is taken as not placed and skipped.
        if (std::fabs(world[12]) <= kUnplaced || std::fabs(world[14]) <= kUnplaced) continue;
        const float dx = world[12] - cx;
        const float dz = world[14] - cz;
        const float distance = dx * dx + dz * dz;
        if (best == nullptr || distance < bestDistance) {
            best = object;
            bestDistance = distance;
        }
    }
    return best;
}

CMapObject* CMapObjectTable::FindNearestOwnedBaseAt(const float* position) const {
    std::uint32_t x = 0;
    std::uint32_t z = 0;
    return TruncatedCellUnder(position, &x, &z) ? FindNearestOwnedBase(x, z) : nullptr;
}

CMapObject* CMapObjectTable::FindReachableOwnedBase(const float* position, std::uint32_t key,
                                                    std::int32_t layer) const {
    constexpr float kCellsPerUnit = 0.002f;
    constexpr float kNavCellsPerUnit = 0.0004f;
    constexpr std::int32_t kCellsPerNavCell = 5;
    const CAreaGrid* area = GetStageAreaGrid();
    const CNavigationGrid* grid = GetStageNavigationGrid();
    if (GetStageManager() == nullptr || area == nullptr || grid == nullptr) return nullptr;
    // Floor, not truncation: x = -300 gives -1 and is refused below, whereas TruncatedCellUnder
    // would put it in column 0.
    const float fx = std::floor(position[0] * kCellsPerUnit);
    const float fz = std::floor(position[2] * kCellsPerUnit);
    if (!(fx >= 0.0f && fz >= 0.0f && fx < static_cast<float>(area->width) && fz < static_cast<float>(area->height)))
        return nullptr;
    // Five cells make one navigation cell of 2500 units: x = 6200 lies in column 12 and so in
    // navigation column 2.
    const std::int32_t toX = static_cast<std::int32_t>(fx) / kCellsPerNavCell;
    const std::int32_t toZ = static_cast<std::int32_t>(fz) / kCellsPerNavCell;
    std::uint32_t best = RouteEntry::kNoCost;
    CMapObject* result = nullptr;
    for (const std::uint16_t* at = categoryLists[0][0]; at != categoryLists[0][1]; ++at) {
        CMapObject* object = objectsByIndex[*at];
        if (object->type != kOwnedBaseType || object->linkKey != key) continue;
        const float* world = object->instance->worldMatrix;
        const float nx = std::floor(world[12] * kNavCellsPerUnit);
        // The range check protects the 8-bit casts in the query, which would otherwise wrap to
        // another cell.
        const float nz = std::floor(world[14] * kNavCellsPerUnit);
        // A base off the navigation grid has no route.
        if (!(nx >= -128.0f && nx < 128.0f && nz >= -128.0f && nz < 128.0f)) continue;
        const RouteQuery query = {static_cast<std::int8_t>(layer),
                                  static_cast<std::int8_t>(nx),
                                  static_cast<std::int8_t>(nz),
                                  static_cast<std::int8_t>(toX),
                                  static_cast<std::int8_t>(toZ),
                                  nullptr,
                                  nullptr};
        const RouteEntry* entry = grid->GetRouteEntry(query);
        if (entry == nullptr) continue;
        // A blocked route is raised to kNoCost, the value `best` starts from. The strict
        // comparison then keeps it from ever being chosen, so null means that no base has an open
        // route.
        const std::uint32_t distance = entry->cost >= RouteEntry::kBlockedCost ? RouteEntry::kNoCost : entry->cost;
        if (distance < best) {
            best = distance;
            result = object;
        }
    }
    return result;
}

// Puts the stage's own objects in their starting state. Linking and gimmick registration run only
// when `restart` is 0; the object loop runs each time, provided there are lists.
std::int32_t CMapObjectTable::StartObjects(std::int32_t restart, std::int32_t refresh) {
    constexpr std::uint32_t kOpen = 0x8;
    constexpr std::uint32_t kShownBits = CMapObject::kViewBits | CMapObject::kEnabled;
    constexpr std::uint32_t kAnimatedType = 25;
    if (restart == 0) {
        LinkMapObjects(this, lists);
        RegisterGimmicks();
    }
    if (lists == nullptr) return 1;
    for (std::uint32_t i = reservedRuntimeCount; i < instanceCount; ++i) {
        CMapObject* object = objectsByIndex[i];
        if (object == nullptr) continue;
        std::uint32_t& flags = object->StateFlags();
        switch (object->type) {
            case 0: case 9: case 21: case 32: flags |= kOpen; break;
            case 38: case 39: flags &= ~kOpen; break;
            // A step of zero seconds lets the object set itself up without moving on in time.
            case kAnimatedType: object->Update(model, 0.0f); break;
            default: break;
        }
        const std::uint8_t* node = object->node;
        if (node != nullptr && node[Node::kOffAtStart] != 0) {
            // Comes after the type switch on purpose, so a node that starts off loses the open bit
            // its type has just been given.
            flags &= ~(kShownBits | kOpen);
            for (std::uint32_t p = 0; p < object->GetPartCount(); ++p) object->SetPartActive(p, false);
        } else if (node != nullptr && node[Node::kHiddenInViews] != 0) {
            flags &= ~CMapObject::kViewBits;
        }
        // The linked object is taken out of view and its parts are switched off, so it stays
        // inactive beside the object that points to it. An index past the instances means there is
        // no link.
        if (object->linkedObject < instanceCount && objectsByIndex[object->linkedObject] != nullptr) {
            CMapObject* linked = objectsByIndex[object->linkedObject];
            linked->StateFlags() &= ~kShownBits;
            for (std::uint32_t p = 0; p < linked->GetPartCount(); ++p) linked->SetPartActive(p, false);
        }
        if (node != nullptr && node[Node::kSide] <= 2) {
            // Side 0 becomes team 1, side 1 becomes team 0 and side 2 stays 2; a higher side
            // leaves the team unchanged.
            static constexpr std::uint8_t kTeamOfSide[3] = {1, 0, 2};
            object->team = kTeamOfSide[node[Node::kSide]];
        }
        object->CopyPartMatrices();
        if (refresh != 0) object->CheckGimmickTrigger();
    }
    return 1;
}

// Gives 0 only when the event table cannot be loaded; having no manager counts as nothing to do.
std::int32_t CMapObjectTable::RegisterGimmicks() {
    constexpr std::uint8_t kNoGimmick = 0xFF;
    constexpr std::uint8_t kSharedController = 0x10;
    CGimmickEventManager* manager = GetGimmickEventManager();
    if (manager == nullptr) return 1;
    if (manager->LoadEventTable() == 0) return 0;
    for (std::uint32_t i = reservedRuntimeCount; i < instanceCount; ++i) {
        CMapObject* object = objectsByIndex[i];
        if (object == nullptr || object->node == nullptr || object->node[Node::kGimmick] == kNoGimmick) continue;
        // The part matrices are ensured before the controller is created, so it receives an object
        // that already has them.
        object->EnsurePartMatrices();
        if ((object->node[Node::kFlags] & kSharedController) != 0)
            manager->AddOrLinkController(object, i);
        else
            manager->AddController(object, i);
    }
    // The paths follow the controllers; a stage without a path file has none.
    const CStageManager* stage = GetStageManager();
    // The manager's allocator is preferred, with the table's own as fallback; without a stage
    // manager, index 0 is used.
    CGimmickPathTable::Create(manager->second != nullptr ? manager->second : allocator,
                              stage != nullptr ? stage->stageIndex : 0);
    return 1;
}

// Gives the strip of cells across one side of a 5 x 5 block, two cells deep and three long. Block
// (2, 1), side 0 gives columns 14 to 16 and rows 6 to 9, ends excluded: one column inside the
// block and one in its neighbour.
std::int32_t GetLinkCellRect(std::int32_t cx, std::int32_t cz, std::int32_t side, std::int32_t rect[4]) {
    // Per side: dx0, dz0, dx1, dz1.
    static constexpr std::int32_t kOffsets[4][4] = {{4, 1, 6, 4}, {1, -1, 4, 1}, {-1, 1, 1, 4}, {1, 4, 4, 6}};
    constexpr std::int64_t kCellsPerLink = 5;
    if (side < 0 || side > 3) return 0;
    const CAreaGrid* grid = GetStageAreaGrid();
    const std::int64_t w = grid != nullptr ? grid->width : 0;
    const std::int64_t h = grid != nullptr ? grid->height : 0;
    const std::int32_t* o = kOffsets[side];
    // Computed in 64 bits so that a large block number cannot overflow, then cut to the area grid,
    // whose size counts as zero when there is none.
    const std::int64_t x0 = std::max<std::int64_t>(0, kCellsPerLink * cx + o[0]);
    const std::int64_t z0 = std::max<std::int64_t>(0, kCellsPerLink * cz + o[1]);
    const std::int64_t x1 = std::min<std::int64_t>(w, kCellsPerLink * cx + o[2]);
    const std::int64_t z1 = std::min<std::int64_t>(h, kCellsPerLink * cz + o[3]);
    rect[0] = static_cast<std::int32_t>(x0);
    rect[1] = static_cast<std::int32_t>(z0);
    rect[2] = static_cast<std::int32_t>(x1);
    rect[3] = static_cast<std::int32_t>(z1);
    // Equal edges still give 1 although such a strip holds no cell. For a valid side the rectangle
    // is written even when the result is 0.
    return x0 <= x1 && z0 <= z1 ? 1 : 0;
}

// `count` must not exceed the number of entries in the attack's hit list, as it is not checked
// here. Null entries are skipped, and each object hit receives the same point and normal.
void CMapObjectTable::TakeAttackContacts(std::int32_t count, CAttackInstance* attack, const float* point,
                                         const float* normal) {
    if (attack == nullptr || attack->mapHits == nullptr) return;
    for (std::int32_t i = 0; i < count; ++i)
        if (attack->mapHits[i] != nullptr) attack->mapHits[i]->NotifyHit(0, attack, point, normal);
}
