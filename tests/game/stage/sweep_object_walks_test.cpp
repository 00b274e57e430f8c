#include "game/stage/sweep_object_walks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "math/matrix_math.h"
#include "game/stage/field_grid.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/stage/stage_shape_library.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"

namespace {

constexpr std::uint8_t kCells = 10;
constexpr std::uint32_t kSolid = 0x400001;
constexpr std::uint32_t kPerPart = 0x800000;
// Solid to moving objects, units and cameras, and a step part to static sweeps.
constexpr std::uint32_t kEveryCheck = kSolid | 0x2 | 0x4 | 0x10;

// Shape lists of layer 0, one box each; the world copies equal them (the parts stand unturned at the
// origin), but for list kTurned, which its object only ever reads in the part's own space.
enum : std::uint16_t { kCrate, kRamp, kHigh, kWide, kTurned, kPost, kNearOrigin, kPathBlock, kListCount };

struct SObject {
    CMapObject object;
    MapObjectPart parts[2];
    std::uint8_t definitions[2][SStageMeshLayout::kBytes] = {};
};

// A field grid of 10 x 10 cells, each marked as holding static objects, and the objects of a test in a
// collision table whose static fine grid lists each in the cells its rectangle names.
class SweepObjectWalksTest : public ::testing::Test {
protected:
    void SetUp() override {
        fieldCells.assign((kCells + 1u) * kCells * FieldGrid::kCellBytes, 0);
        for (std::uint32_t z = 0; z < kCells; ++z)
            for (std::uint32_t x = 0; x < kCells; ++x)
                fieldCells[(z * (kCells + 1u) + x) * FieldGrid::kCellBytes + 7] = 1;
        FieldGrid* grid = GetFieldGrid();
        grid->cells = fieldCells.data();
        grid->width = grid->height = kCells;
        grid->size = static_cast<std::uint32_t>(fieldCells.size());
        shapes = {{1000, 0, 1000, 0, 1200, 50, 1200, 0},    {2000, 0, 2000, 0, 2100, 100, 2100, 0},
                  {1000, 100, 1000, 0, 1200, 300, 1200, 0}, {500, 0, 1000, 0, 1500, 100, 1200, 0},
                  {-100, 0, -50, 0, 100, 50, 50, 0},        {1000, 0, 1000, 0, 1010, 50, 1010, 0},
                  {1.05f, 0, -10, 0, 100, 50, 10, 0},       {2400, 0, 50, 0, 2450, 50, 150, 0}};
        for (std::uint16_t k = 0; k < kListCount; ++k) {
            headers[k][0] = 1;
            headers[k][1] = k == kRamp ? 1 : 4;
            lists[k] = {headers[k], &shapes[k]};
        }
        library.counts[0] = kListCount;
        library.lists[0] = lists;
    }

    void TearDown() override {
        SetCollisionTable(nullptr);
        *GetFieldGrid() = FieldGrid{};
        ReleaseTestMapObjectTable(table);
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // An enabled object of one part per list, registered in the cells [x0, x1] x [z0, z1].
    SObject& Add(std::initializer_list<std::uint16_t> partLists, std::uint32_t unionFlags,
                 std::uint32_t partFlags, std::uint32_t x0, std::uint32_t z0, std::uint32_t x1,
                 std::uint32_t z1) {
        SObject& o = objects.emplace_back();
        o.object.parts = o.parts;
        o.object.partDefs = o.definitions[0];
        o.object.instance->partCount = static_cast<std::uint32_t>(partLists.size());
        o.object.instance->partFlagsUnion = unionFlags;
        o.object.instance->stateFlags = CMapObject::kEnabled;
        o.object.shapeBuffers[0] = &shapes[*partLists.begin()];
        std::uint32_t i = 0;
        for (std::uint16_t list : partLists) {
            o.parts[i].shapeId = list;
            o.parts[i].flags = partFlags;
            o.object.activeParts[0] |= 1u << i;
            ++i;
        }
        rects.push_back({x0, z0, x1, z1});
        return o;
    }

    void Publish() {
        std::vector<CMapObject*> list;
        for (SObject& o : objects) list.push_back(&o.object);
        table = CreateTestMapObjectTable(&heap, list);
        ASSERT_NE(table, nullptr);
        table->shapes = &library;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            objects[i].object.table = table;
            objects[i].object.index = static_cast<std::int32_t>(i);
        }
        BuildTestFineGrid(table, 4, kCells, rects, &fineGrid);
        visited.assign(objects.size(), 0);
        table->sweepVisited = visited.data();
        SetCollisionTable(table);
    }

