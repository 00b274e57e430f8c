/*
 * Checks how a unit turns an action id into a table record and a camera row, and how its helper
 * methods change health, size, aim, ailments and action requests. The lookup tests write a real
 * archive, load the common table through the resource pool, and compare returned pointers with the
 * exact rows of hand-built tables. The utility tests need no files: they set fields on a unit,
 * call one method and read back the state it left. Action changes show up there as a requested id
 * plus a request flag, while currentAction is set by hand where a test needs it. The character
 * pool and the random state are shared by the whole program, so the tests that touch them must put
 * them back.
 */
#include "game/unit/unit_actions.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/file_read_manager.h"
#include "math/byte_reader.h"
#include "app/memory_pools.h"
#include "game/data/character_action_format.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/stage/map_object.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/character_action_writer.h"

namespace {

using Action = SActionRecordLayout;
constexpr std::uint16_t kNone = 0xFFFF;

// A kind's action file of `count` records, each naming its camera-table row `row`.
content::SCharacterActionContent Actions(std::uint32_t count, std::uint16_t cameraRow = kNone) {
    // The file's other four counts stay 0, as the lookups under test read only the action records.
    content::SCharacterActionContent files(count, 0, 0, 0, 0);
    for (std::uint32_t a = 0; a < count; ++a) {
        // The three group columns get kNone in every record, so the camera row is the only column
        // that differs between the tables built here. That makes it usable as a mark of which
        // table answered a lookup.
        files.actions.SetU16(a, Action::kEffectGroup, kNone);
        files.actions.SetU16(a, Action::kAttachGroup1000, kNone);
        files.actions.SetU16(a, Action::kAttachGroup4000, kNone);
        files.actions.SetU16(a, Action::kCameraRow, cameraRow);
    }
    return files;
}

// Copies the value's bytes with memcpy, so `at` may have any alignment. Callers name T explicitly
// because its size decides how many bytes are written: Put<std::uint16_t>(at, 40) writes two,
// while a T deduced from the literal 40 would be int and overwrite the neighbouring field as well.
template <class T>
void Put(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// The records follow a 16-byte header, so row 1 starts at 16 + kBytes. The index is not checked,
// and the pointer is good only while the vector is alive and not resized.
const std::uint8_t* Row(const std::vector<std::uint8_t>& table, std::int32_t index) {
    return table.data() + 16 + static_cast<std::size_t>(index) * Action::kBytes;
}

// The character pool's common table is loaded from the archives the test writes.
class UnitActionLookupTest : public CArchiveFixture {
protected:
    UnitActionLookupTest() : CArchiveFixture("ual_") {}

    // The pool is reached through a static Get and would outlive the test, while
    // UnitActionPoolTest asserts that none exists. ReleaseAll needs the pool and so comes before
    // Destroy; the null check covers a test that stopped before creating one. The base class tears
    // down last, once nothing loaded from its archives is in use.
    void TearDown() override {
        if (CCharacterResourcePool* pool = CCharacterResourcePool::Get()) pool->ReleaseAll();
        CCharacterResourcePool::Destroy();
        CArchiveFixture::TearDown();
    }

    // Loads kind 116 with `count` common actions; the pool's shared row.
    const std::uint8_t* LoadCommon(std::uint32_t count) {
        // The archives must be on disk before the pool loads from them. Camera row 7 sets the
        // common records apart from the tests' own tables, which use 3.
        content::ArchiveContent archives;
        content::AddCharacterActionFiles(archives, kSharedCharacterKind, Actions(count, 7));
        EXPECT_TRUE(content::WriteArchives(folder.string() + "/LINKDATA_DX9/", archives));
        // The file read manager has to exist before the pool; UnitActionPoolTest shows that
        // CreateCharacterResourcePool gives none without it.
        EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CCharacterResourcePool* pool = CCharacterResourcePool::Create(GetPool(1), GetPool(8), &context);
        EXPECT_NE(pool, nullptr);
        // An EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value, so the null case is left by hand before the pool is dereferenced.
        if (pool == nullptr) return nullptr;
        pool->Request(CCharacterResourcePool::kSharedSlot, 0);
        EXPECT_EQ(pool->LoadRequested(nullptr), 1);
        return pool->GetSlot(CCharacterResourcePool::kSharedSlot)->actionTable;
    }

    // The pool is created with this member's address. TearDown destroys the pool before the
    // fixture's members go, so the address stays valid for the pool's whole life.
    SResourceLoaderContext context = {};
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

// With 430 common actions the valid common ids are 1000 to 1429. The test asks for both edges of
// each table and checks that IsValidAction agrees with GetActionRow for every id.
TEST_F(UnitActionLookupTest, IdsFindTheirTables) {
    const std::uint8_t* common = LoadCommon(430);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(CreateCharacterResourcePool(), CCharacterResourcePool::Get()) << "the built pool is answered";

    // The unit gets raw pointers into these vectors, so they have to stay alive and unchanged
    // through the last lookup.
    const std::vector<std::uint8_t> own = Actions(1, 3).actions.Image();
    const std::vector<std::uint8_t> alternate = Actions(2).actions.Image();
    unit->actionTable = own.data();
    unit->actionTableCount = 1;
    unit->alternateActionTable = alternate.data();
    unit->alternateActionCount = 2;

    // Id 1 is the telling case: the own table has one record, and the alternate table, already
    // installed, has a row 1. It must still give null, because the alternate flag is not set yet.
    // For the common ids the expected row is counted from 1000, so 1429 is row 429 behind the
    // 16-byte header.
    const struct {
        std::int32_t id;
        const std::uint8_t* row;
    } cases[] = {
        {0, Row(own, 0)},        {1, nullptr},          {-1, nullptr},        {999, nullptr},
        {1000, common + 16},     {1429, common + 16 + 429 * Action::kBytes},  {1430, nullptr},
        {2000, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unit->GetActionRow(c.id), c.row) << c.id;
        EXPECT_EQ(unit->IsValidAction(c.id), c.row != nullptr) << c.id;
    }

    // With the flag set, ids below 1000 go to the alternate table instead of the own one: id 1,
    // null a moment ago, now finds a row. Id 2 equals the count of 2 and is refused.
    unit->stateFlags.words[1] |= CUnit::kState1AlternateActions;
    EXPECT_EQ(unit->GetActionRow(1), Row(alternate, 1));
    EXPECT_FALSE(unit->IsValidAction(2)) << "an id at the table's count";
    // The table pointer stays set here, so the refusal of id 0 can come only from the count.
    unit->alternateActionCount = 0;
    EXPECT_FALSE(unit->IsValidAction(0)) << "an empty table";
}

// The two tables carry different camera rows, 3 and 7, so the answer shows which table was read.
// With one common record, 1001 is index 1 at a count of 1, and the method answers kNoCameraRow
// instead of reading past the table.
TEST_F(UnitActionLookupTest, TheCurrentActionNamesItsCameraRow) {
    LoadCommon(1);
    const std::vector<std::uint8_t> own = Actions(1, 3).actions.Image();
    unit->actionTable = own.data();
    unit->actionTableCount = 1;
    unit->currentAction = 0;
    EXPECT_EQ(unit->GetActionCameraRow(), 3);
    unit->currentAction = 1000;
    EXPECT_EQ(unit->GetActionCameraRow(), 7);
    unit->currentAction = 1001;
    EXPECT_EQ(unit->GetActionCameraRow(), CUnit::kNoCameraRow) << "past the common table";
}

// Depends on the lookup tests having destroyed their pool in TearDown; the first assertion stops
// the test if one is left over.
TEST(UnitActionPoolTest, NoManagerMakesNoPool) {
    ASSERT_EQ(CCharacterResourcePool::Get(), nullptr);
    EXPECT_EQ(CreateCharacterResourcePool(), nullptr);
}

// The 18 bytes are one guard, the 16 to be cleared and another guard, so a write one byte too far
// on either side is seen. Starting at bytes + 1 also makes the record's address odd relative to
// the array.
TEST(ClearRecord16Test, ZeroesSixteenBytes) {
    std::uint8_t bytes[18];
    std::memset(bytes, 0xAB, sizeof bytes);
    ClearRecord16(bytes + 1);
    EXPECT_EQ(bytes[0], 0xAB);
    for (int i = 1; i < 17; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[17], 0xAB);
}

// Gives the tests an active unit whose character row holds known sizes, the base values that
// ApplyScale and OnPowerHit multiply.
class UnitUtilitiesTest : public testing::Test {
protected:
    void SetUp() override {
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        std::memset(character.data(), 0, character.size());
        Put<std::uint16_t>(character.data() + SCharacterRowLayout::kRadius, 40);
        Put<std::uint16_t>(character.data() + SCharacterRowLayout::kWidth, 60);
        Put<std::uint16_t>(character.data() + SCharacterRowLayout::kHeight, 211);
        // The model keeps a pointer into the vector, so `character` must not be resized after
        // this.
        unit->model.characterRow = character.data();
    }

    // An attack row whose launch flags are `flags`.
    const std::uint8_t* LaunchRow(std::uint32_t flags) {
        // The row is a single member buffer that is cleared and refilled, so a second call
        // overwrites the row an earlier call returned. Use each result before asking for the next.
        std::memset(row, 0, sizeof row);
        Put<std::uint32_t>(row + STable30Layout::kLaunchFlags, flags);
        return row;
    }

    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
    // The parentheses matter: they ask for kBytes zeroed elements, whereas braces would make a
    // vector with one element of that value.
    std::vector<std::uint8_t> character = std::vector<std::uint8_t>(SCharacterRowLayout::kBytes);
    std::uint8_t row[STable30Layout::kBytes] = {};
};

// The thresholds are 70% and 40% of the maximum health, and the phase is the number of thresholds
// the health lies below. Health equal to a threshold has not crossed it: 700 is phase 0 and 699
// phase 1, 400 is phase 1 and 399 phase 2.
TEST_F(UnitUtilitiesTest, DefaultHealthPhases) {
    const struct {
        std::int32_t health;
        std::uint8_t phase;
    } cases[] = {{1000, 0}, {700, 0}, {699, 1}, {650, 1}, {400, 1}, {399, 2}, {0, 2}};
    unit->status.maxHealth = 1000;
    for (const auto& c : cases) {
        unit->status.health = c.health;
        unit->SetDefaultHealthPhases();
        EXPECT_EQ(unit->status.healthPhaseThresholds[0], 700);
        EXPECT_EQ(unit->status.healthPhaseThresholds[1], 400);
        EXPECT_EQ(unit->status.healthPhaseCount, 2);
        EXPECT_EQ(unit->status.healthPhase, c.phase) << c.health;
    }
    // Comparing the masked word with the whole mask requires both bits; a test against zero would
    // pass with just one.
    EXPECT_EQ(unit->status.statusFlags.words[1] & 0x4000008u, 0x4000008u);
}

// The fourth hit checks the cap: powerLevel goes on to 4, but the scale stays at the third size,
// 1.8. The sizes are taken from the character row each time and not from the previous size, so the
// second hit gives a radius of 40 * 1.5 = 60 and a height of 211 * 1.5 = 316.5.
TEST_F(UnitUtilitiesTest, PowerHitsGrowAScalingTypeToThreeSizes) {
    // Type flag 0x20 selects growth by scale. The afterimage test uses 0x80 with the same launch
    // flag and its scale stays at 1.
    unit->identity.typeFlags.words[0] = 0x20;
    unit->identity.spawnScale = 1.0f;
    unit->ApplyScale(1.0f);
    const float scales[] = {1.2f, 1.5f, 1.8f, 1.8f};
    for (float scale : scales) {
        unit->OnPowerHit(LaunchRow(0x4000000));
        EXPECT_FLOAT_EQ(unit->identity.scale, scale);
        EXPECT_FLOAT_EQ(unit->identity.radius, 40.0f * scale);
        EXPECT_FLOAT_EQ(unit->identity.height, 211.0f * scale);
        EXPECT_EQ(unit->identity.heightOffset, static_cast<std::int32_t>(100.0f * scale));
        EXPECT_FLOAT_EQ(unit->identity.speedScale, scale);
    }
    EXPECT_EQ(unit->identity.powerLevel, 4);
    // Launch flag 0x8000000 undoes the raises in one step, from level 4 to 0, and brings the sizes
    // back as well.
    unit->OnPowerHit(LaunchRow(0x8000000));
    EXPECT_EQ(unit->identity.powerLevel, 0);
    EXPECT_FLOAT_EQ(unit->identity.scale, 1.0f);
    EXPECT_FLOAT_EQ(unit->identity.radius, 40.0f);

    unit->OnPowerHit(LaunchRow(0x4000000 | 0x8000000));
    EXPECT_EQ(unit->identity.powerLevel, 1) << "the raise wins over the reset";
}

// The same launch flag drives a two-step sequence for this type. The first hit turns the
// afterimage state on and leaves pendingPowerLevel at -1; the second sets it to 2 and adds the
// afterimage ailment.
TEST_F(UnitUtilitiesTest, PowerHitsOfAnAfterimageType) {
    unit->identity.typeFlags.words[0] = 0x80;
    unit->identity.spawnScale = 1.0f;
    unit->ApplyScale(1.0f);
    unit->OnPowerHit(LaunchRow(0x4000000));
    EXPECT_NE(unit->stateFlags.words[0] & CUnit::kStateAfterimages, 0u);
    EXPECT_EQ(unit->pendingPowerLevel, -1);
    EXPECT_FLOAT_EQ(unit->identity.scale, 1.0f) << "only the scaling type grows";
    unit->OnPowerHit(LaunchRow(0x4000000));
    EXPECT_EQ(unit->pendingPowerLevel, 2);
    EXPECT_NE(unit->ailmentFlags & CUnit::kAilmentAfterimages, 0u);
}

// Three units show which rule wins. A plain unit is lifted by the given height, 10 + 50 = 60, in
// both positions and asks for action 24. A class 5 unit stays where it is and fades instead. Type
// flag 0x1000000 is set together with class 5 and takes precedence, asking for action 190.
TEST_F(UnitUtilitiesTest, RaiseLiftsFadesOrRefuses) {
    unit->basePosition = {0.0f, 10.0f, 0.0f, 1.0f};
    unit->position = {0.0f, 10.0f, 0.0f, 1.0f};
    unit->RaiseAndRequestAction(50.0f, 7);
    EXPECT_FLOAT_EQ(unit->basePosition.y, 60.0f);
    EXPECT_FLOAT_EQ(unit->position.y, 60.0f);
    EXPECT_EQ(unit->raiseValue, 7);
    EXPECT_EQ(unit->requestedAction, 24);
    EXPECT_NE(unit->requestFlags.words[0] & CUnit::kRequestAction, 0u);

    auto fading = std::make_unique<CUnit>();
    fading->status.unitClass = 5;
    fading->RaiseAndRequestAction(50.0f, 7);
    EXPECT_EQ(fading->requestFlags.words[0] & CUnit::kRequestAction, 0u) << "class 5 requests nothing";
    EXPECT_FLOAT_EQ(fading->fadeSpeed, 6.0f);
    EXPECT_FLOAT_EQ(fading->position.y, 0.0f);

    auto heavy = std::make_unique<CUnit>();
    heavy->identity.typeFlags.words[0] = 0x1000000;
    heavy->status.unitClass = 5;
    heavy->RaiseAndRequestAction(50.0f, 7);
    EXPECT_EQ(heavy->requestedAction, 190);
}

// The three entry methods share one outcome and differ in ailment bit, start notice and reaction
// id, so they run from one table through member pointers.
TEST_F(UnitUtilitiesTest, HoldAilmentsStartAStruggle) {
    const struct {
        void (CUnit::*enter)();
        std::uint32_t ailment;
        std::uint32_t notice;
        std::uint16_t groundReaction;
    } cases[] = {{&CUnit::EnterAilmentA, 0x2, 0x1, 1162},
                 {&CUnit::EnterAilmentB, 0x4, 0x4, 1168},
                 {&CUnit::EnterAilmentC, 0x20000, 0x1000, 1166}};
    for (const auto& c : cases) {
        auto held = std::make_unique<CUnit>();
        // The unit tracks itself only so that there is a non-null pointer for the entry method to
        // clear.
        held->trackedUnit = held.get();
        (held.get()->*c.enter)();
        EXPECT_EQ(held->struggleCount, 20);
        // FLT_MAX works as a hold without a time limit: taking a frame's time from it rounds back
        // to FLT_MAX. The struggle count of 20 is then what can run down.
        EXPECT_EQ(held->ailmentTimers[2], FLT_MAX);
        EXPECT_EQ(held->ailmentFlags, c.ailment);
        EXPECT_EQ(held->oneShotFlags & c.notice, c.notice);
        EXPECT_EQ(held->trackedUnit, nullptr);
        EXPECT_EQ(held->requestedAction, c.groundReaction) << c.ailment;
        EXPECT_NE(held->requestFlags.words[0] & CUnit::kRequestAction, 0u);
    }
    auto airborne = std::make_unique<CUnit>();
    // Attribute bit 0 of the current action marks the unit as airborne, which changes the reaction
    // of the same ailment from 1162 to 1140.
    airborne->actionAttributes.words[0] = 0x1;
    airborne->EnterAilmentA();
    EXPECT_EQ(airborne->requestedAction, 1140) << "the air reaction";
}

// The part health is clamped as a float before it becomes an integer, whatever the ratio.
TEST_F(UnitUtilitiesTest, PartHealthFromRatios) {
    const float ratios[8] = {0.5f,  0.0f,  -1.0f, 1.0f, 2.0f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 1e30f};
    // At a maximum of 1000, a ratio of 0.5 gives 500 and 2.0 gives 2000, so the maximum health is
    // no upper limit. Zero, negative and NaN ratios become -1, and infinity and 1e30 stop at
    // 0x7FFF. Converting an out-of-range float to a 16-bit integer is undefined in C++, so the
    // clamp has to come first.
    const std::int16_t expected[8] = {500, -1, -1, 1000, 2000, 0x7FFF, -1, 0x7FFF};
    unit->model.partRatios = ratios;
    unit->status.maxHealth = 1000;
    unit->InitPartHealth();
    EXPECT_EQ(unit->status.partHealth[0], 0) << "only fresh units";
    unit->stateFlags.words[1] |= CUnit::kState1Fresh;
    unit->InitPartHealth();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(unit->status.partHealth[i], expected[i]) << i;
        EXPECT_EQ(unit->status.partHealthCopy[i], expected[i]) << i;
    }
    // A ratio of 1 now asks for 100000, above the 16-bit limit. The new result also shows that the
    // first run left kState1Fresh set, since without it the call changes nothing.
    unit->status.maxHealth = 100000;
    unit->InitPartHealth();
    EXPECT_EQ(unit->status.partHealth[3], 0x7FFF);
}

// Each refusal is set up alone and undone before the next, so one cause cannot hide another. The
// first attribute is read from the target, the second from the unit that is choosing.
TEST_F(UnitUtilitiesTest, TargetsRefused) {
    auto other = std::make_unique<CUnit>();
    EXPECT_TRUE(unit->CanTargetUnit(*other));
    unit->heldBy = other.get();
    EXPECT_FALSE(unit->CanTargetUnit(*other)) << "the unit that holds this one";
    unit->heldBy = nullptr;
    other->actionAttributes.words[0] = CUnit::kAttr22Word0;
    EXPECT_FALSE(unit->CanTargetUnit(*other));
    other->actionAttributes.words[0] = 0;
    unit->actionAttributes.words[1] = CUnit::kAttr32Word1;
    EXPECT_FALSE(unit->CanTargetUnit(*other)) << "in a special action";
}

// Asking for the action that already runs must raise no request, or the move would restart. With
// 41 requested and then made current, WriteNetState has to report the values of that second call;
// the state starts zeroed, so they can come only from it.
TEST_F(UnitUtilitiesTest, ScriptedMoveAndNetState) {
    unit->currentAction = 40;
    unit->SetScriptedMove(1.0f, 2.0f, 40, {5.0f, 0.0f, 6.0f, 1.0f}, 0.6f, 0.8f);
    EXPECT_EQ(unit->requestFlags.words[0], 0u) << "already running";
    unit->SetScriptedMove(1.0f, 2.0f, 41, {5.0f, 0.0f, 6.0f, 1.0f}, 0.6f, 0.8f);
    EXPECT_EQ(unit->requestedAction, 41);
    unit->currentAction = 41;
    CUnit::SNetState state = {};
    unit->WriteNetState(&state);
    EXPECT_EQ(state.action, 41);
    EXPECT_FLOAT_EQ(state.moveTarget.z, 6.0f);
    EXPECT_FLOAT_EQ(state.moveValues[1], 2.0f);
    EXPECT_FLOAT_EQ(state.facingX, 0.6f);
    EXPECT_FLOAT_EQ(state.facingZ, 0.8f);
}

// Skill 15 draws once per call; no skill, no draw.
TEST_F(UnitUtilitiesTest, StatusReactionDrawsOnce) {
    // RandomState is shared by the program, so it is saved here and restored at the end to leave
    // other tests' draws unaffected.
    const std::uint32_t saved = RandomState.load();
    RandomState = 7;
    unit->RandomStatusReaction();
    EXPECT_EQ(RandomState.load(), 7u) << "nothing drawn without the skill";
    unit->skills.skillMasks[0] |= 1u << 15;
    unit->RandomStatusReaction();
    // One draw is one step of the generator, in unsigned arithmetic that wraps at 2^32: 7 *
    // 1103515245 + 12345 becomes 3429651764. A second draw would step again and miss this value.
    EXPECT_EQ(RandomState.load(), 7u * 1103515245u + 12345u);
    RandomState = saved;
}

// The facing points along x and the target lies along z, so an aim of z = 1 can come only from the
// target. The aim is a direction of length 1, although the target is 200 away.
TEST_F(UnitUtilitiesTest, AimFollowsTheTargetOrTheFacing) {
    auto target = std::make_unique<CUnit>();
    target->status.statusFlags.words[0] |= CUnitStatus::kActive;
    target->basePosition = {0.0f, 0.0f, 200.0f, 1.0f};
    target->position = target->basePosition;
    unit->facing = {1.0f, 0.0f, 0.0f, 0.0f};
    unit->targetUnit = target.get();
    unit->UpdateAim();
    EXPECT_FLOAT_EQ(unit->aimVector.z, 1.0f);
    EXPECT_FLOAT_EQ(unit->aimTargetPosition.z, 200.0f);

    target->basePosition = {0.001f, 0.0f, 0.0f, 1.0f};
    unit->UpdateAim();
    EXPECT_FLOAT_EQ(unit->aimVector.x, 1.0f) << "too close: the facing";

    CModelInstance targetModel;
    target->model.instance = &targetModel;
    target->model.CurrentHalf().flags |= CUnitModel::kFrameRemove;
    unit->UpdateAim();
    EXPECT_EQ(unit->targetUnit, nullptr) << "a removed target is dropped";
    // targetModel is declared after target and so is destroyed first. Clearing the pointer keeps
    // target from holding a dead instance when its own destructor runs.
    target->model.instance = nullptr;
}

// For an attack of radius 100 the reach ends at 400, and 400 itself still counts as within it. The
// radius and point are copied from the attack even in the pass that drops the target.
TEST_F(UnitUtilitiesTest, ApproachTargetKeptWithinReach) {
    auto owner = std::make_unique<CUnit>();
    owner->status.statusFlags.words[0] |= CUnitStatus::kActive;
    CAttackInstance attack;
    attack.owner = owner.get();
    attack.radius = 100.0f;
    const struct {
        float distance;
        bool kept;
    } cases[] = {{399.0f, true}, {400.0f, true}, {401.0f, false}};
    for (const auto& c : cases) {
        attack.shape.placement.m[3][0] = c.distance;
        // A pass may drop the target, so it is set again each time; the radius is zeroed so that
        // the 100 checked below must have been written by this pass.
        unit->approachTarget = &attack;
        unit->approachRadius = 0.0f;
        unit->UpdateAim();
        EXPECT_EQ(unit->approachTarget != nullptr, c.kept) << c.distance;
        EXPECT_FLOAT_EQ(unit->approachRadius, 100.0f);
        EXPECT_FLOAT_EQ(unit->approachPoint.x, c.distance);
    }
    // The distance is put back to 0, well within reach, so the owner's status is the sole reason
    // left for dropping the target.
    owner->status.statusFlags.words[0] = 0;
    unit->approachTarget = &attack;
    attack.shape.placement.m[3][0] = 0.0f;
    unit->UpdateAim();
    EXPECT_EQ(unit->approachTarget, nullptr) << "an inactive owner";
}

// An object is used when its character matches the unit's typeId and a button is pressed. The call
// clears interactObject even when nothing was used, so it has to be offered again before every
// call, as the second attempt does.
TEST_F(UnitUtilitiesTest, InteractObjectsOfThePlayersCharacter) {
    CMapObject object;
    object.usableKind = CUnit::kInteractFirstKind;
    object.usableCharacter = 4;
    object.index = 12;
    unit->kindFlags = CUnit::kKindPlayer;
    unit->identity.typeId = 4;

    unit->interactObject = &object;
    unit->UseInteractObject();
    EXPECT_EQ(unit->interactObjectId, -1) << "no button";
    EXPECT_EQ(unit->interactObject, nullptr);

    unit->input.buttonsPressed = 0x1;
    unit->interactObject = &object;
    unit->UseInteractObject();
    EXPECT_EQ(unit->interactObjectId, 12);
    EXPECT_EQ(unit->requestedAction, 77);

    auto other = std::make_unique<CUnit>();
    other->kindFlags = CUnit::kKindPlayer;
    other->identity.typeId = 5;
    other->input.buttonsPressed = 0x1;
    other->interactObject = &object;
    other->UseInteractObject();
    EXPECT_EQ(other->interactObjectId, -1) << "another character's object";
    EXPECT_EQ(other->requestFlags.words[0], 0u);

    // A pending second use needs no object: bit 0x2 of the other button word triggers it, asks for
    // 78 instead of 77 and consumes pendingUse[1]. The first button word is cleared so that it
    // cannot be the cause.
    other->pendingUse[1] = 1;
    other->input.buttonsPressed = 0;
    other->input.buttonsPressedAlt = 0x2;
    other->UseInteractObject();
    EXPECT_EQ(other->requestedAction, 78);
    EXPECT_EQ(other->pendingUse[1], 0);
    EXPECT_NE(other->stateFlags.words[1] & CUnit::kState1SecondUse, 0u);
}

}  // namespace
