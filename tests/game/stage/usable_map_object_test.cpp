/*
 * Builds small map-object tables through the shared fixture and checks how usable objects get
 * their kind, are searched for, claimed, carried, saved and offered to players. A test lists its
 * objects for Place, which writes and builds the table, then reaches them by their position in
 * that list. The search tests give objects an interaction point first, then move the one test unit
 * and pass a hand-made view matrix whose visible range depends on x alone. The last test instead
 * goes through the battle manager's global slot, which has to be filled before the stage's pass
 * and emptied afterwards.
 */
#include "game/stage/usable_map_object.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "math/math_types.h"
#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/game_camera.h"
#include "game/stage/map_object_table.h"
#include "game/unit/unit.h"
#include "tests/game/stage/map_object_kind_fixture.h"

namespace {

// An object of a usable type; entry kind 0 gives it no kind entry.
struct SUsable {
    std::uint32_t type = 2;
    float x = 1250.0f;
    // The default entry kind 4 with flags 3 gives the effective kind 35, one the search can offer;
    // with kind 4 and flags 1 the effective kind drops to 36.
    std::uint8_t entryKind = 4;
    std::uint8_t entryFlags = 3;
};

// Holds what the search needs: a unit that counts as player 0 and a view matrix with known screen
// edges.
class UsableTest : public MapObjectKindTest {
protected:
    void SetUp() override {
        MapObjectKindTest::SetUp();
        unit = std::make_unique<CUnit>();
        unit->identity.playerIndex = 0;
        // On screen while x lies in (250, 2250).
        viewProjection = {};
        // With row vectors the clip x is x / 1000 - 1.25 and w stays 1, so 250 gives -1, 1250
        // gives 0 and 2250 gives 1. The y and z columns stay zero, so height and depth cannot put
        // an object off screen.
        viewProjection.m[0][0] = 1.0f / 1000.0f;
        viewProjection.m[3][0] = -1.25f;
        viewProjection.m[3][3] = 1.0f;
    }

    // The order of the list becomes the table's index order, which Usable and objectsByIndex rely
    // on. The kind entries are cleared first because a test may place objects several times.
    void Place(const std::vector<SUsable>& objects) {
        std::vector<SKindObject> placed;
        list7.clear();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            SKindObject o;
            o.type = objects[i].type;
            o.x = objects[i].x;
            o.parts = {Part(), Part()};
            // The carried kind hangs by an anchor of part 0.
            if (o.type == 21) o.parts[0].anchorCount = 1;
            if (objects[i].entryKind != 0) {
                // The key ties an object to its own row in list7, so the third object gets 102 in
                // both places. With entry kind 0 neither is written and the object ends up without
                // a kind entry.
                o.linkKey = static_cast<std::uint16_t>(100 + i);
                list7.push_back({o.linkKey, objects[i].entryKind, objects[i].entryFlags});
            }
            placed.push_back(o);
        }
        Write(placed);
        ASSERT_NE(Build(), nullptr);
    }

    CUsableMapObject* Usable(std::uint32_t i) const { return Object<CUsableMapObject>(i); }

    std::unique_ptr<CUnit> unit;
    zuno::S_MATRIX44 viewProjection;
};

// Entry kinds 6, 4 and 9 read back as kinds 14, 35 and 34, and a missing entry as 36. The
// effective kind can differ: 14 becomes 36 even with flags 3, and 35 becomes 36 when the flags are
// 1.
TEST_F(UsableTest, TheKindComesFromTheKindEntryAndTheEffectiveKindFromTheFlagsAndGate) {
    const struct {
        std::uint8_t entryKind;
        std::uint8_t flags;
        std::int32_t kind;
        std::uint32_t usableFlags;
        std::int32_t effective;
    } cases[] = {
        {6, 3, 14, 3, 36}, {4, 3, 35, 3, 35}, {9, 3, 34, 3, 34}, {4, 1, 35, 1, 36}, {0, 0, 36, 1, 36},
    };
    std::vector<SUsable> objects;
    for (const auto& c : cases) objects.push_back({2, 1250.0f, c.entryKind, c.flags});
    Place(objects);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        CUsableMapObject* object = Usable(i);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetUsableKind(), cases[i].kind);
        EXPECT_EQ(object->usableFlags, cases[i].usableFlags);
        EXPECT_EQ(object->GetEffectiveKind(), cases[i].effective);
        EXPECT_EQ(object->GetState(0), 5);
    }
    // A closed object offers nothing; opening it brings its kind back.
    Usable(1)->SetGateState(CMapObject::kGateClosed);
    EXPECT_EQ(Usable(1)->GetGateState(), 1);
    EXPECT_EQ(Usable(1)->GetEffectiveKind(), 36);
    // Opening already reads back as gate state 0, and the kind returns at once, with no update
    // pass in between.
    Usable(1)->SetGateState(CMapObject::kGateOpening);
    EXPECT_EQ(Usable(1)->GetGateState(), 0);
    EXPECT_EQ(Usable(1)->GetEffectiveKind(), 35);
    Usable(1)->SetGateState(7);
    EXPECT_EQ(Usable(1)->GetGateState(), 0) << "past 3 is ignored";
}

