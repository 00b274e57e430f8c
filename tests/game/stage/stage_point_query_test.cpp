/*
 * Checks the height, surface attribute, normal and hit object that a stage point query finds where
 * flat terrain and map objects meet. A query takes a position, Begin fills in the terrain's
 * answer, and Resolve or ResolveAll then lets objects raise or mark it. The stage, object table
 * and grids reach the query through shared state outside the fixture, so SetUp must publish them
 * before a query runs and TearDown must withdraw them before they are freed. The last tests put
 * the same ground to the route and ground height functions.
 */
#include "game/stage/stage_point_query.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/scene/height_field.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/navigation_grid_local.h"
#include "game/stage/stage_height_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/height_field_writer.h"
#include "tools/content/stage_main_data_writer.h"

namespace {

constexpr float kGround = 10.0f;
constexpr std::uint16_t kCells = 20;
// Must equal the nibble repeated in the cells' surface value 0x5555, which is where the queries
// read it from.
constexpr std::int32_t kTerrainSurface = 5;
constexpr std::uint32_t kSurfaces = 0x40;
// With this bit in an object's union flags, each part's own flags and definition flags decide
// whether it counts; without it the crate and low box are judged as whole objects.
constexpr std::uint32_t kPerPart = 0x800000;

// One test object: a single part whose shape list is library list `list` of layer 0, its world boxes equal
// to the list's boxes (the part stands unturned at the origin).
struct SObject {
    CMapObject object;
    MapObjectPart part;
    std::uint8_t definition[SStageMeshLayout::kBytes] = {};
};

// Flat terrain at kGround with surface nibbles of 5 over a 20 x 20 cell stage, published as the ground-query
// stage; a shape library of a crate box, four ramps of kinds 0..3 and a low box; the objects in a table whose
// static fine grid lists each object in the cells its box covers.
class StagePointQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        content::SHeightFieldImage image;
        image.cellsX = 20;
        image.cellsZ = 20;
        image.cellSize = 5000.0f;
        image.maxHeight = 100.0f;
        // Heights sit on cell corners, so 20 cells a side need 21 * 21 values.
        image.heights.assign(21 * 21, content::QuantiseHeight(kGround, 0.0f, 100.0f));
        const std::vector<std::uint8_t> field = content::WriteHeightField(image);
        zuno::CByteArrayInputStream stream;
        stream.SetData(field.data(), static_cast<std::uint32_t>(field.size()));
        heightField = zuno::LoadHeightField(&stream, &heap);
        ASSERT_NE(heightField, nullptr);
        content::SStageHeightGrid grid;
        grid.width = kCells;
        grid.height = kCells;
        grid.heights.assign((kCells + 1) * (kCells + 1), 0);
        heightGridBytes = content::WriteStageHeightGridSection(grid);
        stage.heightGrid = CreateStageHeightGrid(heightGridBytes.data(),
                                                    static_cast<std::uint32_t>(heightGridBytes.size()), &heap);
        ASSERT_NE(stage.heightGrid, nullptr);
        std::vector<content::SStageCell> cells(kCells * kCells);
        // All four nibbles are 5, so the answer is the same whichever quarter of the cell a point
        // falls in.
        for (content::SStageCell& cell : cells) cell.surface = 0x5555;
        cellBytes = content::WriteStageCellGridSection(cells);
        area.width = area.height = kCells;
        area.cells = cellBytes.data();
        stage.areaGrid = &area;
        stage.heightField = heightField;
        // Differs from both the ground at 10 and a zeroed height, so a result shows which source
        // it came from.
        stage.defaultHeight = -7.0f;
        SetStageAreaGrid(&area);
        fieldCells.assign((kCells + 1u) * kCells * FieldGrid::kCellBytes, 0);
        FieldGrid* fieldGrid = GetFieldGrid();
        fieldGrid->cells = fieldCells.data();
        fieldGrid->width = fieldGrid->height = kCells;
        fieldGrid->size = static_cast<std::uint32_t>(fieldCells.size());

