/*
 * Checks how the stage quadtree files units and rectangles in a grid of 16 by 16 cells and finds
 * them again. The fixture sets up a quadtree on a counting allocator and centres its first half so
 * that the grid starts at 0, which lets the tests write rectangles as cell numbers and expected
 * nodes as sums. A pass has a fixed order: CentreOn places and empties the grid, AddUnit takes
 * items from the pool and files them, and a walk from a query rectangle's node meets them.
 * TearDown expects the allocator to be back at zero bytes.
 */
#include "game/battle/stage_quadtree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/progress_record.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "online/online_flags.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/quadtree_probe.h"

namespace {

// Items in the pool of one half. A filed unit takes one item, so this is also the limit of units
// in a pass.
constexpr std::int32_t kCapacity = 478;
constexpr float kCell = 800.0f;
// Where CentreOn puts a grid from 0 to 12,800 on both axes.
constexpr zuno::S_VECTOR4 kGridFromOrigin = {6000.0f, 0.0f, 6000.0f, 1.0f};

struct SRect {
    float x0, z0, x1, z1;
};

// A rectangle well inside the finest cells (cx0, cz0) to (cx1, cz1) of a grid from the origin.
constexpr SRect Cells(int cx0, int cz0, int cx1, int cz1) {
    // The margin of 100 keeps corners away from cell borders. Cells(3, 5, 3, 5) gives x 2500 to
    // 3100 and z 4100 to 4700, inside the cell's 2400 to 3200 and 4000 to 4800.
    return {cx0 * kCell + 100.0f, cz0 * kCell + 100.0f, cx1 * kCell + 700.0f, cz1 * kCell + 700.0f};
}

// The brute-force answer the walk is measured against. Rectangles that merely touch count as
// overlapping.
bool Overlap(const SRect& a, const SRect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1;
}

// Gives grid.nodeCount, one past the last node, for a rectangle the grid refuses, so check the
// result before indexing grid.nodes with it.
std::int32_t FindNode(const CQuadtreeGrid& grid, const SRect& r) {
    return CStageQuadtree::FindNodeForRect(grid, r.x0, r.z0, r.x1, r.z1);
}

// Larger rectangles are filed above the node of r and smaller ones below it, so the walk has to
// cover both. Duplicates are kept here on purpose, so that a test can notice an item visited
// twice.
std::vector<const QuadtreeItem*> Walk(const CQuadtreeGrid& grid, const SRect& r) {
    std::vector<const QuadtreeItem*> met;
    CStageQuadtree::WalkEntries(grid, FindNode(grid, r),
                                [&met](const QuadtreeItem& item) { met.push_back(&item); });
    return met;
}

// Follows the list to its null end instead of reading a counter, so a broken chain shows up as a
// wrong number. The used list runs through the same poolNext link.
std::int32_t FreeCount(const QuadtreeItemPool& pool) {
    std::int32_t count = 0;
    for (const QuadtreeItem* item = pool.freeFirst; item != nullptr; item = item->poolNext) ++count;
    return count;
}

class StageQuadtreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Init makes the grid that CentreOn then places. 6000 is 7.5 cells of 800, so the grid
        // starts at 6000 - 6000 = 0; the node numbers expected below rest on that origin.
        ASSERT_EQ(quadtree.Init(&heap, kCapacity), 1);
        ASSERT_EQ(half.CentreOn(kGridFromOrigin), 1);
        ASSERT_EQ(half.grid->minX, 0.0f);
        ASSERT_EQ(half.grid->maxZ, 16 * kCell);
    }
    void TearDown() override {
        // The release comes before the count, and a test that puts anything else on heap has to
        // free it itself.
        quadtree.Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
    }

    // `count` units of radius 10 spread over the grid from the origin, 20 to a row.
    CUnit* MakeUnits(std::int32_t count) {
        // Replaces the array of an earlier call, whose unit pointers die here. Even the largest
        // batch, 479 units, stays on the grid: columns end at x = 11,500 and row 23 lies at z =
        // 11,600.
        units.reset(new CUnit[static_cast<std::size_t>(count)]);
        for (std::int32_t i = 0; i < count; ++i) {
            units[i].identity.radius = 10.0f;
            units[i].position = {100.0f + 600.0f * static_cast<float>(i % 20), 0.0f,
                                 100.0f + 500.0f * static_cast<float>(i / 20), 1.0f};
        }
        return units.get();
    }

    // Declared before quadtree, so it is destroyed after it.
    CFailingAllocator heap{4 << 20};
    CStageQuadtree quadtree;
    QuadtreeHalf& half = quadtree.halves[0];
    std::unique_ptr<CUnit[]> units;
};

