/*
 * Checks how a unit's current action leads to a camera: a close-up slot, a motion of the first
 * player's camera, or nothing. The fixture builds a camera table and an action table of six rows
 * each, where action i names camera row i, so choosing an action chooses the flags under test.
 * Step then runs one attack pass, and the tests read the result from the unit's effectSlot, the
 * close-up view and the player's camera set. Other tests call the start and check methods
 * directly, or ask the camera director for a preset. The table file and the game system manager
 * have to be in place before the battle starts.
 */
#include "game/unit/unit_action_camera.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "game/battle/close_up_view.h"
#include "game/camera/camera_director.h"
#include "game/data/character_action_format.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tests/support/unit_battle_fixture.h"

namespace {

using Action = SActionRecordLayout;

// Camera-table rows: 0 opens the special camera, 1 stands for row 2, 2 starts the battle motion unguarded, 3
// for an officer with a camera kind, 4 for a leader that targets the first player, 5 nothing.
constexpr std::uint32_t kSpecial = 0x1000000;
// A row with this flag hands over to the row in its `next` field.
constexpr std::uint32_t kAlternate = 0x400000;
constexpr std::uint32_t kUnguarded = 0x200000;
constexpr std::uint32_t kAny = 0x4000;
constexpr std::uint32_t kLeaderOnly = 0x100000;
// Also the number of action rows, so action 6 is the first one without a row.
constexpr std::uint16_t kRows = 6;
// The request bit that marks an action as just started; without it the attack pass starts no
// camera.
constexpr std::uint32_t kActionStarted = 0x800;
// The priority a camera set carries once a battle motion has started, which the tests use as the
// sign that one did.
constexpr std::uint32_t kBattleMotionPriority = 136;

class UnitSpecialCameraTest : public CUnitBattleFixture {
protected:
    UnitSpecialCameraTest() : CUnitBattleFixture("usc_") {}

    void SetUp() override {
        CUnitBattleFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on. The same holds after StartBattle.
        if (HasFatalFailure()) return;
        std::vector<content::SCameraTableFileRow> rows(kRows, content::CameraTableRow(30.0f, 0.0f, 0.0f));
        const std::uint32_t flags[kRows] = {kSpecial, kAlternate, kUnguarded, kAny, kLeaderOnly, 0};
        for (std::uint16_t i = 0; i < kRows; ++i) rows[i].flags = flags[i];
        // Action 1 therefore ends at row 2 and must behave like action 2.
        rows[1].next = 2;
        files[SGameDatabaseFiles::kTable33] = {content::WriteCameraTable(rows), false};
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        StartBattle();
        if (HasFatalFailure()) return;
        // The table is a 16 byte header, with the row count in its first four bytes, followed by
        // the rows. The new bytes are zero, so each row has just its camera row set.
        actions.resize(16 + kRows * Action::kBytes);
        const std::uint32_t count = kRows;
        std::memcpy(actions.data(), &count, sizeof count);
        for (std::uint16_t i = 0; i < kRows; ++i)
            std::memcpy(actions.data() + 16 + i * Action::kBytes + Action::kCameraRow, &i, sizeof i);
        unit->status.statusFlags.words[0] |= CUnitStatus::kActive;
        // The unit gets a bare pointer into the vector's storage, so `actions` must not be resized
        // after this.
        unit->actionTable = actions.data();
        unit->actionTableCount = kRows;
        // The camera code gets from the unit to its officer through the controller, so a unit
        // without a controller has no camera kind.
        unit->status.controller = &controller;
        controller.officer = &officer;
        controller.unit = unit.get();
    }

    void TearDown() override {
        // Undone in the reverse order of SetUp: the manager was created after the base fixture was
        // set up.
        ReleaseGameSystemManager();
        CUnitBattleFixture::TearDown();
    }

    // One attack pass of the unit in action `action`, just started.
    void Step(std::uint16_t action) {
        // The action is set before the pass because the camera entry is looked up from it.
        unit->currentAction = action;
        unit->requestFlags.words[0] |= kActionStarted;
        unit->AttackCameraStep(1.0f / 60.0f);
    }

    CPlayerCameraSet& PlayerSet() { return *battle->cameraDirector->GetPlayerCameraSet(0); }