        // List 0 a crate 200 wide and 50 high; lists 1..4 ramps of kinds 0..3 rising 100 over 100; list 5 a
        // box 5 high.
        shapes = {{1000, 0, 1000, 0, 1200, 50, 1200, 0},    {2000, 0, 2000, 0, 2100, 100, 2100, 0},
                  {2000, 0, 2000, 0, 2100, 100, 2100, 0},   {2000, 0, 2000, 0, 2100, 100, 2100, 0},
                  {2000, 0, 2000, 0, 2100, 100, 2100, 0},   {3000, 0, 3000, 0, 3100, 5, 3100, 0}};
        // Header byte 0 is the number of shapes and byte 1 the shape kind: 4 for the two boxes,
        // and k - 1 for the ramps, so list 3 is a ramp of kind 2.
        for (std::uint8_t k = 0; k < 6; ++k) {
            headers[k][0] = 1;
            headers[k][1] = k == 0 || k == 5 ? 4 : static_cast<std::uint8_t>(k - 1);
            lists[k] = {headers[k], &shapes[k]};
        }
        library.counts[0] = 6;
        library.lists[0] = lists;
        // The order given here fixes the indices 0, 1 and 2 that Make is passed below and that the
        // grids store.
        table = CreateTestMapObjectTable(&heap, {&crate.object, &ramp.object, &low.object});
        ASSERT_NE(table, nullptr);
        table->shapes = &library;
        // Must be filled before Make, which keeps addresses inside this vector. Resizing it
        // afterwards would leave the objects' shape pointers dangling.
        worldShapes = shapes;
        Make(crate, 0, 0, kSurfaces);
        Make(ramp, 1, 1, kSurfaces | kPerPart);
        Make(low, 2, 5, kSurfaces);
        table->worldShapePool = worldShapes.data();
        table->worldShapeCount = static_cast<std::uint32_t>(worldShapes.size());
        // Has to follow the Make calls, because it reads each object's world box through
        // shapeBuffers.
        BuildFineGrid();
        PublishStageQueryContext({&stage, table, nullptr});
    }

    void TearDown() override {
        // Withdrawn first, since the context holds pointers to the stage and table that are
        // released just below.
        PublishStageQueryContext({});
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
        ReleaseTestMapObjectTable(table);
        stage.heightGrid->Release();
        heightField->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // Binds one object to its table slot and to a world box. The part always gets the surface
    // flag, so a test that wants the part refused has to clear it itself, while unionFlags decides
    // what the object as a whole claims.
    void Make(SObject& o, std::int32_t index, std::uint16_t list, std::uint32_t unionFlags) {
        o.object.table = table;
        o.object.index = index;
        o.object.parts = &o.part;
        o.object.partDefs = o.definition;
        o.object.instance->partCount = 1;
        o.object.instance->partFlagsUnion = unionFlags;
        o.object.instance->stateFlags = CMapObject::kEnabled;
        o.object.activeParts[0] = 1;
        o.object.shapeBuffers[0] = &worldShapes[list];
        o.part.shapeId = list;
        o.part.flags = kSurfaces;
    }

    // Each object's index in the 500-unit cells its first world box covers.
    void BuildFineGrid() {
        std::vector<std::array<std::uint32_t, 4>> rects;
        for (std::uint16_t i = 0; i < table->objectCount; ++i) {
            // The crate's box from 1000 to 1200 gives cell 2 on both axes, the ramp gives cell 4
            // and the low box cell 6, so no two objects share a cell.
            const StageShape& box = *table->objects[i]->shapeBuffers[0];
            rects.push_back({static_cast<std::uint32_t>(box.x0 / 500), static_cast<std::uint32_t>(box.z0 / 500),
                             static_cast<std::uint32_t>(box.x1 / 500), static_cast<std::uint32_t>(box.z1 / 500)});
        }
        BuildTestFineGrid(table, 5, kCells, rects, &fineGrid);
    }

    // Runs one whole query and returns it by value. The position lives in the fixture because the
    // query keeps a pointer to it; a later call overwrites that point, so earlier results must not
    // be resolved again.
    CStagePointQuery Query(float x, float z, bool all = false, const CMapObject* excluded = nullptr) {
        point[0] = x;
        point[1] = 0.0f;
        point[2] = z;
        point[3] = 1.0f;
        CStagePointQuery query;
        query.position = point;
        query.excluded = excluded;
        // Zero means that objects are not to be asked, and the record is then returned with what
        // Begin left in it.
        if (query.Begin(nullptr) != 0) {
            if (all)
                query.ResolveAll();
            else
                query.Resolve();
        }
        return query;
    }

    CFailingAllocator heap{1 << 20};
    zuno::CHeightField* heightField = nullptr;
    std::vector<std::uint8_t> heightGridBytes;
    std::vector<std::uint8_t> cellBytes;
    std::vector<std::uint8_t> fieldCells;
    CAreaGrid area;
    CStageManager stage;
    std::vector<StageShape> shapes;
    std::vector<StageShape> worldShapes;
    std::uint8_t headers[6][16] = {};
    StageShapeList lists[6] = {};
    CStageShapeLibrary library;
    CMapObjectTable* table = nullptr;
    STestFineGrid fineGrid;
    SObject crate;
    SObject ramp;
    SObject low;
    float point[4] = {};
};