    static zuno::S_VECTOR4 P(float x, float y, float z) { return {x, y, z, 1.0f}; }

    // Whether each check stops the walk: a moving object's, a static sweep's (which slides off step parts),
    // a camera's and a unit's.
    std::array<bool, 4> Stops(const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to) {
        std::array<bool, 4> stops = {};
        SweepQuery query;
        query.InitBasic(10.0f, &from, &to);
        query.CollectCells();
        query.WalkMovingObjects();
        stops[0] = (query.result & SweepQuery::kContact) != 0;
        query.InitUnit(10.0f, &from, &to, 10.0f, nullptr, 0);
        query.CollectCells();
        query.WalkStaticObjects();
        stops[1] = (query.result & SweepQuery::kSlide) != 0;
        stops[2] = SweepCamera(from, to, 10.0f, nullptr, nullptr) != 0;
        CUnit owner;
        owner.status.side = 2;
        CAttackInstance attack;
        attack.owner = &owner;
        query.InitMover(10.0f, &from, &to, 10.0f, &attack);
        query.RunMover(1);
        stops[3] = (query.result & SweepQuery::kContact) != 0;
        return stops;
    }
    static std::array<bool, 4> Each(bool stopped) { return {stopped, stopped, stopped, stopped}; }

    CFailingAllocator heap{1 << 20};
    std::vector<std::uint8_t> fieldCells;
    std::vector<StageShape> shapes;
    std::uint8_t headers[kListCount][16] = {};
    StageShapeList lists[kListCount] = {};
    CStageShapeLibrary library;
    std::deque<SObject> objects;
    std::vector<std::array<std::uint32_t, 4>> rects;
    CMapObjectTable* table = nullptr;
    STestFineGrid fineGrid;
    std::vector<std::uint8_t> visited;
};

TEST_F(SweepObjectWalksTest, AMovingSweepMeetsEachFaceOfABoxAtItsRadius) {
    SObject& crate = Add({kCrate}, kSolid, kSolid, 2, 2, 2, 2);
    Publish();
    const struct {
        zuno::S_VECTOR4 from, to;
        float nx, nz, stop;
    } cases[] = {
        {P(800, 0, 1100), P(1100, 0, 1100), -1, 0, 989.9f},
        {P(1400, 0, 1100), P(1100, 0, 1100), 1, 0, 1210.1f},
        {P(1100, 0, 800), P(1100, 0, 1100), 0, -1, 989.9f},
        {P(1100, 0, 1400), P(1100, 0, 1100), 0, 1, 1210.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << "," << c.nz);
        SweepQuery query;
        query.InitBasic(10.0f, &c.from, &c.to);
        query.Run();
        EXPECT_EQ(query.result, SweepQuery::kContact | SweepQuery::kObjectBox);
        EXPECT_EQ(query.contactObject, &crate.object);
        EXPECT_EQ(query.responseNormal.x, c.nx);
        EXPECT_EQ(query.responseNormal.z, c.nz);
        EXPECT_NEAR(c.nx != 0 ? query.response.x : query.response.z, c.stop, 0.05f);
    }
}

TEST_F(SweepObjectWalksTest, ASweepAboveABoxPassesStepOverPartsButMeetsFullBoxes) {
    const struct {
        std::uint32_t unionFlags;
        std::uint16_t objectFlags;
        float startY, endY;
        bool met;
    } cases[] = {
        {kSolid | 0x10, 0, 60, 60, false},
        {kSolid, 0, 60, 60, true},
        {kSolid | 0x10, 0, 60, 20, true},
        {kSolid | 0x10, 0x200, 60, 60, true},  // object flag 9: its step-over parts are plain boxes
    };
    for (const auto& c : cases) {
        Add({kCrate}, c.unionFlags, c.unionFlags, 2, 2, 2, 2).object.objectFlags = c.objectFlags;
        Publish();
        const zuno::S_VECTOR4 from = P(800, c.startY, 1100);
        const zuno::S_VECTOR4 to = P(1100, c.endY, 1100);
        SweepQuery query;
        query.InitBasic(10.0f, &from, &to);
        query.Run();
        EXPECT_EQ((query.result & SweepQuery::kObjectBox) != 0, c.met) << c.unionFlags << " " << c.endY;
        ReleaseTestMapObjectTable(table);
        table = nullptr;
        objects.clear();
        rects.clear();
    }
}

TEST_F(SweepObjectWalksTest, ARampStopsFromItsHighSideAndBelowItsSlopeOnly) {
    Add({kRamp}, kPerPart | kSolid | 0x10, kSolid | 0x10, 4, 4, 4, 4);
    Publish();
    // The ramp (kind 1) rises from 0 at z 2000 to 100 at z 2100.
    const struct {
        zuno::S_VECTOR4 from, to;
        bool met;
        float nx, nz;
    } cases[] = {
        {P(2050, 0, 1900), P(2050, 0, 2050), false, 0, 0},    // up from the low side
        {P(2050, 0, 2200), P(2050, 0, 2050), true, 0, 1},     // into the high side
        {P(1900, 50, 2010), P(2050, 50, 2010), false, 0, 0},  // across, above the slope
        {P(1900, 50, 2090), P(2050, 50, 2090), true, -1, 0},  // across, below it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << "," << c.from.z);
        SweepQuery query;
        query.InitBasic(10.0f, &c.from, &c.to);
        query.Run();
        EXPECT_EQ((query.result & SweepQuery::kContact) != 0, c.met);
        if (!c.met) continue;
        EXPECT_EQ(query.responseNormal.x, c.nx);
        EXPECT_EQ(query.responseNormal.z, c.nz);
    }
}

// A point by a ramp of kind `kind` on list kRamp (100 across, 100 high over x and z 2000..2100): `a` runs
// across its sides, from 0 at one to 100 at the other, and `h` up its slope, from 0 at its low end (where the
// slope is h high) to 100 at its high end.
zuno::S_VECTOR4 ByRamp(std::uint8_t kind, float a, float h, float y) {
    const bool upwards = kind == 1 || kind == 2;  // rising towards the larger coordinate
    const float across = 2000 + a;
    const float along = upwards ? 2000 + h : 2100 - h;
    // Odd kinds rise along z, even ones along x.
    return (kind & 1) != 0 ? zuno::S_VECTOR4{across, y, along, 1} : zuno::S_VECTOR4{along, y, across, 1};
}

// Each walk meets the ramp alike whichever check makes it: a moving object's, a static sweep's (a step part
// slides), a camera's and a unit's.
TEST_F(SweepObjectWalksTest, EveryCheckStopsAWalkIntoARampsWallsFromEitherSide) {
    Add({kRamp}, kPerPart | kEveryCheck, kEveryCheck, 4, 4, 4, 4);
    Publish();
    const struct {
        const char* what;
        float a0, h0, a1, h1, y;
        bool stopped;
    } walks[] = {
        {"a side from past its far edge, rising", 160, 10, 60, 70, 0, true},
        {"a side from past its far edge, falling", 160, 90, 60, 30, 0, true},
        {"a side from past its near edge, rising", -60, 10, 40, 70, 0, true},
        {"a side from past its near edge, falling", -60, 90, 40, 30, 0, true},
        {"a side from past its far edge, above the slope", 160, 10, 60, 30, 60, false},
        {"a side from past its near edge, above the slope", -60, 10, 40, 30, 60, false},
        {"the high end, 60 high", 50, 160, 50, 90, 60, true},
        {"the high end, 60 high and aslant", 10, 160, 60, 90, 60, true},
        {"the high end, on the ground", 50, 160, 50, 90, 0, true},
        {"over the high end", 50, 160, 50, 90, 110, false},
        {"up onto the low end", 50, -60, 50, 40, 0, false},
    };
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        headers[kRamp][1] = kind;
        for (const auto& w : walks) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ": " << w.what);
            EXPECT_EQ(Stops(ByRamp(kind, w.a0, w.h0, w.y), ByRamp(kind, w.a1, w.h1, w.y)), Each(w.stopped));
        }
    }
}

