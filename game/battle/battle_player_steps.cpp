// The battle manager's player-facing steps that the battle frame runs: the focus lock, the players' officers
// and their companion's rank, the players' state resets, the finisher, group specials and paired moves.
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/pad_state.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_hud_words.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/follow_camera.h"
#include "game/data/battle_progress.h"
#include "game/data/character_resource_loader.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/render/post_effect_controller.h"
#include "game/roster/officer.h"
#include "game/roster/unit_controller.h"
#include "game/sound/se_manager.h"
#include "game/unit/called_units.h"
#include "game/unit/unit.h"
#include "game/unit/unit_action_context.h"
#include "game/unit/unit_manager.h"

namespace {

// Progress flag word: the computer drives the players' units too, so no pad is read.
constexpr std::uint32_t kProgressComputerPlayers = 0x80000;
// Progress flag word: no focus may be held.
constexpr std::uint32_t kProgressNoFocus = 0x80;
// Progress flag word: the battle is over; no finisher starts.
constexpr std::uint32_t kProgressBattleOver = 0x8000;
// The pair flags under which a companion's rumble goes to the player's pad as well.
constexpr std::uint32_t kPairCompanionRumble = 0xC;

// The focus: battle action 6, a range of 2,000 (squared), the switch stick's threshold.
constexpr std::uint32_t kFocusButton = 1u << 6;
constexpr float kFocusRangeSq = 4000000.0f;
constexpr float kSwitchThreshold = 0.7f;
// The switch's latches in the unit's input working bytes.
constexpr std::size_t kLeftLatch = 16;
constexpr std::size_t kRightLatch = 17;
// Headings are compared within (-pi, pi]; the limits start beyond any difference.
constexpr float kPi = 3.14159265f;
constexpr float kNoTurn = 100.0f;

constexpr std::int32_t kSoundBank = 0;
constexpr std::int32_t kSoundFocusNone = 5;
constexpr std::int32_t kSoundFinisher = 12;
constexpr std::int32_t kSoundFinisherFlash = 21;
constexpr std::int32_t kSoundFocusSwitch = 37;
constexpr std::int32_t kSoundFocus = 38;

// The finisher's screen effects.
constexpr std::int32_t kFinisherEffect = 133;
constexpr std::int32_t kFinisherFreezeEffect = 163;
constexpr std::int32_t kFinisherLeadEffect = 161;
constexpr std::int32_t kEffectKind = 1;
constexpr std::int32_t kEffectGroupFinisher = 2;
constexpr std::int32_t kEffectGroupFreeze = 3;
constexpr std::uint32_t kEffectStartPending = 0x4000;
constexpr std::uint32_t kEffectScreenBits = 0x42;
constexpr float kFinisherSlow = 0.2f;
constexpr float kFinisherFlashSeconds = 2.0f;
constexpr float kFinisherSeconds = 1.0f;
constexpr float kFinishCountdown = 5.0f;
constexpr std::uint32_t kFinisherCameraPriority = 136;
constexpr std::uint32_t kHudModeBattleEnd = 5;

// Unit flags read and written here.
constexpr std::uint32_t kStateGroupSpecialReady = 0x8;
// A finisher candidate with this flag set can become neither the lead nor the shown unit in
// UpdateFinisherCandidates.
constexpr std::uint32_t kStateSightLocked = 0x200;
constexpr std::uint32_t kStateFinisherShown = 0x400;
constexpr std::uint32_t kStateFinisherLead = 0x1000000;
constexpr std::uint32_t kStateFinisherLeadEnds = 0x40000000;
// RefreshPlayerOfficers raises this on the player's body when the officer list has lost someone,
// and UpdatePlayerStates takes it down again as one of its reasons to act.
constexpr std::uint32_t kStatusUnitReset = 0x200000;
constexpr std::uint32_t kStatusCompanionCalls = 0x40000;
constexpr std::uint32_t kStatus1CompanionNear = 0x8000;
// While this is set, UpdateSelectedOfficer leaves the current officer and the rank as they are.
// UpdatePlayerStates clears it when a group special is taken up or cut short.
constexpr std::uint32_t kStatus1GroupSpecial = 0x10000;
constexpr std::uint32_t kStatus1GaugeReady = 0x20;
constexpr std::uint32_t kStatus1FinisherFlash = 0x100000;
constexpr std::uint32_t kStatus1RankBonus = 0x400000;
constexpr std::uint32_t kRequestGroupSpecial = 0x400000;
constexpr std::uint32_t kRequestPlayerReset = 0x20000000;
constexpr std::uint32_t kRequest1PlayerReset = 0x80000;
constexpr std::uint32_t kRequest1DefeatEvent = 0x800;
constexpr std::uint32_t kKindCompanionCaller = 0x80000;
constexpr std::uint32_t kAttackEventGaugeReady = 0x400;
constexpr std::uint32_t kPairReleasesOfficer = 0x400;
constexpr std::uint32_t kModelFlagSent = 0x4;
// Battle manager stateFlags: a player's unit is reset this frame; the focus button is not read.
constexpr std::uint32_t kStatePlayersReset = 0x2000;
constexpr std::uint32_t kStateFocusLocked = 0x200;

// Officer state bits a player's list rejects beyond the companion tests.
constexpr std::uint64_t kOfficerGone = COfficer::kStateDefeated;
// The bonus counts only the gauge levels above this one: level 2 gives none, level 3 gives 1,
// level 5 gives 3.
constexpr std::uint8_t kBonusFromRank = 2;
constexpr std::uint8_t kNoRank = 255;

// Without a progress record every flag reads as clear, so callers need no null test of their own.
std::uint32_t ProgressFlags() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->battle.progressFlags : 0;
}