TEST_F(StageQuadtreeTest, InitMakesBothHalvesAndEveryRefusalStopsItThere) {
    for (const QuadtreeHalf& made : quadtree.halves) {
        ASSERT_NE(made.grid, nullptr);
        // Levels 0 to 4 hold 1 + 4 + 16 + 64 + 256 = 341 nodes, so the finest level starts at node
        // 85.
        EXPECT_EQ(made.grid->nodeCount, 341);
        EXPECT_EQ(made.grid->depth, 4);
        EXPECT_EQ(std::vector<std::int32_t>(made.grid->levelCells, made.grid->levelCells + 5),
                  (std::vector<std::int32_t>{1, 4, 16, 64, 256}));
        ASSERT_NE(made.passRecord, nullptr);
        EXPECT_EQ(made.passRecord->recordSize, static_cast<std::int32_t>(sizeof(QuadtreePassRecord)));
        EXPECT_EQ(made.cellSize, kCell);
        EXPECT_EQ(made.size, 16 * kCell);
        EXPECT_EQ(made.items.capacity, kCapacity);
        EXPECT_EQ(FreeCount(made.items), kCapacity);
        EXPECT_EQ(heap.GetAllocationInfo(made.items.array)->tag, 43u);
    }
    EXPECT_EQ(quadtree.workAllocator, &heap);

    // The fixture's quadtree is still allocated, so the second one has to return to this figure
    // and not to zero.
    const std::int32_t before = heap.BytesInUse();
    CStageQuadtree other;
    // Requests are numbered from 1, so 0 refuses none and this run measures how many a full Init
    // makes.
    heap.FailRequest(0);
    ASSERT_EQ(other.Init(&heap, kCapacity), 1);
    const std::int32_t requests = heap.Requests();
    other.Release();
    EXPECT_EQ(other.workAllocator, nullptr);
    EXPECT_EQ(heap.BytesInUse(), before);
    // Refuses each request in turn. A count of k shows that Init stopped at the refused request,
    // and the bytes after Release show that a partly built quadtree is taken down completely.
    for (std::int32_t k = 1; k <= requests; ++k) {
        SCOPED_TRACE(k);
        heap.FailRequest(k);
        EXPECT_EQ(other.Init(&heap, kCapacity), 0);
        EXPECT_EQ(heap.Requests(), k);
        other.Release();
        EXPECT_EQ(heap.BytesInUse(), before);
    }
    heap.FailRequest(0);

    // A grid that someone else still holds outlives the release of its half.
    ASSERT_EQ(other.Init(&heap, kCapacity), 1);
    CQuadtreeGrid* held = other.halves[1].grid;
    // The half and the test now hold one reference each. Releasing the half drops one and clears
    // its pointer; the last Release frees the grid.
    held->AddRef();
    other.Release();
    EXPECT_EQ(other.halves[1].grid, nullptr);
    EXPECT_EQ(held->GetRefCount(), 1);
    held->Release();
    EXPECT_EQ(heap.BytesInUse(), before);
}

