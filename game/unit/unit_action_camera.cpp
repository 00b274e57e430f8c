/*
 * Opens, keeps and releases a unit's special camera, and starts camera motions for its attacks and
 * its speech. The attack step resolves hits first, then takes the current action's camera entry: a
 * special entry claims a close-up slot, another entry may start a battle motion for the first
 * player. A claimed slot is held in effectSlot together with the close-up state bit, and
 * CheckSpecialCamera has to run on later frames to fade the view and then let both go. The voice
 * zoom is separate and touches neither.
 */
#include "game/unit/unit_action_camera.h"

#include "game/battle/battle_manager.h"
#include "game/battle/close_up_view.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/camera_table_row.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

constexpr std::uint8_t kNoSlot = 255;
constexpr std::uint8_t kNoCameraKind = 255;
// Small close-up panels: 4 for a unit of side 0, 5 otherwise.
constexpr std::int32_t kPanelSide0 = 4;
constexpr std::int32_t kPanelOtherSide = 5;

// The motion flags that keep a special camera open, and the slack before the motion's end.
constexpr std::uint32_t kMotionEnded = 0x800;
constexpr std::uint32_t kMotionKeepsCamera = 0x10010;
constexpr float kMotionEndSlack = 0.0011920929f;

constexpr std::uint32_t kRequestActionStarted = 0x800;
constexpr std::uint32_t kStateGuarding = 0x4;

// The voice zoom: motion camera preset 3 for 15 frames at priority 64, on units of type flag 0x4.
constexpr std::uint32_t kTypeVoiceCamera = 0x4;
constexpr std::int32_t kVoicePreset = 3;
constexpr float kVoiceFrames = 15.0f;
constexpr float kVoiceValue = 12.0f;
constexpr std::uint32_t kVoicePriority = 64;

// A requested view counts as busy before it turns active, so a second unit cannot take the slot in
// between.
bool IsSlotBusy(const CCloseUpView& view) {
    return view.Has(CCloseUpView::kActive) || view.Has(CCloseUpView::kRequested);
}

// One player with a group special that is not idle, or with a unit in a paired role, is enough to
// keep StartSpecialCamera from opening anything.
bool IsAnyPlayerInGroupMove(const CBattleManager& battle) {
    for (std::int32_t p = 0; p < CGroupSpecial::kPlayers; ++p) {
        if (battle.groupSpecial.state[p] != CGroupSpecial::kIdle) return true;
        if (battle.playerUnit[p] != nullptr && battle.playerUnit[p]->pairedRole != 0) return true;
    }
    return false;
}

const COfficer* OfficerOf(const CUnit& unit) {
    return unit.status.controller != nullptr ? unit.status.controller->officer : nullptr;
}

// Whether the entry lets the attack pass start the first player's battle camera motion on the unit.
bool AllowsBattleMotion(const CUnit& unit, const CBattleManager& battle, std::uint32_t flags) {
    // Both parts are needed: the entry carries the unguarded flag and the unit is not guarding at
    // this moment.
    const bool unguarded = (flags & CUnit::kCameraEntryUnguarded) != 0 && !unit.stateFlags.HasAny(kStateGuarding, 0);
    const COfficer* officer = OfficerOf(unit);
    if (officer == nullptr || officer->cameraKind == kNoCameraKind) return unguarded;
    // Leader-only is tested before the other flags, so an entry that also has the unguarded flag
    // is decided here even while the unit guards. The officer must lead and the unit's target must
    // be the first player's controller.
    if ((flags & CUnit::kCameraEntryLeaderOnly) != 0) {
        const CUnit* player = battle.playerUnit[0];
        const CUnitController* playerController = player != nullptr ? player->status.controller : nullptr;
        return officer->IsLeader() != 0 && playerController != nullptr &&
               unit.status.controller->target == playerController;
    }
    if ((flags & CUnit::kCameraEntryUnguarded) != 0) return unguarded;
    return (flags & CUnit::kCameraEntryAny) != 0;
}

}  // namespace

std::int32_t GetSpecialCameraSlot(const CUnit& unit) {
    return unit.status.side != 0 ? 1 : 0;
}

const CCameraTableRow* CUnit::GetActionCameraEntry() const {
    const std::uint16_t row = GetActionCameraRow();
    const CGameDatabase* database = GetGameDatabase();
    if (row == kNoCameraRow || database == nullptr) return nullptr;
    const CCameraTableRow* entry = database->GetCameraTableRow(row);
    // An alternate entry hands over to the row it names, one step only: the alternate flag of that
    // next row is not followed again. With no next row the unit has no camera entry.
    if (entry != nullptr && (entry->flags & kCameraEntryAlternate) != 0)
        entry = entry->next != CCameraTableRow::kNoRow ? database->GetCameraTableRow(entry->next) : nullptr;
    return entry;
}