    // Members are destroyed in reverse order, so the unit goes first, while the table, officer and
    // controller it points to still exist.
    std::vector<std::uint8_t> actions;
    COfficer officer;
    CUnitController controller;
    std::unique_ptr<CUnit> unit = std::make_unique<CUnit>();
};

TEST_F(UnitSpecialCameraTest, TheSlotFollowsTheSide) {
    officer.cameraKind = 3;
    const CCameraTableRow* entry = GetGameDatabase()->GetCameraTableRow(0);
    unit->StartSpecialCamera(entry);
    EXPECT_EQ(unit->effectSlot, 0);
    EXPECT_NE(unit->stateFlags.words[1] & CUnit::kState1CloseUp, 0u);
    EXPECT_TRUE(GetCloseUpView(0)->Has(CCloseUpView::kRequested));
    // The officer's camera kind 3 arrives as picture 3 and as kind 4.
    EXPECT_EQ(GetCloseUpView(0)->kind, 4);
    EXPECT_EQ(GetCloseUpView(0)->picture, 3);
    EXPECT_EQ(GetCloseUpView(0)->unit, unit.get());

    // Side 1 takes slot 1. The slot is taken even though this unit has no controller, and only the
    // view is left without a request.
    auto enemy = std::make_unique<CUnit>();
    enemy->status.side = 1;
    enemy->StartSpecialCamera(entry);
    EXPECT_EQ(enemy->effectSlot, 1);
    EXPECT_FALSE(GetCloseUpView(1)->Has(CCloseUpView::kRequested)) << "no officer with a camera kind";

    // This unit is on side 0 like the first one, which still holds that slot. The value 255 means
    // no slot.
    auto late = std::make_unique<CUnit>();
    late->StartSpecialCamera(entry);
    EXPECT_EQ(late->effectSlot, 255) << "the slot is busy";
}

// The entry of the current action: its alternate when it asks for one, none for a row past the table.
TEST_F(UnitSpecialCameraTest, TheActionNamesItsCameraEntry) {
    const CGameDatabase* database = GetGameDatabase();
    unit->currentAction = 3;
    EXPECT_EQ(unit->GetActionCameraEntry(), database->GetCameraTableRow(3));
    unit->currentAction = 1;
    EXPECT_EQ(unit->GetActionCameraEntry(), database->GetCameraTableRow(2));
    // Only the camera row of action 5 is changed, to 40 in a table of six. The action row itself
    // is still found, so the null comes from the camera lookup.
    const std::uint16_t pastTheTable = 40;
    std::memcpy(actions.data() + 16 + 5 * Action::kBytes + Action::kCameraRow, &pastTheTable, sizeof pastTheTable);
    unit->currentAction = 5;
    EXPECT_EQ(unit->GetActionCameraEntry(), nullptr);
    unit->currentAction = kRows;
    EXPECT_EQ(unit->GetActionCameraEntry(), nullptr) << "no action row";
}

TEST_F(UnitSpecialCameraTest, NothingDuringAGroupSpecialOrPairedMove) {
    // The running state sits at index 1 while the unit is on side 0, so a group special at another
    // index blocks it too.
    battle->groupSpecial.state[1] = CGroupSpecial::kRunning;
    unit->StartSpecialCamera(GetGameDatabase()->GetCameraTableRow(0));
    EXPECT_EQ(unit->effectSlot, 255);
    battle->groupSpecial.state[1] = CGroupSpecial::kIdle;
    auto player = std::make_unique<CUnit>();
    player->pairedRole = 1;
    battle->playerUnit[1] = player.get();
    unit->StartSpecialCamera(GetGameDatabase()->GetCameraTableRow(0));
    EXPECT_EQ(unit->effectSlot, 255);
    // `player` is destroyed when the test body ends, before the fixture takes down the battle, so
    // the battle must let go of it here.
    battle->playerUnit[1] = nullptr;
}

TEST_F(UnitSpecialCameraTest, CheckClosesARunningSlotOnceAndFreesAStoppedOne) {
    officer.cameraKind = 3;
    // Action 5 has an entry without flags, so nothing but the motion can keep the slot.
    unit->currentAction = 5;
    unit->StartSpecialCamera(GetGameDatabase()->GetCameraTableRow(0));
    CCloseUpView& view = *GetCloseUpView(0);
    unit->model.motionState.endFrame = 1.0f;
    unit->model.motionState.frame = 0.5f;
    unit->CheckSpecialCamera();
    EXPECT_FALSE(view.Has(CCloseUpView::kFadingOut)) << "the motion still runs";

    // A frame equal to endFrame counts as ended, which leaves the flag 0x10 as the only thing
    // keeping the view.
    unit->model.motionState.frame = 1.0f;
    unit->motionFlags = 0x10;
    unit->CheckSpecialCamera();
    EXPECT_FALSE(view.Has(CCloseUpView::kFadingOut)) << "a motion flag keeps it";

    // With 0x800 set as well, the view closes although 0x10 is still there.
    unit->motionFlags = 0x800 | 0x10;
    unit->CheckSpecialCamera();
    EXPECT_TRUE(view.Has(CCloseUpView::kFadingOut));
    EXPECT_FLOAT_EQ(view.fadeTime, 0.0f);
    // The value is a marker: a second start of the fade would put it back to 0.
    view.fadeTime = 0.1f;
    unit->CheckSpecialCamera();
    EXPECT_FLOAT_EQ(view.fadeTime, 0.1f) << "told once";
    // The unit keeps its slot while the view fades and gives it up only after the view has
    // stopped.
    EXPECT_EQ(unit->effectSlot, 0);

    // Zero flags stand for a view that has finished. The next check frees the slot and clears the
    // unit's close-up bit.
    view.flags = 0;
    unit->CheckSpecialCamera();
    EXPECT_EQ(unit->effectSlot, 255);
    EXPECT_EQ(unit->stateFlags.words[1] & CUnit::kState1CloseUp, 0u);
}

TEST_F(UnitSpecialCameraTest, AHoldingEntryKeepsAnIdleSlot) {
    // Action 0 has the special entry. With action 5, as in the test above, a check on an idle view
    // would free the slot.
    unit->currentAction = 0;
    unit->StartSpecialCamera(GetGameDatabase()->GetCameraTableRow(0));
    unit->motionFlags = 0x800;
    unit->CheckSpecialCamera();
    EXPECT_EQ(unit->effectSlot, 0);
}

// The attack pass by entry flag: the special camera, or the first player's battle camera motion as the
// entry and the unit's officer allow.
TEST_F(UnitSpecialCameraTest, AttackPassStartsTheCameraTheEntryAllows) {
    auto player = std::make_unique<CUnit>();
    CUnitController playerController;
    player->status.controller = &playerController;
    battle->playerUnit[0] = player.get();
    // The rows change one condition at a time. For action 4, being a leader without the target
    // fails, as does the target without being a leader; only both together start the motion.
    const struct {
        const char* what;
        std::uint16_t action;
        std::uint8_t cameraKind;
        bool leader;
        bool targetsPlayer;
        bool guarding;
        bool motion;
    } cases[] = {
        {"unguarded", 2, 255, false, false, false, true},
        {"unguarded, through the alternate row", 1, 255, false, false, false, true},
        {"guarding", 2, 255, false, false, true, false},
        {"any, without a camera officer", 3, 255, false, false, false, false},
        {"any, with a camera officer", 3, 1, false, false, false, true},
        {"leader only, not a leader", 4, 1, false, true, false, false},
        {"leader only, another target", 4, 1, true, false, false, false},
        {"leader only", 4, 1, true, true, false, true},
        {"no flags", 5, 1, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Each case starts from the default priority, so a motion started by an earlier case
        // cannot pass for a new one.
        PlayerSet().priority = CPlayerCameraSet::kDefaultPriority;
        officer.cameraKind = c.cameraKind;
        officer.state = c.leader ? COfficer::kStateLeader : 0;
        controller.target = c.targetsPlayer ? &playerController : nullptr;
        unit->stateFlags.words[0] = c.guarding ? 0x4 : 0;
        Step(c.action);
        EXPECT_EQ(PlayerSet().priority == kBattleMotionPriority, c.motion) << c.what;
    }
    // None of the cases above may have taken a slot, so the 0 after the next step comes from the
    // special entry alone.
    EXPECT_EQ(unit->effectSlot, 255);
    Step(0);
    EXPECT_EQ(unit->effectSlot, 0) << "the special entry opens the slot";
}

TEST_F(UnitSpecialCameraTest, AttackPassLeavesPlayersAndRunningActionsAlone) {
    const struct {
        const char* what;
        void (*arrange)(CUnit&, CBattleManager&);
    } cases[] = {
        {"a player unit", [](CUnit& u, CBattleManager&) { u.kindFlags = CUnit::kKindPlayer; }},
        {"two players", [](CUnit&, CBattleManager& b) { b.playerCount = 2; }},
        {"no controller", [](CUnit& u, CBattleManager&) { u.status.controller = nullptr; }},
    };
    for (const auto& c : cases) {
        // Each case breaks one condition, and the three lines after the check restore it for the
        // next.
        c.arrange(*unit, *battle);
        Step(2);
        EXPECT_EQ(PlayerSet().priority, CPlayerCameraSet::kDefaultPriority) << c.what;
        unit->kindFlags = 0;
        battle->playerCount = 1;
        unit->status.controller = &controller;
    }
    // Step would set the started bit again, so the pass is called directly with the request word
    // cleared.
    unit->currentAction = 2;
    unit->requestFlags.words[0] = 0;
    unit->AttackCameraStep(1.0f / 60.0f);
    EXPECT_EQ(PlayerSet().priority, CPlayerCameraSet::kDefaultPriority) << "not just started";
}

TEST_F(UnitSpecialCameraTest, ABodyWithoutAHitEntryForgetsItsHits) {
    CAttackInstance bodies[2];
    // The pass goes from the first body along newerLink, and both counts must drop to 0, not just
    // the first.
    bodies[0].newerLink = &bodies[1];
    bodies[0].hitCount = 3;
    bodies[1].hitCount = 2;
    unit->attackListFirst = &bodies[0];
    unit->attackListLast = &bodies[1];
    unit->AttackCameraStep(1.0f / 60.0f);
    EXPECT_EQ(bodies[0].hitCount, 0);
    EXPECT_EQ(bodies[1].hitCount, 0);
    // The bodies are locals and the unit outlives them, so the list is emptied before they go.
    unit->attackListFirst = nullptr;
    unit->attackListLast = nullptr;
}

// The voice zoom: preset 3 on the first view for 15 frames at priority 64, only for type flag 0x4 and a
// speaker near the camera's target.
TEST_F(UnitSpecialCameraTest, TheVoiceCameraZoomsOnTheSpeaker) {
    CPlayerCameraSet& set = PlayerSet();
    // Priority 0 leaves room for the zoom's 64.
    set.priority = 0;
    unit->StartVoiceCamera();
    EXPECT_EQ(set.mode, kCameraModeFollow) << "no voice camera for the type";

    unit->identity.typeFlags.words[0] = 0x4;
    // One unit inside the limit: the test below is refused at exactly 3000.
    unit->position = {2999.0f, 0.0f, 0.0f, 1.0f};
    set.followCamera.camera.target = {0.0f, 0.0f, 0.0f, 1.0f};
    unit->StartVoiceCamera();
    EXPECT_EQ(set.mode, kCameraModeUnitShot);
    EXPECT_EQ(set.priority, 64u);
    EXPECT_EQ(set.motionCamera.shotIndex, 3);
    EXPECT_EQ(set.motionCamera.target, unit.get());
    // 15 frames at 60 a second are 0.25 seconds.
    EXPECT_FLOAT_EQ(set.motionCamera.duration, 0.25f);
    EXPECT_EQ(set.motionCamera.targetValue, 12);
}

TEST_F(UnitSpecialCameraTest, PresetsAreRefusedBelowThePriorityOrFarFromTheTarget) {
    CCameraDirector& director = *battle->cameraDirector;
    CPlayerCameraSet& set = PlayerSet();
    set.followCamera.camera.target = {0.0f, 0.0f, 0.0f, 1.0f};
    unit->position = {3000.0f, 0.0f, 0.0f, 1.0f};
    // Priority 200 is high enough, so the distance alone refuses this one.
    EXPECT_EQ(director.StartPreset(0, 3, 15.0f, 12.0f, unit.get(), 200), 0) << "3,000 away";
    EXPECT_EQ(director.StartPreset(0, 3, 15.0f, 12.0f, unit.get(), 100), 0) << "below 128";
    EXPECT_EQ(director.StartPreset(5, 3, 15.0f, 12.0f, nullptr, 200), 0) << "no camera set";
    EXPECT_EQ(set.mode, kCameraModeFollow);
    // With no unit there is no distance to test, and a priority of exactly 128 is enough. The 30
    // frames become 0.5 seconds.
    EXPECT_EQ(director.StartPreset(0, 4, 30.0f, 0.0f, nullptr, 128), 1);
    EXPECT_EQ(set.motionCamera.shotIndex, 4);
    EXPECT_FLOAT_EQ(set.motionCamera.duration, 0.5f);
    EXPECT_EQ(set.priority, 128u);
}

}  // namespace
