/*
 * Exercises the hold logic in UpdateHold: a unit follows a bone of another unit until something
 * ends the hold. The fixture joins a holder and a held unit with GrabUnit over plain matrix arrays
 * and a hand-written action row. The hold tests then change bones, flags or links, call UpdateHold
 * on one side, and read positions, requested actions and link pointers. Riders and linked units go
 * through the same call by other fields. The closing test stands apart and computes bone matrices
 * through a parent chain.
 */
#include "game/unit/unit_hold.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "engine/scene/model_data.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

using content::SSampleUnit;

constexpr std::uint32_t kHitAKeepsHold = 0x10000;
constexpr std::int32_t kBones = 64;
// A hold stores a role (25), while the matrix arrays are indexed by bone, so the tests write at
// the bone this role maps to.
constexpr std::int32_t kGrabBone = SSampleUnit::BoneOfRole(25);

// Rows 0 to 2 are the axes and row 3 the translation. The axes make a quarter turn about y, so a
// facing taken from here is +x and differs from the one a release leaves.
zuno::S_MATRIX44 Placement(float x, float y, float z) {
    zuno::S_MATRIX44 m = {};
    m.m[0][0] = 0.0f;
    m.m[0][2] = -1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][0] = 1.0f;  // forward along +x
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    m.m[3][3] = 1.0f;
    return m;
}

// A holder of the sample type with fake bone matrices, and the unit it grabs.
class UnitHoldTest : public CUnitBattleFixture {
public:
    UnitHoldTest() : CUnitBattleFixture("uho_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        if (HasFatalFailure()) return;
        LoadDatabase();
        if (HasFatalFailure()) return;
        Arrange();
    }

    // Fresh units; the holder grabs.
    void Arrange() {
        // New objects rather than a reset, so links, requests and flags of an earlier case cannot
        // leak into the next. The matrix arrays stay, and the grab bone is rewritten below.
        holder = std::make_unique<CUnit>();
        held = std::make_unique<CUnit>();
        for (CUnit* u : {holder.get(), held.get()}) {
            u->status.statusFlags.words[0] |= CUnitStatus::kActive;
            u->identity.scale = 1.0f;
        }
        holder->identity.typeId = SSampleUnit::kType;
        holder->identity.boneCount = kBones;
        holder->boneMatrices = bones;
        holder->alternateBoneMatrices = alternate;
        held->boneMatrices = heldBones;
        held->storedGroundHeight = 5.0f;
        // Two bits, so that a row which later loses 0x10000 still holds 0x20000 and is not simply
        // empty.
        SetHoldRow(kHitAKeepsHold | 0x20000);
        holder->actionSlots[0].currentRow = holdRow;
        bones[kGrabBone] = Placement(100.0f, 50.0f, 20.0f);
        alternate[kGrabBone] = Placement(-100.0f, 60.0f, 0.0f);
        CUnit::GrabUnit(held.get(), holder.get());
    }

    // Flags A are the first four bytes of the raw row. The holder's slot points at this array, so
    // a change counts at the next UpdateHold without a new grab.
    void SetHoldRow(std::uint32_t flagsA) { std::memcpy(holdRow, &flagsA, sizeof flagsA); }

    std::unique_ptr<CUnit> holder = std::make_unique<CUnit>();
    std::unique_ptr<CUnit> held = std::make_unique<CUnit>();
    zuno::S_MATRIX44 bones[kBones] = {};
    zuno::S_MATRIX44 alternate[kBones] = {};
    zuno::S_MATRIX44 heldBones[1] = {};
    std::uint8_t holdRow[STable30Layout::kBytes] = {};
    // The holder's model, for the cases that need its halves.
    CModelInstance holderModel;
};

TEST_F(UnitHoldTest, TheHeldUnitHangsFromTheHoldersBone) {
    ASSERT_EQ(held->heldBy, holder.get());
    ASSERT_EQ(held->holdBone, 25);
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 100.0f);
    EXPECT_FLOAT_EQ(held->basePosition.z, 20.0f);
    EXPECT_FLOAT_EQ(held->basePosition.y, 5.0f) << "on the ground: its stored ground height";
    EXPECT_FLOAT_EQ(held->facing.x, 1.0f);
    EXPECT_FLOAT_EQ(held->upVector.y, 1.0f);
    EXPECT_FLOAT_EQ(held->rootMatrix.m[3][0], 100.0f);
    EXPECT_FLOAT_EQ(held->rootMatrix.m[2][0], 1.0f) << "the look rotation of the facing";

    // This bit puts the unit in the air, so y comes from the bone instead of storedGroundHeight.
    held->actionAttributes.words[0] |= 0x1;
    bones[kGrabBone] = Placement(110.0f, 52.0f, 20.0f);
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 110.0f);
    EXPECT_FLOAT_EQ(held->basePosition.y, 52.0f) << "in the air: the bone's height";

    // The same bone index is now read from the other array; bones still says x 110.
    holder->requestFlags.words[1] |= 0x4000000;
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, -100.0f) << "the holder's second bone set";
    EXPECT_EQ(held->requestFlags.words[0] & CUnit::kRequestAction, 0u);
}

