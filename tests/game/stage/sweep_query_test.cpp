/*
 * Checks how a body of a given radius, swept over the stage's cell grid, stops at walls, slides or
 * is pushed out of solid shapes. A test writes wall, shape and flag bytes straight into a zeroed
 * grid, prepares a SweepQuery with an Init call, runs it and reads result, fraction, response and
 * normal back from the same object. SweepCamera and SweepPath are tried through their return
 * values. Cells are 500 units wide, so cell (1, 1) covers 500 to 1000 on both axes.
 */
#include "game/stage/sweep_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "game/stage/field_grid.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

constexpr float kS = 0.70710677f;

// A field grid of width x height 500-unit cells with nothing in them, installed as the stage's.
class SweepQueryTest : public ::testing::Test {
protected:
    void SetUp() override { Resize(3, 3); }
    // The grid points into this fixture's bytes, so it is emptied before they are destroyed.
    void TearDown() override { *GetFieldGrid() = FieldGrid{}; }

    void Resize(std::uint8_t width, std::uint8_t height) {
        // A row holds width + 1 cells, one more than the grid counts, so a 3 x 3 grid takes 4 * 3
        // = 12. Assigning zeroes what an earlier size held and may move the storage, which is why
        // the pointer is set again.
        bytes.assign(std::size_t{width + 1u} * height * FieldGrid::kCellBytes, 0);
        FieldGrid* grid = GetFieldGrid();
        grid->cells = bytes.data();
        grid->width = width;
        grid->height = height;
        grid->size = static_cast<std::uint32_t>(bytes.size());
    }
    // The row stride comes from the installed width, so a cell has to be written before a test
    // changes that width alone. In the 3 x 3 grid, cell (1, 1) is entry 1 * 4 + 1 = 5.
    std::uint8_t* Cell(std::uint32_t x, std::uint32_t z) {
        return &bytes[(z * (GetFieldGrid()->width + 1u) + x) * FieldGrid::kCellBytes];
    }
    static zuno::S_VECTOR4 P(float x, float z) { return {x, 0.0f, z, 1.0f}; }

    std::vector<std::uint8_t> bytes;
};