TEST_F(StagePointQueryTest, ACrateTopJustOutsideItsBoxStillGivesItsHeight) {
    // The box ends at x = 1200, so this point is 0.05 outside and still counts, while the one at
    // 0.15 outside does not. The margin lies between the two.
    const CStagePointQuery on = Query(1200.05f, 1100.0f);
    EXPECT_EQ(on.height, 50.0f);
    EXPECT_EQ(on.hitObject, &crate.object);
    EXPECT_EQ(on.flags & CStagePointQuery::kObjectSurface, CStagePointQuery::kObjectSurface);
    // The terrain height is kept apart from the final height, so it stays 10 even though the crate
    // gives 50.
    EXPECT_NEAR(on.groundHeight, kGround, 1e-3f);
    // No attribute of its own: the terrain's stays.
    EXPECT_EQ(on.attribute, kTerrainSurface);
    const CStagePointQuery off = Query(1200.15f, 1100.0f);
    EXPECT_NEAR(off.height, kGround, 1e-3f);
    EXPECT_EQ(off.hitObject, nullptr);
    EXPECT_EQ(off.flags, CStagePointQuery::kBegun);
}

TEST_F(StagePointQueryTest, ASurfaceBelowTheTerrainNeverReplacesIt) {
    // The low box has its top at 5, under the ground at 10. Objects can raise the answer but not
    // lower it.
    const CStagePointQuery query = Query(3050.0f, 3050.0f);
    EXPECT_NEAR(query.height, kGround, 1e-3f);
    EXPECT_EQ(query.hitObject, nullptr);
}

TEST_F(StagePointQueryTest, AnObjectAttributeIsTakenAtItsHeightAndTwelveOrMoreCountsAsZero) {
    std::uint8_t sets[2 * 32] = {};
    // Each set is 32 bytes with the attribute in byte 1, so set 0 holds 3 and set 1 holds 12. The
    // zeroed node below selects set 0.
    sets[1] = 3;
    sets[32 + 1] = 12;
    PublishStageQueryContext({&stage, table, nullptr, sets, 2});
    std::uint8_t node[SStageNodeLayout::kBytes] = {};
    crate.object.node = node;
    const CStagePointQuery query = Query(1100.0f, 1100.0f);
    EXPECT_EQ(query.attribute, 3);
    EXPECT_EQ(query.attributeHeight, 50.0f);
    node[SStageNodeLayout::kEffectSet] = 1;
    EXPECT_EQ(Query(1100.0f, 1100.0f).attribute, 0);
    // A set past the table: no attribute of its own.
    node[SStageNodeLayout::kEffectSet] = 2;
    EXPECT_EQ(Query(1100.0f, 1100.0f).attribute, kTerrainSurface);
    // The node is a local array, so the object must let go of it before the test returns.
    crate.object.node = nullptr;
}

