/*
 * Builds map object tables from generated stage bytes and checks the cells, classes, run-time
 * slots and saved states that result. In the fixture, Write turns a list of objects into two byte
 * blocks, Build reads them back and creates the table, and BeginBattle enables the objects where a
 * test needs them active. Motion, gate definitions and rotation have to be set before Write, which
 * puts them into the bytes. The tests without the fixture work on single map objects. The table,
 * the field grid and the request queue are global, so what a test leaves there would reach the
 * next one.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/seams/seam_log.h"
#include "game/stage/breakable_map_object.h"
#include "game/stage/field_grid.h"
#include "game/stage/fragment_manager.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_motion_table.h"
#include "game/stage/map_object_table.h"
#include "game/stage/moving_map_object.h"
#include "game/stage/owned_base_map_object.h"
#include "game/stage/placed_object_requests.h"
#include "game/stage/prop_map_object.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_model_block.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/topple_map_object.h"
#include "game/stage/tracked_map_object.h"
#include "game/stage/usable_map_object.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "app/memory_pools.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_object_lists_writer.h"

namespace {

// A cell is 500 units wide, so the grid spans 30000 units a side and a position of 1250 falls in
// cell 2.
constexpr std::uint32_t kGridCells = 60;

// One object to place: its type id, node variant, position and box (centre y, half extents).
struct SObject {
    std::uint32_t type = 0;
    float x = 0.0f;
    float z = 0.0f;
    // The box is centred on the placement: a half extent of 100 at x = 1250 covers 1150 to 1350.
    float half[3] = {100.0f, 100.0f, 100.0f};
    // Stored on the node; a type 4 gate with variant 4 becomes a lock gate.
    std::uint8_t variant = 0;
    // Goes into the type table row next to the type id; gates use it as the index of their
    // definition.
    std::uint32_t parameter = 0;
};

// Section 5 and the stage model block for a list of objects: each object has a node and a group of one part
// of its own, and a type table row per object.
class MapObjectTableBuildTest : public ::testing::Test {
protected:
    // Object i gets type row i, node i, group i and placement i, so one index names them all in a
    // test, and it is the model id in the motion table too. The reserved count makes that many
    // placements at the front run-time slots.
    void Write(const std::vector<SObject>& objects, std::uint16_t reserved = 0) {
        content::SStageModelBlockFile model;
        content::SStageObjectListsFile file;
        content::SMapObjectBlock block;
        block.reservedRuntimeCount = reserved;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const SObject& o = objects[i];
            model.types.push_back({o.type, o.parameter});
            const auto index = static_cast<std::uint16_t>(i);
            file.nodes.push_back({index, static_cast<std::uint8_t>(i), o.variant});
            file.groups.push_back({static_cast<std::int32_t>(i), 1, {0, 0, 0}, {o.half[0], o.half[1], o.half[2]}});
            file.meshes.push_back({});
            block.placements.push_back({index, {o.x, 0.0f, o.z}, rotation});
        }
        model.nodeClasses = {{{1.0f, 2.0f, 1.0f}, 1}};
        model.materialClasses = {{0, 0, 0, 0}};
        model.gateDefinitions = gateDefinitions;
        file.mapObjectBlock = content::WriteMapObjectBlock(block);
        // The motion section is written only when a test has filled in records.
        if (!motion.records.empty()) file.nodeMotion = content::WriteMapObjectMotionTable(motion);
        file.modelEntriesA = {{}};
        file.fixtures = {{}};
        section = content::WriteStageObjectLists(file);
        modelBytes = content::WriteStageModelBlock(model);
    }

    // Returns null both when the pieces cannot be read and when the table refuses them. The pieces
    // are kept in the members so that TearDown can release them. A second Build puts new pointers
    // there, so a test has to release the old ones first.
    CMapObjectTable* Build(std::uint32_t runtimeCount = 0) {
        if (ReadTestMapObjectPieces(section, modelBytes, &heap, &lists, &modelBlock, &fragments) == 0) return nullptr;
        MapObjectLoadContext context =
            MakeTestMapObjectLoadContext(section, modelBlock, lists, &manager, fragments, kGridCells);
        // This is a request, not the final number: 360 asked for with one slot reserved gives a
        // run-time count of 1.
        context.runtimeCount = runtimeCount;
        table = CMapObjectTable::Create(context, &heap);
        return table;
    }

    void TearDown() override {
        // The table goes first because it was built on the other three. The null checks cover
        // tests whose Build failed.
        if (table != nullptr) table->Release();
        if (lists != nullptr) lists->Release();
        if (modelBlock != nullptr) modelBlock->Release();
        if (fragments != nullptr) fragments->Release();
        EXPECT_EQ(GetMapObjectTable(), nullptr);
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // Gives the object indices of one fine cell. The two pointers select the range constructor of
    // the vector, so the result is a copy that can be compared directly.
    std::vector<std::uint16_t> Cell(std::uint16_t x, std::uint16_t z) const {
        const CMapObjectTable::SCellObjects range = table->GetCellObjects(x, z);
        return {range.first, range.end};
    }

    // Follows the next links from a head, so the indices come out in list order and a null head
    // gives an empty vector.
    std::vector<std::uint32_t> Nodes(const MapObjectDynamicNode* head) const {
        std::vector<std::uint32_t> out;
        for (; head != nullptr; head = head->next) out.push_back(head->objectIndex);
        return out;
    }

    std::vector<content::SStageGateDefinition> gateDefinitions;
    content::SMapObjectMotionTable motion;
    // A quaternion in x, y, z, w order that turns nothing by default; all placements of one Write
    // share it.
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
    CFailingAllocator heap{1 << 22};
    CStageManager manager;
    std::vector<std::uint8_t> section;
    std::vector<std::uint8_t> modelBytes;
    CStageObjectLists* lists = nullptr;
    CStageModelBlock* modelBlock = nullptr;
    CFragmentManager* fragments = nullptr;
    CMapObjectTable* table = nullptr;
};

TEST_F(MapObjectTableBuildTest, FootprintsFillTheirCellsClampedToTheGrid) {
    // A crate in cell (2, 2); one reaching past the grid's left edge; one wholly outside it, which a prop
    // keeps in the nearest edge cell.
    Write({{0, 1250.0f, 1250.0f}, {0, 100.0f, 5250.0f, {600.0f, 100.0f, 100.0f}}, {0, -5000.0f, -5000.0f}});
    ASSERT_NE(Build(), nullptr);
    EXPECT_EQ(GetMapObjectTable(), table);
    EXPECT_EQ(table->objectCount, 3);
    EXPECT_EQ(Cell(2, 2), (std::vector<std::uint16_t>{0}));
    EXPECT_TRUE(Cell(3, 2).empty());
    // Object 1 spans x from -500 to 700, which is cut to cells 0 and 1, while z from 5150 to 5350
    // stays in row 10.
    EXPECT_EQ(Cell(0, 10), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(Cell(1, 10), (std::vector<std::uint16_t>{1}));
    EXPECT_TRUE(Cell(2, 10).empty());
    EXPECT_EQ(Cell(0, 0), (std::vector<std::uint16_t>{2}));
    EXPECT_EQ(table->objects[2]->index, 2);
    // One cell for the first crate, two for the clamped box and one for the crate outside make 4
    // entries. In the coarse grid each of the three touches a single slot.
    EXPECT_EQ(table->fineEntryCount, 4u);
    EXPECT_EQ(table->coarseEntryCount, 3u);
    EXPECT_EQ(table->looseCount, 0);
    // Props are not loose objects, so no category has a list here, and an absent list is a pair of
    // null pointers.
    for (std::uint32_t list = 0; list < CMapObjectTable::kCategoryCount; ++list) {
        EXPECT_EQ(table->categoryLists[list][0], nullptr) << list;
        EXPECT_EQ(table->categoryLists[list][1], nullptr) << list;
    }
}

TEST_F(MapObjectTableBuildTest, AFootprintSetsTheStaticObjectBitOfItsOwnFieldCells) {
    // A 4 x 3 field grid, rows of five cells; crates in cells (2, 0), (1, 2) and (3, 2).
    std::vector<std::uint8_t> cells(std::size_t{5} * 3 * FieldGrid::kCellBytes, 0);
    FieldGrid* grid = GetFieldGrid();
    *grid = FieldGrid{};
    // The grid has to be in place before Build, which sets the bits in these cells. A row holds
    // width + 1 cells, so a width of 4 needs the stride of 5 used below.
    grid->cells = cells.data();
    grid->width = 4;
    grid->height = 3;
    grid->size = static_cast<std::uint32_t>(cells.size());
    Write({{0, 1250.0f, 250.0f}, {0, 750.0f, 1250.0f}, {0, 1750.0f, 1250.0f}});
    ASSERT_NE(Build(), nullptr);
    // Bit 0 of byte 7 is the mark. The crate at x = 1750 covers 1650 to 1850 and therefore marks
    // cell 3 alone.
    std::vector<std::pair<int, int>> marked;
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 5; ++x)
            if (cells[(std::size_t(z) * 5 + x) * FieldGrid::kCellBytes + 7] & 1) marked.emplace_back(x, z);
    EXPECT_EQ(marked, (std::vector<std::pair<int, int>>{{2, 0}, {1, 2}, {3, 2}}));
    FreeFieldGrid();
}

TEST_F(MapObjectTableBuildTest, LooseObjectsGoToTheFineThenTheCoarseGridThenTheOverflowList) {
    // Moving objects (type 12) of 4 x 32 = 128 fine cells, 3 x 43 = 129 and the whole grid.
    Write({{12, 2000.0f, 8500.0f, {900.0f, 10.0f, 7900.0f}},
           {12, 1750.0f, 11250.0f, {650.0f, 10.0f, 10650.0f}},
           {12, 15000.0f, 15000.0f, {14900.0f, 10.0f, 14900.0f}}});
    // An object may take up to 128 fine cells. The first box covers columns 2 to 5 and rows 1 to
    // 32, exactly 128. The second covers columns 2 to 4 and rows 1 to 43, one cell too many, and
    // moves to the coarse grid. The third would need all 12 x 12 = 144 coarse slots and ends in
    // the overflow list.
    ASSERT_NE(Build(), nullptr);
    EXPECT_EQ(table->looseCount, 3);
    EXPECT_EQ(table->RebuildDynamicGrid(), 3u) << "nothing is enabled before the battle starts";
    EXPECT_EQ(table->dynamicOverflowHead, nullptr);
    // Enables the objects and fills the dynamic grids, so the heads can be read below without
    // another rebuild.
    table->BeginBattle(modelBlock);
    const std::uint32_t fineCells = table->fineCellCount;
    std::uint32_t fine = 0;
    for (std::uint32_t c = 0; c < fineCells; ++c) fine += static_cast<std::uint32_t>(Nodes(table->fineDynamicHeads[c]).size());
    std::uint32_t coarse = 0;
    // A coarse slot is 5 fine cells wide, so rows 1 to 43 fall in slots 0 to 8 and columns 2 to 4
    // in slot 0.
    for (std::uint32_t c = 0; c < table->coarseCellCount; ++c)
        for (std::uint32_t object : Nodes(table->coarseDynamicHeads[c])) coarse += object == 1 ? 1 : 0;
    EXPECT_EQ(fine, 128u);
    EXPECT_EQ(coarse, 1u * 9u) << "3 x 43 cells lie in 1 x 9 coarse slots";
    EXPECT_EQ(Nodes(table->dynamicOverflowHead), (std::vector<std::uint32_t>{2}));
    // The height range comes from the boxes, which have their centre at 0 and a half height of 10.
    EXPECT_FLOAT_EQ(table->dynamicMinY, -10.0f);
    EXPECT_FLOAT_EQ(table->dynamicMaxY, 10.0f);
    // Loose objects are in the per-frame list; the export shares the grids.
    ASSERT_NE(table->categoryLists[0][0], nullptr);
    // A category list is a begin and an end pointer, so their difference is the number of objects
    // in it.
    EXPECT_EQ(table->categoryLists[0][1] - table->categoryLists[0][0], 3);
    MapObjectGridExport grids;
    table->ExportGrids(&grids);
    EXPECT_EQ(grids.overflowHead, table->dynamicOverflowHead);
    // Nodes are set aside for the full 128 cells of each loose object, whatever it really covers.
    EXPECT_EQ(grids.nodeCapacity, 3u * 128u);
    EXPECT_EQ(grids.fineShift, 6);
    EXPECT_EQ(grids.coarseWidth, 12);
}

TEST_F(MapObjectTableBuildTest, APropWithoutAMotionRecordIsNotUpdatedEveryFrame) {
    Write({{0, 750.0f, 750.0f}});
    ASSERT_NE(Build(), nullptr);
    table->BeginBattle(modelBlock);
    // The prop is enabled like any object in battle; it is the clear kUpdateWanted that sets it
    // apart from a moving object with a record.
    EXPECT_EQ(table->objects[0]->StateFlags() & CMapObject::kUpdateWanted, 0u);
    EXPECT_NE(table->objects[0]->StateFlags() & CMapObject::kEnabled, 0u);
}

// A moving object (model 0) and a crate (model 1) on the record of model 0: a ping-pong slide of 100 units a
// second along the object's own x, which the placement turns a quarter onto -z.
TEST_F(MapObjectTableBuildTest, AMovingObjectFollowsItsClockFromItsPlacementAndLeavesHiddenPartsBehind) {
    content::SMapObjectMotionRecord slide;
    slide.pingPong = true;
    slide.duration = 2.0f;
    slide.pause = 1.0f;
    slide.velocity = {100.0f, 0.0f, 0.0f};
    // Only model 0 has an entry, so model 1 lies past the count and gets no record.
    motion.modelRecords = {0};
    motion.records = {slide};
    // 90 degrees about y: the sine and cosine of 45 degrees in y and w.
    rotation = {0.0f, 0.70710678f, 0.0f, 0.70710678f};
    Write({{12, 1000.0f, 1000.0f}, {0, 3000.0f, 3000.0f}});
    ASSERT_NE(Build(), nullptr);
    table->BeginBattle(modelBlock);
    CMapObject* mover = table->objects[0];
    ASSERT_NE(mover->StateFlags() & CMapObject::kUpdateWanted, 0u);
    EXPECT_EQ(table->objects[1]->StateFlags() & CMapObject::kUpdateWanted, 0u) << "model 1 has no motion";
    // The clocks step before the objects update, because an object takes its place from the
    // current time of its clock. 60 frames are one second, or 100 units of slide, which the turned
    // placement takes off z: 1000 becomes 900.
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            StepMotionClocks(1.0f / 60.0f);
            UpdatePerFrameObjects(modelBlock, 1.0f / 60.0f, table);
        }
    };
    frames(60);
    EXPECT_NEAR(mover->instance->worldMatrix[12], 1000.0f, 1e-2f);
    EXPECT_NEAR(mover->instance->worldMatrix[14], 1000.0f - 100.0f, 1e-2f);
    EXPECT_NEAR(mover->parts[0].partWorldMatrix[14], 900.0f, 1e-2f);
    // A part broken off stays where it was while the object moves on.
    mover->parts[0].partState = 1;
    // With part state 1 the part is left out of the update, so its matrix stays at z = 900 while
    // the object goes on to 800, the far end of the slide.
    frames(60);
    EXPECT_NEAR(mover->instance->worldMatrix[14], 1000.0f - 200.0f, 1e-2f);
    EXPECT_NEAR(mover->parts[0].partWorldMatrix[14], 900.0f, 1e-2f);
}

TEST_F(MapObjectTableBuildTest, SpareRuntimeSlotsAreMadeButListedNowhere) {
    Write({{12, 1000.0f, 1000.0f}, {12, 2000.0f, 1000.0f}, {12, 3000.0f, 1000.0f}}, 2);
    ASSERT_NE(Build(), nullptr);
    // The first two placements become the spare slots. They exist as objects but have an empty
    // part mask, and only object 2 reaches the per-frame list.
    EXPECT_EQ(table->objects[0]->reserved, 1);
    EXPECT_EQ(table->objects[1]->reserved, 1);
    EXPECT_EQ(table->objects[2]->reserved, 0);
    EXPECT_EQ(table->instances[0].partMask, 0);
    EXPECT_EQ(table->instances[2].partMask, 0xFF);
    ASSERT_NE(table->categoryLists[0][0], nullptr);
    EXPECT_EQ(std::vector<std::uint16_t>(table->categoryLists[0][0], table->categoryLists[0][1]),
              (std::vector<std::uint16_t>{2}));
    // Each spare slot has one part, so two slots reserve two parts.
    EXPECT_EQ(table->reservedPartCount, 2u);
}

TEST_F(MapObjectTableBuildTest, AQueuedCountAboveTheReservedSlotsIsClampedToThem) {
    Write({{5, 1000.0f, 1000.0f}, {5, 2000.0f, 1000.0f}, {5, 3000.0f, 1000.0f}}, 1);
    // The queue is filled to its limit and 360 slots are asked for, yet one placement is reserved,
    // so the count ends at 1.
    for (std::uint32_t i = 0; i < kMaxPlacedObjectRequests; ++i)
        AddPlacedObjectRequest(1000.0f, 0.0f, 1000.0f, 0.0f, 0, 1, 0, 0, 255);
    ASSERT_NE(Build(360), nullptr);
    EXPECT_EQ(table->runtimeCount, 1u);
    EXPECT_NE(dynamic_cast<CToppleMapObject*>(table->objects[0]), nullptr);
    EXPECT_EQ(typeid(*table->objects[1]), typeid(CPropMapObject)) << "type 5 past the run-time slots is a prop";
    // The queue outlives the table, so requests left in it would be seen by a later build.
    ClearPlacedObjectRequests();
}

TEST_F(MapObjectTableBuildTest, EveryOwnedBaseGetsAFlagDisplayInTheFreeRuntimeSlots) {
    // Slots 0..2 are run-time slots; the flag node is the type-41 object's.
    Write({{41, 0.0f, 0.0f}, {41, 0.0f, 0.0f}, {41, 0.0f, 0.0f}, {40, 1250.0f, 1250.0f}, {40, 3750.0f, 3750.0f}}, 3);
    ASSERT_NE(Build(), nullptr);
    // The two bases take slots 0 and 1 in placement order, which moves the start of the spare
    // slots to 2. All flag placements stand at the origin, so a flag at x = 1250 shows that it was
    // put on its base.
    EXPECT_EQ(table->reservedStart, 2u);
    EXPECT_EQ(typeid(*table->objects[0]), typeid(CBaseFlagMapObject));
    EXPECT_FLOAT_EQ(table->objects[0]->GetWorldPosition()[0], 1250.0f);
    EXPECT_FLOAT_EQ(table->objects[1]->GetWorldPosition()[2], 3750.0f);
    EXPECT_EQ(table->objects[0]->linkKey, 0xFFFF);
    EXPECT_EQ(table->objects[1]->reserved, 0);
    EXPECT_EQ(table->objects[2]->reserved, 1) << "the slot left over stays spare";
}

TEST_F(MapObjectTableBuildTest, EachTypeIdMakesItsKindWithItsFlagsAndSaveSize) {
    std::vector<SObject> objects;
    // One object for each type id, in order, so the type id is also the object's index.
    for (std::uint32_t type = 0; type < CMapObjectTable::kTypeCount; ++type) objects.push_back({type, 1000.0f, 1000.0f});
    // This object lands at index 82, right after type 81. The row for 82 below is therefore an
    // index and not a type id: it checks a type 4 gate of variant 4.
    objects.push_back({4, 1000.0f, 1000.0f, {100.0f, 100.0f, 100.0f}, 4});
    Write(objects);
    ASSERT_NE(Build(), nullptr);
    struct SKind {
        std::uint32_t type;
        const std::type_info& kind;
        std::uint16_t flags;
        std::uint32_t saveSize;  // with one part
    };
    // A plain object with one part saves 9 bytes; the lock gate and two of the usable classes add
    // 4, and CUsableMapObjectB adds 12.
    const SKind kinds[] = {
        {0, typeid(CPropMapObject), 0x1, 9},        {2, typeid(CUsableMapObjectB), 0x3, 21},
        {4, typeid(CGateMapObject), 0x23, 9},       {5, typeid(CPropMapObject), 0x1, 9},
        {7, typeid(CBreakableMapObject), 0x9, 9},   {11, typeid(CTrackedMapObject), 0x2, 9},
        {12, typeid(CMovingMapObject), 0x2, 9},     {16, typeid(CUsableMapObjectB), 0x3, 21},
        {20, typeid(CUsableMapObject), 0x9, 13},    {21, typeid(CUsableMapObjectC), 0xA, 13},
        {22, typeid(CPropMapObject), 0x1, 9},       {25, typeid(CAnimatedMapObject), 0x3, 9},
        {40, typeid(COwnedBaseMapObject), 0x203, 9}, {41, typeid(CBaseFlagMapObject), 0x1, 9},
        {43, typeid(CUsableMapObject), 0x9, 13},    {44, typeid(CTrapMapObject), 0x3, 9},
        {46, typeid(CUsableMapObjectB), 0x3, 21},   {81, typeid(CPropMapObject), 0x1, 9},
        {82, typeid(CLockGateMapObject), 0x23, 13},
    };
    for (const SKind& k : kinds) {
        SCOPED_TRACE(k.type);
        // On a reference to a polymorphic class typeid gives the real class, so even a subclass of
        // the expected kind would not match.
        const CMapObject& object = *table->objects[k.type];
        EXPECT_EQ(typeid(object), k.kind);
        EXPECT_EQ(object.objectFlags, k.flags);
        EXPECT_EQ(object.GetSaveSize(), k.saveSize);
    }
}

TEST_F(MapObjectTableBuildTest, ATypeIdPastTheTableOrABlockNotOfThreePartsFailsTheBuild) {
    // Type ids run from 0 to 81, so 82 is the first one refused, and the valid object before it
    // does not rescue the build.
    Write({{0, 1000.0f, 1000.0f}, {82, 1000.0f, 1000.0f}});
    EXPECT_EQ(Build(), nullptr);
    EXPECT_EQ(GetMapObjectTable(), nullptr);
    // The failed Build has left its pieces in the members. They are released and cleared by hand
    // because the next Build stores new ones in the same pointers.
    lists->Release();
    modelBlock->Release();
    fragments->Release();
    lists = nullptr;
    modelBlock = nullptr;
    fragments = nullptr;

    content::SStageObjectListsFile file;
    content::SMapObjectBlock block;
    block.subSections = 2;
    file.mapObjectBlock = content::WriteMapObjectBlock(block);
    file.modelEntriesA = {{}};
    file.fixtures = {{}};
    section = content::WriteStageObjectLists(file);
    // The model block gets one row of each kind, so that the object block with its two parts is
    // what the build stops at.
    content::SStageModelBlockFile oneType;
    oneType.types = {{0, 0}};
    oneType.nodeClasses = {{}};
    oneType.materialClasses = {{}};
    modelBytes = content::WriteStageModelBlock(oneType);
    EXPECT_EQ(Build(), nullptr);
}

TEST_F(MapObjectTableBuildTest, SavedStatesLoadBackToTheSameBytesAndAShortSaveChangesNothing) {
    Write({{4, 1250.0f, 1250.0f}, {12, 3000.0f, 3000.0f}, {0, 5000.0f, 5000.0f}});
    ASSERT_NE(Build(), nullptr);
    table->BeginBattle(modelBlock);
    table->objects[0]->SetGateState(CMapObject::kGateOpen);
    // These flags ask for the mover's position and part words in the save. The length is checked
    // against GetSaveSize as an upper bound and not as an exact size.
    table->objects[1]->StateFlags() |= CMapObject::kSavePosition | CMapObject::kSavePartWords;
    table->objects[2]->SetDisplayState(1);
    table->partLevel = 2.5f;
    alignas(4) std::uint8_t first[512] = {};
    const std::uint8_t* end = table->SaveStates(first);
    ASSERT_LE(static_cast<std::uint64_t>(end - first), table->GetSaveSize());

    // Starting the battle again closes the gate, which gives the load something to restore.
    table->BeginBattle(modelBlock);
    EXPECT_EQ(table->objects[0]->GetGateState(), CMapObject::kGateClosed);
    // A save cut short is refused whole: the first objects keep their reset state.
    EXPECT_EQ(table->LoadStates(first, end - 5), nullptr);
    EXPECT_EQ(table->objects[0]->GetGateState(), CMapObject::kGateClosed);
    EXPECT_EQ(table->LoadStates(first, end), end);
    EXPECT_EQ(table->objects[0]->GetGateState(), CMapObject::kGateOpen);
    // Loading leaves the part level marked as pending, and that mark is what lets ApplyPartLevel
    // act.
    EXPECT_EQ(table->partLevelPending, 1);
    // Saving the loaded state again and comparing the bytes covers whatever the save contains
    // without naming its fields.
    alignas(4) std::uint8_t second[512] = {};
    ASSERT_EQ(table->SaveStates(second) - second, end - first);
    EXPECT_EQ(std::memcmp(first, second, static_cast<std::size_t>(end - first)), 0);
}

TEST_F(MapObjectTableBuildTest, PartLevelSkipsTheExcludedRectangleAndIsAppliedOncePending) {
    // Objects 1 and 2 have the same type and z, so it is x alone that puts the first of them
    // inside the rectangle.
    Write({{0, 1000.0f, 1000.0f}, {5, 35000.0f, 12000.0f}, {5, 1000.0f, 12000.0f}});
    ASSERT_NE(Build(), nullptr);
    table->BeginBattle(modelBlock);
    // Set by hand here, as a load would do. The first ApplyPartLevel uses the mark up, so the
    // later call with 7 changes nothing.
    table->partLevelPending = 1;
    table->ApplyPartLevel(4.0f);
    EXPECT_EQ(table->objects[0]->parts[0].level, 4.0f);
    EXPECT_EQ(table->objects[1]->parts[0].level, 0.0f) << "inside the excluded rectangle";
    EXPECT_EQ(table->objects[2]->parts[0].level, 4.0f);
    table->ApplyPartLevel(7.0f);
    EXPECT_EQ(table->objects[0]->parts[0].level, 4.0f) << "nothing pending";
}

TEST(MapObjectOctantTest, OctantCodesFollowTheYaw) {
    // Both codes count eighths of a turn. facingB is the yaw in steps of 45 degrees, with -90
    // wrapping round to 6. facing is the same count plus 6, modulo 8, so 45 degrees gives 1 and 7,
    // and 90 degrees gives 2 and 0.
    const struct {
        float yaw;
        std::uint8_t facing;
        std::uint8_t facingB;
    } cases[] = {{0.0f, 6, 0}, {1.5707964f, 0, 2}, {3.1415927f, 2, 4}, {-1.5707964f, 4, 6}, {0.7853982f, 7, 1}};
    for (const auto& c : cases) {
        // A turn about y alone has the sine of half the yaw in y and the cosine in w.
        const float q[4] = {0.0f, std::sin(c.yaw / 2), 0.0f, std::cos(c.yaw / 2)};
        std::uint8_t facing = 0;
        std::uint8_t facingB = 0;
        CMapObject::ComputeOctants(q, &facing, &facingB);
        EXPECT_EQ(facing, c.facing) << c.yaw;
        EXPECT_EQ(facingB, c.facingB) << c.yaw;
    }
    // A zero quaternion is yaw 0.
    const float zero[4] = {};
    // 9 lies outside the codes 0 to 7, so an output that was not written would show.
    std::uint8_t facing = 9;
    std::uint8_t facingB = 9;
    CMapObject::ComputeOctants(zero, &facing, &facingB);
    EXPECT_EQ(facing, 6);
    EXPECT_EQ(facingB, 0);
}

TEST(MapObjectStateTest, DisplayAndGateStates) {
    CMapObject object;
    EXPECT_EQ(object.GetDisplayState(), 3);
    object.SetDisplayState(3);
    object.SetDisplayState(3);
    EXPECT_NE(object.StateFlags() & CMapObject::kDisplayFlagHidden3, 0u);
    object.SetDisplayState(2);
    EXPECT_EQ(object.GetDisplayState(), 2);
    EXPECT_NE(object.StateFlags() & CMapObject::kDisplayFlagHidden3, 0u) << "nothing clears it";
    // 7 is not a display state, so the call is ignored and 2 remains.
    object.SetDisplayState(7);
    EXPECT_EQ(object.GetDisplayState(), 2);

    // 0 and 2 both end in state 2, 1 and 3 both end in state 3. The values 9 and -1 are out of
    // range and leave the 3 from the row before them.
    const struct {
        std::int32_t set;
        std::int32_t state;
    } gates[] = {{0, 2}, {1, 3}, {2, 2}, {3, 3}, {9, 3}, {-1, 3}};
    for (const auto& g : gates) {
        object.SetGateState(g.set);
        EXPECT_EQ(object.GetGateState(), g.state) << g.set;
        EXPECT_EQ(object.GetGateStateChecked(), g.state) << g.set;
    }
    // An override may return a state that is no gate state at all; the checked getter turns such a
    // value into kGateNone.
    class CStrangeGate final : public CMapObject {
    public:
        std::int32_t GetGateState() const override { return 6; }
    } strange;
    EXPECT_EQ(strange.GetGateStateChecked(), CMapObject::kGateNone);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(object.ApplyAnchorMatrix(0, identity), 3) << "no anchors";
}

TEST(MapObjectStateTest, ASideGoesThroughItsOwnObjects) {
    CUnit owner;
    owner.status.side = 2;
    CUnit linked;
    linked.status.side = 1;
    CAttackInstance attack;
    CMapObject object;
    // The side of an attack is found through its owner, and then through the unit linked to the
    // owner, if both the linked flag and the pointer are set. The test adds one piece at a time,
    // so each check builds on the ones above it.
    object.team = 2;
    EXPECT_FALSE(object.IsSameTeam(nullptr));
    EXPECT_FALSE(object.IsSameTeam(&attack)) << "no owner";
    attack.owner = &owner;
    EXPECT_TRUE(object.IsSameTeam(&attack));
    owner.stateFlags.words[1] |= CUnit::kState1Linked;
    EXPECT_TRUE(object.IsSameTeam(&attack)) << "linked, but to no unit";
    owner.linkedUnit = &linked;
    EXPECT_FALSE(object.IsSameTeam(&attack)) << "the linked unit's side counts";
    // The linked unit still has status side 1; the player flag overrides it with 0, which matches
    // the team set next.
    linked.kindFlags |= CUnit::kKindPlayer;
    object.team = 0;
    EXPECT_TRUE(object.IsSameTeam(&attack)) << "a player-controlled unit is side 0";
}

TEST(MapObjectStateTest, HitsReachTheObjectAndTheGimmickOfAShownIntactPart) {
    class CHitCounter final : public CMapObject {
    public:
        void OnHit(std::int32_t, CAttackInstance*, const float*, const float*) override { ++hits; }
        int hits = 0;
    } object;
    MapObjectPart parts[2];
    parts[1].partState = 1;
    object.parts = parts;
    object.instance->partCount = 2;
    object.gimmickId = 0;
    CFailingAllocator heap{1 << 16};
    CGimmickEventManager* manager = CGimmickEventManager::Create(&heap, &heap);
    ASSERT_NE(manager, nullptr);
    CGimmickEventController controller;
    manager->controllers[0] = &controller;
    manager->controllerCount = 1;
    CAttackInstance attack;
    std::vector<std::uint8_t> row(208, 0);
    attack.hitRow = row.data();
    auto owner = std::make_unique<CUnit>();
    owner->status.side = 1;
    attack.owner = owner.get();
    const float point[4] = {};
    // Reads the contact count and clears it, so each check sees only the hits since the last one.
    auto gimmickHits = [&controller] {
        const std::uint32_t count = controller.contactCount;
        controller.ResetContacts();
        return count;
    };
    // Part 0 is intact, part 1 has state 1, and index 2 is past the part count of 2, so each of
    // the three calls has just one reason to be dropped.
    object.NotifyHit(0, nullptr, point, point);
    object.NotifyHit(1, &attack, point, point);
    object.NotifyHit(2, &attack, point, point);
    EXPECT_EQ(object.hits, 0) << "no attack, a broken part, no such part";
    EXPECT_EQ(gimmickHits(), 0u);
    object.NotifyHit(0, &attack, point, point);
    EXPECT_EQ(object.hits, 1);
    EXPECT_EQ(gimmickHits(), 0u) << "display state 3 keeps the gimmick out";
    // State 0 shows the object. In the default state 3 the hit still ran OnHit but made no contact
    // on the controller.
    object.SetDisplayState(0);
    object.NotifyHit(0, &attack, point, point);
    EXPECT_EQ(object.hits, 2);
    // Has to be read before gimmickHits, which resets the contacts.
    EXPECT_EQ(controller.contacts[0].side, 1) << "a team-1 unit strikes from side 1";
    EXPECT_EQ(gimmickHits(), 1u);
    // The controller lives on the stack, so it is taken out of the manager before the manager is
    // destroyed.
    manager->controllers[0] = nullptr;
    manager->controllerCount = 0;
    CGimmickEventManager::Destroy();
    CGimmickPathTable::Destroy();
    EXPECT_EQ(heap.BytesInUse(), 0);
}

TEST(MapObjectStateTest, AnchorPositionFallsBackFromTheWorldPositionToAnchorsToTheBoxCentre) {
    CMapObject object;
    float* m = object.instance->worldMatrix;
    // A quarter turn about y at (1000, 10, 2000).
    const float world[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1000, 10, 2000, 1};
    std::memcpy(m, world, sizeof(world));
    // The matrix sends local x to world -z, so a box centre 5 along x lands at z = 2000 - 5 =
    // 1995. With no anchors and no usable kind set, this centre is the last choice, and the call
    // returns 0.
    object.instance->boxCenter[0] = 5.0f;
    object.instance->boxCenter[3] = 1.0f;
    float out[4];
    EXPECT_EQ(object.GetAnchorPosition(out), 0);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1000, 10, 1995, 1}));

    std::uint8_t anchor[64] = {};
    const float offset[4] = {0, 0, 3, 1};
    // The position of an anchor sits 32 bytes into its record. Local z becomes world x, so an
    // offset of 3 gives x = 1003.
    std::memcpy(anchor + 32, offset, sizeof(offset));
    object.anchors = anchor;
    object.anchorCount = 1;
    EXPECT_EQ(object.GetAnchorPoint(out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1003, 10, 2000, 1}));

    // Kind 35 makes the object's own position win, although an anchor is there by now.
    object.usableKind = 35;
    EXPECT_EQ(object.GetAnchorPosition(out), 1);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{1000, 10, 2000, 1}));
}

TEST(MapObjectStateTest, AMoveThatAWallBlocksLeavesTheObjectWhereItWas) {
    // Three by three empty field cells; the middle row's last cell is walled against entry from -x (x = 1000).
    std::vector<std::uint8_t> cells(std::size_t{4} * 3 * FieldGrid::kCellBytes, 0);
    // Cell (2, 1) in rows of width + 1 = 4 cells; its edge towards -x lies at 2 x 500 = 1000.
    cells[(1 * 4 + 2) * FieldGrid::kCellBytes + 4] = 0x10;
    FieldGrid* grid = GetFieldGrid();
    *grid = FieldGrid{};
    grid->cells = cells.data();
    grid->width = 3;
    grid->height = 3;
    grid->size = static_cast<std::uint32_t>(cells.size());

    CMapObject object;
    float* m = object.instance->worldMatrix;
    m[12] = 750.0f;
    m[14] = 750.0f;
    // The box centre is a point whatever its w.
    object.instance->boxCenter[1] = 20.0f;
    for (int k = 0; k < 3; ++k) object.instance->boxHalfExtents[k] = 40.0f;
    // The moves run in order, each from where the last one ended. Result 2 means moved and 3 means
    // blocked with the position untouched. In the third, 950 + 30 plus the half extent of 40 gives
    // 1020, past the wall at 1000.
    const struct {
        float direction[4];
        float amount;
        std::int32_t result;
        float x, z;
    } moves[] = {
        {{1, 0, 0, 0}, 400.0f, 3, 750, 750},   // into the wall, its radius 40
        {{1, 0, 0, 0}, 200.0f, 2, 950, 750},   // stops 50 short of the wall: the sweep touches nothing
        {{1, 0, 0, 0}, 30.0f, 3, 950, 750},    // now the box reaches the wall
        {{0, 0, 1, 0}, 100.0f, 2, 950, 850},
        {{-1, 0, 0, 0}, 300.0f, 2, 650, 850},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(testing::Message() << move.direction[0] << "," << move.direction[2] << " x " << move.amount);
        EXPECT_EQ(object.TryMove(move.direction, move.amount), move.result);
        EXPECT_EQ(m[12], move.x);
        EXPECT_EQ(m[13], 0.0f);
        EXPECT_EQ(m[14], move.z);
    }
    // Empties the seam log so that calls recorded here do not turn up in a later test. The grid is
    // reset as well because its cells are a local buffer.
    TakeSeamCalls();
    *grid = FieldGrid{};
}

TEST(MapObjectStateTest, BasisFromNormalIsAnOrthonormalFrameAroundTheNormal) {
    const float s = std::sqrt(0.5f);
    // The list has normals along different axes and on slopes, because a frame made by crossing
    // with one fixed axis breaks down where the normal is parallel to that axis.
    const float normals[][4] = {{0, 1, 0, 0}, {0, -1, 0, 0}, {1, 0, 0, 0}, {0, s, s, 0}, {s, 0, -s, 0}, {0, 0, 1, 0}};
    const float position[4] = {4, 5, 6, 1};
    for (const auto& n : normals) {
        SCOPED_TRACE(testing::Message() << n[0] << "," << n[1] << "," << n[2]);
        // The rows are X, the normal as Y, Z and the position, starting at 0, 4, 8 and 12.
        float m[16];
        CMapObject::MakeBasisFromNormal(m, position, n);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(m[4 + k], n[k]);
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                const float dot = m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-6f) << a << " " << b;
            }
        }
        // Right-handed: Z = X x Y.
        EXPECT_NEAR(m[8], m[1] * m[6] - m[2] * m[5], 1e-6f);
        EXPECT_EQ(std::vector<float>(m + 12, m + 16), (std::vector<float>{4, 5, 6, 1}));
    }
    float flat[16];
    CMapObject::MakeBasisFromNormal(flat, position, normals[0]);
    EXPECT_EQ(std::vector<float>(flat, flat + 12), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}))
        << "level ground keeps the world axes";
}

TEST_F(MapObjectTableBuildTest, GatesTakeTheDefinitionOfTheirTypeParameter) {
    // Definition 0 drives its link; definition 1 (byte 25) animates without one; parameter 2 names none.
    content::SStageGateDefinition linked;
    // Role 0 names part 0, the only part each object has here, and it comes back below as the
    // first slot part.
    linked.roles[0] = 0;
    content::SStageGateDefinition unlinked = linked;
    unlinked.noLink = 1;
    unlinked.duration = 2.5f;
    gateDefinitions = {linked, unlinked};
    Write({{4, 1250.0f, 1250.0f, {100, 100, 100}, 0, 0},
           {4, 2250.0f, 1250.0f, {100, 100, 100}, 0, 1},
           {4, 3250.0f, 1250.0f, {100, 100, 100}, 4, 2}});
    ASSERT_NE(Build(), nullptr);
    // Without a definition the duration is 0 and the slot part is -1, yet the gate still drives
    // its link: only a definition with noLink set turns that off.
    const struct {
        bool hasDefinition;
        bool drivesLink;
        float duration;
        std::int32_t firstSlotPart;
    } cases[] = {{true, true, 1.0f, 0}, {true, false, 2.5f, 0}, {false, true, 0.0f, -1}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* gate = dynamic_cast<CGateMapObject*>(table->objects[i]);
        ASSERT_NE(gate, nullptr);
        EXPECT_EQ(gate->slot.definition != nullptr, cases[i].hasDefinition);
        EXPECT_EQ((gate->objectFlags & CMapObject::kGateBehaviourFlag) != 0, cases[i].drivesLink);
        EXPECT_EQ(gate->GetDuration(), cases[i].duration);
        EXPECT_EQ(gate->slot.slotParts[0], cases[i].firstSlotPart);
    }
    // The same object passed the cast to CGateMapObject in the loop, so a lock gate is also a gate
    // and shares its slot and duration.
    EXPECT_NE(dynamic_cast<CLockGateMapObject*>(table->objects[2]), nullptr) << "variant 4 locks";
}

}  // namespace
