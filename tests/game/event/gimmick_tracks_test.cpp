// Gimmick tracks, paths, zones and slots over tables and path files written by the content writers: track
// kinds against hand-computed matrices at 60 and 30 frames a second, the path file reader and its
// refusals, zone lifetimes and attack timing with fake players, slot placement limits, and a save round
// trip with a track of every kind.
#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/event/gimmick_action.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_format.h"
#include "game/event/gimmick_path_table.h"
#include "game/event/gimmick_track.h"
#include "game/event/gimmick_zone.h"
#include "game/roster/battle_roster.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/map_object.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "game/unit/unit.h"
#include "tests/support/effect_spawn_fixture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/map_object_test_table.h"
#include "tests/support/roster_fixture.h"
#include "tools/content/gimmick_path_writer.h"
#include "tools/content/gimmick_table_writer.h"
#include "tools/content/sample_stage.h"
#include "tools/content/stage_effect_table_writer.h"

namespace {

using content::GimmickEntry;
using content::GimmickKindBlock;
using content::GimmickPath;
using content::GimmickPathPoint;
using content::GimmickUnitRecord;
using Mesh = SStageMeshLayout;
using Node = SStageNodeLayout;

// Absolute tolerance for matrix elements and opacities. Curve lengths and headings in degrees
// gather more rounding, so the tests that compare those use 1e-2 instead.
constexpr float kTolerance = 1e-4f;
constexpr std::uint32_t kParts = 4;

// An object at the origin with four parts whose local matrices are the identity, its part matrices in a
// buffer the test owns.
class CTrackTestObject final : public CMapObject {
public:
    // The base class is left pointing into this object's own arrays (`node`, `partDefs`, `parts`,
    // `partMatrices`), so an instance must stay where it was built. A copied or moved one would
    // still point at the old arrays.
    CTrackTestObject() : CMapObject(std::uint16_t{0}) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so `i % 5 == 0` writes the
        // identity. The translation sits in elements 12 to 14, which is where the tests read
        // positions.
        for (int i = 0; i < 16; ++i) instance->worldMatrix[i] = (i % 5) == 0 ? 1.0f : 0.0f;
        nodeBytes[Node::kGimmick] = 0;
        node = nodeBytes.data();
        for (std::uint32_t p = 0; p < kParts; ++p)
            for (int k = 0; k < 16; ++k) {
                const float v = (k % 5) == 0 ? 1.0f : 0.0f;
                // The definitions are raw bytes laid out by `SStageMeshLayout`, so the floats are
                // copied in rather than written through a cast pointer.
                std::memcpy(definitions.data() + p * Mesh::kBytes + Mesh::kMatrix + 4 * k, &v, 4);
            }
        partDefs = definitions.data();
        parts = partRecords.data();
        instance->partCount = kParts;
        // The buffer holds one matrix more than there are parts. A track's part number 2 is read
        // back at `partMatrices + 32`, which is index 2, while part number 0 stands for the whole
        // object and moves `worldMatrix`.
        for (std::uint32_t i = 0; i <= kParts; ++i)
            for (int k = 0; k < 16; ++k) matrices[16 * i + k] = (k % 5) == 0 ? 1.0f : 0.0f;
        partMatrices = matrices.data();
    }
    std::array<std::uint8_t, Node::kBytes> nodeBytes = {};
    std::array<std::uint8_t, kParts * Mesh::kBytes> definitions = {};
    std::array<MapObjectPart, kParts> partRecords = {};
    std::array<float, 16 * (kParts + 1)> matrices = {};
};

GimmickEntry E(std::uint16_t type, std::initializer_list<std::uint16_t> params = {}) {
    GimmickEntry entry;
    entry.type = type;
    std::size_t i = 0;
    // Values fill the entry from `params[0]`, which the tests call P1, so the ninth value is P9.
    // Parameters not listed keep the entry's default, and the list must not be longer than
    // `params`.
    for (const std::uint16_t p : params) entry.params[i++] = p;
    return entry;
}

std::uint16_t Neg(std::int32_t value) {
    // Table parameters are unsigned 16-bit words, so a negative number travels as its two's
    // complement pattern: -60 becomes 65476, and the reader has to take it back as signed.
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
}

GimmickPathPoint At(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // Only the position is set, so the point keeps the default kind. Tests that want a curve set
    // `kind` and `controls` on the result.
    GimmickPathPoint point;
    point.position = {x, y, z};
    return point;
}

class GimmickTracksTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        // The stage manager is a global that has to be in place before objects and controllers are
        // made. `One` later hangs the object table on this same `stage`.
        SetStageManager(&stage);
        manager = CGimmickEventManager::Create(&heap, &heap);
        ASSERT_NE(manager, nullptr);
        // The frame rate mode belongs to the application and outlives a test, so it is set here
        // and put back in `TearDown`. The move test, for one, finishes on its 30-frame case.
        GetApplication().frameRateMode = CApplication::kFrameRate60;
    }
    void TearDown() override {
        // Some tests register a battle manager that is a local variable. It is gone by the time
        // this runs, so the slot is cleared before anything else is torn down.
        BattleManagerTable[kBattleManagerSlot] = nullptr;
        CGimmickEventManager::Destroy();
        CGimmickPathTable::Destroy();
        ReleaseTestMapObjectTable(stage.mapObjects);
        stage.mapObjects = nullptr;
        SetStageManager(nullptr);
        GetApplication().frameRateMode = CApplication::kFrameRate60;
        // The leak check covers the manager, its tracks and zones, the path table and the object
        // table, so it has to follow the release of each of them.
        EXPECT_EQ(heap.BytesInUse(), 0);
        CEngineFixture::TearDown();
    }

    // One object with one controller of one unit holding the actions.
    CGimmickEventController* One(std::vector<GimmickEntry> actions, std::vector<GimmickEntry> conditions = {}) {
        // Builds the whole chain from table bytes to a live controller: one kind block with one
        // unit, read by the manager, then one object registered under kind 0. To call it a second
        // time in a test, call `Fresh` first, because it replaces `object` and overwrites
        // `stage.mapObjects`.
        GimmickUnitRecord unit;
        unit.conditions = std::move(conditions);
        unit.actions = std::move(actions);
        const std::vector<GimmickKindBlock> kinds = {{{unit}}};
        // The written bytes are kept in a member so they last as long as the manager. The save
        // test also feeds the same bytes to the manager a second time.
        table = content::WriteGimmickTable(kinds);
        // These checks are EXPECT and not ASSERT because a fatal assertion returns without a
        // value, which a function returning a pointer cannot do.
        EXPECT_EQ(manager->TakeEventTable(table.data(), static_cast<std::uint32_t>(table.size()), false), 1);
        object = std::make_unique<CTrackTestObject>();
        stage.mapObjects = CreateTestMapObjectTable(&heap, {object.get()});
        EXPECT_NE(stage.mapObjects, nullptr);
        manager->AddController(object.get(), 0);
        object->SetDisplayState(0);
        return manager->GetController(0);
    }
    // A new manager and no objects, for the next case of a table.
    void Fresh() {
        // The manager goes first, while the object its controllers were made for is still alive;
        // the next `One` then replaces that object. The frame rate mode and a loaded path table
        // are left as they are.
        CGimmickEventManager::Destroy();
        ReleaseTestMapObjectTable(stage.mapObjects);
        stage.mapObjects = nullptr;
        manager = CGimmickEventManager::Create(&heap, &heap);
        ASSERT_NE(manager, nullptr);
    }
    // Runs action `index` of the unit, as its step would.
    void Run(std::uint32_t index = 0) { manager->GetController(0)->GetUnit(0)->FindAction(index)->Execute(3); }
    void Step(std::uint32_t frames, float step = 1.0f) {
        // Advances tracks and nothing else. Zones need `UpdateZones`, and a test that depends on
        // units being run again, such as the wait test, calls `StepFrame`.
        for (std::uint32_t i = 0; i < frames; ++i) manager->UpdateTracks(step);
    }
    std::uint32_t TrackCount() const {
        std::uint32_t n = 0;
        for (const CGimmickTrack* t = manager->tracks; t != nullptr; t = t->next) ++n;
        return n;
    }
    const float* World() const { return object->instance->worldMatrix; }
    void LoadPaths(const std::vector<GimmickPath>& paths) {
        // The image is a member so that the bytes handed to the path table outlast this call.
        pathImage = content::WriteGimmickPaths(paths);
        ASSERT_NE(CGimmickPathTable::CreateFrom(&heap, pathImage.data(), static_cast<std::uint32_t>(pathImage.size()),
                                                false),
                  nullptr);
    }

    // The allocator behind the manager, the path table and the object table. It is declared first,
    // so it is destroyed after the other members.
    CFailingAllocator heap{4 << 20};
    CStageManager stage;
    CGimmickEventManager* manager = nullptr;
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> pathImage;
    std::unique_ptr<CTrackTestObject> object;
};

void ExpectMatrix(const float* actual, const std::array<float, 16>& expected) {
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(actual[k], expected[k], kTolerance) << "element " << k;
}

// ---- the path file ----

TEST_F(GimmickTracksTest, TwoStraightSegmentsOf100And300InP2120FramesTake30And90) {
    LoadPaths({{{At(0, 0, 0), At(100, 0, 0), At(100, 0, 300)}}});
    // P1 is the path index and P2 the frames for the whole path. Time is shared by length: the
    // path measures 100 + 300 = 400, so the first segment gets 120 * 100 / 400 = 30 frames and the
    // second 90.
    One({E(5, {0, 120})});
    Run();
    ASSERT_EQ(TrackCount(), 1u);
    EXPECT_NEAR(World()[12], 0.0f, kTolerance);
    // The corner is already reached after 29 updates and still holds after the 30th, so the second
    // segment starts from x = 100 without a jump.
    Step(29);
    EXPECT_NEAR(World()[12], 100.0f, kTolerance) << "the first segment's end";
    Step(1);
    EXPECT_NEAR(World()[12], 100.0f, kTolerance);
    // At even speed the second segment covers 300 / 90, about 3.3 units, in a frame. One and a
    // half frames' worth is the most that may show here.
    EXPECT_LT(World()[14], 300.0f / 90.0f * 1.5f) << "the second segment starts";
    // 29 + 1 + 89 makes 119 updates, the last one at which the track must still be in the list.
    Step(89);
    EXPECT_EQ(TrackCount(), 1u);
    Step(1);
    EXPECT_EQ(TrackCount(), 0u) << "30 + 90 frames";
    EXPECT_NEAR(World()[14], 300.0f, kTolerance);
    EXPECT_NE(object->StateFlags() & CMapObject::kSavePosition, 0u);
}

TEST_F(GimmickTracksTest, AOnePointPathPlacesTheObjectAndEndsAtTheNextUpdate) {
    // With a single point there is no segment to travel or measure, so the placement has to come
    // from starting the track, before any update.
    LoadPaths({{{At(40, 0, 70)}}});
    One({E(5, {0, 120})});
    Run();
    EXPECT_NEAR(World()[12], 40.0f, kTolerance);
    EXPECT_NEAR(World()[14], 70.0f, kTolerance);
    Step(1);
    EXPECT_EQ(TrackCount(), 0u);
}