TEST_F(StageQuadtreeTest, RectanglesAreFiledInTheSmallestNodeThatHoldsThem) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // A node number is the start of its level (0, 1, 5, 21 or 85) plus the Morton code shifted
    // right by two bits for each level above the finest. Cells (8, 0) and (9, 1) have codes 64 and
    // 67, which differ only in the lowest bit pair, so their common node is on level 3: 21 + 64 /
    // 4 = 37.
    const struct {
        const char* name;
        SRect rect;
        // 341 is nodeCount and means not filed. Cell (15, 15) has code 255, hence 85 + 255 = 340;
        // cell (15, 0) has code 85, hence 85 + 85.
        std::int32_t node;
    } cases[] = {
        {"inside cell (3, 5): level 4", Cells(3, 5, 3, 5), 85 + 39},
        {"cells (3, 5) to (4, 5): level 1", Cells(3, 5, 4, 5), 1},
        {"cells (7, 7) to (8, 8): the root", Cells(7, 7, 8, 8), 0},
        {"cells (8, 0) to (9, 1): level 3", Cells(8, 0, 9, 1), 37},
        {"left of the grid", {-500.0f, 100.0f, -1.0f, 700.0f}, 341},
        {"below the grid", {100.0f, -500.0f, 700.0f, -1.0f}, 341},
        {"beyond the grid in x", {12801.0f, 100.0f, 13000.0f, 700.0f}, 341},
        {"beyond the grid in z", {100.0f, 12801.0f, 700.0f, 13000.0f}, 341},
        // Corners beyond the far edges count in the last cells.
        {"over the far corner", {12500.0f, 12500.0f, 14000.0f, 14000.0f}, 340},
        {"on the far edge", {12800.0f, 100.0f, 12900.0f, 700.0f}, 85 + 85},
        {"wider than the grid, in one row of cells", {-100.0f, 100.0f, 12900.0f, 700.0f}, 0},
        {"not a number", {kNaN, 100.0f, 700.0f, 700.0f}, 341},
        {"without bounds", {-kInfinity, -kInfinity, kInfinity, kInfinity}, 341},
    };
    CQuadtreeGrid& grid = *half.grid;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindNode(grid, c.rect), c.node);
        QuadtreeItem* item = half.items.TakeItem();
        const SRect& r = c.rect;
        const bool filed = c.node < grid.nodeCount;
        EXPECT_EQ(CStageQuadtree::InsertItem(grid, r.x0, r.z0, r.x1, r.z1, item), filed ? 1 : 0);
        if (filed) {
            // Filing puts an item at the head of its node's list, so the check holds even where an
            // earlier case used the same node, as the root is used twice.
            EXPECT_EQ(grid.nodes[c.node], item);
        }
    }
    // Cells (3, 5) and (4, 5): x in the even bits, z in the odd ones.
    EXPECT_EQ(CStageQuadtree::MortonCode(grid, 3.5f * kCell, 5.5f * kCell), 39u);
    // For cell (3, 5), x gives 1 + 4 and z gives 2 + 32, together 39. For x = 4 the first part
    // becomes 16, and 16 + 34 = 50.
    EXPECT_EQ(CStageQuadtree::MortonCode(grid, 4.5f * kCell, 5.5f * kCell), 50u);
}

// An item filed again leaves the list that held it, wherever it stood in it.
TEST_F(StageQuadtreeTest, AnItemFiledAgainLeavesItsNode) {
    CQuadtreeGrid& grid = *half.grid;
    QuadtreeItem* items[3];
    for (QuadtreeItem*& item : items) {
        item = half.items.TakeItem();
        const SRect r = Cells(3, 5, 3, 5);
        ASSERT_EQ(CStageQuadtree::InsertItem(grid, r.x0, r.z0, r.x1, r.z1, item), 1);
    }
    // The list runs from the newest: 2, 1, 0. The middle one moves to cell (0, 0), then the head misses.
    const SRect corner = Cells(0, 0, 0, 0);
    ASSERT_EQ(CStageQuadtree::InsertItem(grid, corner.x0, corner.z0, corner.x1, corner.z1, items[1]), 1);
    // This rectangle lies left of the grid and is refused, yet the item still leaves cell (3, 5)
    // and ends up in no node.
    EXPECT_EQ(CStageQuadtree::InsertItem(grid, -900.0f, 0.0f, -800.0f, 0.0f, items[2]), 0);
    EXPECT_EQ(Walk(grid, Cells(3, 5, 3, 5)), (std::vector<const QuadtreeItem*>{items[0]}));
    EXPECT_EQ(Walk(grid, corner), (std::vector<const QuadtreeItem*>{items[1]}));
}