TEST_F(SweepQueryTest, WallFacesDiagonalsAndCornersOfTheMiddleCell) {
    // In a wall byte the even bits are the cell's sides and the odd bits its diagonals with the
    // way they face; a corner is two adjoining sides, such as 0x14 for bits 2 and 4. Face 4 lies
    // at x 500 and is met at 400 + 0.289333 * 300 = 486.8, which is 13.2 away, 3.2 more than the
    // radius. Corner 1 is met on a 45 degree bevel at 300 + 0.644586 * 300 = 493.4 on both axes,
    // further in than either side alone would allow.
    const struct {
        const char* name;
        std::uint8_t walls;
        float sx, sz, ex, ez;
        float fraction;
        float rx, rz;
        float nx, nz;
    } cases[] = {
        {"face 4", 0x10, 400, 750, 700, 750, 0.289333f, 486.8f, 750, -1, 0},
        {"face 0", 0x01, 1100, 750, 800, 750, 0.289333f, 1013.2f, 750, 1, 0},
        {"face 2", 0x04, 750, 400, 750, 700, 0.289333f, 750, 486.8f, 0, -1},
        {"face 6", 0x40, 750, 1100, 750, 800, 0.289333f, 750, 1013.2f, 0, 1},
        {"diagonal 1", 0x02, 1200, 300, 700, 800, 0.886759f, 756.6f, 743.4f, kS, -kS},
        {"diagonal 3", 0x08, 300, 300, 800, 800, 0.886759f, 743.4f, 743.4f, -kS, -kS},
        {"diagonal 5", 0x20, 300, 1200, 800, 700, 0.886759f, 743.4f, 756.6f, -kS, kS},
        {"diagonal 7", 0x80, 1200, 1200, 700, 700, 0.886759f, 756.6f, 756.6f, kS, kS},
        {"corner 0", 0x05, 1200, 300, 900, 600, 0.644586f, 1006.6f, 493.4f, kS, -kS},
        {"corner 1", 0x14, 300, 300, 600, 600, 0.644586f, 493.4f, 493.4f, -kS, -kS},
        {"corner 2", 0x50, 300, 1200, 600, 900, 0.644586f, 493.4f, 1006.6f, -kS, kS},
        {"corner 3", 0x41, 1200, 1200, 900, 900, 0.644586f, 1006.6f, 1006.6f, kS, kS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cell(1, 1)[4] = c.walls;
        const zuno::S_VECTOR4 from = P(c.sx, c.sz);
        const zuno::S_VECTOR4 to = P(c.ex, c.ez);
        SweepQuery query;
        query.InitBasic(10.0f, &from, &to);
        query.Run();
        EXPECT_EQ(query.result & 0xFFFF, SweepQuery::kContact);
        EXPECT_NEAR(query.fraction, c.fraction, 1e-4f);
        EXPECT_NEAR(query.response.x, c.rx, 0.05f);
        EXPECT_NEAR(query.response.z, c.rz, 0.05f);
        EXPECT_NEAR(query.responseNormal.x, c.nx, 1e-6f);
        EXPECT_NEAR(query.responseNormal.z, c.nz, 1e-6f);
        // Never outside the motion.
        EXPECT_GE(query.response.x, std::fmin(c.sx, c.ex));
        EXPECT_LE(query.response.x, std::fmax(c.sx, c.ex));
        EXPECT_EQ(query.radius, 10.0f);
    }
    // A start already past a face's plane reports it and records nothing from it.
    Cell(1, 1)[4] = 0x10;
    // The start is 20 units beyond the wall at x 500 and moves further away from it, so nothing
    // stops the sweep and fraction keeps 1, the value of an unhindered motion.
    const zuno::S_VECTOR4 inside = P(520.0f, 750.0f);
    const zuno::S_VECTOR4 on = P(700.0f, 750.0f);
    SweepQuery query;
    query.InitBasic(10.0f, &inside, &on);
    query.Run();
    EXPECT_EQ(query.result, SweepQuery::kStartInside);
    EXPECT_EQ(query.fraction, 1.0f);
}

TEST_F(SweepQueryTest, AFaceContactAtTheCurrentFractionReplacesIt) {
    // West face of cell (2, 0) (plane x = 996 for r' = 4) and north face of cell (1, 1) (plane z = 496): from
    // a start touching both, each meets at fraction 0, and the later cell's face takes the contact.
    const struct {
        const char* name;
        bool north;
        float sz;
        float nx, nz;
    } cases[] = {
        {"the west face alone", false, 497.0f, -1.0f, 0.0f},
        {"both at fraction 0", true, 497.0f, 0.0f, -1.0f},
        {"the north face later", true, 490.0f, -1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cell(2, 0)[4] = 0x10;
        Cell(1, 1)[4] = c.north ? 0x04 : 0x00;
        // With sz 497 the start is 1 unit past both planes, near enough to count as touching,
        // unlike the start at 520 in the test before, which gives kStartInside. With sz 490 the
        // north plane is met at (496 - 490) / (597 - 490) = 0.056, later than 0, so the west face
        // keeps the contact.
        const zuno::S_VECTOR4 from = P(997.0f, c.sz);
        const zuno::S_VECTOR4 to = P(1097.0f, 597.0f);
        SweepQuery query;
        query.InitBasic(0.9f, &from, &to);
        query.Run();
        EXPECT_EQ(query.result, SweepQuery::kContact);
        EXPECT_EQ(query.fraction, 0.0f);
        EXPECT_EQ(query.response.x, from.x);
        EXPECT_EQ(query.response.z, from.z);
        EXPECT_EQ(query.responseNormal.x, c.nx);
        EXPECT_EQ(query.responseNormal.z, c.nz);
    }
}

// The slide target stands for what a map-object walk pushed the end out to: each case sweeps a unit a short
// step from its start with that target already in the record, so the slide loop verifies it against the walls.
TEST_F(SweepQueryTest, ASlideTargetIsVerifiedAgainstTheWallsOrLeftUnresolved) {
    const struct {
        const char* name;
        std::uint8_t wallsA[3][3];  // [z][x]
        std::uint8_t restrictedCell22;
        std::uint32_t mode;
        float sx, sz, tx, tz;
        std::uint32_t result;
        float rx, rz, nx, nz;
    } cases[] = {
        {"a clear target stands", {}, 0, 0, 250, 250, 300, 300, SweepQuery::kSlide, 300, 300, 0, 0},
        {"past a diagonal: stops short of it", {{}, {0, 0x08, 0}, {}}, 0, 0, 250, 250, 760, 760,
         SweepQuery::kSlide, 747.9293f, 747.9293f, -kS, -kS},
        {"into an L of two faces: at its corner bevel", {{}, {0, 0x14, 0}, {}}, 0, 0, 250, 250, 760, 760,
         SweepQuery::kSlide, 497.9293f, 497.9293f, -kS, -kS},
        {"into the L's west face", {{}, {0, 0x14, 0}, {}}, 0, 0, 250, 750, 760, 760, SweepQuery::kSlide, 495.9f,
         754.8216f, -1, 0},
        {"a verifying sweep may not slide again", {}, 0, SweepQuery::kModeVerify, 250, 250, 300, 300,
         SweepQuery::kSlide | SweepQuery::kUnresolved, 300, 300, 0, 0},
        // From the blocked half of a restricted cell every verifying sweep ends outside it.
        {"both passes fail", {{}, {0, 0, 0x40}, {0, 0, 0x02}}, 1, 0, 1100, 1400, 1100, 900,
         SweepQuery::kSlide | SweepQuery::kUnresolved, 1100, 900, 0, 0},
    };
    // A target cut short lies on the straight line from start to target. For the west face the
    // stop is x 495.9, which is 4.1 before the wall, and z is 750 + 10 * (495.9 - 250) / 510 =
    // 754.82.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t z = 0; z < 3; ++z)
            for (std::uint32_t x = 0; x < 3; ++x) Cell(x, z)[4] = c.wallsA[z][x];
        Cell(2, 2)[3] = c.restrictedCell22;
        CUnit unit;
        const zuno::S_VECTOR4 from = P(c.sx, c.sz);
        const zuno::S_VECTOR4 to = P(c.sx + 10.0f, c.sz);
        SweepQuery query;
        query.InitUnit(0.9f, &from, &to, 10.0f, &unit, 0);
        // Mode, result and target are written between InitUnit and Run, because Run works on what
        // the record then holds. With kModeVerify the query is itself a verifying sweep and may
        // not start another.
        query.mode = c.mode;
        query.result = SweepQuery::kSlide;
        query.response = P(c.tx, c.tz);
        query.Run();
        // An unresolved slide keeps its target unchanged, as 1100, 900 in the last case shows, so
        // the response alone does not tell a verified target from a failed one.
        EXPECT_EQ(query.result, c.result);
        EXPECT_NEAR(query.response.x, c.rx, 1e-3f);
        EXPECT_NEAR(query.response.z, c.rz, 1e-3f);
        EXPECT_NEAR(query.responseNormal.x, c.nx, 1e-6f);
        EXPECT_NEAR(query.responseNormal.z, c.nz, 1e-6f);
    }
}

TEST_F(SweepQueryTest, WallsBAndFlaggedCellsAddTheirOwnBits) {
    SweepQuery query;
    // Wall set B counts with its own bit; a wall of a cell with flag bit 3 adds bit 4.
    Cell(1, 1)[6] = 0x10;
    Cell(1, 1)[1] = 0x08;
    const zuno::S_VECTOR4 a = P(400.0f, 750.0f);
    const zuno::S_VECTOR4 b = P(700.0f, 750.0f);
    query.InitBasic(10.0f, &a, &b);
    query.Run();
    EXPECT_EQ(query.result, SweepQuery::kContact | SweepQuery::kWallsBContact | SweepQuery::kFlaggedCellWall);
}

TEST_F(SweepQueryTest, AUnitStartingInTheBlockedHalfOfItsCellAndEndingOutsideIsUnresolved) {
    // Cell (2, 2) restricted, blocked where u <= v.
    Cell(2, 2)[3] = 1;
    Cell(2, 2)[4] = 0x02;
    CUnit unit;
    // Within cell (2, 2) the start is at u = 0.2, v = 0.8, in the blocked half. The first end, u =
    // 0.8, v = 0.2, is across the diagonal; the second, u = 0.22, v = 0.8, stays on the blocked
    // side, which is allowed.
    const zuno::S_VECTOR4 from = P(1100.0f, 1400.0f);
    const zuno::S_VECTOR4 out = P(1400.0f, 1100.0f);
    const zuno::S_VECTOR4 stay = P(1110.0f, 1400.0f);
    SweepQuery query;
    query.InitUnit(1.0f, &from, &out, 10.0f, &unit, 0);
    query.Run();
    EXPECT_NE(query.mode & SweepQuery::kModeStartBlocked, 0u);
    EXPECT_NE(query.result & SweepQuery::kUnresolved, 0u);
    query.InitUnit(1.0f, &from, &stay, 10.0f, &unit, 0);
    query.Run();
    EXPECT_EQ(query.result & SweepQuery::kUnresolved, 0u);
}

TEST_F(SweepQueryTest, AUnitThatMayPassACellsWallsIgnoresItsThreeWallBytes) {
    std::uint8_t* cell = Cell(1, 1);
    cell[3] = 1;
    cell[4] = cell[5] = cell[6] = 0x10;
    cell[7] = 1;
    CUnit unit;
    unit.stateFlags.words[0] = CUnit::kStatePassing;
    unit.currentAction = 28;
    unit.cellPassLevel = 4;
    const zuno::S_VECTOR4 from = P(400.0f, 750.0f);
    const zuno::S_VECTOR4 to = P(700.0f, 750.0f);
    SweepQuery query;
    query.InitUnit(10.0f, &from, &to, 10.0f, &unit, 0);
    query.Run();
    EXPECT_EQ(query.result, 0u);
    // Passing drops the walls, not the cell: it is still collected, with the static object count
    // from byte 7.
    ASSERT_EQ(query.cellCount, 1u);
    EXPECT_EQ(query.cells[0].staticObjects, 1);
    // Flag, action and cell stay as they were, so the lower pass level alone brings the walls
    // back.
    unit.cellPassLevel = 1;
    query.InitUnit(10.0f, &from, &to, 10.0f, &unit, 0);
    query.Run();
    EXPECT_NE(query.result & SweepQuery::kContact, 0u);
}

TEST_F(SweepQueryTest, CameraSweepsMeetShapeBitsThatPathSweepsPass) {
    Cell(1, 1)[5] = 0x10;
    const zuno::S_VECTOR4 from = P(250.0f, 750.0f);
    const zuno::S_VECTOR4 to = P(1250.0f, 750.0f);
    // Preset to the end at 1250, so a value below 500 shows that the contact point was written.
    zuno::S_VECTOR4 hit = to;
    EXPECT_EQ(SweepCamera(from, to, 5.0f, &hit, nullptr), SweepQuery::kContact);
    EXPECT_LT(hit.x, 500.0f);
    // SweepPath answers 1 for a clear way and 0 for a blocked one, the opposite sense to
    // SweepCamera's result bits.
    EXPECT_EQ(SweepPath(from, to, 5.0f, 0.0f), 1);
    Cell(1, 1)[4] = 0x10;
    EXPECT_EQ(SweepPath(from, to, 5.0f, 0.0f), 0);
}

TEST_F(SweepQueryTest, AMoverEndingInACellShapeIsPushedOutAgainstItsVelocity) {
    // The end is moved back against the velocity until it leaves the solid part. In the first case
    // it goes from (600, 800) along -x to the cell side at 500. In the second it goes from (850,
    // 800) along -z to the diagonal x + z = 1500, so z is 650, and the normal is the diagonal's.
    // In the fourth, velocity (1, 1) from (600, 650) reaches x 500 after 100 units on each axis,
    // before z 500 at 150, which gives (500, 550).
    const struct {
        std::uint8_t bits;
        float u, v;
        float vx, vz;
        bool pushed;
        float rx, rz, nx, nz;
    } cases[] = {
        {0x02, 0.2f, 0.6f, 1, 0, true, 500, 800, -1, 0},
        {0x08, 0.7f, 0.6f, 0, 1, true, 850, 650, -0.7071068f, -0.7071068f},
        {0x20, 0.6f, 0.2f, -1, 0, true, 1000, 600, 1, 0},
        {0x80, 0.2f, 0.3f, 1, 1, true, 500, 550, -1, 0},
        {0x01, 0.4f, 0.5f, 1, 0, true, 500, 750, -1, 0},
        {0x02, 0.6f, 0.2f, 1, 0, false, 0, 0, 0, 0},  // outside the solid half
        {0x00, 0.5f, 0.5f, 1, 0, false, 0, 0, 0, 0},  // no shape bits (the cell is collected by its walls)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << " " << c.u << "," << c.v);
        Cell(1, 1)[5] = c.bits;
        Cell(1, 1)[4] = 0x40;
        CAttackInstance attack;
        attack.velocity = {c.vx, 0.0f, c.vz, 0.0f};
        // The start is at height 20 and the end at 0; the response takes the start's height.
        const zuno::S_VECTOR4 from = {760.0f, 20.0f, 740.0f, 1.0f};
        const zuno::S_VECTOR4 to = P((1.0f + c.u) * 500.0f, (1.0f + c.v) * 500.0f);
        SweepQuery query;
        query.InitMover(1.0f, &from, &to, 5.0f, &attack);
        query.RunMover(1);
        EXPECT_EQ(query.mode & 0x7u, 0x6u);
        if (!c.pushed) {
            EXPECT_EQ(query.result, 0u);
            continue;
        }
        EXPECT_EQ(query.result, SweepQuery::kPushedOut);
        EXPECT_NEAR(query.response.x, c.rx, 1e-2f);
        EXPECT_NEAR(query.response.z, c.rz, 1e-2f);
        EXPECT_EQ(query.response.y, 20.0f);
        EXPECT_NEAR(query.responseNormal.x, c.nx, 1e-6f);
        EXPECT_NEAR(query.responseNormal.z, c.nz, 1e-6f);
    }
}

TEST_F(SweepQueryTest, BadInputIsUnresolvedAndAnEmptyOrCrowdedGridIsBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Cell(1, 1)[4] = 0x10;
    const zuno::S_VECTOR4 from = P(400.0f, 750.0f);
    const zuno::S_VECTOR4 bad = P(nan, 750.0f);
    SweepQuery query;
    query.InitBasic(10.0f, &from, &bad);
    query.Run();
    EXPECT_EQ(query.result, SweepQuery::kUnresolved);
    // Input that is not finite is turned away without collecting cells, though a wall stands near
    // the start.
    EXPECT_EQ(query.cellCount, 0u);
    const zuno::S_VECTOR4 to = P(700.0f, 750.0f);
    query.InitBasic(std::numeric_limits<float>::infinity(), &from, &to);
    query.Run();
    EXPECT_EQ(query.result, SweepQuery::kUnresolved);
    // A path that cannot be worked out counts as blocked.
    EXPECT_EQ(SweepPath(from, bad, 1.0f, 0.0f), 0);
    // A unit far off the grid starts in no cell: the flags of cell 0 stand for its start's.
    Cell(0, 0)[1] = 0x04;
    CUnit unit;
    const zuno::S_VECTOR4 far = P(1e30f, 250.0f);
    const zuno::S_VECTOR4 farEnd = P(1e30f, 260.0f);
    query.InitUnit(1.0f, &far, &farEnd, 10.0f, &unit, 0);
    query.Run();
    EXPECT_EQ(query.result, 0u);
    EXPECT_EQ(query.mode & SweepQuery::kModeStartFlaggedCell, SweepQuery::kModeStartFlaggedCell);
    Cell(0, 0)[1] = 0;

    // 49 walled cells under a wide sweep: the first 36 are held.
    Resize(7, 7);
    // A static object count in byte 7 is enough for a cell to be collected. The sweep below runs
    // from 0 to 3499 on a grid 7 * 500 = 3500 units wide, so its bounds cover all 49.
    for (std::uint32_t z = 0; z < 7; ++z)
        for (std::uint32_t x = 0; x < 7; ++x) Cell(x, z)[7] = 1;
    const zuno::S_VECTOR4 a = P(0.0f, 0.0f);
    const zuno::S_VECTOR4 b = P(3499.0f, 3499.0f);
    query.InitBasic(1.0f, &a, &b);
    query.CollectCells();
    EXPECT_EQ(query.cellCount, SweepQuery::kMaxCells);

    // A grid of no columns (its cell 0 walled) and no field grid at all: no cells, clear.
    Cell(0, 0)[4] = 0x10;
    // The width alone changes and the bytes stay, so a lookup that fell back to cell 0 would find
    // its wall and show up as a collected cell.
    GetFieldGrid()->width = 0;
    for (bool cellsThere : {true, false}) {
        SCOPED_TRACE(cellsThere ? "no columns" : "no grid");
        if (!cellsThere) *GetFieldGrid() = FieldGrid{};
        query.InitBasic(1.0f, &from, &to);
        query.Run();
        EXPECT_EQ(query.cellCount, 0u);
        EXPECT_EQ(query.result, 0u);
    }
}

}  // namespace
