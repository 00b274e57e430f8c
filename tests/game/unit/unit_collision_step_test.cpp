#include "game/unit/unit_collision_step.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "game/battle/stage_quadtree.h"
#include "game/unit/unit.h"
#include "tests/support/failing_allocator.h"

namespace {

constexpr std::int32_t kCapacity = 478;
constexpr float kStep = 1.0f / 60.0f;
constexpr std::uint32_t kStatusNoSearch = 0x2000000;

float Degrees(float d) {
    return d * std::numbers::pi_v<float> / 180.0f;
}

// Units on one quadtree half centred on the origin; each unit's collision step runs on a copy of the frame
// block with the frame counter given.
class UnitCollisionStepTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(quadtree.Init(&heap, kCapacity), 1);
        block.units.unitStep = kStep;
        block.units.playerStep = kStep;
    }
    void TearDown() override { quadtree.Release(); }

    CUnit* MakeUnits(std::size_t count) {
        units.reset(new CUnit[count]);
        count_ = count;
        for (std::size_t i = 0; i < count; ++i) {
            CUnit& u = units[i];
            u.identity.radius = 40.0f;
            u.contactRadius = 40.0f;
            u.identity.height = 120.0f;
            u.identity.key = static_cast<std::int32_t>(i + 1);
            u.identity.playerIndex = CUnitIdentity::kNoPlayer;
            u.status.unitClass = 3;
            u.status.side = 1;
            u.groundHeight = -1000.0f;
        }
        return units.get();
    }

    // Files every unit in the half, as the battle frame does before the movement pass.
    QuadtreeHalf& File() {
        QuadtreeHalf& half = quadtree.halves[0];
        half.CentreOn({0.0f, 0.0f, 0.0f, 1.0f});
        for (std::size_t i = 0; i < count_; ++i) {
            units[i].prevPosition = units[i].position;
            units[i].basePosition = units[i].position;
            half.AddUnit(0.0f, &units[i], 0);
        }
        return half;
    }

    void Step(CUnit& unit, QuadtreeHalf& half, std::uint8_t notPushed = 0) {
        SCollisionJobArguments arguments = {&half, notPushed};
        UnitCollisionStep(&block, reinterpret_cast<std::uintptr_t>(&unit), &arguments);
    }

    CFailingAllocator heap{8 << 20};
    CStageQuadtree quadtree;
    SSessionFrameBlock block = {};
    std::unique_ptr<CUnit[]> units;
    std::size_t count_ = 0;
};