// Whatever a random rectangle overlaps on the grid among the filed ones, the walk from its node meets, each
// once; a rectangle off the grid meets nothing.
TEST_F(StageQuadtreeTest, QueriesMeetEveryFiledRectangleTheyOverlap) {
    // The grid now starts at x = -9000 and z = -1000, so cells come out right only if the minimum
    // is subtracted.
    ASSERT_EQ(half.CentreOn({-3000.0f, 0.0f, 5000.0f, 1.0f}), 1);
    const CQuadtreeGrid& grid = *half.grid;
    std::mt19937 random(65);
    // Corners may start 1500 outside the grid, so both refused rectangles and ones hanging over an
    // edge can occur.
    std::uniform_real_distribution<float> x(grid.minX - 1500.0f, grid.maxX + 1500.0f);
    std::uniform_real_distribution<float> z(grid.minZ - 1500.0f, grid.maxZ + 1500.0f);
    std::uniform_real_distribution<float> extent(0.0f, 5000.0f);
    const auto randomRect = [&] {
        const float x0 = x(random);
        const float z0 = z(random);
        // Most are unit-sized; some span many cells.
        const float scale = random() % 4 == 0 ? 1.0f : 0.05f;
        // Small rectangles are at most 0.05 * 5000 = 250 wide; large ones can span more than six
        // cells. Braces evaluate left to right, which fixes the order of the draws.
        return SRect{x0, z0, x0 + scale * extent(random), z0 + scale * extent(random)};
    };

    struct SFiled {
        const QuadtreeItem* item;
        SRect rect;
    };
    std::vector<SFiled> filed;
    // 400 stays below the pool's 478, so the pool cannot run dry even if nothing is refused.
    for (int i = 0; i < 400; ++i) {
        QuadtreeItem* item = half.items.TakeItem();
        const SRect r = randomRect();
        if (CStageQuadtree::InsertItem(*half.grid, r.x0, r.z0, r.x1, r.z1, item) == 1) {
            filed.push_back({item, r});
        } else {
            // Without this, usedCount would also count the refused items.
            half.items.ReleaseItem(item);
        }
    }
    ASSERT_GT(filed.size(), 150u);
    EXPECT_EQ(half.items.usedCount, static_cast<std::int32_t>(filed.size()));

    // Only what overlaps on the grid is filed there.
    const SRect onGrid = {grid.minX, grid.minZ, grid.maxX, grid.maxZ};
    int misses = 0;
    for (int q = 0; q < 2000; ++q) {
        SCOPED_TRACE(q);
        const SRect query = randomRect();
        const std::vector<const QuadtreeItem*> met = Walk(grid, query);
        const std::set<const QuadtreeItem*> distinct(met.begin(), met.end());
        ASSERT_EQ(distinct.size(), met.size());
        if (FindNode(grid, query) == grid.nodeCount) {
            ++misses;
            EXPECT_TRUE(met.empty());
        }
        // The check runs one way, since a walk may also meet items that do not overlap the query.
        // The grid condition is needed because a query beside the grid can overlap the overhanging
        // part of a filed rectangle and still has to meet nothing.
        for (const SFiled& f : filed)
            if (Overlap(query, f.rect) && Overlap(query, onGrid)) {
                ASSERT_EQ(distinct.count(f.item), 1u);
            }
    }
    EXPECT_GT(misses, 0);
    // A finite rectangle around the grid is clamped to its corner cells and belongs to the root,
    // so the walk reaches all filed items.
    EXPECT_EQ(Walk(grid, {-1e6f, -1e6f, 1e6f, 1e6f}).size(), filed.size());
}