TEST_F(GimmickTracksTest, ACurvedSegmentMeasuresItsHundredChordsAndFacesAlongTheCurve) {
    GimmickPathPoint bend = At(0, 0, 0);
    bend.kind = SGimmickPathLayout::kCurved;
    // A straight curve: its chords add to its length, 200.
    bend.controls = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
    // The control points (0,0), (100,0), (100,100) in x and z make a right-angle bend whose true
    // length has no simple value, so the test adds up the chords itself.
    GimmickPathPoint turn = At(0, 0, 0);
    turn.kind = SGimmickPathLayout::kCurved;
    turn.controls = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}};
    LoadPaths({{{bend, At(200, 0, 0)}}, {{turn, At(100, 0, 100)}}});
    const CGimmickPathTable* paths = GetGimmickPathTable();
    // Segments are numbered by the point they end at, so the single segment of a two-point path is
    // 1 and not 0.
    EXPECT_NEAR(paths->PathSegmentLength(0, 1), 200.0f, 1e-2f);
    float chords = 0.0f;
    for (int i = 0; i < 100; ++i) {
        // The quadratic Bezier written out for these control points. The first is the origin and
        // drops out, leaving x = 2ut * 100 + t² * 100 and z = t² * 100.
        const auto point = [](float t) {
            const float u = 1.0f - t;
            return std::array<float, 2>{2 * u * t * 100 + t * t * 100, t * t * 100};
        };
        const auto a = point(static_cast<float>(i) / 100.0f);
        const auto b = point(static_cast<float>(i + 1) / 100.0f);
        chords += std::hypot(b[0] - a[0], b[1] - a[1]);
    }
    EXPECT_NEAR(paths->PathSegmentLength(1, 1), chords, 1e-2f);
    float tangent[3];
    // At t = 1 a quadratic curve heads from its middle control point to its last, here from
    // (100,0) to (100,100). That is straight along +z, and the result has unit length.
    paths->PathSegmentTangent(1, 1, 1.0f, tangent);
    EXPECT_NEAR(tangent[2], 1.0f, kTolerance) << "the curve ends heading +z";
    float middle[3];
    paths->PathSegmentPoint(1, 1, 0.5f, middle);
    // At t = 0.5 the formula gives x = 2 * 0.25 * 100 + 0.25 * 100 = 75 and z = 0.25 * 100 = 25.
    EXPECT_NEAR(middle[0], 75.0f, kTolerance);
    EXPECT_NEAR(middle[2], 25.0f, kTolerance);
}

TEST_F(GimmickTracksTest, ThePathReaderRefusesRecordsOutsideTheFileAndCutsPastTheLimits) {
    GimmickPathPoint bend = At(0, 0, 0);
    bend.kind = SGimmickPathLayout::kCurved;
    bend.controls = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<GimmickPath> good = {{{bend, At(5, 0, 0)}}};
    const std::vector<std::uint8_t> image = content::WriteGimmickPaths(good);
    struct SCase {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        std::size_t size;
        bool sound;
    };
    // Header 16, path header 16, the curved point 32 and its curve block 16 + 48, the last point 32.
    const SCase cases[] = {
        {"sound", 0, 1, image.size(), true},
        {"a point record past the end", 16, 3, image.size(), false},
        {"a curve block past the end", 64, 9, image.size(), false},
        {"a curve of two points", 64, 2, image.size(), false},
        {"cut short", 0, 1, image.size() - 1, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.size));
        // Writes the value low byte first. The sound case rewrites the path count with the 1
        // already there, so it goes through the same steps as the broken ones.
        for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        const CGimmickPathTable* read =
            CGimmickPathTable::CreateFrom(&heap, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
        EXPECT_EQ(read != nullptr, c.sound);
        // A refused file must leave no global table behind, or a track could later start on a
        // half-read path.
        EXPECT_EQ(GetGimmickPathTable() != nullptr, c.sound);
        CGimmickPathTable::Destroy();
    }
    // Too many paths or points are cut and not refused: 18 paths become 16, and the 17 points of
    // path 0 become 15.
    std::vector<GimmickPath> many(18);
    for (std::uint32_t i = 0; i < 17; ++i) many[0].points.push_back(At(i, 0, 0));
    many[17].points = {At(9, 9, 9)};
    const std::vector<std::uint8_t> big = content::WriteGimmickPaths(many);
    std::vector<std::uint8_t> bytes = big;
    const CGimmickPathTable* read =
        CGimmickPathTable::CreateFrom(&heap, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->pathCount, 16u);
    EXPECT_EQ(read->paths[0].pointCount, 15u);
    // Path 16 was written to the file but lies past the cut. The valid indices are 0 to 15, so
    // this is the first one that must be turned down.
    One({E(5, {16, 10})});
    Run();
    EXPECT_EQ(TrackCount(), 0u) << "path 16 starts nothing";
}

TEST_F(GimmickTracksTest, TheSamplePathFileHoldsOnePathOfThreePointsWithOneCurve) {
    std::vector<std::uint8_t> image = content::SampleGimmickPaths();
    const CGimmickPathTable* read =
        CGimmickPathTable::CreateFrom(&heap, image.data(), static_cast<std::uint32_t>(image.size()), false);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->pathCount, 1u);
    EXPECT_EQ(read->paths[0].pointCount, 3u);
    // Segment 2 runs from the second point to the third, so the curve is the sample path's last
    // stretch.
    EXPECT_TRUE(read->IsCurved(0, 2));
    EXPECT_FALSE(read->IsCurved(0, 1));
}

// ---- timed kinds ----