// Height is ignored, and the result stays squared so that it can be compared with kFocusRangeSq
// without a square root.
float HorizontalDistanceSq(const CUnit& a, const CUnit& b) {
    const float dx = b.position.x - a.position.x;
    const float dz = b.position.z - a.position.z;
    return dx * dx + dz * dz;
}

// Adds or removes whole turns until the angle is in range: 4.0 becomes about -2.28, and exactly
// -pi becomes pi, so a half turn has a single value.
float WrapAngle(float angle) {
    while (angle > kPi) angle -= 2.0f * kPi;
    while (angle <= -kPi) angle += 2.0f * kPi;
    return angle;
}

// Headings from +z toward +x; a zero x is straight ahead or straight behind.
float Heading(float x, float z) {
    // This also settles the case where both parts are zero, which gives a heading of 0.
    if (x == 0.0f) return z >= 0.0f ? 0.0f : kPi;
    // The x goes first, unlike the usual atan2(y, x), so that +z is heading 0 and +x is a positive
    // quarter turn.
    return std::atan2(x, z);
}

void PlayPlayerSound(std::int32_t id) {
    GetSeManager().PlaySe(kSoundBank, id, 1);
}

// Returns null when there is no effect manager or no effect could be made. The extra bits are
// added to those the new effect already has.
CEffectInstance* SpawnScreenEffect(std::int32_t id, std::int32_t group, std::uint32_t screenBits) {
    CEffectManager* effects = GetEffectManager();
    CEffectInstance* effect = effects != nullptr ? effects->tables[0].SpawnEffect(id, group, kEffectKind) : nullptr;
    if (effect != nullptr) {
        effect->flags |= kEffectStartPending;
        effect->hideBits = static_cast<std::uint16_t>(effect->hideBits | screenBits);
    }
    return effect;
}

// The pointer is emptied even if the effect has already ended, because StartFinisher takes a
// non-null slot for a finisher still running.
void StopEffect(CEffectInstance*& effect) {
    if (effect != nullptr && effect->IsLive()) effect->RequestStop();
    effect = nullptr;
}

// The unit a player step acts on: the linked body while linked.
CUnit* PlayerBody(CUnit* unit) {
    return unit != nullptr ? unit->ResolveLinkedUnit() : nullptr;
}

// The full test of an officer kept in a player's list.
bool KeepsPlace(const COfficer& officer) {
    // Stricter than the test RefreshPlayerOfficers makes of the selected officer, which looks at
    // IsActiveAndEligible alone.
    return officer.IsActiveAndEligible() != 0 && officer.HasState(kOfficerGone) == 0 &&
           officer.IsPlayerOfficer() == 0;
}

// A companion's rank and rank flag come from its character's 68-byte row; a character beyond the rows has
// no rank.
struct CharacterRank {
    std::uint8_t rank;
    std::uint8_t flag;
};
CharacterRank RankOfCharacter(std::uint32_t character) {
    const CParamDatabase* params = GetParamDatabase();
    // The bounds test must come before the row is read; the character id is used directly as the
    // index.
    if (params == nullptr || character >= std::size(params->entryRows)) return {kNoRank, 0};
    const EntryRow& row = params->entryRows[character];
    return {row.byte14, static_cast<std::uint8_t>(row.bytes50[0] == 1 ? 1 : 0)};
}

// A unit sent flying is in sight when its first stretch of flight (500 along its knock-back direction, as
// wide as the unit) meets nothing of the stage; with no stage loaded every unit is.
constexpr float kFlightReach = 500.0f;
bool HasClearFlight(const CUnit& unit) {
    const CFollowCameraStage* stage = GetBattleFollowCameraStage();
    if (stage == nullptr || !stage->HasStage()) return true;
    const float dx = unit.knockbackDirection.x;
    const float dz = unit.knockbackDirection.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // A unit without a horizontal knock-back direction has no path to test, and returning here
    // also keeps the divisions below from dividing by zero.
    if (length <= 0.0f) return true;
    // The end point lies level with the unit. A direction of (3, 4) has length 5, so the segment
    // ends 300 farther along x and 400 farther along z.
    const zuno::S_VECTOR4 to = {unit.position.x + dx / length * kFlightReach, unit.position.y,
                                unit.position.z + dz / length * kFlightReach, unit.position.w};
    zuno::S_VECTOR4 hit = {};
    // TestSegment reports a hit, so its result is turned round; the hit point itself is not used.
    return !stage->TestSegment(unit.position, to, unit.identity.radius, &hit);
}

bool IsInSpecialAction(CUnit* unit, const CBattleManager& battle) {
    if (unit == nullptr) return false;
    UnitActionContext context;
    context.Reset(*unit, &battle.actionTuning);
    return unit->IsInSpecialAction(context);
}

}  // namespace

// Gathers what takes the controls from a player: the system's hold, a hidden HUD, a mission event
// camera, the player's own camera, a running group special or the open map. The player number
// indexes groupSpecial.state unchecked, so it must already be in range.
bool CBattleManager::IsPlayerInputHeld(std::int32_t player) const {
    const CGameSystemManager* system = GetGameSystemManager();
    if (system != nullptr && (system->stateFlags & CGameSystemManager::kStateHold) != 0) return true;
    if (system != nullptr && system->stageFrameDriver != nullptr && system->stageFrameDriver->hudHidden != 0)
        return true;
    const CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && mission->eventCameraActive != 0) return true;
    return IsPlayerCameraHeld(player) != 0 || groupSpecial.state[player] != CGroupSpecial::kIdle ||
           BattleHudWords.mapOpen != 0;
}