// An item copies what the queries read of its unit; a guard widens the reach, not the filing rectangle.
TEST_F(StageQuadtreeTest, AnItemCarriesItsUnitAndAGuardWidensOnlyItsReach) {
    CUnit* unit = MakeUnits(2);
    CUnit& redirect = unit[1];
    redirect.status.side = 2;
    const float motion[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    std::memcpy(unit->moveWork0, motion, sizeof(motion));
    // The unit stands at x = 2600, 200 from the left border of cell (3, 5). A rectangle of 130
    // around it starts at 2470 and stays inside; one of 300 would start at 2300 and cross the
    // border at 2400.
    unit->position = {3 * kCell + 200.0f, 0.0f, 5 * kCell + 400.0f, 1.0f};
    unit->identity.radius = 100.0f;
    unit->identity.width = 40.0f;
    unit->identity.playerIndex = 1;
    unit->identity.rank = 7;
    unit->hitMemoryIndex = 3;
    unit->hitMemory[3] = {77, 2.0f};
    unit->actionRowTag = 12;
    unit->status.side = 1;
    // With the flag and the pointer both set, the item takes its side from redirect, 2, and not
    // from the unit, 1.
    unit->ailmentFlags |= CUnit::kAilmentRedirect;
    unit->redirectUnit = &redirect;
    unit->stateFlags.words[1] |= CUnit::kState1Defeated;
    CAttackInstance guard;
    unit->guardAttack = &guard;

    half.AddUnit(0.5f, unit, 1);
    ASSERT_EQ(half.items.usedCount, 1);
    const QuadtreeItem& item = *half.items.usedFirst;
    EXPECT_EQ(item.unit, unit);
    EXPECT_EQ(std::memcmp(&item.motionVector, motion, sizeof(motion)), 0);
    // Beside the copy, the item keeps the address of the unit's own vector, so the unit has to
    // outlive any use of that pointer.
    EXPECT_EQ(static_cast<void*>(item.motionVectorSource), static_cast<void*>(unit->moveWork0));
    EXPECT_EQ(item.width, 40.0f);
    EXPECT_EQ(item.radius, 100.0f);
    EXPECT_EQ(item.reach, 300.0f);
    EXPECT_EQ(item.lastHitId, 77);
    EXPECT_FLOAT_EQ(item.lastHitTime, 2.0f - (0.5f + 0.0000119209f));
    EXPECT_EQ(item.actionRowTag, 12);
    EXPECT_EQ(item.side, 2) << "the redirect unit's side";
    EXPECT_EQ(item.cameraTarget, 1);
    EXPECT_EQ(item.playerIndex, 1);
    EXPECT_EQ(item.rank, 7);
    EXPECT_EQ(item.defeated, 1);
    EXPECT_EQ(item.visibleToPlayer[0], 1) << "a unit without a model shows in every view";
    EXPECT_EQ(item.visibleToPlayer[1], 1);
    // 130 around the unit stays in cell (3, 5); its reach of 300 would not.
    EXPECT_EQ(item.node, 85 + 39);
    EXPECT_TRUE(IsFoundFromItsCell(half, *unit));
}

// A unit with a model shows in the views its frame flags name; online each machine shows only its own view,
// player 0's.
TEST_F(StageQuadtreeTest, OnlineBothViewsTakePlayerZerosVisibility) {
    CUnit* unit = MakeUnits(1);
    CModelInstance model;
    unit->model.instance = &model;
    // Only player 1's flag is set. The views therefore differ offline, and the use of player 0's
    // value for both is visible online.
    unit->model.CurrentHalf().flags = CUnitModel::kFrameVisiblePlayer1;
    ASSERT_EQ(CProgressRecord::Create(&heap), 1);
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online);
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, online ? SOnlineFlags::kPlaying : 0);
        // Starting a new pass empties the used list, so the count below is 1 in both rounds.
        ASSERT_EQ(half.CentreOn(kGridFromOrigin), 1);
        half.AddUnit(0.0f, unit, 0);
        ASSERT_EQ(half.items.usedCount, 1);
        EXPECT_EQ(half.items.usedFirst->visibleToPlayer[0], 0);
        EXPECT_EQ(half.items.usedFirst->visibleToPlayer[1], online ? 0 : 1);
    }
    // The record came from heap, which TearDown expects to be empty.
    GetProgressRecord()->Destroy();
}

