/*
 * Exercises the flags derived for the field grid's cells and the point and unit queries that read
 * them. FieldStage owns the bytes of a small area grid and field grid and installs both as the
 * stage's, so a test writes cell bytes, calls a pass or a query, and compares the result.
 * PointClearStage adds a collision table with two hand-built objects on top of that. The grids and
 * the table are reached through global state, so one stage may exist at a time and each destructor
 * uninstalls what its constructor set.
 */
#include "game/stage/field_grid_flags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_shape_library.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_shape_library_writer.h"

namespace {

// An area grid and a field grid of the same width x height 500-unit cells, installed as the stage's.
class FieldStage {
public:
    // A field grid row holds width + 1 cells although its width field says width, while an area
    // grid row holds exactly width. Both buffers start zeroed, so a test sets just the bytes it
    // cares about.
    FieldStage(std::uint16_t width, std::uint16_t height)
        : areaCells(std::size_t{width} * height * CAreaGrid::kCellBytes, 0),
          fieldCells(std::size_t{width + 1u} * height * FieldGrid::kCellBytes, 0) {
        area.width = width;
        area.height = height;
        area.cells = areaCells.data();
        SetStageAreaGrid(&area);
        FieldGrid* field = GetFieldGrid();
        // The global grid points straight into fieldCells, so that vector must not be resized
        // while the stage is installed.
        field->cells = fieldCells.data();
        field->width = static_cast<std::uint8_t>(width);
        field->height = static_cast<std::uint8_t>(height);
        field->size = static_cast<std::uint32_t>(fieldCells.size());
    }
    // Both grids would otherwise keep pointing at buffers that are freed with this object, and the
    // next test would read them.
    ~FieldStage() {
        SetStageAreaGrid(nullptr);
        *GetFieldGrid() = FieldGrid{};
    }
    // A copy's destructor would uninstall the grids while the first object is still in use.
    FieldStage(const FieldStage&) = delete;
    FieldStage& operator=(const FieldStage&) = delete;

    // Area kinds of layers 0 and 1 and the collision kind of cell (x, z).
    void SetArea(std::uint32_t x, std::uint32_t z, std::uint8_t kind0, std::uint8_t kind1,
                 std::uint8_t collision) {
        std::uint8_t* cell = &areaCells[(z * area.width + x) * CAreaGrid::kCellBytes];
        cell[8] = kind0;
        cell[9] = kind1;
        cell[10] = collision;
    }
    // Steps over rows of width + 1 cells: on a 2 x 2 stage cell (1, 1) is cell 1 x 3 + 1 = 4 of
    // the buffer. The tests use byte 1 for the flags, 2 for the walls taken from neighbours, 3 for
    // the restricted mark and 4 for the cell's own walls.
    std::uint8_t& Field(std::uint32_t x, std::uint32_t z, std::uint32_t byte) {
        return fieldCells[(z * (area.width + 1u) + x) * FieldGrid::kCellBytes + byte];
    }