// For each player, either reads the pad and then updates the focus from that fresh input, or
// blanks the input. The order matters: UpdateFocus works from the buttons and the aim state in
// unit->input, which ReadPad has to refresh first.
void CBattleManager::UpdatePlayerTargets() {
    if ((ProgressFlags() & kProgressComputerPlayers) != 0) return;
    for (std::int32_t p = 0; p < playerCount && p < kPlayers; ++p) {
        const std::int32_t pad = padSlot[p];
        CUnit* unit = playerUnit[p];
        if (pad < 0 || pad >= kPlayers || unit == nullptr || (unit->kindFlags & CUnit::kKindEventControlled) != 0)
            continue;
        // From here on the mount stands in for its rider: it receives the input, the focus and the
        // rumble, and its defeat or retreat is what counts.
        if (unit->stateFlags.HasAny(0, CUnit::kState1Mounted) && unit->mountUnit != nullptr) unit = unit->mountUnit;
        const bool out = unit->IsDefeated() || unit->IsRetreated();
        if (out || IsPlayerInputHeld(p)) {
            // Wiping the whole input also clears the focus switch's latches, so a stick still held
            // over when control returns counts as a new push.
            std::memset(&unit->input, 0, sizeof(unit->input));
            // Zero would be a valid index after the wipe, so "no focus" has to be written as -1.
            unit->input.focusIndices[0] = unit->input.focusIndices[1] = -1;
        } else {
            zuno::CCamera* camera = nullptr;
            // The camera may stay null; the pad is read all the same.
            if (cameraDirector != nullptr && cameraDirector->HasPlayerCamera(p))
                camera = cameraDirector->GetActiveCamera(p);
            unit->ReadPad(p, camera);
            UpdateFocus(unit, p);
        }
        // Only defeated or retreated units stop here. A unit whose input is merely held goes on to
        // play its rumble.
        if (out) continue;
        unit->PlayRumble(pad);
        CUnit* companion = unit->companionUnit;
        if (companion != nullptr && (companion->pairFlags & kPairCompanionRumble) != 0) companion->PlayRumble(pad);
    }
}

// Runs in a fixed order: refresh the nearest candidate, drop a focus that is no longer valid,
// handle the focus button, handle the switch stick, then copy the result to the unit. Each step
// works on the focus the one before it left.
void CBattleManager::UpdateFocus(CUnit* unit, std::int32_t player) {
    if (unit == nullptr) return;
    if (player < 0 || player >= kPlayers || cameraDirector == nullptr || !cameraDirector->HasPlayerCamera(player)) {
        unit->focusPoint = {};
        return;
    }
    const CPlayerCameraSet* set = cameraDirector->GetPlayerCameraSet(player);
    const bool noFocus = (ProgressFlags() & kProgressNoFocus) != 0;
    // Refreshed before any of the early returns below, so the stored candidate stays current even
    // while the camera mode suspends focus handling.
    nearestFocusCandidate[player] = FindNearestFocusCandidate(unit, player);

    // The motion camera's target outranks the stored focusUnit, so a focus held only by the camera
    // can still be dropped or switched here.
    CUnit* focus = set->motionCamera.target != nullptr ? set->motionCamera.target : focusUnit[player];
    if (focus != nullptr && (!focus->IsActive() || focus->IsDefeated() || focus->IsRetreated() || noFocus)) {
        ClearFocus(player);
        focus = nullptr;
    }
    if (noFocus) return;
    const ECameraMode mode = cameraDirector->GetMode(player);
    // In these two modes the button and the stick are not handled, and the unit's focusPoint keeps
    // its last value. A focus that became invalid has already been cleared above.
    if (mode == kCameraModeStageFocus || mode == kCameraModeTableEvent) return;

    // The mission keeps the focus of a unit with an officer, so that the officer's next unit inherits it.
    auto take = [&](CUnit* target) {
        CBattleMission* mission = GetBattleMission();
        const CUnitController* controller = target->status.controller;
        if (mission != nullptr && controller != nullptr && controller->officer != nullptr)
            mission->SetPlayerFocus(static_cast<std::uint16_t>(controller->officer->ownIndex), 0,
                                    static_cast<std::uint32_t>(player));
        else
            focusUnit[player] = target;
        // Read back instead of returning target, since on the mission's path this function does
        // not write focusUnit itself; the caller goes on with what is really stored.
        return focusUnit[player];
    };

    // The button is a toggle: it releases a held focus first and only takes the nearest candidate
    // when there was none. Releasing and taking therefore need two presses.
    if ((unit->input.buttonsPressed & kFocusButton) != 0 && (stateFlags & kStateFocusLocked) == 0) {
        if (focus != nullptr) {
            ClearFocus(player);
            focus = nullptr;
            PlayPlayerSound(kSoundFocus);
        } else if (nearestFocusCandidate[player] != nullptr) {
            focus = take(nearestFocusCandidate[player]);
            PlayPlayerSound(kSoundFocus);
        } else {
            PlayPlayerSound(kSoundFocusNone);
        }
    }

    std::uint8_t* latches = unit->input.work;
    // Switching needs both aiming and a held focus. When aiming stops but the focus stays, neither
    // branch runs and the latches keep their state.
    if (unit->input.aimActive != 0 && focus != nullptr) {
        float x = 0.0f;
        float y = 0.0f;
        if (padSlot[player] >= 0 && padSlot[player] < kPlayers) {
            const CPadState& pad = GetPadState(padSlot[player]);
            x = pad.rightX;
            y = pad.rightY;
        }
        const float length = std::sqrt(x * x + y * y);
        // Dividing by the length leaves only the stick's direction. A stick at (0.6, 0.8) gives
        // 0.6 and does not switch; (0.8, 0.6) gives 0.8 and does. A centred stick gives 0, which
        // avoids a division by zero.
        const float s = length > 0.0f ? x / length : 0.0f;
        // -1 means no switch. 0 (stick to the right) and 1 (stick to the left) are passed on as
        // FindAngularNeighbour's counterClockwise argument.
        std::int32_t turn = -1;
        // A stick held past the threshold switches once; it must come back inside it to switch again.
        if (s > kSwitchThreshold) {
            // The opposite latch is cleared at the same time, so flicking straight from one side
            // to the other switches again without passing through the middle.
            if (latches[kRightLatch] == 0) turn = 0;
            latches[kLeftLatch] = 0;
            latches[kRightLatch] = 1;
        } else if (s < -kSwitchThreshold) {
            if (latches[kLeftLatch] == 0) turn = 1;
            latches[kLeftLatch] = 1;
            latches[kRightLatch] = 0;
        } else {
            latches[kLeftLatch] = latches[kRightLatch] = 0;
        }
        if (turn >= 0) {
            zuno::S_VECTOR4 toFocus = {focus->position.x - unit->position.x, 0.0f,
                                       focus->position.z - unit->position.z, 0.0f};
            const float d = std::sqrt(toFocus.x * toFocus.x + toFocus.z * toFocus.z);
            // A unit standing exactly on its focus has no direction to turn from, so the push is
            // used up without a switch.
            if (d > 0.0f) {
                toFocus.x /= d;
                toFocus.z /= d;
                if (CUnit* next = FindAngularNeighbour(unit, toFocus, focus->identity.key, turn)) {
                    focus = take(next);
                    PlayPlayerSound(kSoundFocusSwitch);
                }
            }
        }
    } else if (focus == nullptr) {
        // With no focus the latches start afresh, so a stick already held over switches as soon as
        // a focus is taken while aiming.
        latches[kLeftLatch] = latches[kRightLatch] = 0;
    }

    if (focus != nullptr) {
        // Copied on every pass that gets this far, so the point follows a moving focus.
        unit->focusPoint = focus->position;
        ApplyFocusToUnit(unit);
    } else {
        unit->focusPoint = {};
    }
}