TEST_F(SweepObjectWalksTest, ASingleFormObjectIsItsFirstShapesBoxWhateverItsKind) {
    headers[kRamp][1] = 1;
    Add({kRamp}, kEveryCheck, kEveryCheck, 4, 4, 4, 4);
    Publish();
    EXPECT_EQ(Stops(ByRamp(1, 50, -60, 0), ByRamp(1, 50, 40, 0)), Each(true)) << "the low end is a wall";
    EXPECT_EQ(Stops(ByRamp(1, 50, -60, 110), ByRamp(1, 50, 40, 110)), Each(false)) << "over the top";
}

// A ramp's kind turns with its part (the mesh's rotation byte) and its object's facing, a quarter for every
// two steps; turning back goes the other way round.
TEST_F(SweepObjectWalksTest, ARampTurnedBackKeepsItsWalls) {
    const struct {
        std::int8_t rotation, facing;
    } turns[] = {{6, 0}, {-2, 0}, {0, -2}, {-4, -6}};
    headers[kRamp][1] = 0;
    SObject& ramp = Add({kRamp}, kPerPart | kEveryCheck, kEveryCheck, 4, 4, 4, 4);
    Publish();
    for (const auto& t : turns) {
        SCOPED_TRACE(testing::Message() << int(t.rotation) << " " << int(t.facing));
        ramp.definitions[0][7] = static_cast<std::uint8_t>(t.rotation);
        ramp.object.facingB = static_cast<std::uint8_t>(t.facing);
        // Each stands for kind 3.
        EXPECT_EQ(Stops(ByRamp(3, 50, 160, 60), ByRamp(3, 50, 90, 60)), Each(true)) << "its high end";
        EXPECT_EQ(Stops(ByRamp(3, 50, -60, 0), ByRamp(3, 50, 40, 0)), Each(false)) << "up its low end";
    }
}