TEST_F(UnitHoldTest, EachReleaseCauseLetsGoWhereTheUnitWas) {
    const struct {
        const char* cause;
        // The fixture's members must be public for this: a derived test class cannot reach
        // protected members through a reference to its base.
        void (*apply)(UnitHoldTest&);
    } cases[] = {
        {"the row lost hit flag A 0x10000", [](UnitHoldTest& t) { t.SetHoldRow(0x20000); }},
        {"the holder's action has no row",
         [](UnitHoldTest& t) { t.holder->actionSlots[0].currentRow = nullptr; }},
        {"the holder went", [](UnitHoldTest& t) { t.holder->status.statusFlags.words[0] = 0; }},
        {"the holder's removal is pending",
         [](UnitHoldTest& t) {
             t.holder->model.instance = &t.holderModel;
             t.holder->model.CurrentHalf().flags |= CUnitModel::kFrameRemove;
         }},
        {"the holder stopped holding",
         [](UnitHoldTest& t) { t.holder->stateFlags.words[0] &= ~CUnit::kStateHolding; }},
    };
    for (const auto& c : cases) {
        // A release clears the links on both units, so the next cause needs a new grab.
        Arrange();
        held->UpdateHold();
        const zuno::S_VECTOR4 where = held->basePosition;
        c.apply(*this);
        // The bone jumps away before the update that releases. Following it once more would give x
        // 500 instead of the recorded 100.
        bones[kGrabBone] = Placement(500.0f, 50.0f, 500.0f);
        held->UpdateHold();
        EXPECT_EQ(held->requestedAction, 1030) << c.cause;
        EXPECT_NE(held->requestFlags.words[0] & CUnit::kRequestAction, 0u) << c.cause;
        EXPECT_EQ(held->heldBy, nullptr) << c.cause;
        EXPECT_EQ(holder->holding, nullptr) << c.cause;
        EXPECT_FALSE(held->stateFlags.HasAny(CUnit::kStateHeld, 0)) << c.cause;
        EXPECT_FLOAT_EQ(held->basePosition.x, where.x) << c.cause;
        EXPECT_FLOAT_EQ(held->facing.z, 1.0f) << c.cause;
    }
}

TEST_F(UnitHoldTest, AKindVariantFallsByItsOwnAction) {
    held->kindFlags |= 0x1000;
    // A row of 0 releases just as a lost 0x10000 does; the kind bit alone turns action 1030 into
    // 1031.
    SetHoldRow(0);
    held->UpdateHold();
    EXPECT_EQ(held->requestedAction, 1031);
}

TEST_F(UnitHoldTest, TheOfficersReleaseValueEndsTheHold) {
    COfficer officer;
    officer.holdReleaseValue = 0.0f;
    CUnitController controller;
    controller.officer = &officer;
    holder->status.controller = &controller;
    held->basePosition.y = 80.0f;
    // Here the holder's own update ends the hold, reading the officer through its controller, and
    // clears both links in one call.
    holder->UpdateHold();
    EXPECT_EQ(holder->holding, nullptr);
    EXPECT_EQ(held->heldBy, nullptr);
    EXPECT_FLOAT_EQ(held->basePosition.y, 5.0f) << "back on its stored ground";
    // This path asks for no fall action, unlike the releases found by the held unit's update.
    EXPECT_EQ(held->requestedAction, 0);
}

TEST_F(UnitHoldTest, AHolderWhoseHeldUnitGoesAsksForAction121) {
    held->status.statusFlags.words[0] = 0;
    holder->UpdateHold();
    EXPECT_EQ(holder->requestedAction, 121);
    EXPECT_EQ(holder->holding, nullptr);
}