// A null target makes a near point, the type 0 object a point in its box, and another usable
// object a point of kind never, which also enters the source among that target's users.
TEST_F(UsableTest, InteractionPointsAndUsersAreBounded) {
    Place({{2}, {0, 1250.0f}, {2}, {2}, {2}, {2}, {2}});
    CUsableMapObject* source = Usable(0);
    CMapObject* box = table->objectsByIndex[1];
    for (int i = 0; i < 10; ++i) source->AddInteractionPoint(i % 2 == 0 ? nullptr : box);
    EXPECT_EQ(source->pointCount, 8u);
    EXPECT_EQ(source->pointKinds[0], CUsableMapObject::kPointNear);
    EXPECT_EQ(source->pointKinds[1], CUsableMapObject::kPointInBox);
    CUsableMapObject* target = Usable(2);
    // The source already has eight points, so this call must not register it as a user either;
    // that is why users[0] is object 3 further down.
    source->AddInteractionPoint(target);
    EXPECT_EQ(source->pointCount, 8u) << "a ninth point is ignored";
    for (std::uint32_t i = 3; i < 7; ++i) Usable(i)->AddInteractionPoint(target);
    Usable(3)->AddInteractionPoint(target);
    // Emptying the list makes room for a point again, so the target's user list is the limit under
    // test. Objects 3 to 6 hold its four places: the source still gets its point but is not added
    // as a user.
    Usable(0)->pointCount = 0;
    Usable(0)->AddInteractionPoint(target);
    EXPECT_EQ(Usable(0)->pointKinds[0], CUsableMapObject::kPointNever);
    EXPECT_EQ(target->userCount, 4u) << "duplicates and a fifth user are ignored";
    EXPECT_EQ(target->users[0], Usable(3));
}

// The count and the offer are separate results: an object can be counted without being offered, as
// when it is off screen, lacks a kind entry or is a ride. In the door row an object 1300 away is
// still counted, while 2750 away in the last row is out of reach.
TEST_F(UsableTest, FindUsableObjectOffersTheNearestOnScreenOrADoorOrLeverAnywhere) {
    const struct {
        const char* name;
        std::vector<SUsable> objects;
        float unitX;
        bool mounted;
        std::int32_t closed;  // the object closed, -1 none
        std::int32_t offered;  // -1 none
        std::uint32_t count;
    } cases[] = {
        {"the nearer one on screen", {{2, 1250.0f}, {2, 1750.0f}}, 1600.0f, false, -1, 1, 2},
        {"the nearer one is off screen", {{2, 1250.0f}, {2, 2600.0f}}, 2400.0f, false, -1, 0, 2},
        {"a lever off screen", {{2, 1250.0f}, {43, 2600.0f}}, 1300.0f, false, -1, 1, 2},
        {"the last door wins", {{2, 1300.0f}, {20, 2600.0f}, {20, 1250.0f}}, 1300.0f, false, -1, 2, 3},
        {"without a kind entry", {{2, 1250.0f, 0}}, 1250.0f, false, -1, -1, 1},
        {"a rider and a plain object", {{2, 1250.0f}}, 1250.0f, true, -1, -1, 0},
        {"a rider and a ride", {{2, 1250.0f, 6}}, 1250.0f, true, -1, -1, 1},
        {"a closed door", {{20, 1250.0f}}, 1300.0f, false, 0, -1, 0},
        {"out of range", {{2, 1250.0f}}, 4000.0f, false, -1, -1, 0},
    };
    // One anchor at the object's origin.
    std::uint8_t anchor[64] = {};
    const float one = 1.0f;
    // Byte 44 is the fourth float of the offset that starts at byte 32. With 1 there, a
    // four-component transform picks up the object's translation, while the zero offset adds
    // nothing.
    std::memcpy(anchor + 44, &one, sizeof(one));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place(c.objects);
        for (std::uint32_t i = 0; i < c.objects.size(); ++i) {
            Usable(i)->AddInteractionPoint(nullptr);
            // Objects without the usable kinds 14 and 35 are searched only when they have anchors.
            Usable(i)->anchors = anchor;
            Usable(i)->anchorCount = 1;
        }
        if (c.closed >= 0) Usable(static_cast<std::uint32_t>(c.closed))->SetGateState(CMapObject::kGateClosed);
        // The unit shares the objects' z, so distances are plain differences in x: in the first
        // row 350 and 150, which makes object 1 the nearer.
        unit->position = {c.unitX, 0.0f, 1250.0f, 1.0f};
        unit->stateFlags.words[1] = c.mounted ? CUnit::kState1Mounted : 0;
        float distance = 0.0f;
        // Starts at a value no case expects, so a count of 0 proves that the search wrote it.
        std::uint32_t count = 99;
        CMapObject* list[8] = {};
        CMapObject* offered =
            table->FindUsableObjectInView(unit.get(), viewProjection, 0, &distance, &count, list, 8);
        EXPECT_EQ(offered, c.offered >= 0 ? table->objectsByIndex[c.offered] : nullptr);
        EXPECT_EQ(count, c.count);
        if (offered == nullptr) {
            EXPECT_FLOAT_EQ(distance, 10000.0f);
        }
        if (c.closed >= 0) {
            float anchorDistance = 0.0f;
            EXPECT_EQ(Usable(0)->FindInteractionPoint(unit.get(), &anchorDistance), 0);
            EXPECT_NEAR(anchorDistance, 50.0f, 1e-3f) << "a closed door still reports its distance";
        }
        // The next case writes and builds a table of its own, so this one is released first.
        ReleaseTable();
    }
}

