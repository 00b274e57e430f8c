#include "game/stage/area_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "tools/content/stage_main_data_writer.h"

namespace {

// A hand-written 3 x 3 grid (1,500 units a side), cells by (column, row):
//   (0, 0) kind 2, area code 0x03, surfaces W 1 N 2 E 3 S 4
//   (1, 0) free          (2, 0) kind 3
//   (0, 1) kind 4        (1, 1) kind 5, area code 0x25 (override record 2)
//   (2, 1) kind 1, area code 0x95 (high nibble 9: never a record)
//   (0, 2) split kind 1  (1, 2) split kind 2 (2, 2) split kind 3; (0, 0) split kind 4 on top of the above.
class AreaGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        const struct {
            int column, row;
            std::int8_t kind;
            std::uint8_t code, split;
        } set[] = {{0, 0, 2, 0x03, 4}, {2, 0, 3, 0, 0}, {0, 1, 4, 0, 0}, {1, 1, 5, 0x25, 0},
                   {2, 1, 1, 0x95, 0}, {0, 2, 0, 0, 1}, {1, 2, 0, 0, 2},    {2, 2, 0, 0, 3}};
        std::vector<content::SStageCell> cells(9);
        for (const auto& c : set) {
            content::SStageCell& cell = cells[c.row * 3 + c.column];
            cell.collisionKind = c.kind;
            cell.areaCode = c.code;
            cell.splitKind = c.split;
        }
        cells[0].surface = 0x4321;
        for (content::SStageCell& cell : cells) {
            cell.splitAreas[0] = 13;
            cell.splitAreas[1] = 14;
        }
        bytes = content::WriteStageCellGridSection(cells);
        grid.width = 3;
        grid.height = 3;
        grid.cells = bytes.data();
        for (std::uint8_t& b : overrideRecords) b = 0;
        overrideRecords[1] = 7;
        grid.overrides[2] = overrideRecords;
        grid.overrides[1] = overrideRecords;
    }

    static zuno::S_VECTOR4 P(float x, float z) { return {x, 0.0f, z, 1.0f}; }

    std::vector<std::uint8_t> bytes;
    std::uint8_t overrideRecords[4] = {};
    CAreaGrid grid;
};

TEST_F(AreaGridTest, CollisionKindsAndBlockedHalves) {
    const struct {
        float x, z;
        std::int8_t kind;
        bool exact;
        bool blocked;
    } cases[] = {
        {-1.0f, 250.0f, 1, true, true},     // column -1
        {250.0f, 1600.0f, 1, true, true},   // row 3
        {750.0f, 250.0f, 0, true, false},   // free
        {200.0f, 200.0f, 2, true, true},    // kind 2: fz >= fx, on the diagonal
        {300.0f, 200.0f, 2, true, false},
        {300.0f, 100.0f, 2, false, true},   // not exact: the whole cell
        {1100.0f, 50.0f, 3, true, true},    // kind 3: fx >= fz
        {1050.0f, 100.0f, 3, true, false},
        {1050.0f, 100.0f, 3, false, true},
        {100.0f, 600.0f, 4, true, true},    // kind 4: 500 - fx >= fz
        {450.0f, 900.0f, 4, true, false},
        {100.0f, 600.0f, 4, false, true},
        {900.0f, 900.0f, 5, true, true},    // kind 5: fz >= 500 - fx
        {600.0f, 600.0f, 5, true, false},
        {600.0f, 600.0f, 5, false, true},
        {1250.0f, 750.0f, 1, true, true},   // kind 1
        {1250.0f, 750.0f, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z << " exact " << c.exact);
        EXPECT_EQ(grid.GetCollisionKind(P(c.x, c.z)), c.kind);
        EXPECT_EQ(grid.IsBlocked(P(c.x, c.z), c.exact), c.blocked);
    }
    EXPECT_EQ(grid.GetCollisionKind(P(std::numeric_limits<float>::quiet_NaN(), 10.0f)), 1);
}

TEST_F(AreaGridTest, SplitAreaBytesByKind) {
    const struct {
        float x, z;
        std::uint8_t area;
    } cases[] = {
        {250.0f, 250.0f + 500.0f * 2, 13},  // (0, 2) kind 1: fx <= fz, on the diagonal
        {300.0f, 1100.0f, 14},
        {800.0f, 1050.0f, 13},              // (1, 2) kind 2: fx >= fz
        {550.0f, 1400.0f, 14},
        {1100.0f, 1100.0f, 13},             // (2, 2) kind 3: fz <= 500 - fx
        {1400.0f, 1400.0f, 14},
        {400.0f, 400.0f, 13},               // (0, 0) kind 4: fz >= 500 - fx
        {100.0f, 100.0f, 14},
        {750.0f, 750.0f, 13},               // (1, 1) kind 0: byte 13
        {-10.0f, 10.0f, 0},                 // outside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        EXPECT_EQ(grid.GetSplitAreaByte(P(c.x, c.z)), c.area);
    }
}

TEST_F(AreaGridTest, SurfaceNibblesByQuadrant) {
    const struct {
        float fx, fz;
        std::uint8_t nibble;
    } cases[] = {
        {0.1f, 0.5f, 1}, {0.5f, 0.1f, 2}, {0.9f, 0.5f, 3}, {0.5f, 0.9f, 4},
        // On a diagonal (|a| = |b|) the north or south nibble.
        {0.25f, 0.25f, 2}, {0.75f, 0.75f, 4}, {0.75f, 0.25f, 2}, {0.5f, 0.5f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fx << ", " << c.fz);
        EXPECT_EQ(grid.GetSurfaceNibble(0, 0, c.fx, c.fz), c.nibble);
    }
    EXPECT_EQ(grid.GetSurfaceNibble(3, 0, 0.5f, 0.5f), CAreaGrid::kNoSurface);
}

TEST_F(AreaGridTest, AreaNumbersThroughOverrideRecords) {
    EXPECT_EQ(grid.GetAreaNumber(0, 0), 3);
    // Record 2 exists: its byte 1.
    EXPECT_EQ(grid.GetAreaNumber(1, 1), 7);
    // High nibble 9 is no record, even with records present.
    EXPECT_EQ(grid.GetAreaNumber(2, 1), 5);
    EXPECT_EQ(grid.GetAreaNumberAt(P(750.0f, 750.0f)), 7);
    EXPECT_EQ(grid.GetAreaNumberAt(P(-1.0f, 750.0f)), -1);
    EXPECT_EQ(grid.GetAreaNumberAt(P(750.0f, 1500.0f)), -1);
    // A record index naming no record reads the low nibble.
    grid.ResetOverrides();
    EXPECT_EQ(grid.GetAreaNumber(1, 1), 5);
}

}  // namespace