TEST_F(SweepObjectWalksTest, ATurnedPartIsMetInItsOwnSpaceAndTheSweepComesBack) {
    SObject& turned = Add({kTurned}, kSolid, kSolid, 5, 5, 6, 6);
    turned.object.turnedParts = 1;
    zuno::S_MATRIX44 m;
    MatrixRotationY(&m, 0.5235988f);
    m.m[3][0] = 3000.0f;
    m.m[3][2] = 3000.0f;
    std::memcpy(turned.parts[0].partWorldMatrix, &m, sizeof(m));
    Publish();
    // Along the part's own X axis towards its centre: its -X face, 100 out, stops the sweep at 110.
    const float ax = m.m[0][0];
    const float az = m.m[0][2];
    const zuno::S_VECTOR4 from = P(3000 - 300 * ax, 0, 3000 - 300 * az);
    const zuno::S_VECTOR4 to = P(3000, 0, 3000);
    SweepQuery query;
    query.InitBasic(10.0f, &from, &to);
    query.Run();
    EXPECT_EQ(query.result, SweepQuery::kContact | SweepQuery::kObjectBox);
    EXPECT_NEAR(query.response.x, 3000 - 110.1f * ax, 0.05f);
    EXPECT_NEAR(query.response.z, 3000 - 110.1f * az, 0.05f);
    EXPECT_NEAR(query.responseNormal.x, -ax, 1e-5f);
    EXPECT_NEAR(query.responseNormal.z, -az, 1e-5f);
    EXPECT_EQ(query.start.x, from.x);
    EXPECT_EQ(query.end.z, to.z);
    // The world axes would have let it pass: a sweep beside the unturned box reaches its end.
    const zuno::S_VECTOR4 beside = P(3000 - 300 * ax, 0, 3000 - 300 * az + 80);
    const zuno::S_VECTOR4 besideEnd = P(3000 - 120 * ax, 0, 3000 - 120 * az + 80);
    query.InitBasic(10.0f, &beside, &besideEnd);
    query.Run();
    EXPECT_EQ(query.result, 0u);
}

TEST_F(SweepObjectWalksTest, ACeilingAboveTheEndIsMetByTheSweepsHeight) {
    const struct {
        std::uint32_t unionFlags;
        float height;
        bool ceiling;
    } cases[] = {
        {kSolid | 0x20, 120, true},
        {kSolid | 0x20, 50, false},
        {kSolid | 0x20 | 0x200000, 120, false},  // gate parts leave the ceiling to the gate walk
    };
    for (const auto& c : cases) {
        Add({kHigh}, c.unionFlags, c.unionFlags, 2, 2, 2, 2);
        Publish();
        const zuno::S_VECTOR4 from = P(1100, 0, 900);
        const zuno::S_VECTOR4 to = P(1100, 0, 1100);
        SweepQuery query;
        query.InitUnit(10.0f, &from, &to, c.height, nullptr, 0);
        query.CollectCells();
        query.WalkStaticObjects();
        EXPECT_EQ((query.result & SweepQuery::kCeiling) != 0, c.ceiling) << c.unionFlags << " " << c.height;
        if (c.ceiling) {
            EXPECT_EQ(query.ceilingY, -20.0f);
        }
        ReleaseTestMapObjectTable(table);
        table = nullptr;
        objects.clear();
        rects.clear();
    }
}