TEST_F(UsableTest, TheOutListStopsAtItsCapacityAndAPlayerOutOfRangeIsForgotten) {
    Place({{2, 1250.0f}, {2, 1300.0f}, {2, 1350.0f}});
    for (std::uint32_t i = 0; i < 3; ++i) Usable(i)->AddInteractionPoint(nullptr);
    unit->position = {1300.0f, 0.0f, 1250.0f, 1.0f};
    CMapObject* list[2] = {};
    std::uint32_t count = 0;
    float distance = 0.0f;
    CMapObject* offered = table->FindUsableObjectInView(unit.get(), viewProjection, 0, &distance, &count, list, 2);
    // Three objects are in reach, but the count stops with the list at 2.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(offered, table->objectsByIndex[1]) << "the search goes on past a full list";
    EXPECT_FLOAT_EQ(distance, 0.0f);

    auto* b = Object<CUsableMapObjectB>(0);
    ASSERT_NE(b, nullptr);
    // The value comes first and the player second. The unit is player 0, so the search from x =
    // 9000 clears that player's value and leaves player 1's alone.
    b->SetPlayerValue(1, 0);
    b->SetPlayerValue(1, 1);
    unit->position = {9000.0f, 0.0f, 1250.0f, 1.0f};
    table->FindUsableObjectInView(unit.get(), viewProjection, 0, &distance, &count, list, 2);
    EXPECT_EQ(b->GetPlayerValue(0), 0);
    EXPECT_EQ(b->GetPlayerValue(1), 1);
    EXPECT_EQ(table->FindUsableObject(nullptr, &distance, &count, list, 2), nullptr);
    EXPECT_EQ(table->FindUsableObject(unit.get(), &distance, &count, list, 2), nullptr) << "no camera";
}

// The same user may claim again while another is refused, and a null claim at the end gives the
// object up.
TEST_F(UsableTest, ACarriedObjectIsClaimedHiddenHungByItsAnchorAndPutBack) {
    Place({{21, 1250.0f}});
    auto* carried = Object<CUsableMapObjectC>(0);
    ASSERT_NE(carried, nullptr);
    auto other = std::make_unique<CUnit>();
    carried->StateFlags() &= ~CMapObject::kGatePassable;
    EXPECT_EQ(carried->Claim(unit.get()), 0) << "a new claim needs the object open";
    carried->StateFlags() |= CMapObject::kGatePassable;
    EXPECT_EQ(carried->Claim(unit.get()), 1);
    EXPECT_EQ(carried->GetDisplayState(), 2);
    EXPECT_EQ(carried->Claim(other.get()), 0);
    EXPECT_EQ(carried->Claim(unit.get()), 1);

    // Hung by an anchor pointing along +z, 50 along it: the anchor lands on the carrier's point and axis.
    std::uint8_t anchor[64] = {};
    const float direction[3] = {0.0f, 0.0f, 1.0f};
    const float offset[3] = {0.0f, 0.0f, 50.0f};
    std::memcpy(anchor + 16, direction, sizeof(direction));
    std::memcpy(anchor + 32, offset, sizeof(offset));
    carried->anchors = anchor;
    carried->anchorCount = 1;
    const float hand[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1};
    EXPECT_EQ(carried->ApplyAnchorMatrix(0, hand), 2);
    const float* m = carried->instance->worldMatrix;
    // Rows 2 and 3 of the matrix are the object's z axis and its position. The z axis must become
    // the hand's y axis (0, 1, 0), so the position is (100, 150, 300) and the anchor lands at 150
    // + 50 = 200 in y, the hand's height.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(50.0f * m[8 + k] + m[12 + k], hand[12 + k], 1e-3f) << k;
        EXPECT_NEAR(m[8 + k], hand[4 + k], 1e-5f) << k;
    }
    EXPECT_NE(carried->StateFlags() & CMapObject::kUpdateWanted, 0u);
    // The cell bounds follow the object: 0 while it hangs at the hand, 2 again once it is back at
    // x = 1250.
    EXPECT_EQ(carried->cellBounds[0], 0);

    // Cleared here so that the check below shows PutBack setting them again.
    carried->StateFlags() &= ~CMapObject::kViewBits;
    EXPECT_EQ(carried->PutBack(0), 1);
    EXPECT_FLOAT_EQ(carried->instance->worldMatrix[12], 1250.0f);
    EXPECT_FLOAT_EQ(carried->instance->worldMatrix[13], 0.0f);
    EXPECT_EQ(carried->StateFlags() & CMapObject::kViewBits, CMapObject::kViewBits);
    EXPECT_EQ(carried->GetDisplayState(), 0);
    EXPECT_EQ(carried->cellBounds[0], 2);
    EXPECT_EQ(carried->Claim(nullptr), 1);
    EXPECT_EQ(carried->user, nullptr);
}

