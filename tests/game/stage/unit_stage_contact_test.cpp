#include "game/stage/unit_stage_contact.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "game/camera/unit_collision_shape.h"
#include "game/stage/stage_point_query.h"
#include "game/stage/sweep_query.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/game/unit/attack_row_fixture.h"

namespace {

constexpr float kUnitStep = 0.25f;
constexpr float kPlayerStep = 0.5f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A sweep's scripted answer.
struct SAnswer {
    std::uint32_t result;
    zuno::S_VECTOR4 response;
    zuno::S_VECTOR4 normal;
    float ceilingY;
    float fraction;
};

// What a sweep was asked.
struct SAsked {
    zuno::S_VECTOR4 start;
    zuno::S_VECTOR4 end;
    float radius;
    float height;
    const CUnit* unit;
    std::uint8_t passFlagged;
    std::int32_t groundTest;
};

// Stage queries that answer the sweeps in order from a script (a free sweep once it runs out), an overlap
// when asked, and the ground from a height function with an up normal.
class CScriptedStage final : public IStageContactQueries {
public:
    void SweepUnit(SweepQuery& sweep) override { Answer(sweep, -1); }
    std::int32_t FindOverlap(SweepQuery& sweep, zuno::S_VECTOR4* push) override {
        overlapAsked.push_back(Asked(sweep, -1));
        if (!overlaps) return 0;
        *push = overlapPush;
        return 1;
    }
    void SweepShape(SweepQuery& sweep, std::int32_t groundTest) override { Answer(sweep, groundTest); }
    void SweepMover(SweepQuery& sweep, std::int32_t unitMode) override { Answer(sweep, unitMode); }
    std::int32_t QueryPoint(CStagePointQuery& query, const void*) override {
        ++pointQueries;
        query.height = ground(query.position[0], query.position[2]);
        query.attribute = groundAttribute;
        query.normal[0] = query.normal[2] = query.normal[3] = 0.0f;
        query.normal[1] = 1.0f;
        return 1;
    }

    std::vector<SAnswer> answers;
    std::vector<SAsked> asked;
    std::vector<SAsked> overlapAsked;
    bool overlaps = false;
    zuno::S_VECTOR4 overlapPush = {};
    std::function<float(float, float)> ground = [](float, float) { return 0.0f; };
    std::int32_t groundAttribute = 0;
    int pointQueries = 0;

private:
    static SAsked Asked(const SweepQuery& sweep, std::int32_t groundTest) {
        return {sweep.start, sweep.end, sweep.radius, sweep.height, sweep.unit, sweep.passFlagged, groundTest};
    }
    void Answer(SweepQuery& sweep, std::int32_t groundTest) {
        asked.push_back(Asked(sweep, groundTest));
        if (asked.size() > answers.size()) return;
        const SAnswer& a = answers[asked.size() - 1];
        sweep.result = a.result;
        sweep.response = a.response;
        sweep.responseNormal = a.normal;
        sweep.ceilingY = a.ceilingY;
        sweep.fraction = a.fraction;
        sweep.hitObject = reinterpret_cast<CMapObject*>(0x40);
        sweep.hitPart = 3;
    }
};

class UnitStageContactTest : public testing::Test {
protected:
    void SetUp() override {
        *unit = CUnit();
        SetStageContactQueries(&stage);
        block.units.unitStep = kUnitStep;
        block.units.playerStep = kPlayerStep;
        block.units.stageCollision = 1;
        unit->identity.radius = 40.0f;
        unit->identity.height = 120.0f;
        unit->prevPosition = {0.0f, 0.0f, 0.0f, 1.0f};
        unit->position = {0.0f, 0.0f, 100.0f, 1.0f};
        unit->basePosition = {0.0f, 0.0f, 100.0f, 1.0f};
    }
    void TearDown() override { SetStageContactQueries(nullptr); }

    void Step() { ResolveUnitStageMovement(&block, reinterpret_cast<std::uintptr_t>(unit.get()), nullptr); }

    // A unit that moved from the origin to z = 100 meets a wall whose plane z = 90 faces back at it.
    static SAnswer Wall(std::uint32_t extra = 0) {
        return {SweepQuery::kContact | extra, {0.0f, 50.0f, 90.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 0.0f}, 0.0f,
                0.75f};
    }