void CUnit::StartSpecialCamera(const CCameraTableRow* entry) {
    const CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && IsAnyPlayerInGroupMove(*battle)) return;
    const std::int32_t slot = GetSpecialCameraSlot(*this);
    CCloseUpView* view = GetCloseUpView(slot);
    if (view == nullptr || IsSlotBusy(*view)) return;
    const COfficer* officer = OfficerOf(*this);
    if (entry != nullptr && officer != nullptr && officer->cameraKind != kNoCameraKind)
        view->Start(this, slot, status.side != 0 ? kPanelOtherSide : kPanelSide0, officer->cameraKind);
    // The slot is claimed even when no view was started, for example for an officer without a
    // camera kind; CheckSpecialCamera lets it go later.
    effectSlot = static_cast<std::uint8_t>(slot);
    stateFlags.words[1] |= kState1CloseUp;
}

void CUnit::CheckSpecialCamera() {
    if (effectSlot == kNoSlot) return;
    CCloseUpView* view = GetCloseUpView(effectSlot);
    const bool running = view != nullptr && IsSlotBusy(*view);
    const CCameraTableRow* entry = GetActionCameraEntry();
    // While the action still has a special entry the claim outlives its view, so the slot is not
    // given up before the unit moves on to another action.
    if (entry != nullptr && (entry->flags & kCameraEntrySpecial) != 0 && !running) return;
    // Until the motion-ended flag is set, either bit of the keep mask holds the camera; without
    // them the motion time does, up to the slack before its length. For a length of 2.0 that is
    // about 1.9988.
    if ((motionFlags & kMotionEnded) == 0 && ((motionFlags & kMotionKeepsCamera) != 0 ||
                                              model.MotionTime() < model.MotionLength() - kMotionEndSlack))
        return;
    if (running) {
        // Told once: a fading view is left to fade.
        if (!view->Has(CCloseUpView::kFadingOut)) {
            view->flags |= CCloseUpView::kFadingOut;
            view->fadeTime = 0.0f;
        }
        return;
    }
    // A view told to fade keeps the claim until a later call finds it neither active nor
    // requested; then the slot and the state bit drop together.
    effectSlot = kNoSlot;
    stateFlags.words[1] &= ~kState1CloseUp;
}

void CUnit::AttackCameraStep(float step) {
    // With no current row in the active slot, the hit counts of the first attack and its newer
    // link go back to 0 before the hits are resolved.
    if (actionSlots[actionSlot & 1].currentRow == nullptr && attackListFirst != nullptr) {
        attackListFirst->hitCount = 0;
        if (attackListFirst->newerLink != nullptr) attackListFirst->newerLink->hitCount = 0;
    }
    ResolveAttackHits(step);

    CBattleManager* battle = GetBattleManager();
    // Hits are resolved before this test, so it limits the cameras alone: units no player
    // controls, with the action-started request set, in a battle with one player.
    if (battle == nullptr || IsPlayerControlled() || !requestFlags.HasAny(kRequestActionStarted, 0) ||
        battle->playerCount != 1 || status.controller == nullptr)
        return;
    const CCameraTableRow* entry = GetActionCameraEntry();
    if (entry == nullptr) return;
    if ((entry->flags & kCameraEntrySpecial) != 0) {
        StartSpecialCamera(entry);
        return;
    }
    const CProgressRecord* record = GetProgressRecord();
    if (record != nullptr && (record->battle.progressFlags & kProgressFlagSoloOnline) != 0) return;
    if (battle->cameraDirector == nullptr || !AllowsBattleMotion(*this, *battle, entry->flags)) return;
    CUnitMotionShot shot;
    shot.Reset();
    shot.unit = this;
    shot.blendTime = entry->duration;
    battle->cameraDirector->StartBattleCameraMotion(0, shot);
}

void CUnit::StartVoiceCamera() {
    if (!identity.typeFlags.HasAny(kTypeVoiceCamera, 0)) return;
    const CBattleManager* battle = GetBattleManager();
    CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
    if (director == nullptr) return;
    director->StartPreset(0, kVoicePreset, kVoiceFrames, kVoiceValue, this, kVoicePriority);
    const CStageFrameDriver* driver = GetStageFrameDriver();
    // No frame driver counts as a split in force, so the progress flag alone then decides on the
    // second view's zoom.
    const bool splitInForce = driver == nullptr || driver->layoutInForce != 0;
    const CProgressRecord* record = GetProgressRecord();
    if (splitInForce && record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0)
        director->StartPreset(1, kVoicePreset, kVoiceFrames, kVoiceValue, this, kVoicePriority);
}