// Saving and loading both return the address just past the record, 16 bytes for the door and 24
// for the other object.
TEST_F(UsableTest, TheSaveWordsFollowTheBaseRecordAndLoadBackExactly) {
    Place({{20, 1250.0f}, {46, 1750.0f}});
    CUsableMapObject* door = Usable(0);
    auto* b = Object<CUsableMapObjectB>(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(door->GetSaveSize(), 10u + 3u * 2u);
    EXPECT_EQ(b->GetSaveSize(), 18u + 3u * 2u);
    EXPECT_EQ(b->eventKey, 206u);
    EXPECT_EQ(b->eventMode, 12u);
    b->eventKey = 7;
    b->usableFlags = 2;
    std::vector<std::uint8_t> saved(b->GetSaveSize());
    ASSERT_EQ(b->SaveState(saved.data()), saved.data() + saved.size());
    // Both fields now differ from the record, so the load has to bring them back. The first try
    // ends one byte early and must fail before it writes anything.
    b->eventKey = 1;
    b->usableFlags = 3;
    EXPECT_EQ(b->LoadState(saved.data(), saved.data() + saved.size() - 1), nullptr);
    EXPECT_EQ(b->eventKey, 1u) << "a short record changes nothing";
    ASSERT_EQ(b->LoadState(saved.data(), saved.data() + saved.size()), saved.data() + saved.size());
    EXPECT_EQ(b->eventKey, 7u);
    EXPECT_EQ(b->usableFlags, 2u);
    std::vector<std::uint8_t> again(b->GetSaveSize());
    b->SaveState(again.data());
    EXPECT_EQ(again, saved);
}

// The stage's pass marks the object offered to each player's character, through that player's camera.
TEST_F(UsableTest, TheStageMarksTheObjectOfferedToEachPlayer) {
    Place({{2, 1250.0f}, {2, 1300.0f, 6}});
    for (std::uint32_t i = 0; i < 2; ++i) Usable(i)->AddInteractionPoint(nullptr);
    CCameraDirector director;
    director.setCount = 1;
    CBattleManager battle;
    battle.cameraDirector = &director;
    battle.cameraSet[0] = 0;
    battle.playerUnit[0] = unit.get();
    // The pass finds the unit and the camera through this global slot: player 0's entry names the
    // unit and camera set 0, whose active camera supplies the matrix.
    BattleManagerTable[kBattleManagerSlot] = &battle;
    director.GetActiveCamera(0)->camera.viewProjection = viewProjection;
    auto* plain = Object<CUsableMapObjectB>(0);
    auto* ride = Object<CUsableMapObjectB>(1);
    // The ride is 20 away and the plain object 30, so distance alone would pick the ride; its
    // effective kind 36 rules it out.
    unit->position = {1280.0f, 0.0f, 1250.0f, 1.0f};
    table->OfferUsableObjects();
    EXPECT_EQ(plain->offeredFlags[0], 1u) << "a ride is never the offered object";
    EXPECT_EQ(ride->offeredFlags[0], 0u);
    unit->position = {9000.0f, 0.0f, 1250.0f, 1.0f};
    table->OfferUsableObjects();
    EXPECT_EQ(plain->offeredFlags[0], 0u);
    EXPECT_EQ(table->offeredUsable[0], nullptr);
    // The slot points at a local, so it must be emptied before the test returns. The checks above
    // are EXPECTs, which let the test run on to here after a failure.
    BattleManagerTable[kBattleManagerSlot] = nullptr;
}

}  // namespace