TEST_F(SweepObjectWalksTest, APushOutOfAWideBoxGoesAlongItsNarrowSide) {
    Add({kWide}, 0x200000, 0x200000, 1, 2, 3, 2);
    Publish();
    const struct {
        float z, radius;
        std::int32_t pushed;
        float outZ, nz;
    } cases[] = {
        {1150, 10, 1, 1212.1f - 1150, 1},
        {1050, 10, 1, 987.9f - 1050, -1},
        {1050, 0.05f, 0, 0, 0},  // no slide below a radius of 0.1
    };
    for (const auto& c : cases) {
        const zuno::S_VECTOR4 at = P(1000, 0, c.z);
        SweepQuery query;
        query.InitBasic(c.radius, &at, &at);
        zuno::S_VECTOR4 out = {};
        EXPECT_EQ(query.ProbePushOut(&out), c.pushed) << c.z;
        if (c.pushed == 0) continue;
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_NEAR(out.z, c.outZ, 1e-3f);
        EXPECT_EQ(query.responseNormal.z, c.nz);
        EXPECT_EQ(query.result & SweepQuery::kSlide, SweepQuery::kSlide);
    }
}

TEST_F(SweepObjectWalksTest, UnitSweepsMeetPlainObjectsAtFiveOnlyInUnitModeAndNeverTheirOwnSide) {
    SObject& post = Add({kPost}, 0x400002, 0x400002, 2, 2, 2, 2);
    Publish();
    CUnit owner;
    owner.status.side = 2;
    CAttackInstance attack;
    attack.owner = &owner;
    // Passes 3 east of the post: a radius of 1 misses it, one of 5 does not.
    const zuno::S_VECTOR4 from = P(1013, 0, 950);
    const zuno::S_VECTOR4 to = P(1013, 0, 1050);
    SweepQuery query;
    query.InitMover(1.0f, &from, &to, 5.0f, &attack);
    query.RunMover(1);
    EXPECT_NE(query.result & SweepQuery::kObjectBox, 0u);
    EXPECT_EQ(query.hitObject, &post.object);
    EXPECT_EQ(query.hitPart, 0u);
    EXPECT_EQ(query.radius, 1.0f);
    EXPECT_EQ(query.height, 5.0f);
    query.InitMover(1.0f, &from, &to, 5.0f, &attack);
    query.RunMover(0);
    EXPECT_EQ(query.result & SweepQuery::kObjectBox, 0u) << "without unit mode a plain object is skipped";

    // A breakable gimmick object keeps the sweep's size and marks the contact breakable; its own side
    // passes through.
    post.object.gimmickId = 7;
    post.object.objectFlags = CMapObject::kBreakable;
    const zuno::S_VECTOR4 through = P(1005, 0, 950);
    const zuno::S_VECTOR4 throughEnd = P(1005, 0, 1050);
    query.InitMover(1.0f, &from, &to, 5.0f, &attack);
    query.RunMover(1);
    EXPECT_EQ(query.result & SweepQuery::kObjectBox, 0u);
    query.InitMover(1.0f, &through, &throughEnd, 5.0f, &attack);
    query.RunMover(1);
    EXPECT_EQ(
        query.result & (SweepQuery::kObjectBox | SweepQuery::kBreakableContact | SweepQuery::kGimmickContact),
        SweepQuery::kObjectBox | SweepQuery::kBreakableContact | SweepQuery::kGimmickContact);
    post.object.team = 2;
    query.InitMover(1.0f, &through, &throughEnd, 5.0f, &attack);
    query.RunMover(1);
    EXPECT_EQ(query.result, 0u);
    EXPECT_EQ(query.hitObject, nullptr);
}