// One pass over the active units that keeps the closest. The best distance starts at the range
// limit, so a single comparison handles both range and closeness, and a unit at exactly 2,000 is
// out.
CUnit* CBattleManager::FindNearestFocusCandidate(const CUnit* unit, std::int32_t) {
    if (unit == nullptr || unitManager == nullptr || (ProgressFlags() & kProgressNoFocus) != 0) return nullptr;
    CUnit* nearest = nullptr;
    float best = kFocusRangeSq;
    for (CUnit* other = unitManager->pool.activeHead; other != nullptr; other = other->poolNext) {
        // The distance first: most units are farther than the best so far and need no other test.
        const float d = HorizontalDistanceSq(*unit, *other);
        // The >= means that of two units equally far away the earlier one in the pool's list is
        // kept.
        if (d >= best || !other->IsTargetable()) continue;
        best = d;
        nearest = other;
    }
    return nearest;
}

// Finds the unit whose heading is the smallest turn away from the given direction on the chosen
// side. With a facing of 0 and units at 0.5, 1.2 and -0.3, clockwise finds the one at 0.5 and
// counter-clockwise the one at -0.3. Returns null when that side has nobody in range.
CUnit* CBattleManager::FindAngularNeighbour(const CUnit* unit, const zuno::S_VECTOR4& direction,
                                            std::int32_t excludedKey, std::int32_t counterClockwise) {
    if (unit == nullptr || unitManager == nullptr) return nullptr;
    const float facing = Heading(direction.x, direction.z);
    CUnit* found = nullptr;
    float limit = counterClockwise != 0 ? -kNoTurn : kNoTurn;
    for (CUnit* other = unitManager->pool.activeHead; other != nullptr; other = other->poolNext) {
        if (!other->IsTargetable() || other->identity.key == excludedKey) continue;
        if (HorizontalDistanceSq(*unit, *other) >= kFocusRangeSq) continue;
        // Wrapping matters across the rear: a facing of 3.0 and a unit at -3.0 differ by -6.0,
        // which wraps to about 0.28, a small clockwise turn.
        const float turn = WrapAngle(
            Heading(other->position.x - unit->position.x, other->position.z - unit->position.z) - facing);
        // The limit tightens towards zero from the chosen side. A turn of exactly 0 qualifies both
        // ways, so a unit in line with the focus can be reached from either side; one exactly half
        // a turn away counts only as clockwise.
        const bool better = counterClockwise != 0 ? (turn <= 0.0f && turn > limit) : (turn >= 0.0f && turn < limit);
        if (better) {
            limit = turn;
            found = other;
        }
    }
    return found;
}

// With a mission the clearing is left to it entirely. Only without one are the camera target and
// focusUnit cleared here, and both must go, because UpdateFocus would pick the focus up again from
// whichever remained.
void CBattleManager::ClearFocus(std::int32_t player) {
    if (player < 0 || player >= kPlayers) return;
    if (CBattleMission* mission = GetBattleMission()) {
        mission->ClearPlayerFocus(static_cast<std::uint32_t>(player));
        return;
    }
    if (cameraDirector != nullptr && cameraDirector->HasPlayerCamera(player))
        cameraDirector->GetPlayerCameraSet(player)->motionCamera.ClearTarget();
    focusUnit[player] = nullptr;
}

// Copies the focus held for the unit's own player index into lockTarget. Without a focus, or for a
// unit whose index is neither 0 nor 1, lockTarget is left as it was.
void CBattleManager::ApplyFocusToUnit(CUnit* unit) {
    if (unit == nullptr) return;
    const std::int32_t player = unit->identity.playerIndex;
    if ((player == 0 || player == 1) && focusUnit[player] != nullptr) unit->lockTarget = focusUnit[player];
}