    CScriptedStage stage;
    SSessionFrameBlock block = {};
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

// The move is swept from the committed to the current position, both 50 above the next height, with the
// radius 50 wider than the unit's (at most 200); a computer unit with its collision-mode byte sweeps in mode 1.
TEST_F(UnitStageContactTest, TheMoveIsSweptFiftyAboveTheNextHeight) {
    const struct {
        float radius;
        bool player;
        float sweepRadius;
        std::uint8_t mode;
    } cases[] = {{40.0f, false, 90.0f, 1}, {40.0f, true, 90.0f, 0}, {180.0f, false, 200.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        stage.asked.clear();
        stage.overlapAsked.clear();
        unit->identity.radius = c.radius;
        unit->collisionMode = 1;
        unit->kindFlags = c.player ? CUnit::kKindPlayer : 0;
        unit->basePosition.y = 20.0f;
        Step();
        ASSERT_EQ(stage.asked.size(), 1u);
        EXPECT_FLOAT_EQ(stage.asked[0].start.y, 70.0f);
        EXPECT_FLOAT_EQ(stage.asked[0].start.z, 0.0f);
        EXPECT_FLOAT_EQ(stage.asked[0].end.z, 100.0f);
        EXPECT_FLOAT_EQ(stage.asked[0].radius, c.sweepRadius);
        EXPECT_FLOAT_EQ(stage.asked[0].height, 120.0f);
        EXPECT_EQ(stage.asked[0].passFlagged, c.mode);
        EXPECT_EQ(stage.asked[0].unit, unit.get());
        // The overlap test sweeps from the committed position to itself, as wide as the move is long.
        ASSERT_EQ(stage.overlapAsked.size(), 1u);
        EXPECT_FLOAT_EQ(stage.overlapAsked[0].radius, std::max(c.sweepRadius, 100.0f));
        EXPECT_FLOAT_EQ(stage.overlapAsked[0].end.z, 0.0f);
    }
}

// A move that ends 10 behind a wall goes 1.05 times its depth out of the plane, 0.5 in front of it, when the
// second sweep is free; a blocked second sweep leaves the unit at that sweep's point and sets the stop flag.
// The next position moves with the position.
TEST_F(UnitStageContactTest, AMoveIntoAWallSlidesOutInFrontOfIt) {
    const SAnswer blockedAgain = {0x1, {5.0f, 50.0f, 80.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.5f};
    const struct {
        bool secondBlocked;
        float x;
        float z;
        std::uint32_t stop;
    } cases[] = {{false, 0.0f, 89.5f, 0}, {true, 5.0f, 80.0f, CUnit::kStageStopSlideBlocked}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondBlocked);
        SetUp();
        stage.asked.clear();
        stage.answers = {Wall()};
        if (c.secondBlocked) stage.answers.push_back(blockedAgain);
        Step();
        ASSERT_EQ(stage.asked.size(), 2u);
        EXPECT_FLOAT_EQ(stage.asked[1].end.z, 89.5f) << "the second sweep aims 0.5 in front of the plane";
        EXPECT_FLOAT_EQ(unit->position.x, c.x);
        EXPECT_FLOAT_EQ(unit->position.z, c.z);
        EXPECT_FLOAT_EQ(unit->basePosition.z, c.z);
        EXPECT_FLOAT_EQ(unit->position.y, 0.0f);
        EXPECT_EQ(unit->stageStopFlags, c.stop);
        EXPECT_FLOAT_EQ(unit->wallVector.z, -1.0f);
    }
}

// The contact record takes the sweep whose point the unit ends at when that sweep qualifies (0x20000 without
// 0x100, or 0x4), else the first sweep when it does; a blocked move adds the frame's step to the blocked
// time (the player step for units with collision priority), a free one clears it.
TEST_F(UnitStageContactTest, TheContactRecordTakesTheQualifyingSweep) {
    const SAnswer secondFree = {0, {}, {}, 0.0f, 1.0f};
    const SAnswer secondBlocked = {0x1 | 0x20000, {5.0f, 50.0f, 80.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.5f};
    const SAnswer secondBreakable = {0x1 | 0x20000 | 0x100, {5.0f, 50.0f, 80.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 0.0f},
                                     0.0f, 0.5f};
    const struct {
        const char* name;
        SAnswer first;
        SAnswer second;
        std::int32_t kind;
        float normalX;
        float value;
    } cases[] = {
        {"first qualifies", Wall(0x4), secondFree, 1, 0.0f, 0.75f},
        {"neither", Wall(), secondFree, 5, 0.0f, 0.0f},
        {"second", Wall(), secondBlocked, 1, 1.0f, 0.5f},
        {"second breakable, first", Wall(0x20000), secondBreakable, 1, 0.0f, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stage.asked.clear();
        stage.answers = {c.first, c.second};
        unit->blockedTime = 1.0f;
        Step();
        EXPECT_EQ(unit->stageContact.kind, c.kind);
        EXPECT_EQ(unit->stageContact.previousKind, 5);
        EXPECT_FLOAT_EQ(unit->stageContact.data[0], c.normalX);
        EXPECT_FLOAT_EQ(unit->stageContact.value, c.value);
        EXPECT_FLOAT_EQ(unit->blockedTime, 1.0f + kUnitStep);
    }
    SetUp();
    stage.asked.clear();
    stage.answers = {Wall()};
    unit->kindFlags |= CUnit::kKindPlayer;
    Step();
    EXPECT_FLOAT_EQ(unit->blockedTime, kPlayerStep);
    stage.asked.clear();
    stage.answers.clear();
    Step();
    EXPECT_FLOAT_EQ(unit->blockedTime, 0.0f);
    EXPECT_EQ(unit->stageContact.kind, 5) << "every step starts with no contact";
}

// A floor at 100 leaves the next position at 50 and moves the position's height by the same change; a move
// the sweep calls invalid goes back to the committed position; a free move keeps its heights.
TEST_F(UnitStageContactTest, FloorsLiftAndInvalidMovesGoBack) {
    const struct {
        const char* name;
        std::uint32_t result;
        float x;
        float z;
        float y;
        float nextY;
    } cases[] = {
        {"floor", SweepQuery::kCeiling, 0.0f, 100.0f, 40.0f, 50.0f},
        {"invalid", SweepQuery::kUnresolved, 0.0f, 0.0f, 10.0f, 20.0f},
        {"free", 0, 0.0f, 100.0f, 10.0f, 20.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stage.asked.clear();
        stage.answers = {{c.result, {}, {}, 100.0f, 1.0f}};
        unit->position.y = 10.0f;
        unit->basePosition = {0.0f, 20.0f, 110.0f, 1.0f};
        Step();
        EXPECT_FLOAT_EQ(unit->position.x, c.x);
        EXPECT_FLOAT_EQ(unit->position.z, c.z);
        EXPECT_FLOAT_EQ(unit->position.y, c.y);
        EXPECT_FLOAT_EQ(unit->basePosition.y, c.nextY);
        EXPECT_FLOAT_EQ(unit->basePosition.z, c.z + 10.0f) << "the next position keeps its lead";
    }
}

// The overlap push moves the position and the next position; without stage collision, for a unit whose
// action takes no sweeps or a unit excluded from collision only the push (or nothing) happens.
TEST_F(UnitStageContactTest, PushOutAndTheWaysToSkipTheSweeps) {
    stage.overlaps = true;
    stage.overlapPush = {7.0f, 0.0f, -3.0f, 0.0f};
    Step();
    EXPECT_FLOAT_EQ(unit->position.x, 7.0f);
    EXPECT_FLOAT_EQ(unit->basePosition.z, 97.0f);
    EXPECT_FLOAT_EQ(stage.asked[0].end.x, 7.0f) << "the sweep ends at the pushed point";

    const struct {
        const char* name;
        std::function<void(CUnit&, SSessionFrameBlock&)> set;
        std::size_t overlaps;
    } cases[] = {
        {"no stage collision", [](CUnit&, SSessionFrameBlock& b) { b.units.stageCollision = 0; }, 0},
        {"no sweeps", [](CUnit& u, SSessionFrameBlock&) { u.actionAttributes.words[1] = 0x4; }, 1},
        {"excluded", [](CUnit& u, SSessionFrameBlock&) { u.stateFlags.words[1] |= CUnit::kState1Parked; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        stage.asked.clear();
        stage.overlapAsked.clear();
        stage.overlaps = false;
        stage.answers = {Wall()};
        c.set(*unit, block);
        Step();
        EXPECT_TRUE(stage.asked.empty());
        EXPECT_EQ(stage.overlapAsked.size(), c.overlaps);
        EXPECT_FLOAT_EQ(unit->position.z, 100.0f);
    }
}

// The slope slide: a unit of class 2 or more in a down state whose next position lies at most 10 above the
// ground slides along the ground's drop, at most 10 units, and only when the ground there lies below it.
TEST_F(UnitStageContactTest, GroundedDownUnitsSlideTowardLowerGround) {
    const struct {
        const char* name;
        float slope;  // the ground drops by slope x along +x
        float nextY;
        std::int8_t unitClass;
        float movedX;
    } cases[] = {
        {"gradient 30 moves 10", 0.12f, 10.0f, 2, 10.0f},
        {"gradient 7.5 moves 7.5", 0.03f, 10.0f, 2, 7.5f},
        {"11 above the ground", 0.12f, 11.0f, 2, 0.0f},
        {"below the target ground", 0.12f, -5.0f, 2, 0.0f},
        {"class 1", 0.12f, 10.0f, 1, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *unit = CUnit();
        unit->status.unitClass = static_cast<std::uint8_t>(c.unitClass);
        unit->stateFlags.words[1] |= CUnit::kState1Defeated;
        unit->prevPosition = {0.0f, 0.0f, 0.0f, 1.0f};
        unit->position = {0.0f, 0.0f, 0.0f, 1.0f};
        unit->basePosition = {0.0f, c.nextY, 0.0f, 1.0f};
        const float slope = c.slope;
        stage.ground = [slope](float x, float) { return -slope * x; };
        SlideUnitDownSlope(*unit);
        EXPECT_FLOAT_EQ(unit->position.x, c.movedX);
        EXPECT_FLOAT_EQ(unit->basePosition.x, c.movedX);
        EXPECT_FLOAT_EQ(unit->position.z, 0.0f);
        if (c.movedX != 0.0f) {
            EXPECT_FLOAT_EQ(unit->basePosition.y, -slope * c.movedX);
        }
    }
}

// Non-finite positions never reach the stage: the height query answers the default height and the slide
// stops.
TEST_F(UnitStageContactTest, NonFinitePositionsAreNeverQueried) {
    float height = 1.0f;
    QueryStageHeightAt({kNaN, 0.0f, 0.0f, 1.0f}, &height);
    EXPECT_FLOAT_EQ(height, 0.0f);
    QueryStageHeightAt({0.0f, 0.0f, std::numeric_limits<float>::infinity(), 1.0f}, &height);
    EXPECT_EQ(stage.pointQueries, 0);
    unit->status.unitClass = 3;
    unit->stateFlags.words[0] |= 0x20000000;
    for (const bool next : {true, false}) {
        unit->basePosition = {0.0f, 0.0f, 0.0f, 1.0f};
        unit->prevPosition = {0.0f, 0.0f, 0.0f, 1.0f};
        (next ? unit->basePosition : unit->prevPosition).x = kNaN;
        SlideUnitDownSlope(*unit);
        EXPECT_EQ(stage.pointQueries, 0);
    }
    QueryStageHeightAt({3.0f, 0.0f, 4.0f, 1.0f}, &height);
    EXPECT_EQ(stage.pointQueries, 1);
}

// A shape's sweep by its type: a box along its longest extent, a sphere at its centre (at most 1,200 wide),
// other types from their far end to the centre; a hit puts the contact on the shape.
TEST_F(UnitStageContactTest, ShapesSweepByTheirType) {
    UnitCollisionShape box = {};
    box.matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {100, 200, 300, 1}}};
    box.type = UnitCollisionShape::kBox;
    box.second = {10.0f, 30.0f, 20.0f, 0.0f};
    box.enabled = 1;
    box.groundTest = 7;
    UnitCollisionShape sphere = box;
    sphere.type = UnitCollisionShape::kSphere;
    sphere.second = {5000.0f, 60.0f, 0.0f, 0.0f};
    UnitCollisionShape capsule = box;
    capsule.type = 1;
    capsule.second = {100.0f, 260.0f, 300.0f, 1.0f};
    capsule.radius = 15.0f;
    const struct {
        const char* name;
        UnitCollisionShape shape;
        float endY;
        float startY;
        float radius;
        float height;
    } cases[] = {
        {"box", box, 230.0f, 200.0f, 20.0f, 10.0f},
        {"sphere", sphere, 200.0f, 200.0f, 1200.0f, 60.0f},
        {"capsule", capsule, 200.0f, 260.0f, 15.0f, 15.0f},
    };
    const ShapeContactContext context = {1, nullptr, nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stage.asked.clear();
        stage.answers = {{SweepQuery::kContact | 0x100 | 0x80000, {1.0f, 2.0f, 3.0f, 1.0f},
                          {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f, 0.5f}};
        UnitCollisionShape shape = c.shape;
        ResolveShapeStageContact(context, shape);
        ASSERT_EQ(stage.asked.size(), 1u);
        EXPECT_FLOAT_EQ(stage.asked[0].start.y, c.startY);
        EXPECT_FLOAT_EQ(stage.asked[0].end.y, c.endY);
        EXPECT_FLOAT_EQ(stage.asked[0].radius, c.radius);
        EXPECT_FLOAT_EQ(stage.asked[0].height, c.height);
        EXPECT_EQ(stage.asked[0].groundTest, 7);
        EXPECT_EQ(shape.flags, UnitCollisionShape::kFlagContact | UnitCollisionShape::kFlagPushedOut);
        EXPECT_FLOAT_EQ(shape.contactPoint.z, 3.0f);
        EXPECT_FLOAT_EQ(shape.contactNormal.y, 1.0f);
        EXPECT_EQ(shape.hitPart, 3u);
    }
    // A free sweep leaves the shape as it was; a disabled shape or context sweeps nothing.
    stage.asked.clear();
    stage.answers.clear();
    UnitCollisionShape shape = box;
    ResolveShapeStageContact(context, shape);
    EXPECT_EQ(shape.flags, 0u);
    shape.enabled = 0;
    ResolveShapeStageContact(context, shape);
    ResolveShapeStageContact({0, nullptr, nullptr}, box);
    EXPECT_EQ(stage.asked.size(), 1u);
}

// A shape of no radius takes the ground test: within 5 of flat ground it touches it right below its end
// point; farther away, without the ground test or where the query finds nothing, it does not.
TEST_F(UnitStageContactTest, AShapeOfNoRadiusTouchesTheGroundBelow) {
    const struct {
        float above;
        std::int32_t groundTest;
        std::int32_t attribute;
        bool touches;
    } cases[] = {{4.0f, 1, 0, true}, {5.0f, 1, 0, true}, {6.0f, 1, 0, false}, {4.0f, 0, 0, false},
                 {4.0f, 1, CStagePointQuery::kNoAttribute, false}};
    stage.ground = [](float, float) { return 50.0f; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.above << c.groundTest << c.attribute);
        stage.groundAttribute = c.attribute;
        UnitCollisionShape shape = {};
        shape.matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 50.0f + c.above, 20, 1}}};
        shape.type = 1;
        shape.enabled = 1;
        shape.groundTest = c.groundTest;
        ResolveShapeStageContact({1, nullptr, nullptr}, shape);
        EXPECT_EQ((shape.flags & UnitCollisionShape::kFlagContact) != 0, c.touches);
        if (c.touches) {
            EXPECT_FLOAT_EQ(shape.contactPoint.y, 50.0f);
            EXPECT_FLOAT_EQ(shape.contactPoint.x, 10.0f);
            EXPECT_FLOAT_EQ(shape.contactNormal.y, 1.0f);
        }
    }
    EXPECT_TRUE(stage.asked.empty());
}

// An attack meets the stage along this frame's flight: a map object it meets joins its map-object contacts
// while it may strike map objects, and a launched attack touches the stage there and stops unless its row
// flies on.
TEST_F(UnitStageContactTest, AnAttackMeetsTheStageAlongItsFlight) {
    auto* object = reinterpret_cast<CMapObject*>(0x40);  // what CScriptedStage answers
    const SAnswer wall = {SweepQuery::kContact | SweepQuery::kObjectBox, {390.0f, 65.0f, 0.0f, 1.0f},
                          {-1.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.9f};
    const struct {
        const char* name;
        bool launched;
        std::uint32_t kindFlags;
        float elapsed;  // the row's window is 0.1 to 1 second
        std::uint32_t flags;
        bool blocked;
        bool asked;
        bool listed;
        bool touched;
        float x;  // where it is afterwards
        bool hitRow = true;  // false: a body volume whose owner's action carries no blow
    } cases[] = {
        {"a shot into a wall", true, 0, 0.5f, 0, true, true, true, true, 390.0f},
        {"a shot that flies on", true, 0x2, 0.5f, 0, true, true, true, true, 400.0f},
        {"before its window", true, 0, 0.05f, 0, true, true, false, true, 390.0f},
        {"a free flight", true, 0, 0.5f, 0, false, true, false, false, 400.0f},
        {"a blow on a bone", false, 0, 0.5f, 0, true, true, true, false, 400.0f},
        {"a body volume without a blow", false, 0, 0.5f, 0, true, false, false, false, 400.0f, false},
        {"ending", true, 0, 0.5f, 0x6, true, false, false, false, 400.0f},
        {"in its ending phase", true, 0, 0.5f, 0x100000, true, false, false, false, 400.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stage.answers.assign(c.blocked ? 1 : 0, wall);
        stage.asked.clear();
        TestAttackRow row;
        row.U32(STable30Layout::kKindFlags, c.kindFlags)
            .F32(STable30Layout::kHitWindowStart, 0.1f)
            .F32(STable30Layout::kHitWindowEnd, 1.0f);
        CUnit owner;
        owner.status.statusFlags.words[0] |= CUnitStatus::kActive;
        CAttackInstance attack;
        attack.owner = &owner;
        attack.parameterUnit = &owner;
        attack.row = c.launched ? row.bytes : nullptr;
        attack.hitRow = c.hitRow ? row.bytes : nullptr;
        attack.slot = c.launched ? CAttackInstance::kSlotPooled : 0;
        attack.flags = CAttackInstance::kFlagLive | c.flags;
        attack.elapsed = c.elapsed;
        attack.shape.type = HitShapeSweptSphere;
        attack.shape.params[4] = 15.0f;
        attack.previousPosition = {100.0f, 80.0f, 0.0f, 1.0f};
        attack.shape.placement.m[3][0] = 400.0f;
        attack.shape.placement.m[3][1] = 80.0f;
        attack.shape.placement.m[3][3] = 1.0f;

        ResolveAttackStageContact(attack);
        ASSERT_EQ(stage.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // From the bottom of the sphere where it stood to where it is, as tall as the sphere.
            const SAsked& asked = stage.asked[0];
            EXPECT_FLOAT_EQ(asked.start.x, c.launched ? 100.0f : 400.0f);
            EXPECT_FLOAT_EQ(asked.start.y, 65.0f);
            EXPECT_FLOAT_EQ(asked.end.x, 400.0f);
            EXPECT_FLOAT_EQ(asked.radius, 15.0f);
            EXPECT_FLOAT_EQ(asked.height, 30.0f);
            EXPECT_EQ(asked.groundTest, 1) << "unit mode";
        }
        EXPECT_EQ(attack.mapHitCount, c.listed ? 1 : 0);
        if (c.listed) {
            EXPECT_EQ(attack.mapHits[0], object);
        }
        EXPECT_EQ((attack.flags & 0x20) != 0, c.touched);
        if (c.touched) {
            EXPECT_FLOAT_EQ(attack.contactPoint.x, 390.0f);
            EXPECT_FLOAT_EQ(attack.contactPoint.y, 80.0f) << "at the sphere's centre";
            EXPECT_FLOAT_EQ(attack.contactNormal.x, -1.0f);
        }
        EXPECT_FLOAT_EQ(attack.Position().x, c.x);
    }
}

TEST(AttackMapHitsTest, EachObjectOnceUpToTheListsSize) {
    CAttackInstance attack;
    std::uint8_t objects[CAttackInstance::kMapHitListSize + 1];
    for (std::uint8_t& byte : objects) {
        auto* object = reinterpret_cast<CMapObject*>(&byte);
        EXPECT_EQ(attack.AddMapHit(object), &byte != &objects[CAttackInstance::kMapHitListSize]);
        EXPECT_FALSE(attack.AddMapHit(object)) << "listed already, or the list is full";
    }
    EXPECT_EQ(attack.mapHitCount, CAttackInstance::kMapHitListSize);
    EXPECT_FALSE(attack.AddMapHit(nullptr));
    // Handed over, the list starts again.
    attack.mapHitCount = 0;
    EXPECT_TRUE(attack.AddMapHit(reinterpret_cast<CMapObject*>(&objects[0])));
    EXPECT_EQ(attack.mapHits, attack.mapHitSlots);
}

}  // namespace