// Two overlapping units each move out by their own share, (radius sum - distance) weighted by their vertical
// overlap (full from 30 up), along their separation; units apart, a unit halted or hidden, and one without a
// frame step stay.
TEST_F(UnitCollisionStepTest, TwoOverlappingUnitsEachMoveByTheirOwnShare) {
    const struct {
        const char* name;
        float distance;
        float heightGap;
        float moved;
    } cases[] = {{"full", 60.0f, 0.0f, 20.0f},
                 {"vertical overlap 15", 60.0f, 105.0f, 10.0f},
                 {"apart", 80.0f, 0.0f, 0.0f},
                 {"above each other", 60.0f, 120.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* u = MakeUnits(2);
        u[0].position = {0.0f, 0.0f, 0.0f, 1.0f};
        u[1].position = {c.distance, c.heightGap, 0.0f, 1.0f};
        QuadtreeHalf& half = File();
        Step(u[0], half);
        Step(u[1], half);
        EXPECT_FLOAT_EQ(u[0].position.x, -c.moved);
        EXPECT_FLOAT_EQ(u[0].basePosition.x, -c.moved);
        EXPECT_FLOAT_EQ(u[1].position.x, c.distance + c.moved);
        EXPECT_FLOAT_EQ(u[1].position.z, 0.0f);
    }
    CUnit* u = MakeUnits(2);
    u[1].position = {60.0f, 0.0f, 0.0f, 1.0f};
    QuadtreeHalf& half = File();
    u[0].stateFlags.words[1] |= CUnit::kState1Halted;
    Step(u[0], half);
    Step(u[1], half, 1);
    EXPECT_FLOAT_EQ(u[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(u[1].position.x, 60.0f);
    block.units.unitStep = 0.0f;
    u[0].stateFlags.words[1] = 0;
    Step(u[0], half);
    EXPECT_FLOAT_EQ(u[0].position.x, 0.0f);
}

// What the brute-force pass does for one unit: every entry of the half pushes it, in the order `order` lists
// them.
void PushByAll(CUnit& unit, const std::vector<const QuadtreeItem*>& order) {
    unit.collisionCentre = {unit.position.x, UnitCollisionCentreHeight(unit), unit.position.z, 1.0f};
    for (const QuadtreeItem* item : order) PushOutCallback(unit, *item);
}

// Pairs, triples and a crowd: the quadtree walk offers each unit every entry that would push it, so each
// unit ends where a pass over every entry puts it.
TEST_F(UnitCollisionStepTest, PushOutThroughTheQuadtreeMatchesEveryPair) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-3000.0f, 3000.0f);
    const std::vector<std::vector<zuno::S_VECTOR4>> scenes = {
        {{0, 0, 0, 1}, {50, 0, 30, 1}},
        {{0, 0, 0, 1}, {60, 0, 0, 1}, {120, 0, 0, 1}},
        {{0, 0, 0, 1}, {50, 0, 20, 1}, {20, 0, 60, 1}},
        {{799, 0, 799, 1}, {820, 0, 840, 1}, {780, 0, 830, 1}},
    };
    std::vector<std::vector<zuno::S_VECTOR4>> all = scenes;
    std::vector<zuno::S_VECTOR4> crowd;
    for (int i = 0; i < 300; ++i) crowd.push_back({spread(random), 0.0f, spread(random) * 0.2f, 1.0f});
    all.push_back(crowd);
    for (const auto& scene : all) {
        SCOPED_TRACE(scene.size());
        CUnit* u = MakeUnits(scene.size());
        for (std::size_t i = 0; i < scene.size(); ++i) u[i].position = scene[i];
        QuadtreeHalf& half = File();
        std::vector<const QuadtreeItem*> items;
        for (const QuadtreeItem* item = half.items.usedFirst; item != nullptr; item = item->poolNext)
            items.push_back(item);
        for (std::size_t i = 0; i < scene.size(); ++i) {
            // The entries the walk offers, in its order; the brute force pushes a copy by every entry in that
            // order too, so that the two differ only if the walk missed one that pushes.
            std::vector<const QuadtreeItem*> offered;
            const float r = u[i].contactRadius;
            const zuno::S_VECTOR4 at = u[i].position;
            CStageQuadtree::WalkEntries(
                *half.grid, CStageQuadtree::FindNodeForRect(*half.grid, at.x - r, at.z - r, at.x + r, at.z + r),
                [&offered](const QuadtreeItem& item) { offered.push_back(&item); });
            std::vector<const QuadtreeItem*> order = offered;
            for (const QuadtreeItem* item : items) {
                if (std::find(order.begin(), order.end(), item) == order.end()) order.push_back(item);
            }
            // The copy is not the unit its own entry names.
            std::erase_if(order, [&u, i](const QuadtreeItem* item) { return item->unit == &u[i]; });
            auto reference = std::make_unique<CUnit>(u[i]);
            PushByAll(*reference, order);
            Step(u[i], half);
            EXPECT_EQ(u[i].position.x, reference->position.x) << i;
            EXPECT_EQ(u[i].position.z, reference->position.z) << i;
        }
    }
}

// A player unit moving against a solid capsule with a sliding action steps back along its move, less the
// part that points into the capsule: it ends outside the capsule and keeps moving along it.
TEST_F(UnitCollisionStepTest, APlayerSlidesAlongASolidShape) {
    CUnit* u = MakeUnits(1);
    CUnit& player = u[0];
    player.kindFlags |= CUnit::kKindPlayer;
    player.identity.playerIndex = 0;
    player.actionAttributes.words[1] |= 0x2;
    player.prevPosition = {-100.0f, 0.0f, -40.0f, 1.0f};
    player.position = {-60.0f, 0.0f, 20.0f, 1.0f};
    player.basePosition = player.position;
    player.facing = {0.0f, 0.0f, 1.0f, 0.0f};
    const QuadtreeShape pillar = {{0.0f, 60.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, 200.0f, 30.0f,
                                  QuadtreeShape::kCapsule, 0};
    QuadtreeItem entry = {};
    entry.position = {0.0f, 60.0f, 0.0f, 1.0f};
    entry.height = 200.0f;
    entry.radius = 30.0f;
    entry.shapes = &pillar;
    entry.shapeCount = 1;
    entry.solidForPlayers = 1;
    entry.side = 2;
    entry.serial = 1;
    player.collisionCentre = {player.position.x, 60.0f, player.position.z, 1.0f};
    const float before = std::hypot(player.position.x, player.position.z);
    ASSERT_LT(before, 70.0f);
    EXPECT_TRUE(PushOutCallback(player, entry));
    EXPECT_GE(std::hypot(player.position.x, player.position.z), 70.0f - 1e-3f) << "outside the pillar";
    EXPECT_GT(player.position.z, player.prevPosition.z) << "still moving along it";
    EXPECT_LT(player.position.x, -60.0f);
    EXPECT_EQ(player.basePosition.x, player.position.x);
}

// The target search: a close entry well in line takes a value no later entry beats; entries hidden from the
// player count within 500 only; status 0x2000000 never searches; each unit searches one frame in seven.
TEST_F(UnitCollisionStepTest, TheConeSearchPicksItsTarget) {
    CUnit* u = MakeUnits(3);
    CUnit& seeker = u[0];
    seeker.facing = {0.0f, 0.0f, 1.0f, 0.0f};
    seeker.collisionCentre = {0.0f, 0.0f, 0.0f, 1.0f};
    u[1].status.side = u[2].status.side = 2;
    QuadtreeItem close = {};
    close.unit = &u[1];
    close.side = 2;
    close.visibleToPlayer[0] = close.visibleToPlayer[1] = 1;
    close.position = {150.0f * std::sin(Degrees(10.0f)), 0.0f, 150.0f * std::cos(Degrees(10.0f)), 1.0f};
    QuadtreeItem later = close;
    later.unit = &u[2];
    later.position = {300.0f * std::sin(Degrees(5.0f)), 0.0f, 300.0f * std::cos(Degrees(5.0f)), 1.0f};
    STargetSearch search = {&seeker, {0.0f, 0.0f, 1.0f, 0.0f}, 1000.0f, STargetSearch::kConeCosine};
    EXPECT_TRUE(TargetSearchCallback(search, close));
    EXPECT_NEAR(search.best, 1.0248f, 1e-4f);
    EXPECT_FALSE(TargetSearchCallback(search, later));
    EXPECT_EQ(seeker.targetUnit, &u[1]);
    EXPECT_FLOAT_EQ(seeker.targetLastPosition.z, close.position.z);

    // Hidden from player 0: targeted by player 0 within 500 only, by others anywhere.
    QuadtreeItem hidden = later;
    hidden.visibleToPlayer[0] = 0;
    const struct {
        std::int16_t player;
        float distance;
        bool found;
    } cases[] = {{0, 450.0f, true}, {0, 550.0f, false}, {1, 550.0f, true}, {CUnitIdentity::kNoPlayer, 550.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.player << " " << c.distance);
        seeker.identity.playerIndex = c.player;
        hidden.position = {0.0f, 0.0f, c.distance, 1.0f};
        STargetSearch fresh = {&seeker, {0.0f, 0.0f, 1.0f, 0.0f}, 1000.0f, STargetSearch::kConeCosine};
        EXPECT_EQ(TargetSearchCallback(fresh, hidden), c.found);
    }

    // Through the collision step: frames 0 and 7 search for a unit of no player (index 2, so frames 5 and
    // 12), never with status 0x2000000.
    u[1].position = {0.0f, 0.0f, 600.0f, 1.0f};
    u[2].position = {0.0f, 0.0f, -600.0f, 1.0f};
    seeker.identity.playerIndex = CUnitIdentity::kNoPlayer;
    for (const bool blocked : {false, true}) {
        if (blocked) seeker.status.statusFlags.words[0] |= kStatusNoSearch;
        std::vector<std::uint32_t> searched;
        for (std::uint32_t frame = 0; frame < 14; ++frame) {
            QuadtreeHalf& half = File();
            seeker.targetUnit = &u[2];
            block.units.frameCounter = frame;
            Step(seeker, half);
            if (seeker.targetUnit != &u[2]) {
                searched.push_back(frame);
                EXPECT_EQ(seeker.targetUnit, &u[1]);
            }
        }
        EXPECT_EQ(searched, blocked ? std::vector<std::uint32_t>{} : (std::vector<std::uint32_t>{5, 12}));
    }
}

// Over a crowd the search through the quadtree picks what a pass over every unit picks: the best aligned
// enemy in the cone. The enemies stand in the square the search walks (500 to 1,500 ahead), too far for the
// close bonus; allies stand anywhere.
TEST_F(UnitCollisionStepTest, TheConeSearchMatchesABruteForcePick) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> anywhere(-2500.0f, 2500.0f);
    std::uniform_real_distribution<float> across(-400.0f, 400.0f);
    std::uniform_real_distribution<float> ahead(600.0f, 1400.0f);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        CUnit* u = MakeUnits(200);
        CUnit& seeker = u[0];
        const float angle = Degrees(static_cast<float>(trial) * 18.0f);
        seeker.facing = {std::sin(angle), 0.0f, std::cos(angle), 0.0f};
        for (std::size_t i = 1; i < 200; ++i) {
            const bool enemy = i % 2 == 0;
            u[i].status.side = enemy ? 2 : 1;
            if (enemy) {
                const float a = across(random);
                const float f = ahead(random);
                u[i].position = {f * seeker.facing.x + a * seeker.facing.z, 0.0f, f * seeker.facing.z - a * seeker.facing.x,
                                 1.0f};
            } else {
                u[i].position = {anywhere(random), 0.0f, anywhere(random), 1.0f};
            }
        }
        QuadtreeHalf& half = File();
        CUnit* expected = nullptr;
        float best = STargetSearch::kConeCosine;
        for (std::size_t i = 1; i < 200; ++i) {
            const float dx = u[i].position.x;
            const float dz = u[i].position.z;
            const float distance = std::hypot(dx, dz);
            if (u[i].status.side == seeker.status.side || distance > 2000.0f) continue;
            const float d = (dx * seeker.facing.x + dz * seeker.facing.z) / distance;
            if (d > best) {
                best = d;
                expected = &u[i];
            }
        }
        ASSERT_NE(expected, nullptr);
        block.units.frameCounter = 5;
        Step(seeker, half);
        EXPECT_EQ(seeker.targetUnit, expected);
    }
}