// An officer that is inactive, ineligible or defeated is turned away before either the list or its
// gauge flags are touched.
void CBattleManager::RegisterOfficerForPlayer(std::int32_t player, COfficer* officer) {
    if (officer == nullptr || player < 0 || player >= kPlayers) return;
    if (officer->IsActiveAndEligible() == 0 || officer->HasState(kOfficerGone) != 0) return;
    AddOfficerToPlayer(player, officer);
    officer->gaugeFlags |= player == 1 ? COfficer::kGaugeSpecialPlayer1 : COfficer::kGaugeSpecialPlayer0;
}

void CBattleManager::AddOfficerToPlayer(std::int32_t player, COfficer* officer) {
    if (player < 0 || player >= kPlayers) return;
    SOfficerBlock& block = officerBlocks[player];
    // A full list ignores the newcomer without telling the caller. Entries keep the order in which
    // they were added, and RefreshPlayerOfficers picks the next selection by that order.
    if (block.count >= SOfficerBlock::kCapacity) return;
    block.officerList[block.count++] = officer;
}

// Checks each player's selection and list, raises the reset flag on the body for
// UpdatePlayerStates, and finishes with UpdateSelectedOfficer so that the rank matches the
// selection just settled.
void CBattleManager::RefreshPlayerOfficers() {
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        CUnit* unit = playerUnit[p];
        if (unit == nullptr) continue;
        // Cleared on every call and set again below only if the conditions still hold.
        unit->status.statusFlags.words[1] &= ~kStatus1CompanionNear;
        SOfficerBlock& block = officerBlocks[p];
        CUnit* body = PlayerBody(unit);
        // The selection follows the player's list: its first officer, or the one after a lost selection.
        auto after = [&](const COfficer* officer) -> COfficer* {
            // With no officer given, the first entry is returned. With a list of A, B, C and B
            // lost the answer is C; with C lost nothing follows it and the answer is null. The
            // search does not go round to A.
            bool passed = officer == nullptr;
            for (std::uint8_t i = 0; i < block.count && i < SOfficerBlock::kCapacity; ++i) {
                COfficer* entry = block.officerList[i];
                if (entry == nullptr) continue;
                if (passed) return entry;
                passed = entry == officer;
            }
            return nullptr;
        };
        if (block.selectedOfficer == nullptr) {
            block.selectedOfficer = after(nullptr);
            UpdateSelectedOfficer(p);
            continue;
        }
        // The lost selection must still be in the list at this point, since its place there
        // decides who comes next.
        if (block.selectedOfficer->IsActiveAndEligible() == 0) {
            COfficer* next = after(block.selectedOfficer);
            if (next != nullptr)
                block.selectedOfficer = next;
            else
                ClearSelectedOfficer(p);
            body->status.statusFlags.words[0] |= kStatusUnitReset;
        } else if ((unit->kindFlags & kKindCompanionCaller) != 0 &&
                   (unit->status.statusFlags.HasAny(kStatusCompanionCalls, 0) ||
                    block.selectedOfficer->IsRetreating() != 0)) {
            unit->status.statusFlags.words[1] |= kStatus1CompanionNear;
        }
        // One officer that fails the test is enough to ask for the reset, so the loop stops at the
        // first. The list itself is not changed.
        for (std::uint8_t i = 0; i < block.count && i < SOfficerBlock::kCapacity; ++i) {
            const COfficer* entry = block.officerList[i];
            if (entry != nullptr && !KeepsPlace(*entry)) {
                body->status.statusFlags.words[0] |= kStatusUnitReset;
                break;
            }
        }
        UpdateSelectedOfficer(p);
    }
}

// Turns the selection into the current officer and writes that officer's rank to the player's
// body. A player number out of range is treated as player 0 here, whereas ClearSelectedOfficer
// ignores it.
void CBattleManager::UpdateSelectedOfficer(std::int32_t player) {
    if (player < 0 || player >= kPlayers) player = 0;
    CUnit* unit = PlayerBody(playerUnit[player]);
    if (unit == nullptr) return;
    SOfficerBlock& block = officerBlocks[player];
    if (!unit->status.statusFlags.HasAny(0, kStatus1GroupSpecial)) {
        // Set first, so that it stands when no officer is selected.
        unit->identity.rank = kNoRank;
        block.currentOfficer = block.selectedOfficer;
        if (block.currentOfficer != nullptr) {
            const CharacterRank rank = RankOfCharacter(block.currentOfficer->characterId);
            unit->identity.rank = rank.rank;
            unit->identity.rankFlag = rank.flag;
        } else {
            unit->identity.rankFlag = 0;
        }
    }
    // The bonus is worked out anew on each call. It lapses once the gauge is full or a pending use
    // is set, without anyone having to take it back.
    unit->status.statusFlags.words[1] &= ~kStatus1RankBonus;
    unit->status.companionRankBonus = 0;
    const COfficer* current = block.currentOfficer;
    if (current != nullptr && current->gaugeLevel > kBonusFromRank && unit->status.gaugeFull == 0 &&
        unit->pendingUse[0] == 0 && unit->pendingUse[1] == 0) {
        unit->status.statusFlags.words[1] |= kStatus1RankBonus;
        unit->status.companionRankBonus = static_cast<std::uint8_t>(current->gaugeLevel - kBonusFromRank);
    }
}

// Takes the rank off the body at once, but leaves currentOfficer alone; UpdateSelectedOfficer
// brings that into line.
void CBattleManager::ClearSelectedOfficer(std::int32_t player) {
    if (player < 0 || player >= kPlayers) return;
    officerBlocks[player].selectedOfficer = nullptr;
    if (CUnit* unit = PlayerBody(playerUnit[player])) {
        unit->identity.rank = kNoRank;
        unit->identity.rankFlag = 0;
    }
}