// A unit sweep through an object of per-part shapes tries the parts that break (break type 1 or 2, the
// part's own byte, else its node's) before the others, and a gimmick object's parts in their order: the first
// part met is the one recorded.
TEST_F(SweepObjectWalksTest, AUnitSweepTriesBreakingPartsFirstAndAGimmicksPartsInOrder) {
    const struct {
        const char* what;
        std::uint16_t gimmick;
        std::uint8_t partTypes[2];
        std::uint8_t nodeType;
        std::uint32_t part;
    } cases[] = {
        {"the breaking part before the one ahead of it", CMapObject::kNone16, {0, 1}, 0, 1},
        {"no part breaks: in order", CMapObject::kNone16, {0, 0}, 0, 0},
        {"type 3 does not break", CMapObject::kNone16, {3, 2}, 0, 1},
        {"both break: in order", CMapObject::kNone16, {2, 1}, 0, 0},
        {"the node's type for a part without its own", CMapObject::kNone16, {3, 0}, 1, 1},
        {"a gimmick object's parts in order", 5, {0, 1}, 0, 0},
    };
    constexpr std::uint32_t kUnitPart = 0x400002;
    // Two stacked boxes over the same cells: the lower wide one, the higher one above it.
    SObject& object = Add({kHigh, kWide}, kPerPart | kUnitPart, kUnitPart, 1, 1, 2, 2);
    object.object.objectFlags = CMapObject::kBreakable;
    std::uint8_t node[SStageNodeLayout::kBytes] = {};
    object.object.node = node;
    Publish();
    CUnit owner;
    owner.status.side = 2;
    CAttackInstance attack;
    attack.owner = &owner;
    // North through both boxes, tall enough for each.
    const zuno::S_VECTOR4 from = P(1100, 50, 900);
    const zuno::S_VECTOR4 to = P(1100, 50, 1100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        object.object.gimmickId = c.gimmick;
        object.definitions[0][SStageMeshLayout::kBreakType] = c.partTypes[0];
        object.definitions[1][SStageMeshLayout::kBreakType] = c.partTypes[1];
        node[SStageNodeLayout::kBreakType] = c.nodeType;
        visited.assign(objects.size(), 0);
        SweepQuery query;
        query.InitMover(10.0f, &from, &to, 200.0f, &attack);
        query.RunMover(1);
        ASSERT_NE(query.result & SweepQuery::kObjectBox, 0u);
        EXPECT_EQ(query.hitObject, &object.object);
        EXPECT_EQ(query.hitPart, c.part);
        EXPECT_NE(query.result & SweepQuery::kBreakableContact, 0u);
    }
}

TEST_F(SweepObjectWalksTest, TheFirstContactObjectWithAGimmickIdStands) {
    CMapObject gimmick;
    gimmick.gimmickId = 3;
    CMapObject plain;
    SweepQuery query;
    query.RecordHitObject(&plain, 1);
    query.RecordHitObject(&gimmick, 2);
    EXPECT_EQ(query.hitObject, &gimmick);
    EXPECT_EQ(query.hitPart, 2u);
    EXPECT_EQ(query.result, SweepQuery::kGimmickContact);
    CMapObject second;
    second.gimmickId = 4;
    query.RecordHitObject(&second, 0);
    query.RecordHitObject(&plain, 0);
    EXPECT_EQ(query.hitObject, &gimmick);
    EXPECT_EQ(query.contactObject, &gimmick);
    EXPECT_EQ(query.hitPart, 2u);
}

TEST_F(SweepObjectWalksTest, AWalkMarksEachObjectOnceAndReachesNoLooseOrIgnoredObject) {
    Add({kCrate}, kSolid, kSolid, 1, 1, 2, 2);  // over four cells
    SObject& ignored = Add({kCrate}, kSolid, kSolid, 2, 2, 2, 2);
    // Registered far away: it stands in the crate's cells only through the dynamic grid.
    Add({kCrate}, kSolid, kSolid, 9, 9, 9, 9);
    Publish();
    MapObjectDynamicNode node = {nullptr, 2};
    std::vector<MapObjectDynamicNode*> heads(table->fineCellCount, nullptr);
    heads[2 + (2 << table->fineShift)] = &node;
    table->fineDynamicHeads = heads.data();
    const zuno::S_VECTOR4 from = P(800, 0, 1100);
    const zuno::S_VECTOR4 to = P(1100, 0, 1100);
    std::uint8_t bits = 0xF0;
    SweepQuery query;
    query.InitObject(10.0f, &from, &to, &ignored.object);
    query.visitedBits = &bits;
    query.CollectCells();
    query.WalkMovingObjects();
    EXPECT_EQ(bits, 0x01) << "the crate once; the ignored and the loose object never";
    EXPECT_EQ(query.contactObject, &objects[0].object);
    EXPECT_EQ(visited, std::vector<std::uint8_t>(3, 0)) << "a record's own bits leave the table's alone";
}