// The root motion: ignored with control flag 0x800 and under move type 24, its forward part scaled by the
// motion speed when the frame asks for it, turned into the world by the facing; a non-finite delta leaves
// the next position.
TEST_F(UnitCollisionStepTest, RootMotionMovesTheNextPositionAlongTheFacing) {
    const struct {
        const char* name;
        std::uint32_t kind;
        std::uint16_t moveType;
        std::uint8_t scaling;
        zuno::S_VECTOR4 delta;
        float x;
        float z;
    } cases[] = {
        {"facing +x", 0, 0, 0, {0.0f, 0.0f, 10.0f, 0.0f}, 10.0f, 0.0f},
        {"scaled", 0, 0, 1, {0.0f, 0.0f, 10.0f, 0.0f}, 20.0f, 0.0f},
        {"side step", 0, 0, 0, {4.0f, 0.0f, 0.0f, 0.0f}, 0.0f, -4.0f},
        {"control 0x800", 0x800, 0, 0, {0.0f, 0.0f, 10.0f, 0.0f}, 0.0f, 0.0f},
        {"move type 24", 0, 24, 0, {0.0f, 0.0f, 10.0f, 0.0f}, 0.0f, 0.0f},
        {"not finite", 0, 0, 0, {std::nanf(""), 0.0f, 10.0f, 0.0f}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnit* u = MakeUnits(1);
        u[0].identity.scale = 1.0f;
        u[0].motionSpeed = 2.0f;
        u[0].facing = {1.0f, 0.0f, 0.0f, 0.0f};
        u[0].groundNormal = {0.0f, 1.0f, 0.0f, 0.0f};
        u[0].kindFlags = c.kind;
        u[0].moveType = c.moveType;
        u[0].model.rootDelta = c.delta;
        block.units.distanceScaling = c.scaling;
        QuadtreeHalf& half = File();
        Step(u[0], half);
        EXPECT_NEAR(u[0].basePosition.x, c.x, 1e-5f);
        EXPECT_NEAR(u[0].basePosition.z, c.z, 1e-5f);
    }
}

// An anchored unit is put down at its anchor with the frame's move turned by the anchor's facing, on the
// ground; flag 0x4 commits the pose too. Without an anchor only the facing is taken. Both settle for 30.
TEST_F(UnitCollisionStepTest, AnAnchoredUnitIsPutDownAtItsAnchor) {
    CUnit* u = MakeUnits(1);
    CUnit& unit = u[0];
    unit.position = {0.0f, 0.0f, 0.0f, 1.0f};
    unit.basePosition = {0.0f, 0.0f, 5.0f, 1.0f};
    unit.facing = {0.0f, 0.0f, 1.0f, 0.0f};
    unit.groundHeight = 12.0f;
    unit.anchor = {{100.0f, 40.0f, 200.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 8.0f};
    unit.stateFlags.words[1] |= 0x4;
    SnapToAnchor(unit);
    EXPECT_FLOAT_EQ(unit.basePosition.x, 105.0f);
    EXPECT_NEAR(unit.basePosition.z, 200.0f, 1e-4f);
    EXPECT_FLOAT_EQ(unit.basePosition.y, 12.0f);
    EXPECT_FLOAT_EQ(unit.anchor.position.y, 20.0f);
    EXPECT_FLOAT_EQ(unit.position.x, 100.0f);
    EXPECT_FLOAT_EQ(unit.prevPosition.x, 100.0f) << "flag 0x4 commits";
    EXPECT_FLOAT_EQ(unit.facing.x, 1.0f);
    EXPECT_FLOAT_EQ(unit.settleTimer, 30.0f);
    EXPECT_FALSE(unit.stateFlags.HasAny(0, 0x6));

    unit.anchor = {{}, {0.0f, 0.0f, -1.0f, 0.0f}, 0.0f};
    unit.stateFlags.words[1] |= 0x2;
    unit.settleTimer = 0.0f;
    SnapToAnchor(unit);
    EXPECT_FLOAT_EQ(unit.position.x, 100.0f);
    EXPECT_FLOAT_EQ(unit.facing.z, -1.0f);
    EXPECT_FLOAT_EQ(unit.settleTimer, 30.0f);
}

}  // namespace