// First finds why a player needs a reset, then cuts short whatever special move is running, then
// releases officers, and last resets attacks and cameras. Three switches gathered on the way
// (handled, cameraReset, officerReset) decide how much of the end is done.
void CBattleManager::UpdatePlayerStates() {
    // Read and cleared before the loop, so one request serves all the players in this call.
    const bool pendingReset = (stateFlags & kStatePlayersReset) != 0;
    stateFlags &= ~kStatePlayersReset;
    for (std::int32_t p = 0; p < playerCount && p < kPlayers; ++p) {
        CUnit* unit = PlayerBody(playerUnit[p]);
        if (unit == nullptr || !unit->IsPlayerControlled()) continue;
        bool handled = false;
        bool cameraReset = false;
        bool officerReset = false;
        // A command the unit's officer was given (its value 0 or more) has been carried out by the unit's
        // own update: the command is spent and the unit's officer state starts again.
        COfficer* commanded = unit->status.controller != nullptr ? unit->status.controller->officer : nullptr;
        if (commanded != nullptr && commanded->holdReleaseValue >= 0.0f) {
            // The test above takes 0 or more as an open command, so a negative value marks it as
            // spent and stops it from firing again on the next call.
            commanded->holdReleaseValue = -1.0f;
            handled = officerReset = true;
        } else if (pendingReset) {
            handled = cameraReset = officerReset = true;
        } else if (unit->status.statusFlags.HasAny(kStatusUnitReset, 0)) {
            // This reason sets none of the three switches. Unless a group special or paired move
            // is found below, only the officer releases and the gauge flag follow, and the attacks
            // and cameras are left alone.
            unit->status.statusFlags.words[0] &= ~kStatusUnitReset;
        } else {
            continue;
        }

        // A group special that is ready and asked for is taken up here rather than aborted, so it
        // is tested before the running one and does not set cameraReset.
        const bool groupRequest = unit->requestFlags.HasAny(kRequestGroupSpecial, 0) &&
                                  unit->status.statusFlags.HasAny(0, kStatus1GroupSpecial) &&
                                  unit->stateFlags.HasAny(kStateGroupSpecialReady, 0);
        CPostEffectController* post = GetPostEffectController();
        if (groupRequest) {
            unit->requestFlags.words[0] &= ~kRequestGroupSpecial;
            unit->status.statusFlags.words[1] &= ~kStatus1GroupSpecial;
            handled = true;
            if (post != nullptr && HasCameraSet(p))
                post->ReleaseOneShot(cameraSet[p]);
        } else if (groupSpecial.state[p] != CGroupSpecial::kIdle) {
            // A reset cuts a running group special short.
            groupSpecial.Abort(unit);
            unit->status.statusFlags.words[1] &= ~kStatus1GroupSpecial;
            handled = cameraReset = true;
            if (post != nullptr && HasCameraSet(p))
                post->ReleaseOneShot(cameraSet[p]);
        } else if (unit->pairedRole != 0) {
            // The move is aborted before its post effect slot is stopped, and the cameras are
            // reset too.
            pairedMove.Abort(unit);
            if (post != nullptr) post->StopSlot(0, CPostEffectController::kPairedMoveSlot);
            handled = cameraReset = true;
        }

        if (unit->companionUnit != nullptr && (unit->companionUnit->pairFlags & kPairReleasesOfficer) != 0)
            ReleaseOfficer(unit->companionUnit);
        ReleaseFormationOfficers(unit);
        if (unit->status.gaugeFull != 0) {
            unit->status.statusFlags.words[1] |= kStatus1GaugeReady;
            // The attack event is raised only after a command or a full reset, while the status
            // flag above follows from the full gauge alone.
            if (officerReset) unit->attackEvents |= kAttackEventGaugeReady;
        }

        if (handled) {
            unit->ReleaseAttacks();
            unit->requestFlags.words[0] |= kRequestPlayerReset;
            unit->requestFlags.words[1] |= kRequest1PlayerReset;
            stateFlags &= ~kStateFlag40;
        }

        // Players without a local view have no cameras to reset.
        if (cameraReset && cameraDirector != nullptr &&
            GetLocalPlayerSlot(static_cast<std::uint32_t>(p)) != kNone) {
            cameraDirector->ResetPlayerCameras(p, unit, CCameraDirector::AspectForViewLayout(GetGameSystemManager()),
                                               nullptr);
            if (cameraDirector->IsPlayerFreeCamera(p)) {
                cameraDirector->ReturnToDefaultCamera(p, 1, nullptr, 1);
                cameraDirector->BeginCameraRequests(p, CPlayerCameraSet::kDefaultPriority, 0);
            }
        }
    }
}

// Steps a running group special, or starts one on request. A request that arrives while one is
// running is not consumed here; it waits until the state is idle again.
void CBattleManager::UpdateGroupSpecials(float realStep, float scaledStep) {
    constexpr std::uint32_t kRequestGroupSpecial = 0x400000;
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t progressFlags = record != nullptr ? record->battle.progressFlags : 0;
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        CUnit* unit = playerUnit[p];
        if (unit == nullptr) continue;
        if (groupSpecial.state[p] != CGroupSpecial::kIdle) {
            groupSpecial.Step(realStep, scaledStep, unit, unit->companionUnit);
        } else if ((unit->requestFlags.words[0] & kRequestGroupSpecial) != 0) {
            if ((progressFlags & kProgressFlagSecondPlayer) == 0) groupSpecial.Start(unit);
            // Cleared whether or not the special was started, so a refused request does not come
            // back on the next frame.
            unit->requestFlags.words[0] &= ~kRequestGroupSpecial;
        }
    }
}