TEST_F(StageQuadtreeTest, TheFourHundredAndSeventyNinthUnitOfAPassIsNotFiled) {
    CUnit* unit = MakeUnits(kCapacity + 1);
    // The last call finds the free list empty and has to leave the 478 filed units as they are.
    for (std::int32_t i = 0; i <= kCapacity; ++i) half.AddUnit(0.0f, &unit[i], 0);
    EXPECT_EQ(half.items.usedCount, kCapacity);
    EXPECT_EQ(half.items.freeFirst, nullptr);
    for (std::int32_t i = 0; i < kCapacity; ++i) ASSERT_TRUE(IsFoundFromItsCell(half, unit[i])) << i;
    EXPECT_FALSE(IsFoundFromItsCell(half, unit[kCapacity]));
}

TEST_F(StageQuadtreeTest, APassStartGivesBackTheUsedItemsFirstAndEmptiesTheNodes) {
    CUnit* unit = MakeUnits(10);
    for (std::int32_t i = 0; i < 10; ++i) half.AddUnit(0.0f, &unit[i], 0);
    std::vector<const QuadtreeItem*> used;
    for (const QuadtreeItem* item = half.items.usedFirst; item != nullptr; item = item->poolNext)
        used.push_back(item);
    ASSERT_EQ(used.size(), 10u);
    EXPECT_EQ(FreeCount(half.items), kCapacity - 10);

    ASSERT_EQ(half.CentreOn(kGridFromOrigin), 1);
    EXPECT_EQ(half.items.usedCount, 0);
    EXPECT_EQ(half.items.usedFirst, nullptr);
    EXPECT_EQ(half.items.usedLast, nullptr);
    EXPECT_EQ(FreeCount(half.items), kCapacity);
    const QuadtreeItem* item = half.items.freeFirst;
    // The used items go to the front of the free list in their old order, ahead of the items that
    // were free already.
    for (std::size_t i = 0; i < used.size(); ++i, item = item->poolNext) EXPECT_EQ(item, used[i]) << i;
    EXPECT_TRUE(Walk(*half.grid, {-1e6f, -1e6f, 1e6f, 1e6f}).empty());

    // The recycled items file again in the new pass.
    for (std::int32_t i = 0; i < 10; ++i) half.AddUnit(0.0f, &unit[i], 0);
    for (std::int32_t i = 0; i < 10; ++i) EXPECT_TRUE(IsFoundFromItsCell(half, unit[i])) << i;
    // Items are taken from the head of the free list and appended to the used list, so the first
    // unit gets the same item as in the last pass.
    EXPECT_EQ(half.items.usedFirst, used[0]);
}