    std::vector<std::uint8_t> areaCells;
    std::vector<std::uint8_t> fieldCells;
    CAreaGrid area;
};

zuno::S_VECTOR4 Point(float x, float z) {
    return {x, 0.0f, z, 1.0f};
}

// Each index is clamped on its own: (-5, -1) reads cell (0, 0), (9, 9) reads (1, 1), and (1, 7)
// keeps its column and reads (1, 1) too. The last argument picks the layer, which is why the same
// cell gives 5 or 6.
TEST(FieldGridFlagsTest, AreaCellByteClampsIntoTheGrid) {
    FieldStage stage(2, 2);
    stage.SetArea(0, 0, 3, 4, 0);
    stage.SetArea(1, 1, 5, 6, 0);
    EXPECT_EQ(stage.area.GetCellByte(0, 0, 0), 3);
    EXPECT_EQ(stage.area.GetCellByte(-5, -1, 1), 4);
    EXPECT_EQ(stage.area.GetCellByte(9, 9, 0), 5);
    EXPECT_EQ(stage.area.GetCellByte(1, 7, 1), 6);
    EXPECT_EQ(stage.area.GetCellAt(Point(750.0f, 750.0f)), 5);
    EXPECT_EQ(stage.area.GetCellAt(Point(-750.0f, 750.0f)), 0);
}

// Bit 0x10 marks free ground and is lost to a collision kind of 1 or to area kind 7. Bit 0x08
// comes from kind 10 and bit 0x04 from kind 2, in either layer. So kind 2 on open ground gives
// 0x10 + 0x04 = 0x14, and on blocked ground 0x04 alone.
TEST(FieldGridFlagsTest, FirstPassDerivesFlagsAndClearsRestrictedCells) {
    struct SCase {
        std::uint8_t kind0, kind1, collision, restricted;
        std::uint8_t flags, restrictedAfter;
    };
    const SCase cases[] = {
        {0, 0, 0, 0, 0x10, 0},
        {10, 0, 0, 0, 0x18, 0},
        // Kind 10 in layer 1 only still flags the cell, unless it is restricted.
        {0, 10, 0, 0, 0x18, 0},
        {0, 10, 0, 1, 0x10, 1},
        // A restricted cell on blocked ground between two kinds, one of them 10, is restricted no more.
        {0, 10, 1, 1, 0x00, 0},
        {10, 10, 1, 1, 0x00, 1},
        {0, 15, 1, 1, 0x00, 1},
        {7, 0, 0, 0, 0x00, 0},
        {2, 0, 0, 0, 0x14, 0},
        {0, 2, 1, 0, 0x04, 0},
    };
    for (const SCase& c : cases) {
        // The pass writes its results into the grid it reads, so each case needs a fresh stage.
        FieldStage stage(1, 1);
        stage.SetArea(0, 0, c.kind0, c.kind1, c.collision);
        stage.Field(0, 0, 3) = c.restricted;
        stage.Field(0, 0, 1) = 0x01;  // bits the pass does not own stay
        ComputeFieldGridFlags();
        SCOPED_TRACE(testing::Message() << int{c.kind0} << "/" << int{c.kind1} << " collision "
                                        << int{c.collision} << " restricted " << int{c.restricted});
        EXPECT_EQ(stage.Field(0, 0, 1), c.flags | 0x01);
        EXPECT_EQ(stage.Field(0, 0, 3), c.restrictedAfter);
    }
}

// A wall that a neighbour has toward the centre is recorded as the centre's wall on the opposite
// side, four bits away: the west neighbour's 0x01 becomes 0x10, the north one's 0x40 becomes 0x04.
// The kinds count as well. Neighbour 3 or 14 beside centre 4 or 14 passes the wall on, but 14
// beside 14 does not, nor does 4 beside 3.
TEST(FieldGridFlagsTest, SecondPassTakesNeighbourWallsFacingTheCell) {
    struct SCase {
        std::uint32_t nx, nz;     // the neighbour of centre (1, 1)
        std::uint8_t facingWall;  // its wallsA bit toward the centre
        std::uint8_t neighbourKind, centreKind;
        std::uint8_t expected;
    };
    const SCase cases[] = {
        {0, 1, 0x01, 3, 4, 0x10},   // west
        {2, 1, 0x10, 3, 14, 0x01},  // east
        {1, 0, 0x40, 14, 4, 0x04},  // north
        {1, 2, 0x04, 3, 4, 0x40},   // south
        {1, 2, 0x01, 3, 4, 0x00},   // a wall on another side
        {0, 1, 0x01, 14, 14, 0x00}, {0, 1, 0x01, 4, 3, 0x00},
    };
    for (const SCase& c : cases) {
        FieldStage stage(3, 3);
        stage.SetArea(1, 1, c.centreKind, 0, 0);
        stage.SetArea(c.nx, c.nz, c.neighbourKind, 0, 0);
        stage.Field(c.nx, c.nz, 4) = c.facingWall;
        // Filled with ones beforehand, so that an expected 0x00 proves the pass rewrites the byte
        // instead of adding bits to it.
        stage.Field(1, 1, 2) = 0xFF;
        ComputeFieldGridFlags();
        SCOPED_TRACE(testing::Message() << "neighbour " << c.nx << "," << c.nz);
        EXPECT_EQ(stage.Field(1, 1, 2), c.expected);
    }
}

// The points lie in cell (1, 1), so u = x - 500 and v = z - 500. Wall 0x02 blocks the half where v
// is not below u: (900, 600) has u 400 and v 100 and is open. Wall 0x20 blocks the half on the
// other side of that diagonal, while 0x08 and 0x80 split the cell along the other diagonal, far
// and near corner. A restricted byte other than 1 blocks nothing here.
TEST(FieldGridFlagsTest, BlockedPartOfRestrictedCell) {
    struct SCase {
        std::uint8_t restricted, walls;
        float x, z;
        std::int32_t blocked;
    };
    const SCase cases[] = {
        {1, 0x02, 750.0f, 750.0f, 1},  // on the diagonal: u = v
        {1, 0x02, 900.0f, 600.0f, 0}, {1, 0x02, 600.0f, 900.0f, 1},
        {1, 0x08, 900.0f, 900.0f, 1}, {1, 0x08, 600.0f, 600.0f, 0},
        {1, 0x20, 900.0f, 600.0f, 1}, {1, 0x20, 600.0f, 900.0f, 0},
        {1, 0x80, 600.0f, 600.0f, 1}, {1, 0x80, 900.0f, 900.0f, 0},
        {1, 0x0A, 900.0f, 600.0f, 1},  // two diagonals: the whole cell
        {1, 0x55, 900.0f, 600.0f, 1},  // sides only: the whole cell
        {0, 0x00, 750.0f, 750.0f, 0}, {2, 0x00, 750.0f, 750.0f, 0},
    };
    for (const SCase& c : cases) {
        FieldStage stage(2, 2);
        stage.Field(1, 1, 3) = c.restricted;
        stage.Field(1, 1, 4) = c.walls;
        SCOPED_TRACE(testing::Message() << "walls " << int{c.walls} << " at " << c.x << "," << c.z);
        EXPECT_EQ(IsPointBlockedInCell(Point(c.x, c.z)), c.blocked);
    }
}

// A point with either coordinate outside falls back to cell (0, 0) as a whole, not to the nearest
// cell. That is why (5000, 100) is blocked although it lies beyond column 1. A cleared grid has no
// first cell to read, and both queries answer 0.
TEST(FieldGridFlagsTest, PointsOutsideTheGridReadItsFirstCell) {
    FieldStage stage(2, 2);
    stage.Field(0, 0, 1) = 0x04;
    stage.Field(0, 0, 3) = 1;
    EXPECT_EQ(IsPointInKind2Cell(Point(100.0f, 100.0f)), 1);
    EXPECT_EQ(IsPointInKind2Cell(Point(600.0f, 100.0f)), 0);
    EXPECT_EQ(IsPointInKind2Cell(Point(-600.0f, 5000.0f)), 1);
    EXPECT_EQ(IsPointBlockedInCell(Point(5000.0f, 100.0f)), 1);
    *GetFieldGrid() = FieldGrid{};
    EXPECT_EQ(IsPointInKind2Cell(Point(100.0f, 100.0f)), 0);
    EXPECT_EQ(IsPointBlockedInCell(Point(100.0f, 100.0f)), 0);
}

// The unit starts with everything needed to pass, and each case changes one thing. An answer of 0
// means that the unit has no right to pass, so an unrestricted cell gives 0 too.
TEST(FieldGridFlagsTest, UnitPassesRestrictedWallsOnlyInAPassActionWithLevel) {
    enum Change {
        kNone,
        kNoUnit,
        kByte0,
        kPlayer,
        kStatusBit1,
        kFlagged,
        kOtherAction,
        kNotPassing,
        kLevelled1,
        kLevelled2,
        kLevel3,
        kLevel3Defeated,
        kLevel1Defeated,
        kAction131
    };
    const std::pair<Change, std::int32_t> cases[] = {
        {kNone, 1},    {kNoUnit, 0},         {kByte0, 0},          {kPlayer, 0},    {kStatusBit1, 0},
        {kFlagged, 0}, {kOtherAction, 0},    {kNotPassing, 0},     {kLevelled1, 1}, {kLevelled2, 0},
        {kLevel3, 0},  {kLevel3Defeated, 1}, {kLevel1Defeated, 0}, {kAction131, 1},
    };
    for (const auto& [change, expected] : cases) {
        CUnit unit;
        unit.stateFlags.words[0] = CUnit::kStatePassing;
        unit.currentAction = 28;
        unit.cellPassLevel = 4;
        std::uint8_t restricted = 1;
        switch (change) {
            case kNone:
                break;
            case kNoUnit:
                break;
            case kByte0:
                restricted = 0;
                break;
            case kPlayer:
                unit.kindFlags |= CUnit::kKindPlayer;
                break;
            case kStatusBit1:
                unit.status.statusFlags.words[0] |= 0x2;
                break;
            case kFlagged:
                unit.stateFlags.words[0] |= CUnit::kStateFlagged;
                break;
            case kOtherAction:
                unit.currentAction = 9;
                break;
            case kNotPassing:
                unit.stateFlags.words[0] = 0;
                break;
            // Status bit 0x200 does not stop the unit by itself; statusLevel decides, and 1 still
            // passes where 2 does not.
            case kLevelled1:
                unit.status.statusFlags.words[0] |= 0x200;
                unit.statusLevel = 1;
                break;
            case kLevelled2:
                unit.status.statusFlags.words[0] |= 0x200;
                unit.statusLevel = 2;
                break;
            // Level 4 passes unaided, level 3 needs the defeated state as well, and level 1 fails
            // even with it.
            case kLevel3:
                unit.cellPassLevel = 3;
                break;
            case kLevel3Defeated:
                unit.cellPassLevel = 3;
                unit.stateFlags.words[1] |= CUnit::kState1Defeated;
                break;
            case kLevel1Defeated:
                unit.cellPassLevel = 1;
                unit.stateFlags.words[1] |= CUnit::kState1Defeated;
                break;
            case kAction131:
                unit.currentAction = 131;
                break;
        }
        SCOPED_TRACE(testing::Message() << "change " << change);
        EXPECT_EQ(CanUnitPassCellWalls(restricted, change == kNoUnit ? nullptr : &unit), expected);
    }
}

// The flags are written by hand and ComputeFieldGridFlags is not run, so the two grids can
// disagree. Cells (2, 0) and (0, 1) keep their free-ground flag, and it is the area grid that
// refuses them. No collision table is installed, which leaves the ground alone to decide.
TEST(FieldGridFlagsTest, ClearOfMapObjectsNeedsFreeGroundInsideTheGrid) {
    FieldStage stage(3, 2);
    for (std::uint32_t x = 0; x < 3; ++x)
        for (std::uint32_t z = 0; z < 2; ++z) stage.Field(x, z, 1) = 0x10;
    stage.Field(1, 0, 1) = 0x04;
    stage.SetArea(2, 0, 7, 0, 0);
    stage.SetArea(0, 1, 0, 0, 1);
    struct SCase {
        float x, z;
        std::int32_t clear;
    };
    const SCase cases[] = {
        {250.0f, 250.0f, 1},  {-100.0f, 250.0f, 0},  // field column 0, but the area grid's column -1 is blocked
        {-600.0f, 250.0f, 0},                                             // outside the grid is never clear
        {1600.0f, 250.0f, 0}, {250.0f, 1100.0f, 0}, {750.0f, 250.0f, 0},  // no free-ground flag
        {1250.0f, 250.0f, 0},                                             // area kind 7
        {250.0f, 750.0f, 0},                                              // blocked collision kind
        {1250.0f, 750.0f, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        EXPECT_EQ(IsPointClearOfMapObjects(Point(c.x, c.z)), c.clear);
    }
}

// A 4 x 4 stage of free ground with two one-part objects over cell (1, 1): a static one turned a quarter
// (its 200 x 100 box lies along world Z) and a loose one in the per-frame grid, each with a box in layer 0
// and a wider one in layer 1.
class PointClearStage {
public:
    PointClearStage() {
        for (std::uint32_t x = 0; x < 4; ++x)
            for (std::uint32_t z = 0; z < 4; ++z) stage.Field(x, z, 1) = 0x10;
        content::SStageShapeLibraryFile file;
        // Layer 0 holds the narrow box and layer 1 the wide one, so a result tells which layer was
        // read.
        file.layers[0] = {{{{4, {-100, -10, -50}, {100, 10, 50}}}, false}};
        file.layers[1] = {{{{4, {-300, -10, -300}, {300, 10, 300}}}, false}};
        library = content::WriteStageShapeLibrary(file);
        table.shapes = shapes = CStageShapeLibrary::Create(library.data(), static_cast<std::uint32_t>(library.size()), &heap);
        table.objects = table.objectsByIndex = objectPointers;
        table.objectCount = 2;
        table.instances = instances;
        table.parts = parts;
        table.partCount = 2;
        // A shift of 2 gives rows of 4 cells and 16 in all, which makes cell (1, 1) slot 1 x 4 + 1
        // = 5.
        table.fineShift = 2;
        table.fineCellCount = 16;
        // The entries of slot c run from cellStart[c] up to cellStart[c + 1], hence 17 pointers
        // for 16 slots. They step past staticEntry after slot 5, so that slot alone has an entry,
        // object 0, and the others are empty.
        for (std::uint32_t c = 0; c <= 16; ++c) cellStart[c] = &staticEntry + (c > 5 ? 1 : 0);
        table.fineCellStart = cellStart;
        // The end of a one-node list that names object 1, the loose one.
        dynamicNode = {nullptr, 1};
        dynamicHeads[5] = &dynamicNode;
        table.fineDynamicHeads = dynamicHeads;
        for (std::uint32_t k = 0; k < 2; ++k) {
            objects[k].table = &table;
            instances[k].firstPart = k;
            instances[k].partCount = 1;
            instances[k].stateFlags = CMapObject::kEnabled;
            instances[k].partFlagsUnion = 0x1;
            parts[k].shapeId = 0;
            float* m = instances[k].worldMatrix;
            m[0] = m[5] = m[10] = m[15] = 1.0f;
            m[12] = 750.0f;
            m[14] = 750.0f;
        }
        // The static object's local X runs along world Z.
        float* turned = instances[0].worldMatrix;
        turned[0] = 0.0f;
        turned[2] = 1.0f;
        turned[8] = -1.0f;
        turned[10] = 0.0f;
        // The loose object stands away in the corner of the cell unless a case moves it.
        instances[1].worldMatrix[12] = 600.0f;
        instances[1].worldMatrix[14] = 600.0f;
        // Installed last, when the table is complete.
        SetCollisionTable(&table);
    }
    // The table borrows arrays that are members of this object, so its pointers are cleared before
    // it is destroyed itself. The shapes are released here in the body, while the heap they were
    // created from still exists.
    ~PointClearStage() {
        SetCollisionTable(nullptr);
        table.shapes = nullptr;
        if (shapes != nullptr) shapes->Release();
        table.objects = table.objectsByIndex = nullptr;
        table.instances = nullptr;
        table.parts = nullptr;
        table.fineCellStart = nullptr;
        table.fineDynamicHeads = nullptr;
    }
    // The table, its nodes and the cell pointers refer to members of this same object, and a copy
    // would still point into the first one.
    PointClearStage(const PointClearStage&) = delete;
    PointClearStage& operator=(const PointClearStage&) = delete;

    FieldStage stage{4, 4};
    CFailingAllocator heap{1 << 16};
    std::vector<std::uint8_t> library;
    CStageShapeLibrary* shapes = nullptr;
    CMapObject objects[2];
    CMapObject* objectPointers[2] = {&objects[0], &objects[1]};
    MapObjectInstance instances[2];
    MapObjectPart parts[2];
    std::uint16_t staticEntry = 0;
    std::uint16_t* cellStart[17] = {};
    MapObjectDynamicNode dynamicNode{};
    MapObjectDynamicNode* dynamicHeads[16] = {};
    CMapObjectTable table;
};

TEST(FieldGridFlagsTest, ClearOfMapObjectsTestsThePartBoxesOfTheCellsObjects) {
    enum EChange {
        kNone,
        kDisabled,
        kPassOverPart,      // part flag 0x20 on a per-part object
        kUnionPassOver,     // union 0x40
        kStaticGroundOnly,  // a static object whose flags are only 0x400000: not counted
        kPerPartNoFlags,    // per-part object whose part has no flags
        kHiddenPart,        // the part's layer-1 box is the wider one
        kSingular,          // a flattened matrix has no inverse: the object covers nothing
        kLooseHere,         // the loose object moved over the point
        kLooseGroundOnly,   // a loose object with only 0x400000 still counts
        kNoShapes,
    };
    struct SCase {
        EChange change;
        float x, z;
        std::int32_t clear;
    };
    const SCase cases[] = {
        {kNone, 750.0f, 845.0f, 0},      // local x 95 of 100
        {kNone, 750.0f, 850.05f, 0},     // within the 0.1 widening
        {kNone, 750.0f, 850.2f, 1},
        {kNone, 845.0f, 750.0f, 1},      // local z -95: past the box's 50
        {kNone, 750.0f, 800.0f, 0},
        {kDisabled, 750.0f, 800.0f, 1},
        {kPassOverPart, 750.0f, 800.0f, 1},
        {kUnionPassOver, 750.0f, 800.0f, 1},
        {kStaticGroundOnly, 750.0f, 800.0f, 1},
        {kPerPartNoFlags, 750.0f, 800.0f, 1},
        {kHiddenPart, 845.0f, 750.0f, 0},
        {kSingular, 750.0f, 800.0f, 1},
        {kNoShapes, 750.0f, 800.0f, 1},
        {kNone, 620.0f, 620.0f, 1},       // the loose object's box is not in this slot's static entries...
        {kLooseHere, 620.0f, 620.0f, 0},  // ...but the per-frame grid's
        {kLooseGroundOnly, 620.0f, 620.0f, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "change " << c.change << " at " << c.x << "," << c.z);
        PointClearStage world;
        ASSERT_NE(world.shapes, nullptr);
        // The static object covers nothing at the loose object's corner unless the loose object has a box there.
        world.parts[1].shapeId = CStageShapeLibrary::kNoList;
        switch (c.change) {
            case kNone:
                break;
            case kDisabled:
                world.instances[0].stateFlags = 0;
                break;
            case kPassOverPart:
                // Bit 0x800000 makes the part's own flags count instead of the union, so the
                // pass-over bit 0x20 has to be in the part's flags as well.
                world.instances[0].partFlagsUnion = 0x800021;
                world.parts[0].flags = 0x21;
                break;
            case kUnionPassOver:
                world.instances[0].partFlagsUnion = 0x41;
                break;
            case kStaticGroundOnly:
                world.instances[0].partFlagsUnion = 0x400000;
                break;
            case kPerPartNoFlags:
                world.instances[0].partFlagsUnion = 0x800001;
                world.parts[0].flags = 0;
                break;
            case kHiddenPart:
                // Part state 1 switches the test to the layer 1 box. At x = 845 local z is -95,
                // past the 50 of layer 0 but within the 300 of layer 1.
                world.parts[0].partState = 1;
                break;
            case kSingular:
                // Element 2 held the only nonzero number of the local X row, so clearing it makes
                // the determinant 0.
                world.instances[0].worldMatrix[2] = 0.0f;
                break;
            case kLooseHere:
                // Gives the loose object its box back. It stands at (600, 600), so the point (620,
                // 620) is 20 off on both axes and inside.
                world.parts[1].shapeId = 0;
                break;
            case kLooseGroundOnly:
                world.parts[1].shapeId = 0;
                world.instances[1].partFlagsUnion = 0x400000;
                break;
            case kNoShapes:
                world.parts[0].shapeId = CStageShapeLibrary::kNoList;
                break;
        }
        EXPECT_EQ(IsPointClearOfMapObjects(Point(c.x, c.z)), c.clear);
    }
}

}  // namespace