// Updates each player in a paired move, then decides whether the shared presentation survives.
// With nobody in a paired move, keep stays 0 and it is reset.
void CBattleManager::UpdatePairedMoves(float step) {
    const CProgressRecord* record = GetProgressRecord();
    const std::uint32_t progressFlags = record != nullptr ? record->battle.progressFlags : 0;
    const bool split = (progressFlags & kProgressFlagTwoViews) != 0;
    std::int32_t keep = 0;
    for (std::int32_t p = 0; p < playerCount && p < kPlayers; ++p) {
        CUnit* unit = playerUnit[p];
        if (unit == nullptr || unit->pairedRole == 0) continue;
        // Each paired player overwrites the value, so the last one decides.
        if (!split) keep = IsPlayerServed(p) ? 1 : 0;
        if ((progressFlags & kProgressFlagSecondPlayer) != 0) keep = 0;
        pairedMove.Update(step, unit, unit->companionUnit);
    }
    // In split screen the shared presentation is never kept past the frame's drivers.
    if (keep == 0) pairedMove.Reset();
}

// Returns 1 if the finisher started and 0 if it was refused. A forced call skips the checks on the
// lead player's special action and camera, but not those on the battle being over or on effects
// still running.
int CBattleManager::StartFinisher(CUnit* unit, std::int32_t endBattle, std::int32_t effectIndex, float duration,
                                  float scale, std::int32_t forced) {
    if ((ProgressFlags() & kProgressBattleOver) != 0) return 0;
    if (forced == 0) {
        if (IsInSpecialAction(playerUnit[0], *this)) return 0;
        if (cameraDirector != nullptr && cameraDirector->GetMode(0) == kCameraModeBattleMotion) return 0;
    }
    // The finisher effect set gives every entry its default length.
    const CCharacterResourceLoader* loader =
        allocator != nullptr ? CreateCharacterResourceLoader(allocator) : GetCharacterResourceLoader();
    if (loader == nullptr || finisher.effects[0] != nullptr || finisher.effects[1] != nullptr) return 0;
    const float length = loader->GetFinisherEffectLength(effectIndex);
    if (length < 0.0f) return 0;
    // A negative duration asks for the default, and a longer one is cut to it. With a length of
    // 3.0, -1 gives 3.0, 5.0 gives 3.0 and 1.5 stays 1.5.
    duration = duration < 0.0f ? length : std::fmin(duration, length);
    if (endBattle == 1) finishCountdown = kFinishCountdown;
    if (cameraDirector != nullptr) {
        cameraDirector->BeginCameraRequests(0, kFinisherCameraPriority, 0);
        if (unit != nullptr && cameraDirector->HasPlayerCamera(0))
            cameraDirector->RequestUnitShot(0, CCameraDirector::BuildUnitShotRequest(duration, unit),
                                            kFinisherCameraPriority);
    }
    finisher.unit = unit;
    finisher.duration = duration;
    timeScale = scale;
    // The same length as the finisher, so the changed time scale is timed to last as long as it
    // does.
    timeScaleTimer = duration;
    GetSeManager().PlaySe(kSoundBank, kSoundFinisher, 1);
    if (endBattle == 0) finisher.effects[0] = SpawnScreenEffect(kFinisherEffect, kEffectGroupFinisher, 0);
    return 1;
}

// Refusals come first, then the old finisher is ended and the new one set up. A quiet call is the
// pickier one: it gives up when the camera motion cannot start, while a loud one carries on
// without it.
int CBattleManager::StartPlayerFinisher(CUnit* unit, std::int32_t quiet) {
    if (unit == nullptr || (ProgressFlags() & kProgressBattleOver) != 0) return 0;
    CUnit* lead = playerUnit[0];
    if (lead != nullptr && lead->IsInPairedSequence()) return 0;
    const ECameraMode mode = cameraDirector != nullptr ? cameraDirector->GetMode(0) : kCameraModeNone;
    if (mode == kCameraModeBattleMotion) return 0;
    // The lead player's special action already has the camera here, so the finisher starts no
    // camera motion of its own.
    const bool special = mode == kCameraModeTableEvent && IsInSpecialAction(lead, *this);
    if (special && quiet != 0) return 0;
    // The old finisher must be ended before the new values are written, because EndFinisher stops
    // the effects and camera motion recorded in them and then wipes the record.
    EndFinisher();

    const CUnitController* controller = unit->status.controller;
    const bool flash = controller != nullptr && controller->HasStateBit23() != 0 && controller->officer != nullptr &&
                       controller->officer->IsLeader() != 0;
    const float length = flash ? kFinisherFlashSeconds : kFinisherSeconds;
    std::uint8_t started = 0;
    if (!special) {
        CUnitMotionShot shot = CCameraDirector::BuildUnitShotRequest(length, unit);
        started = cameraDirector != nullptr && cameraDirector->StartBattleCameraMotion(0, shot) != 0 ? 1 : 0;
        if (started == 0 && quiet != 0) return 0;
    }
    finisher.unit = unit;
    finisher.duration = length;
    finisher.active = 1;
    finisher.cameraMotionStarted = started;
    finisher.flash = flash ? 1 : 0;
    finisher.forced = static_cast<std::uint8_t>(quiet);
    if (flash && unit->lastAttacker != nullptr)
        unit->lastAttacker->status.statusFlags.words[1] |= kStatus1FinisherFlash;
    // During a special action, time is slowed and the sound played only for a flash finisher;
    // otherwise the action keeps its own pace.
    if (!special || flash) {
        // The code packs bank and sound as bank * 128 + id, here 0 * 128 + 12 = 12.
        GetSeManager().PlaySeByCode(static_cast<std::uint32_t>(kSoundBank * 128 + kSoundFinisher));
        timeScale = kFinisherSlow;
        timeScaleTimer = length;
    }
    finisher.effects[0] = SpawnScreenEffect(kFinisherEffect, kEffectGroupFinisher, 0);
    return 1;
}