TEST_F(StageQuadtreeTest, AUnitOffTheGridOrNotFiniteGivesItsItemBack) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        zuno::S_VECTOR4 position;
        float radius;
    } cases[] = {
        {"left of the grid", {-100.0f, 0.0f, 500.0f, 1.0f}, 10.0f},
        {"beyond the grid", {500.0f, 0.0f, 13000.0f, 1.0f}, 10.0f},
        {"position not a number", {kNaN, 0.0f, 500.0f, 1.0f}, 10.0f},
        {"radius not finite", {500.0f, 0.0f, 500.0f, 1.0f}, std::numeric_limits<float>::infinity()},
    };
    CUnit* unit = MakeUnits(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit->position = c.position;
        unit->identity.radius = c.radius;
        // The item taken for the refused unit has to return to the head of the free list. The same
        // first item and a full count show that none is lost.
        const QuadtreeItem* first = half.items.freeFirst;
        half.AddUnit(0.0f, unit, 0);
        EXPECT_EQ(half.items.usedCount, 0);
        EXPECT_EQ(half.items.usedFirst, nullptr);
        EXPECT_EQ(half.items.freeFirst, first);
        EXPECT_EQ(FreeCount(half.items), kCapacity);
    }
}

TEST_F(StageQuadtreeTest, APassCentresOnOnePointOrFitsTwo) {
    // One point lies in the middle of cell 7 on both axes.
    ASSERT_EQ(half.CentreOn({1000.0f, 50.0f, -2000.0f, 1.0f}), 1);
    // The point lies 7.5 cells from the minimum, 7.5 * 800 = 6000, and 8.5 cells from the maximum,
    // 6800. That keeps it off the cell borders.
    EXPECT_EQ(half.grid->minX, 1000.0f - 6000.0f);
    EXPECT_EQ(half.grid->maxX, 1000.0f + 6800.0f);
    EXPECT_EQ(half.grid->minZ, -2000.0f - 6000.0f);
    EXPECT_EQ(half.grid->cellWidth, kCell);
    EXPECT_EQ(CStageQuadtree::MortonCode(*half.grid, 1000.0f, -2000.0f),
              CStageQuadtree::MortonCode(*half.grid, 7.5f * kCell + half.grid->minX,
                                         7.5f * kCell + half.grid->minZ));

    // Points 1,000 apart fit the usual 12,800. At 20,000 apart the size is twice the distance,
    // 40,000, and a cell is 40,000 / 16 = 2,500.
    const struct {
        float apart;
        float cellSize;
        float size;
    } cases[] = {{1000.0f, 800.0f, 12800.0f}, {20000.0f, 2500.0f, 40000.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.apart);
        // Two split-screen units apart along a diagonal.
        const float d = c.apart / std::sqrt(2.0f);
        const zuno::S_VECTOR4 a = {500.0f + d, 0.0f, -300.0f + d, 1.0f};
        const zuno::S_VECTOR4 b = {500.0f, 0.0f, -300.0f, 1.0f};
        ASSERT_EQ(half.FitToPoints(a, b), 1);
        EXPECT_FLOAT_EQ(half.cellSize, c.cellSize);
        EXPECT_FLOAT_EQ(half.size, c.size);
        EXPECT_FLOAT_EQ(half.grid->maxX - half.grid->minX, c.size);
        // The midpoint of the two units is the true centre of the grid, whereas CentreOn puts its
        // point half a cell below the centre.
        EXPECT_NEAR((half.grid->minX + half.grid->maxX) / 2, 500.0f + d / 2, 0.01f);
        EXPECT_NEAR((half.grid->minZ + half.grid->maxZ) / 2, -300.0f + d / 2, 0.01f);
    }
    // The half keeps the wide cells for its next single-point pass.
    ASSERT_EQ(half.CentreOn({0.0f, 0.0f, 0.0f, 1.0f}), 1);
    // 7.5 cells of 2,500 are 18,750, which is 20,000 less 1,250; with cells of 800 the minimum
    // would be -6000.
    EXPECT_FLOAT_EQ(half.grid->minX, 1250.0f - 20000.0f);
    EXPECT_FLOAT_EQ(half.grid->cellWidth, 2500.0f);
}

}  // namespace