TEST_F(GimmickTracksTest, AMoveRunsItsDurationScaledTo30FramesASecond) {
    struct SCase {
        std::int32_t rate;
        std::uint32_t half;
        std::uint32_t whole;
    };
    for (const SCase c : {SCase{CApplication::kFrameRate60, 30, 60}, SCase{CApplication::kFrameRate30, 15, 30}}) {
        SCOPED_TRACE(c.rate);
        GetApplication().frameRateMode = c.rate;
        // Durations in the table count frames at 60 a second. The same 60 therefore takes 60
        // updates in one mode and 30 in the other, and the object is halfway, at y = 50, after 30
        // or 15.
        One({E(10, {0, 0, 0, 100, 0, 60})});
        Run();
        Step(c.half);
        EXPECT_NEAR(World()[13], 50.0f, kTolerance);
        // Stops one update short of the end (30 + 29 = 59, or 15 + 14 = 29), so the next single
        // step shows the exact frame on which the track is removed.
        Step(c.whole - c.half - 1);
        EXPECT_EQ(TrackCount(), 1u);
        Step(1);
        EXPECT_EQ(TrackCount(), 0u);
        EXPECT_NEAR(World()[13], 100.0f, kTolerance);
        Fresh();
    }
}

TEST_F(GimmickTracksTest, RotateAndScaleEndOnHandComputedMatrices) {
    // The rotation turns the whole object 90 degrees about axis 1 (y) in 10 frames. The scale
    // takes percentages, so 50, 200 and 100 become factors of 0.5, 2 and 1 on part 2 within 4
    // frames.
    One({E(11, {0, 0, 1, 90, 10}), E(12, {2, 50, 200, 100, 4}), E(10, {9, 0, 0, 0, 0, 1})});
    Run(0);
    Step(10);
    // A quarter turn of the axes about y.
    ExpectMatrix(World(), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
    Run(1);
    Step(4);
    ExpectMatrix(object->partMatrices + 32, {0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ(TrackCount(), 0u);
    Run(2);
    EXPECT_EQ(TrackCount(), 0u) << "part 9 of 4 starts nothing";
}

TEST_F(GimmickTracksTest, ASpinOfMinus60TurnsTheOtherWayAndNeverEnds) {
    float quarter[2][16];
    // The sign of the period gives the direction of the spin. If the word were read as unsigned,
    // -60 would be a period of 65476 frames and would barely turn in this test.
    const std::uint16_t periods[2] = {60, Neg(-60)};
    for (int i = 0; i < 2; ++i) {
        One({E(34, {0, 1, periods[i]})});
        Run();
        // 15 of 60 frames is a quarter turn, where element 2 is -1 or +1 depending on direction.
        // The 45 frames after it complete the circle and must bring back the identity.
        Step(15);
        std::memcpy(quarter[i], World(), sizeof(quarter[i]));
        Step(45);
        ExpectMatrix(World(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // Ten more full turns, to show that finishing a turn does not end the track.
        Step(600);
        EXPECT_EQ(TrackCount(), 1u);
        Fresh();
    }
    EXPECT_NEAR(quarter[0][2], -1.0f, kTolerance);
    EXPECT_NEAR(quarter[1][2], 1.0f, kTolerance);
}

TEST_F(GimmickTracksTest, APulseWithSpeedUpShortensItsPeriodDownToOne) {
    // P4 is the starting period and P5 turns the speeding up on. P1 = 2 names the second part,
    // which is index 1 for `GetPart`.
    One({E(54, {2, 0, 0, 60, 1}), E(55, {0})});
    Run(0);
    auto* pulse = manager->tracks;
    ASSERT_NE(pulse, nullptr);
    // Half of the 60-frame period, where the glow is at its peak of 255.
    Step(30);
    EXPECT_EQ(object->GetPart(1)->glowFlag, 1);
    EXPECT_EQ(object->GetPart(1)->glowLevel, 255);
    EXPECT_EQ(object->GetPart(0)->glowFlag, 0) << "only part P1 - 1";
    // The period is the payload's last word (after the 9-byte head, three uint16 and the flag).
    const auto period = [&] {
        std::uint8_t record[64] = {};
        pulse->SaveState(record);
        float value = 0.0f;
        // The period is read out of the saved record at byte 19 (9 + 6 + 4). That offset is not a
        // multiple of four, hence the memcpy.
        std::memcpy(&value, record + 9 + 6 + 4, 4);
        return value;
    };
    std::vector<float> periods = {period()};
    // Each new period is 0.8 of the one before: 60, 48, 38.4, 30.72 and so on. Played once each
    // they add up to less than 60 / (1 - 0.8) = 300 frames, so 400 leaves time to reach the floor
    // of 1.
    for (int frame = 0; frame < 400; ++frame) {
        manager->UpdateTracks(1.0f);
        if (period() != periods.back()) periods.push_back(period());
    }
    ASSERT_GE(periods.size(), 4u);
    EXPECT_FLOAT_EQ(periods[0], 60.0f);
    EXPECT_FLOAT_EQ(periods[1], 48.0f);
    EXPECT_NEAR(periods[2], 38.4f, kTolerance);
    EXPECT_NEAR(periods[3], 30.72f, kTolerance);
    EXPECT_FLOAT_EQ(periods.back(), 1.0f) << "down to 1";
    EXPECT_EQ(TrackCount(), 1u) << "a pulse never ends";
    Run(1);
    EXPECT_EQ(TrackCount(), 0u);
    EXPECT_EQ(object->GetPart(1)->glowLevel, 0);
}

TEST_F(GimmickTracksTest, AWaitHoldsItsUnitUntilItEnds) {
    One({E(25, {30}), E(14, {0, 7})});
    // Runs the unit for real instead of through `Run`, because the wait works by holding its unit
    // back from the actions that follow it.
    manager->RunControllers();
    CGimmickEventUnit* unit = manager->GetController(0)->GetUnit(0);
    EXPECT_NE(unit->status & CGimmickEventUnit::kHeld, 0);
    for (int frame = 0; frame < 29; ++frame) manager->StepFrame(1.0f, false);
    EXPECT_EQ(manager->variables[0], 0) << "held";
    // The 30th frame ends the wait and releases the unit. The assignment of 7 to variable 0 is
    // only required one frame later, on the unit's next run.
    manager->StepFrame(1.0f, false);
    EXPECT_EQ(unit->status & CGimmickEventUnit::kHeld, 0);
    manager->StepFrame(1.0f, false);
    EXPECT_EQ(manager->variables[0], 7) << "the next run goes on";
}

TEST_F(GimmickTracksTest, AFadeOutLowersEveryPartsOpacityAndHidesTheObjectAtItsEnd) {
    One({E(51, {0, 10, 0}), E(7, {3, 1}), E(7, {3, 0})});
    // The bits are set beforehand so that their clearing at the end of the fade can be seen.
    object->StateFlags() |= CMapObject::kViewBits | CMapObject::kEnabled;
    Run(0);
    Step(4);
    // Four of ten frames leave an opacity of 1 - 4 / 10 = 0.6, checked on the first and the last
    // part because P1 = 0 fades the whole object.
    EXPECT_NEAR(object->GetPart(0)->opacity, 0.6f, kTolerance);
    EXPECT_NEAR(object->GetPart(3)->opacity, 0.6f, kTolerance);
    Step(6);
    EXPECT_EQ(TrackCount(), 0u);
    EXPECT_EQ(object->StateFlags() & (CMapObject::kViewBits | CMapObject::kEnabled), 0u);
    EXPECT_EQ(object->GetPart(0)->opacity, 1.0f) << "the object's draw bits hide it; its parts are whole again";
    // Hiding runs before showing: the part's opacity is already 1 at this point, so showing it
    // first would change nothing. Part number 3 is index 2.
    Run(2);
    EXPECT_EQ(object->GetPart(2)->opacity, 0.0f) << "a shown-or-hidden part takes its opacity";
    Run(1);
    EXPECT_EQ(object->GetPart(2)->opacity, 1.0f);
}

TEST_F(GimmickTracksTest, TheKind25ControlSetsItsWordsOnlyOnObjectsOfType25) {
    One({E(21, {7, 0, 1}), E(22, {0})});
    Run(0);
    EXPECT_EQ(object->controlWords[0], 0) << "another type";
    object->type = 25;
    // A value other than zero, so that the reset to 0 by the action can be told from a counter
    // that was never touched.
    object->controlCounters[1] = 4;
    Run(0);
    EXPECT_EQ(object->controlWords[0], 7);
    EXPECT_EQ(object->controlWords[1], 1);
    EXPECT_EQ(object->controlCounters[1], 0);
    EXPECT_NE(object->StateFlags() & CMapObject::kUpdateWanted, 0u);
    Run(1);
    EXPECT_EQ(object->StateFlags() & CMapObject::kUpdateWanted, 0u);
}

// ---- zones ----

TEST_F(GimmickTracksTest, ZoneLifetimesFollowP9AndTheFrameRate) {
    struct SCase {
        std::int32_t rate;
        std::uint16_t lifetime;
        std::uint32_t updates;
        bool permanent;
    };
    // A lifetime of 30 lasts 30 updates at 60 frames a second and 15 at 30. A lifetime of 0 means
    // permanent, tested by the zone outliving 1000 updates.
    const SCase cases[] = {{CApplication::kFrameRate60, 30, 30, false},
                           {CApplication::kFrameRate30, 30, 15, false},
                           {CApplication::kFrameRate60, 0, 1000, true}};
    for (const SCase& c : cases) {
        GetApplication().frameRateMode = c.rate;
        One({E(36, {1, CGimmickZone::kSurface, 10, 10, 10, 0, 0, 0, c.lifetime})});
        Run();
        ASSERT_NE(manager->FindZone(0, 1), nullptr);
        // Runs one update fewer than the lifetime, so the zone has to be there before the last
        // update and gone after it.
        for (std::uint32_t i = 0; i + 1 < c.updates; ++i) manager->UpdateZones(1.0f);
        EXPECT_NE(manager->FindZone(0, 1), nullptr);
        manager->UpdateZones(1.0f);
        EXPECT_EQ(manager->FindZone(0, 1) != nullptr, c.permanent);
        Fresh();
    }
}

TEST_F(GimmickTracksTest, ABoxWithNegativeCornerAndExtentsStillOrdersItsFaces) {
    // P3 to P5 are the extents and P6 to P8 the corner. With the object at x = 100, the corner
    // lies at 95 and an extent of -20 reaches back to 75, so the two ends must be swapped for
    // `boxMin` to be the smaller.
    One({E(36, {1, CGimmickZone::kSurface, Neg(-20), 10, Neg(-30), Neg(-5), 0, 5, 0})});
    // The object is moved before the action runs, because the zone's box is checked right after it
    // is made, with no update in between.
    object->instance->worldMatrix[12] = 100.0f;
    Run();
    const CGimmickZone* zone = manager->FindZone(0, 1);
    ASSERT_NE(zone, nullptr);
    EXPECT_FLOAT_EQ(zone->boxMin[0], 75.0f);
    EXPECT_FLOAT_EQ(zone->boxMax[0], 95.0f);
    EXPECT_FLOAT_EQ(zone->boxMin[2], -25.0f);
    EXPECT_FLOAT_EQ(zone->boxMax[2], 5.0f);
    // This point lies on three faces at once: the low x, the high y and the high z.
    const float face[3] = {75.0f, 10.0f, 5.0f};
    EXPECT_TRUE(zone->ContainsPoint(face)) << "faces are inside";
    const float out[3] = {74.9f, 0.0f, 0.0f};
    EXPECT_FALSE(zone->ContainsPoint(out));
    Fresh();
    One({E(36, {1, 3})});
    Run();
    EXPECT_EQ(manager->zones, nullptr) << "kind 3 makes no zone";
}

TEST_F(GimmickTracksTest, APlayerInsideAnAttackZoneIsStruckEverySixtyFramesAndStepZeroWaits) {
    CBattleManager battle;
    CUnit player;
    // Inside the zone's box, which runs from 0 to 10 on each axis with the object at the origin.
    player.position = {5.0f, 5.0f, 5.0f, 1.0f};
    battle.playerUnit[0] = &player;
    BattleManagerTable[kBattleManagerSlot] = &battle;
    One({E(36, {1, CGimmickZone::kAttackA, 10, 10, 10, 0, 0, 0, 0})});
    Run();
    auto* zone = static_cast<CGimmickAttackZone*>(manager->FindZone(0, 1));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->attackRow, 128);
    std::vector<int> struck;
    for (int frame = 0; frame < 130; ++frame) {
        const float before = zone->dwell[0];
        // A step of zero must leave `dwell` unchanged. Were it to count, the 130 extra updates in
        // this loop would shift the strikes away from 0, 60 and 120.
        manager->UpdateZones(0.0f);
        EXPECT_EQ(zone->dwell[0], before) << "step 0 neither strikes nor refills";
        manager->UpdateZones(1.0f);
        // `dwell` is back at 0 right after a strike, which is how the loop notices one. The first
        // comes on frame 0, so a player who has just entered does not wait out the interval.
        if (zone->dwell[0] == 0.0f) struck.push_back(frame);
    }
    EXPECT_EQ(struck, (std::vector<int>{0, 60, 120}));
    battle.playerUnit[0] = nullptr;
}

// ---- slots ----

TEST_F(GimmickTracksTest, APartPastTheObjectsPartsGivesAnEmptySlotMatrix) {
    CGimmickEventController* controller = One({});
    float m[16];
    // A key other than -1 marks the slot as in use, so the refusal below is due to the part
    // number: 5 on an object of four parts.
    controller->effectSlots[0].key = 3;
    controller->effectSlots[0].part = 5;
    EXPECT_EQ(controller->GetEffectMatrix(0, false, m), 0);
    // `m` starts uninitialised, so the zeros have to be written by the failing call itself.
    for (const float v : m) EXPECT_EQ(v, 0.0f);
    controller->effectSlots[0].part = 2;
    controller->effectSlots[0].offset[2] = 10.0f;
    object->instance->worldMatrix[12] = 7.0f;
    // The part's own matrix is the identity, which leaves the object's x of 7 and the slot's
    // offset of 10 along z as the whole translation.
    EXPECT_EQ(controller->GetEffectMatrix(0, false, m), 1);
    EXPECT_NEAR(m[12], 7.0f, kTolerance);
    EXPECT_NEAR(m[14], 10.0f, kTolerance) << "the offset in the object's frame";
    EXPECT_EQ(controller->GetEffectMatrix(4, false, m), 0) << "slot 4";
}

TEST_F(GimmickTracksTest, AOneShotPlacedSoundIsQueuedOnlyWithinTenThousandOfAnObserver) {
    CBattleManager battle;
    CUnit player;
    battle.playerUnit[0] = &player;
    BattleManagerTable[kBattleManagerSlot] = &battle;
    CGimmickEventController* controller = One({});
    const float offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The sound sits at the object, at the origin, so the player's x is the distance: 9000 is in
    // range and 10001 just outside.
    player.position = {9000.0f, 0.0f, 0.0f, 1.0f};
    controller->StartSound(0, 4, 0, offset, 1, 0, 0, 1, 0);
    EXPECT_EQ(manager->soundRequests[0].key, 4);
    EXPECT_EQ(controller->soundSlots[0].key, -1) << "the slot does not keep it";
    // Empties the queue so that the request from the near case cannot be mistaken for one from the
    // far case.
    manager->ClearSoundRequests();
    player.position = {10001.0f, 0.0f, 0.0f, 1.0f};
    controller->StartSound(0, 4, 0, offset, 1, 0, 0, 1, 0);
    EXPECT_EQ(manager->soundRequests[0].key, -1) << "dropped";
    battle.playerUnit[0] = nullptr;
}

// A looping effect slot over the stage's effect table with live effect instances: created within 9,500 of
// the nearest observer, kept out to 10,000, faded beyond and made again on return; a hidden object's
// effect fades and its slot stays armed.
TEST_F(GimmickTracksTest, ALoopingEffectShowsNearAnObserverKeepsToItsRangeAndHidesWithItsObject) {
    // Heaps of the test's own, so that leaks from the effect managers can be checked apart from
    // the fixture's heap.
    CFailingAllocator effectHeap{1 << 22};
    CFailingAllocator battleHeap{64 << 20};
    ASSERT_NE(CreateEffectManager(&effectHeap), nullptr);
    ASSERT_NE(CreateEffectInstancePool(&effectHeap), nullptr);
    CStageAreaData* area = CStageAreaData::Create(&effectHeap, 0);
    ASSERT_NE(area, nullptr);
    // Rows without an effect are marked `kNone`. Row 40, the one key 11 asks for, is the only row
    // given an entry.
    std::vector<std::uint16_t> rows(64, CEffectTable::kNone);
    rows[40] = 0;
    CEffectSpawnFixture spawns;
    ASSERT_TRUE(spawns.SetUp(GetEffectManager(), GetEffectInstancePool(), &battleHeap, rows, 1));
    // Key 11 spawns row 40 and is held by its slot (parameter 2).
    const std::vector<std::uint8_t> effectTable = content::WriteStageEffectTable({{11, 40, 2}});
    area->effectTable.Bind(effectTable.data(), static_cast<std::uint32_t>(effectTable.size()));
    stage.areaData = area;

    CGimmickEventController* controller = One({});
    const float offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float rotation[3] = {};
    controller->StartEffect(0, 11, 0, offset, rotation, 1, 0, 0, 0);
    // The second observer is parked about 17,300 units away, beyond both limits, so the distance
    // passed to `updateAt` alone decides what is shown.
    const float far[4] = {-10000.0f, -10000.0f, -10000.0f, 1.0f};
    auto updateAt = [&](float distance) {
        const float first[4] = {distance, 0.0f, 0.0f, 1.0f};
        controller->UpdateEffects(first, far, 1.0f);
        return controller->effectSlots[0].effect;
    };
    EXPECT_EQ(updateAt(9600.0f), nullptr) << "not made beyond 9,500";
    CEffectInstance* shown = updateAt(9400.0f);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->flags & CEffectInstance::kFlagKeep, 0u);
    // 9,800 lies between the two limits. An effect already shown stays, though at this distance a
    // new one would not be made, so an observer near the edge does not make it flicker.
    EXPECT_EQ(updateAt(9800.0f), shown) << "kept within 10,000";
    EXPECT_EQ(updateAt(10100.0f), nullptr);
    // Letting go has two halves: the slot forgets the instance, and the instance loses its keep
    // flag so that it can run out.
    EXPECT_EQ(shown->flags & CEffectInstance::kFlagKeep, 0u) << "let go to fade";
    EXPECT_EQ(controller->effectSlots[0].key, 11) << "the slot stays armed";
    CEffectInstance* again = updateAt(5000.0f);
    ASSERT_NE(again, nullptr) << "made again when the observer returns";
    object->StateFlags() |= CMapObject::kKindFilterBit;
    EXPECT_EQ(updateAt(5000.0f), nullptr) << "a hidden object's effect fades";
    EXPECT_EQ(again->flags & CEffectInstance::kFlagKeep, 0u);
    EXPECT_EQ(controller->effectSlots[0].key, 11);
    object->StateFlags() &= ~CMapObject::kKindFilterBit;
    EXPECT_NE(updateAt(5000.0f), nullptr) << "and shows again once the object does";

    controller->StopEffect(0);
    EXPECT_EQ(controller->effectSlots[0].key, -1);
    // Taken down in reverse: the stage drops the area, the table is unbound from the local bytes,
    // and the instances go before their pool and manager. The heap check comes last.
    stage.areaData = nullptr;
    area->effectTable.Bind(nullptr, 0);
    area->Release();
    spawns.Release();
    ReleaseEffectInstancePool();
    ReleaseEffectManager();
    EXPECT_EQ(effectHeap.BytesInUse(), 0);
}

// The tracks fixture with the game's pools beneath it, for a roster that binds a unit to the controller.
class GimmickBoundUnitTest : public GimmickTracksTest {
protected:
    // The arena is allocated once for the suite and shared by its tests. `SetUp` lays a new master
    // heap over it for each one.
    static void SetUpTestSuite() { masterArena.reset(new std::uint8_t[kMasterArenaSize]); }
    static void TearDownTestSuite() { masterArena.reset(); }
    void SetUp() override {
        GimmickTracksTest::SetUp();
        // A fatal failure in the base `SetUp` returns from that function alone, so it has to be
        // looked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_EQ(InitMasterHeap(masterArena.get()), 1);
        ASSERT_EQ(CarveMemoryPools(), 1);
    }
    void TearDown() override {
        // The squads in the table are local variables of the test. The count is zeroed so that
        // releasing the roster does not walk over them.
        if (CBattleRoster* roster = GetBattleRoster()) roster->squadTable.count = 0;
        ReleaseBattleRoster();
        // The roster was made from a pool, the pools are carved from the master heap, and so they
        // are released in that order.
        FreeMemoryPools();
        ReleaseMasterHeap();
        GimmickTracksTest::TearDown();
    }
    static inline std::unique_ptr<std::uint8_t[]> masterArena;
};

// The object's heading about y: the angle of its z axis from +z toward +x, in degrees.
float HeadingDegrees(const float* m) {
    // The factor is 180 / pi. The identity gives 0, and the quarter turn about y checked in the
    // rotation test has its z axis on +x and gives 90.
    return std::atan2(m[8], m[10]) * 57.29578f;
}

TEST_F(GimmickBoundUnitTest, ATurnTowardTheBoundUnitNeverLeavesItsLimitsOfFortyFiveDegrees) {
    CBattleRoster* roster = CreateTestRoster(GetPool(5));
    ASSERT_NE(roster, nullptr);
    auto unit = std::make_unique<CUnit>();
    CUnitController body;
    body.unit = unit.get();
    CSquad squad;
    squad.members[0] = &body;
    ASSERT_TRUE(roster->squadTable.PushBack(&squad));
    // About y, a full turn in 30 frames (12 degrees a frame), for 600 frames, within -45 and 45 degrees.
    CGimmickEventController* controller = One({E(27, {0, 1, 30, 600, Neg(-45), 45})});
    Run();
    ASSERT_EQ(TrackCount(), 1u);
    Step(5);
    EXPECT_NEAR(HeadingDegrees(World()), 0.0f, kTolerance) << "nothing turns without a bound unit";
    // Binds the controller to member 0 of squad 0, the unit set up above. The track looks the unit
    // up again as it runs, so moving the unit later changes the target.
    controller->boundSquad = 0;
    controller->boundMember = 0;
    // The unit stands on the object's x axis, 90 degrees from its heading and so outside the
    // limits. The first update may turn by 360 / 30 = 12 degrees.
    unit->position = {1000.0f, 0.0f, 0.0f, 1.0f};
    Step(1);
    EXPECT_NEAR(std::fabs(HeadingDegrees(World())), 12.0f, 1e-2f) << "a turn's step is limited by its period";
    // At 12 degrees a frame the limit of 45 is met on the fourth update; the remaining ones show
    // that the object is held there.
    Step(20);
    const float toward = HeadingDegrees(World());
    EXPECT_NEAR(std::fabs(toward), 45.0f, 1e-2f) << "held at the limit, short of the unit's 90";
    unit->position = {-1000.0f, 0.0f, 0.0f, 1.0f};
    // From one limit to the other is 90 degrees, or 8 updates at 12 degrees each, so 30 leave time
    // to settle.
    Step(30);
    EXPECT_NEAR(HeadingDegrees(World()), -toward, 1e-2f) << "the other limit";
    // Straight behind, both limits are equally near and the shortest way round could pass outside
    // them, so the heading is checked after each frame.
    unit->position = {0.0f, 0.0f, -1000.0f, 1.0f};
    for (int frame = 0; frame < 30; ++frame) {
        Step(1);
        EXPECT_LE(std::fabs(HeadingDegrees(World())), 45.0f + 1e-2f) << frame;
    }
    roster->squadTable.count = 0;
}

// ---- the save ----

TEST_F(GimmickTracksTest, ATrackOfEveryKindAndAPermanentZoneRoundTripThroughTheStateBlock) {
    LoadPaths({{{At(0, 0, 0), At(100, 0, 0), At(100, 0, 300)}}});
    const std::vector<GimmickEntry> starts = {
        E(5, {0, 120}),          E(10, {0, 0, 0, 100, 0, 60}), E(11, {0, 0, 1, 90, 10}),
        E(12, {1, 50, 50, 50, 9}), E(25, {40}),                E(27, {0, 1, 30, 50, Neg(-45), 45}),
        E(34, {2, 1, 30}),       E(41, {0, 20, 30}),           E(42, {1, 2, 3, 1, 0}),
        E(51, {1, 20, 0}),       E(52, {0, 1, 0}),             E(54, {0, 0, 0, 40, 1}),
        E(36, {2, CGimmickZone::kSurface, 5, 5, 5, 0, 0, 0, 0})};
    // Thirteen actions run, but the last makes a zone, which leaves twelve tracks in the list.
    One(starts);
    for (std::uint32_t i = 0; i < starts.size(); ++i) Run(i);
    // Face-hit ends at its first update; everything else is still running afterwards.
    EXPECT_EQ(TrackCount(), 12u);
    Step(3);
    EXPECT_EQ(TrackCount(), 10u) << "face-hit ends at once, follow without a bound unit too";
    // A buffer of 32-bit words gives the state block four-byte alignment, and 4096 of them make 16
    // KB.
    std::vector<std::uint32_t> buffer(4096, 0);
    auto* at = reinterpret_cast<std::uint8_t*>(buffer.data());
    std::uint8_t* end = manager->SaveState(at);
    // `SaveStateBound` is what a caller would size its buffer by, so the block actually written
    // must not exceed it.
    ASSERT_LE(static_cast<std::uint64_t>(end - at), manager->SaveStateBound());
    std::vector<std::uint8_t> saved(at, end);
    std::vector<std::int32_t> kinds;
    for (const CGimmickTrack* t = manager->tracks; t != nullptr; t = t->next) kinds.push_back(t->kind);

    // A fresh manager over the same objects and table reads it back and writes the same bytes.
    manager->Clear();
    manager->Reset();
    // Clearing dropped the table and the controllers, and both are put back before the state is
    // read so that the saved tracks have an object to act on.
    ASSERT_EQ(manager->TakeEventTable(table.data(), static_cast<std::uint32_t>(table.size()), false), 1);
    manager->AddController(object.get(), 0);
    // The return value is where reading stopped. Being equal to `end` shows that each record was
    // read at exactly the length it was written.
    ASSERT_EQ(manager->RestoreState(at, end), end);
    std::vector<std::int32_t> restored;
    for (const CGimmickTrack* t = manager->tracks; t != nullptr; t = t->next) restored.push_back(t->kind);
    // The lists are compared in order, because the saved bytes follow the list and a different
    // order would change the next save.
    EXPECT_EQ(restored, kinds);
    ASSERT_NE(manager->FindZone(0, 2), nullptr);
    EXPECT_EQ(manager->FindZone(0, 2)->permanent, 1);
    std::vector<std::uint32_t> again(4096, 0);
    auto* at2 = reinterpret_cast<std::uint8_t*>(again.data());
    std::uint8_t* end2 = manager->SaveState(at2);
    // Comparing a second save byte for byte covers the tracks' inner progress too, which the list
    // of kinds does not show.
    EXPECT_EQ(std::vector<std::uint8_t>(at2, end2), saved);
    // The restored move finishes on the same frame as the original would: 60 - 3 more updates.
    float y = World()[13];
    Step(57);
    EXPECT_GT(World()[13], y);
}

}  // namespace