// Counts the finisher down and, for a flash one, decides at the one-second mark between freezing
// and ending. The step must keep running while timeScale is 0, or the freeze would never end.
void CBattleManager::TickFinisher(float step) {
    finisher.duration -= step;
    // A flash finisher starts at 2.0 seconds, so this is reached halfway through. The empty second
    // slot makes it happen once: after the freeze effect is stored, later ticks only count down.
    if (finisher.active != 0 && finisher.flash != 0 && finisher.duration <= 1.0f && finisher.effects[1] == nullptr) {
        const CBattleMission* mission = GetBattleMission();
        if (mission != nullptr && mission->state == CBattleMission::kStateWon) {
            // The battle's last blow: time stands still for the finisher's last second.
            StopEffect(finisher.effects[0]);
            finisher.effects[1] = SpawnScreenEffect(kFinisherFreezeEffect, kEffectGroupFreeze, kEffectScreenBits);
            PlayPlayerSound(kSoundFinisherFlash);
            timeScale = 0.0f;
            timeScaleTimer = finisher.duration;
            if (CProgressRecord* record = GetProgressRecord()) record->hudMode = kHudModeBattleEnd;
            stateFlags |= kStateFlag40;
        } else {
            // Without a win the flash finisher ends here, about a second early. Time is put back
            // to normal by hand, since EndFinisher does not touch the time scale.
            timeScaleTimer = -1.0f;
            timeScale = 1.0f;
            EndFinisher();
        }
        return;
    }
    if (finisher.duration <= 0.0f) EndFinisher();
}

void CBattleManager::EndFinisher() {
    StopEffect(finisher.effects[0]);
    // Has to come before the next StopEffect, which empties the slot this test relies on. The flag
    // is dropped only if the freeze had set it.
    if (finisher.effects[1] != nullptr) stateFlags &= ~kStateFlag40;
    StopEffect(finisher.effects[1]);
    if (finisher.cameraMotionStarted != 0 && cameraDirector != nullptr)
        cameraDirector->EndBattleCameraMotion(0, finisher.forced);
    // Wiped last, as the lines above still need the effects, the camera flag and the forced value.
    finisher = {};
}

// The unit takes the first slot that is empty or holds a greater slideWeight; a unit replaced this
// way leaves the list. Equal weights do not displace each other, and a unit that finds no slot is
// dropped. Slots fill from the front without gaps.
void CBattleManager::AddFinisherCandidate(CUnit* unit, std::int32_t player) {
    if (unit == nullptr) return;
    if (player < 0 || player >= kPlayers) player = 0;
    for (CUnit*& slot : finisherCandidates[player]) {
        if (slot == nullptr || slot->slideWeight > unit->slideWeight) {
            slot = unit;
            return;
        }
    }
}

void CBattleManager::CollectFinisherCandidates() {
    if (unitManager == nullptr) return;
    for (CUnit* unit = unitManager->pool.activeHead; unit != nullptr; unit = unit->poolNext) {
        // A negative finisherPlayer means the unit is no candidate. It is set back to -1 below, so
        // a unit is collected once for each time it is marked.
        if (unit->finisherPlayer < 0) continue;
        AddFinisherCandidate(unit, unit->finisherPlayer);
        unit->finisherPlayer = -1;
    }
}

// Collects the marked units, lets go of lead and shown units that are finished, then handles each
// player's candidates in slot order. The first suitable one becomes the lead and may start the
// finisher, and one with a clear flight becomes the shown unit; the same unit can be both.
void CBattleManager::UpdateFinisherCandidates() {
    CollectFinisherCandidates();
    for (std::int32_t p = 0; p < kPlayers; ++p) {
        // The shown unit is held only while it is active and still carries its flag, so clearing
        // that flag elsewhere frees the place for another.
        if (finisherShown[p] != nullptr &&
            (!finisherShown[p]->IsActive() || !finisherShown[p]->stateFlags.HasAny(kStateFinisherShown, 0)))
            finisherShown[p] = nullptr;
        if (finisherLead[p] != nullptr &&
            (!finisherLead[p]->IsActive() || finisherLead[p]->stateFlags.HasAny(kStateFinisherLeadEnds, 0)))
            finisherLead[p] = nullptr;
        for (CUnit*& slot : finisherCandidates[p]) {
            CUnit* candidate = slot;
            // Slots are filled from the front, so the first empty one ends the list.
            if (candidate == nullptr) break;
            // Emptied before anything can skip the candidate, so the list is clear again for the
            // next call.
            slot = nullptr;
            if (!candidate->IsActive()) continue;
            if (finisherLead[p] == nullptr && !candidate->stateFlags.HasAny(kStateSightLocked, 0)) {
                finisherLead[p] = candidate;
                // The quiet form is used, so the finisher starts only if its camera motion does.
                // The candidate stays the lead even when it is refused, and later ones do not try
                // again while it holds that place.
                if (StartPlayerFinisher(candidate, 1) != 0) {
                    SpawnScreenEffect(kFinisherLeadEffect, kEffectGroupFinisher, kEffectScreenBits);
                    PlayPlayerSound(kSoundFinisherFlash);
                }
                candidate->requestFlags.words[1] &= ~kRequest1DefeatEvent;
                candidate->stateFlags.words[0] |= kStateFinisherLead;
            }
            const bool inSight = HasClearFlight(*candidate);
            // 1 stands for a clear flight and 2 for a blocked one.
            candidate->sightState = inSight ? 1 : 2;
            if (inSight && !candidate->stateFlags.HasAny(kStateSightLocked, 0) && finisherShown[p] == nullptr) {
                finisherShown[p] = candidate;
                candidate->stateFlags.words[0] |= kStateFinisherShown;
            }
            UpdateUnitDeferred(candidate);
            candidate->knockbackSpeed *= 2.0f;
            // The knock-back speed doubles for every active candidate, but the launch speed only
            // when nothing of the stage is in the way.
            if (inSight) candidate->launchSpeed *= 2.0f;
            candidate->model.SetFrameFlags(kModelFlagSent, false);
        }
    }
}