TEST_F(UnitHoldTest, BadPlacementsLeaveTheUnitInPlace) {
    // A marker position: x stays 1 while placements are refused and would become 100 if one were
    // accepted. Undo each bad input before the next, or the old one hides the new one.
    held->basePosition = {1.0f, 2.0f, 3.0f, 1.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bones[kGrabBone].m[3][0] = nan;
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 1.0f) << "a NaN bone matrix";
    bones[kGrabBone] = Placement(100.0f, 50.0f, 20.0f);
    // The forward row was (1, 0, 0), so it now has no length and gives no facing.
    bones[kGrabBone].m[2][0] = 0.0f;
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 1.0f) << "a zero forward row";

    bones[kGrabBone] = Placement(100.0f, 50.0f, 20.0f);
    held->holdBone = static_cast<std::int16_t>(SSampleUnit::kBoneTableRoles);
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 1.0f) << "a role past the bone table";
    held->holdBone = 3;
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 1.0f) << "a role without a bone";
    held->holdBone = 25;
    // Valid bones now end just below the grab bone, which tests the boundary itself.
    holder->identity.boneCount = kGrabBone;
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 1.0f) << "a bone past the holder's skeleton";
    holder->identity.boneCount = kBones;
    // The holder has not asked for the second set, yet the update still needs it to be there.
    holder->alternateBoneMatrices = nullptr;
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 1.0f) << "no second bone set";
    held->boneMatrices = nullptr;
    holder->alternateBoneMatrices = alternate;
    held->UpdateHold();
    EXPECT_FLOAT_EQ(held->basePosition.x, 1.0f) << "the held unit has no bones";
}

TEST_F(UnitHoldTest, RidersAndLinkedUnitsFollowTheirBones) {
    auto rider = std::make_unique<CUnit>();
    rider->boneMatrices = heldBones;
    rider->identity.scale = 1.0f;
    rider->carrier = holder.get();
    rider->carrierBone = 7;  // a bone index, not a role
    bones[7] = Placement(30.0f, 40.0f, 50.0f);
    // A rider takes the bone's height, 40, without the air bit a grabbed unit needs.
    rider->UpdateHold();
    EXPECT_FLOAT_EQ(rider->basePosition.x, 30.0f);
    EXPECT_FLOAT_EQ(rider->basePosition.y, 40.0f);

    auto linked = std::make_unique<CUnit>();
    linked->boneMatrices = heldBones;
    linked->identity.scale = 1.0f;
    linked->kindFlags = CUnit::kKindLinked;
    // No heldBy is set here: the unit to follow comes from summoner, and the role from that unit's
    // linkBone.
    linked->stateFlags.words[0] = CUnit::kStateHeld;
    linked->summoner = holder.get();
    holder->linkBone = 25;
    linked->UpdateHold();
    EXPECT_FLOAT_EQ(linked->basePosition.x, 100.0f) << "the summoner's link bone through the bone table";
    EXPECT_FLOAT_EQ(linked->basePosition.y, 50.0f);
}

// A bone's world matrix through its parent chain, the root's x and z divided by the body ratio.
TEST(ComputeBoneMatrixTest, WalksUpTheParents) {
    CUnit unit;
    unit.identity.scale = 2.0f;
    unit.bodyRatio[0] = 4.0f;
    zuno::S_SKELETON_BONE bones[3] = {};
    for (auto& b : bones) {
        b.scale[0] = b.scale[1] = b.scale[2] = 1.0f;
        b.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    // Bone 0 is the root (parent -1), bone 1 its child, and bone 2 its own parent, a loop that
    // never reaches a root.
    bones[0] = {{1.0f, 1.0f, 1.0f}, -1, {0.0f, 0.0f, 0.0f, 1.0f}, {8.0f, 3.0f, 4.0f, 1.0f}};
    bones[1] = {{1.0f, 1.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f, 1.0f}};
    bones[2] = {{1.0f, 1.0f, 1.0f}, 2, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    zuno::S_MATRIX44 base = Placement(100.0f, 0.0f, 0.0f);
    // Replaces the quarter turn with identity axes, so bone offsets add straight onto the base.
    base.m[0][0] = 1.0f;
    base.m[0][2] = 0.0f;
    base.m[2][0] = 0.0f;
    base.m[2][2] = 1.0f;
    zuno::S_MATRIX44 out;
    // Offsets are multiplied by the scale, 2: x = 100 + 1*2 + 8*2/4 = 106, y = 2*2 + 3*2 = 10, z =
    // 3*2 + 4*2/4 = 8.
    unit.ComputeBoneMatrix(&out, base, bones, 3, 1, false);
    EXPECT_FLOAT_EQ(out.m[3][0], 100.0f + 2.0f + 4.0f);
    EXPECT_FLOAT_EQ(out.m[3][1], 4.0f + 6.0f);
    EXPECT_FLOAT_EQ(out.m[3][2], 6.0f + 2.0f);
    unit.ComputeBoneMatrix(&out, base, bones, 3, 1, true);
    EXPECT_FLOAT_EQ(out.m[3][0], 100.0f + 2.0f + 16.0f) << "rootMode keeps the root's x and z";
    unit.ComputeBoneMatrix(&out, base, bones, 3, 2, false);
    EXPECT_FLOAT_EQ(out.m[3][0], 100.0f) << "a bone that is its own parent stops after the skeleton's length";
    unit.ComputeBoneMatrix(&out, base, bones, 3, 9, false);
    EXPECT_FLOAT_EQ(out.m[3][0], 100.0f) << "a bone past the skeleton: the base";
}

}  // namespace