TEST_F(StagePointQueryTest, RampKindsGiveTheirHeightsAndNormals) {
    // The ramps climb 100 over a run of 100, a 45-degree slope, so both non-zero parts of the
    // normal are 1 / sqrt(2).
    constexpr float kS = 0.70710677f;
    const struct {
        std::uint8_t kind;
        float height;
        float normal[3];
    } cases[] = {
        {0, 75.0f, {kS, kS, 0.0f}},
        {1, 50.0f, {0.0f, kS, -kS}},
        {2, 25.0f, {-kS, kS, 0.0f}},
        {3, 50.0f, {0.0f, kS, kS}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ramp.part.shapeId = static_cast<std::uint16_t>(1 + c.kind);
        worldShapes[1 + c.kind] = shapes[1 + c.kind];
        ramp.object.shapeBuffers[0] = &worldShapes[1 + c.kind];
        // The point is 25 along x and 50 along z. Kind 0 falls along x, giving 100 - 25 = 75, and
        // kind 2 rises along it, giving 25. Kinds 1 and 3 both give 50 here, so only the sign of
        // the normal's z tells them apart.
        const CStagePointQuery query = Query(2025.0f, 2050.0f);
        EXPECT_NEAR(query.height, c.height, 1e-3f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(query.normal[k], c.normal[k], 1e-5f);
        EXPECT_EQ(query.hitObject, &ramp.object);
    }
    // The part's rotation byte and the object's facing turn the kind: (0 + (1 + 1) / 2) mod 4 = 1.
    ramp.part.shapeId = 1;
    ramp.object.shapeBuffers[0] = &worldShapes[1];
    ramp.definition[7] = 1;
    ramp.object.facingB = 1;
    // Unturned, kind 0 would give 75 at this point; 50 is the height of kind 1.
    EXPECT_NEAR(Query(2025.0f, 2050.0f).height, 50.0f, 1e-3f);
}

TEST_F(StagePointQueryTest, StepOverSurfacesAreSkippedInModeOneAndTheExcludedObjectAlways) {
    // Added with |= so that the surface flag stays set. Without it the crate would be skipped in
    // both modes and the test would not show the difference.
    crate.object.instance->partFlagsUnion |= 0x10;
    EXPECT_EQ(Query(1100.0f, 1100.0f).height, 50.0f);
    EXPECT_NEAR(Query(1100.0f, 1100.0f, true).height, kGround, 1e-3f);
    EXPECT_NEAR(Query(1100.0f, 1100.0f, false, &crate.object).height, kGround, 1e-3f);
    // A per-part object skips parts whose definition flags have bit 7, and parts without surface flag 0x40.
    ramp.definition[SStageMeshLayout::kFlags] = 0x80;
    EXPECT_NEAR(Query(2050.0f, 2050.0f).height, kGround, 1e-3f);
    ramp.definition[SStageMeshLayout::kFlags] = 0;
    // The union flags still claim surfaces, so it is the check of the single part that refuses it
    // here.
    ramp.part.flags = 0;
    EXPECT_NEAR(Query(2050.0f, 2050.0f).height, kGround, 1e-3f);
}

TEST_F(StagePointQueryTest, TheDynamicPassMeetsMovingObjectsUnlessTheyAreKeptOutOfGroundQueries) {
    // The crate moves: it leaves the static grid and is listed in the per-frame cell (2, 2) only.
    std::uint16_t** const statics = table->fineCellStart;
    // With the static lists gone, a hit can only come from the per-frame lists.
    table->fineCellStart = nullptr;
    std::vector<MapObjectDynamicNode*> heads(table->fineCellCount, nullptr);
    MapObjectDynamicNode node = {nullptr, 0};
    // The cell is x + (z << fineShift), and 1100 / 500 gives 2 on both axes. The node has no
    // successor and names object 0, the crate.
    heads[2 + (2u << table->fineShift)] = &node;
    table->fineDynamicHeads = heads.data();
    EXPECT_EQ(Query(1100.0f, 1100.0f).height, 50.0f);
    EXPECT_EQ(Query(1100.0f, 1100.0f).hitObject, &crate.object);
    EXPECT_NEAR(Query(1100.0f, 1100.0f, false, &crate.object).height, kGround, 1e-3f);
    crate.object.groundQueryExcluded = 1;
    const CStagePointQuery kept = Query(1100.0f, 1100.0f);
    EXPECT_NEAR(kept.height, kGround, 1e-3f);
    EXPECT_EQ(kept.hitObject, nullptr);
    // The heads are a local vector, so the table drops them and gets its static lists back before
    // TearDown releases it.
    table->fineDynamicHeads = nullptr;
    table->fineCellStart = statics;
}

TEST_F(StagePointQueryTest, OutsideTheFieldGridTheTerrainAnswerIsFilledAndObjectsAreNotAsked) {
    CStagePointQuery query;
    // Uses its own query rather than the helper, because the helper hides what Begin returned.
    const float at[4] = {-1.0f, 0.0f, 1100.0f, 1.0f};
    query.position = at;
    EXPECT_EQ(query.Begin(nullptr), 0);
    EXPECT_NEAR(query.height, kGround, 1e-3f);
    EXPECT_EQ(query.attribute, CStagePointQuery::kNoAttribute);
    // Without a ground-query stage the record keeps its defaults.
    PublishStageQueryContext({});
    const CStagePointQuery none = Query(1100.0f, 1100.0f);
    EXPECT_EQ(none.height, 0.0f);
    EXPECT_EQ(none.attribute, CStagePointQuery::kNoAttribute);
}

TEST_F(StagePointQueryTest, APartSliceOutsideTheWorldShapePoolIsSkipped) {
    // Only the first world box is inside the pool now. The crate uses that one and still answers,
    // while the ramp's box at index 1 is out of range.
    table->worldShapeCount = 1;
    EXPECT_EQ(Query(1100.0f, 1100.0f).height, 50.0f);
    EXPECT_NEAR(Query(2050.0f, 2050.0f).height, kGround, 1e-3f);
    // A shape id past the layer's lists names list 0.
    table->worldShapeCount = static_cast<std::uint32_t>(worldShapes.size());
    // There are six lists, so 40 is out of range and falls back to list 0, which is the crate's
    // own box; the height therefore stays 50.
    crate.part.shapeId = 40;
    EXPECT_EQ(Query(1100.0f, 1100.0f).height, 50.0f);
}

// The low box's object made a flight of stairs: its part's quad climbs 100 over z 3000..3100 between x 3000
// and 3100 (the quad in the part's space, the part standing at (3000, 0, 3000)).
TEST_F(StagePointQueryTest, StairsMarkTheGroundTheyRunOverWithoutRaisingIt) {
    // The corners are in part space with y equal to z, so the stairs' height above a point is its
    // z less 3000 once the part matrix has moved them.
    const StageStairQuad quads[2] = {{{{0, 0, 0}, {100, 0, 0}, {100, 100, 100}, {0, 100, 100}}},
                                     {{{0, 0, 0}, {100, 0, 0}, {100, 100, 100}, {0, 100, 100}}}};
    StagePointQueryContext context = {&stage, table, nullptr};
    context.stairQuads[0] = &quads[0];
    context.stairQuadCounts[0] = 1;
    PublishStageQueryContext(context);
    // The stairs apply only while the object's own surfaces do not count, so the surface flag is
    // cleared first; the end of the test sets it again to show them ignored.
    low.object.instance->partFlagsUnion = 0;
    low.object.objectFlags = 0x40;
    low.part.stairQuad = 0;
    float* m = low.part.partWorldMatrix;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    // Elements 12 and 14 are the x and z of the translation; the height is left at 0.
    m[12] = m[14] = 3000.0f;
    const struct {
        const char* what;
        float x, z;
        std::int32_t attribute;
        float attributeHeight;
    } cases[] = {
        {"over the ground", 3050.0f, 3025.0f, 11, 25.0f},
        {"at the top", 3050.0f, 3100.05f, 11, 100.05f},
        {"below the ground", 3050.0f, 3005.0f, kTerrainSurface, kGround},
        {"beside them", 3100.2f, 3050.0f, kTerrainSurface, kGround},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CStagePointQuery query = Query(c.x, c.z);
        // At z 3025 the stairs are at 25, above the ground, and mark it. At 3005 they are at 5,
        // below the ground at 10, and do not. At 3100.05 the slope is followed slightly past its
        // end, giving 100.05, while 0.2 to the side is a miss.
        EXPECT_EQ(query.attribute, c.attribute);
        EXPECT_NEAR(query.attributeHeight, c.attributeHeight, 1e-3f);
        EXPECT_NEAR(query.height, kGround, 1e-3f);
        EXPECT_EQ(query.hitObject, c.attribute == 11 ? &low.object : nullptr);
    }
    // Stairs in another layer, or none, and an object whose surfaces count: no stairs.
    low.part.partState = 1;
    // The part's state picks the layer whose quads are searched. Layer 1 has none yet, so index 0
    // finds nothing.
    EXPECT_EQ(Query(3050.0f, 3025.0f).attribute, kTerrainSurface);
    context.stairQuads[1] = &quads[1];
    context.stairQuadCounts[1] = 1;
    PublishStageQueryContext(context);
    EXPECT_EQ(Query(3050.0f, 3025.0f).attribute, 11);
    low.part.stairQuad = 0xFFFF;
    EXPECT_EQ(Query(3050.0f, 3025.0f).attribute, kTerrainSurface);
    low.part.stairQuad = 0;
    low.object.instance->partFlagsUnion = kSurfaces;
    EXPECT_EQ(Query(3050.0f, 3025.0f).attribute, kTerrainSurface);
}

// Routes and path checks stand their points on the floors that map objects give, as the units walking them do.
TEST_F(StagePointQueryTest, RoutePointsStandOnMapObjectFloors) {
    const struct {
        const char* what;
        float x, z, height;
    } cases[] = {
        {"a crate's top", 1100.0f, 1100.0f, 50.0f},
        {"up a ramp", 2025.0f, 2050.0f, 75.0f},
        {"the terrain", 500.0f, 500.0f, kGround},
        {"a surface below the terrain", 3050.0f, 3050.0f, kGround},
        {"off the terrain: the stage's default height", -1.0f, 1100.0f, -7.0f},
        {"not finite", NAN, 500.0f, -7.0f},
    };
    // At x = -1 this gives the stage's default height, whereas Begin gives the terrain's 10 for
    // the same point; callers must not expect the two to agree off the grid.
    for (const auto& c : cases) EXPECT_NEAR(navigation::GroundHeightAt(&stage, c.x, c.z), c.height, 1e-3f) << c.what;
}

TEST_F(StagePointQueryTest, GroundHeightAtNeedsTheNextCellInsideTheFieldGrid) {
    // Cells are 500 wide and there are 20. For 9400 the cell is 18 and its neighbour 19 exists;
    // for 9600 the cell is 19 and the next would be 20, so the answer is 0 and not the stage's
    // default height.
    const float inside[4] = {9400.0f, 0.0f, 100.0f, 1.0f};
    const float lastColumn[4] = {9600.0f, 0.0f, 100.0f, 1.0f};
    EXPECT_NEAR(GroundHeightAt(inside), kGround, 1e-3f);
    EXPECT_EQ(GroundHeightAt(lastColumn), 0.0f);
}

}  // namespace