TEST_F(SweepObjectWalksTest, OnlyAMovingSweepMeetsAPlainBoxAndAPathMeetsItInItsLastSegment) {
    Add({kNearOrigin}, kSolid, kSolid, 0, 0, 0, 0);
    Add({kPathBlock}, kSolid, kSolid, 4, 0, 4, 0);
    Publish();
    // 0.06^2 + 0.08^2 is 0.01 exactly in floats: a move; just short of it the sweep stands still.
    const zuno::S_VECTOR4 from = P(0, 0, 0);
    const zuno::S_VECTOR4 moving = P(0.06f, 0, 0.08f);
    const zuno::S_VECTOR4 still = P(0.06f, 0, 0.0799f);
    SweepQuery query;
    query.InitBasic(1.0f, &from, &moving);
    query.Run();
    EXPECT_EQ(query.result, SweepQuery::kContact | SweepQuery::kObjectBox);
    query.InitBasic(1.0f, &from, &still);
    query.Run();
    EXPECT_EQ(query.result, 0u);
    EXPECT_EQ(SweepPath(P(100, 0, 100), P(2600, 0, 100), 5.0f, 10.0f), 0);
    EXPECT_EQ(SweepPath(P(100, 0, 100), P(2300, 0, 100), 5.0f, 10.0f), 1);
    EXPECT_EQ(SweepPath(P(2420, 0, 100), P(2420.05f, 0, 100), 5.0f, 10.0f), 1) << "too short to sweep";
}

TEST_F(SweepObjectWalksTest, ACameraMeetsItsSolidPartsWithinTheirHeightAndGrowsItsScaleOnKindSeven) {
    std::uint8_t node[SStageNodeLayout::kBytes] = {};
    SObject& pillar = Add({kCrate}, 0x4, 0x4, 2, 2, 2, 2);
    pillar.object.node = node;
    Publish();
    const struct {
        std::uint32_t unionFlags;
        std::uint8_t nodeKind;
        float y;
        std::uint32_t blocked;
        float scale;
    } cases[] = {
        {0x4, 0, 20, SweepQuery::kContact | SweepQuery::kObjectBox, 1},
        {0x4, 7, 20, SweepQuery::kContact | SweepQuery::kObjectBox, 10},
        {0x4, 7, 80, 0, 1},  // over the top
        {0x1, 7, 20, 0, 1},  // not solid to cameras
    };
    for (const auto& c : cases) {
        pillar.object.instance->partFlagsUnion = c.unionFlags;
        node[SStageNodeLayout::kMaterialClass] = c.nodeKind;
        zuno::S_VECTOR4 out = {};
        float scale = 1.0f;
        EXPECT_EQ(SweepCamera(P(800, c.y, 1100), P(1100, c.y, 1100), 10.0f, &out, &scale) & 0x77u, c.blocked)
            << c.unionFlags << " " << int(c.nodeKind) << " " << c.y;
        EXPECT_EQ(scale, c.scale);
    }
}

}  // namespace

namespace {

// A sweep that brings its own visited bits lends them to the sweeps that verify its slide: sweeps on worker
// channels never touch the table's.
TEST_F(SweepObjectWalksTest, TheSlideVerificationUsesTheSweepsOwnVisitedBits) {
    Add({kWide}, kSolid | 0x10, kSolid | 0x10, 1, 2, 3, 2);  // a step part the static walk slides off
    Publish();
    // Standing inside the box: the static walk slides the sweep out of it, and the slide is verified.
    const zuno::S_VECTOR4 from = P(1000, 0, 1150);
    const zuno::S_VECTOR4 to = from;
    std::uint8_t bits = 0;
    SweepQuery query;
    query.InitUnit(10.0f, &from, &to, 10.0f, nullptr, 0);
    query.visitedBits = &bits;
    query.Run();
    ASSERT_EQ(query.result & SweepQuery::kSlide, SweepQuery::kSlide);
    EXPECT_EQ(bits, 0x01);
    EXPECT_EQ(visited, std::vector<std::uint8_t>(1, 0));
}

}  // namespace
