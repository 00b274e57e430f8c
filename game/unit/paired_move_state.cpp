/*
 * Runs a leader's paired move as a state machine that Update steps by the leader's pairedRole. The
 * request settles on a partner and fills the group, an opening motion plays, the officers perform
 * in turn with the partner last, a final strike may follow, and closing restores the view. Motion
 * ends drive the role, while phase and time run beside it for the presentation. A leader that is
 * not the local main player's, or a game without a stage frame driver, goes from the request
 * straight to Finish. Finish places the group around the pair; Abort drops the move without
 * placing anyone.
 */
#include "game/unit/paired_move_state.h"

#include <algorithm>
#include <cmath>

#include "math/math_constants.h"
#include "spine/game_system_manager.h"
#include "game/battle/battle_manager.h"
#include "game/battle/close_up_view.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/camera_director.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/render/post_effect_controller.h"
#include "game/roster/officer.h"
#include "game/seams/seam_log.h"
#include "game/sound/se_manager.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object.h"
#include "game/unit/attack_launch.h"
#include "game/unit/called_units.h"
#include "game/unit/unit.h"

namespace {

using zuno::S_VECTOR4;

constexpr float kEndSlack = 0.05f;
constexpr float kCloseFrameSeconds = 0.25f;
constexpr float kFrozen = 60.0f;
// A leader whose groupSlot holds this value has no place in the officer list, so the handover in
// Update summons nobody for it.
constexpr std::int32_t kNoSlot = 255;
// HUD mode words of the progress record.
constexpr std::uint32_t kHudPairedMove = 6;
constexpr std::uint32_t kHudFull = 0;
// The stage object's disable bits: the stage is not drawn behind the cut-in.
constexpr std::uint8_t kStageCutInFlags = 0x1F;
// Background effects: entries, their display bits and the flag they run under.
constexpr std::int32_t kEffectLeaderSide = 155;
constexpr std::int32_t kEffectPartnerSide = 158;
constexpr std::uint32_t kDisplayFirst = 0x2000000;
constexpr std::uint32_t kDisplaySecond = 0x1000000;
constexpr std::uint32_t kEffectFlagCutIn = 0x4000;
constexpr std::uint32_t kEffectFading = 0x20;
// pairFlags.
constexpr std::uint32_t kPairCanPair = 0x100;
constexpr std::uint32_t kPairPlaced = 0x200;
constexpr std::uint32_t kPairSideSet = 0x1000;
constexpr std::uint32_t kPairTookPart = 0x4000;
// stateFlags word 1: the unit's input goes to its leader.
constexpr std::uint32_t kState1InputToLeader = 0x40;
constexpr std::uint32_t kState0Placed = 0x100000;
constexpr std::uint32_t kStatusFormation = 0x8;

// The formation: cells in list order as (row, cell), and the lateral offsets of n occupied cells.
constexpr std::int32_t kSlots[15][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2},
                                        {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}};
// Indexed by the number of occupied cells minus one, then by cell. Three units in a row therefore
// use the third line: 0, 300 and -300 from the row's centre.
constexpr float kLateral[5][5] = {{-350, 0, 0, 0, 0},
                                  {-350, 350, 0, 0, 0},
                                  {0, 300, -300, 0, 0},
                                  {125, -125, 375, -375, 0},
                                  {0, 200, -200, 400, -400}};
// Row r stands (r + 1) steps ahead of the midpoint, so the three rows lie at 200, 400 and 600.
constexpr float kRowStep = 200.0f;
// A paired move with this many officers used the whole group.
constexpr std::int32_t kFullGroup = 4;
// requestFlags word 0: the unit's action started this frame.
constexpr std::uint32_t kRequestActionStarted = 0x800;

// pairFlags 0x1000 when the unit stands on or right of the leader's facing (angles from +z towards +x);
// never cleared here.
void SetLeaderSide(CUnit& unit, const CUnit& leader) {
    const float facing = std::atan2(leader.facing.x, leader.facing.z);
    const float toUnit = std::atan2(unit.position.x - leader.position.x, unit.position.z - leader.position.z);
    // The difference of two atan2 results can leave the range -pi to pi, so it is wrapped before
    // its sign is read. A leader facing +z has angle 0: a unit towards -x gives d = pi/2 and gets
    // the flag, one towards +x gives -pi/2 and does not.
    float d = facing - toUnit;
    while (d > kMathPi) d -= 2.0f * kMathPi;
    while (d < -kMathPi) d += 2.0f * kMathPi;
    if (d >= 0.0f) unit.pairFlags |= kPairSideSet;
}

bool MotionEnded(const CUnit& unit) {
    return unit.model.MotionTime() >= unit.model.MotionLength();
}

// Turns true 0.05 before the end and stays true afterwards: a motion of length 2.0 passes from
// time 1.95. Whenever MotionEnded holds this holds too, so callers that test this one first have
// set their phase by the time they act on the end, even if one long frame jumps over the slack.
bool MotionEndsSoon(const CUnit& unit) {
    return unit.model.MotionLength() <= unit.model.MotionTime() + kEndSlack;
}

SOfficerBlock* OfficerBlockOf(const CUnit& unit) {
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr) return nullptr;
    // The index is clamped into the array, so a unit whose player index is out of range shares the
    // nearest player's block.
    const std::int32_t player = std::clamp(unit.GetPlayerIndex(), 0, CBattleManager::kPlayers - 1);
    return &battle->officerBlocks[player];
}

std::int32_t OfficerCount(const SOfficerBlock* block) {
    // A missing block counts as zero officers, which lets callers loop up to the count without
    // testing the block again. The cap of 16 bounds the loops over the lists.
    return block != nullptr ? std::min<std::int32_t>(block->count, 16) : 0;
}

// The camera the performer's action names (a row of the camera table) follows its move on the player's
// view; a row beyond the table asks for nothing.
void RequestPerformerCamera(CUnit& performer, std::int32_t player) {
    // Update calls this on each waiting frame, so without this test the camera would be started
    // again throughout the performer's action.
    if (!performer.requestFlags.HasAny(kRequestActionStarted, 0)) return;
    const std::uint16_t row = performer.GetActionCameraRow();
    const CGameDatabase* database = GetGameDatabase();
    const CBattleManager* battle = GetBattleManager();
    if (row == CUnit::kNoCameraRow || database == nullptr || battle == nullptr || battle->cameraDirector == nullptr)
        return;
    if (const CCameraTableRow* entry = database->GetCameraTableRow(row))
        battle->cameraDirector->StartTableCamera(player, entry, &performer);
}

void SetHudMode(std::uint32_t mode) {
    if (CProgressRecord* record = GetProgressRecord()) record->hudMode = mode;
}

// Sets or clears the same five low bits and leaves the upper three alone: 0xFF becomes 0xE0 when
// the cut-in goes off. Repeating a call changes nothing, which Finish and the end of the closing
// role rely on, as both switch it off.
void SetStageCutIn(bool on) {
    CStageManager* stage = GetStageManager();
    if (stage == nullptr || stage->stageObject == nullptr) return;
    if (on)
        stage->stageObject->disableFlags |= kStageCutInFlags;
    else
        stage->stageObject->disableFlags &= static_cast<std::uint8_t>(~kStageCutInFlags);
}

void SetDisplayBit(CEffectInstance* effect, std::uint32_t on, std::uint32_t off) {
    if (effect == nullptr) return;
    effect->hideBits = static_cast<std::uint16_t>((effect->hideBits | on) & ~off);
}

void PlayStepSound(std::int32_t step, const CUnit& unit) {
    // The step is judged against the officer count of the unit's own player, so pass a unit of the
    // group that is performing.
    GetSeManager().PlaySe(0, PairStepSound(step, OfficerCount(OfficerBlockOf(unit))), 1);
}

// Highlight off for every active unit that is neither linked nor an extra unit.
void ClearGroupHighlights() {
    CBattleManager* battle = GetBattleManager();
    if (battle == nullptr || battle->units == nullptr) return;
    for (std::int32_t i = 0; i < battle->unitCount; ++i) {
        CUnit* other = battle->units[i];
        if (other == nullptr || !other->IsActive()) continue;
        if ((other->kindFlags & (CUnit::kKindLinked | CUnit::kKindExtra)) != 0) continue;
        other->SetModelHighlight(0);
    }
}

void ReleaseGroupUnits(const CUnit& unit) {
    SOfficerBlock* block = OfficerBlockOf(unit);
    if (block == nullptr) return;
    // Goes over the whole officers array and not just OfficerCount entries, so units in slots past
    // the current count are released as well.
    for (CUnit* officer : block->officers)
        if (officer != nullptr) ReleaseOfficer(officer);
}

// On success the new unit becomes the leader's companion and is written to *partner. When nothing
// could be spawned both keep their values, so the caller must have set *partner beforehand.
void SummonPartner(CUnit* leader, std::int32_t slot, CUnit** partner) {
    CUnit* summoned = SpawnGroupOfficer(leader, slot, slot);
    if (summoned == nullptr) return;
    summoned->pairedRole = CPairedMoveState::kRolePartnerSummoned;
    summoned->SetModelHighlight(1);
    leader->companionUnit = summoned;
    *partner = summoned;
}

void CountSaturated(std::uint8_t& counter) {
    // Stops at the limit, so the 8-bit counter cannot wrap back to zero.
    if (counter < CProgressRecord::kPairedCountLimit) ++counter;
}

// Counts the use of the move and of each listed officer, then spawns the officers that have no
// unit yet. It needs the partner already settled, because the partner's slot is passed over.
void PrepareGroup(CUnit* leader, CUnit* partner) {
    SOfficerBlock* block = OfficerBlockOf(*leader);
    const std::int32_t n = OfficerCount(block);
    const std::int32_t player = std::clamp(leader->GetPlayerIndex(), 0, CBattleManager::kPlayers - 1);
    if (CProgressRecord* record = GetProgressRecord()) {
        CountSaturated(record->pairedMoveCounts[player]);
        // A character beyond the progress record's characters has no counter.
        for (std::int32_t i = 0; i < n; ++i) {
            const COfficer* officer = block->officerList[i];
            if (officer != nullptr && officer->characterId < CCharacterProgress::kCount)
                CountSaturated(record->pairedUseCounts[officer->characterId][player]);
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        // The partner already stands for this slot; spawning here would give the same officer a
        // second unit.
        if (partner != nullptr && i == partner->identity.groupSlot) continue;
        if (block->officers[i] != nullptr) continue;
        if (CUnit* officer = SpawnGroupOfficer(leader, i, i)) officer->SetModelHighlight(1);
    }
    leader->companionUnit = partner;
}

}  // namespace

// Steps below the count give the plain sound. With two officers, steps 0 and 1 give kSoundStep, 2
// gives kSoundPartnerTurn and 3 gives kSoundFinalStrike.
std::int32_t PairStepSound(std::int32_t step, std::int32_t officerCount) {
    if (step == officerCount) return CPairedMoveState::kSoundPartnerTurn;
    if (step == officerCount + 1) return CPairedMoveState::kSoundFinalStrike;
    return CPairedMoveState::kSoundStep;
}

// Lines the officers up in up to three rows ahead of the point halfway between leader and partner,
// or ahead of the leader when there is no partner. The partner has its flags and role reset with
// the rest but is not moved and takes no cell.
void PlaceGroup(CUnit* leader, CUnit* partner) {
    SOfficerBlock* block = OfficerBlockOf(*leader);
    if (block == nullptr) return;
    const S_VECTOR4 from = partner != nullptr ? partner->position : leader->position;
    const S_VECTOR4 mid = {(leader->position.x + from.x) * 0.5f, (leader->position.y + from.y) * 0.5f,
                           (leader->position.z + from.z) * 0.5f, (leader->position.w + from.w) * 0.5f};
    const std::int32_t n = OfficerCount(block);
    CUnit* rows[3][5] = {};
    std::int32_t filled[3] = {};
    std::int32_t slot = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        CUnit* officer = block->officers[i];
        if (officer == nullptr) continue;
        officer->pairFlags &= ~kPairPlaced;
        officer->stateFlags.words[0] &= ~kState0Placed;
        officer->status.statusFlags.words[0] |= kStatusFormation;
        officer->pairedRole = CPairedMoveState::kRoleNone;
        if (officer == partner) {
            officer->prevBasePosition = leader->basePosition;
            officer->prevPosition = leader->position;
            continue;
        }
        officer->PostAction(CPairedMoveState::kActionClosing);
        // There are 15 cells. An officer beyond them still gets the closing action and the cleared
        // role, but stays where it stands.
        if (slot >= 15) continue;
        const std::int32_t row = kSlots[slot][0];
        // The slot order fills each row from cell 0 without gaps, so the count alone tells which
        // cells are in use. Six officers besides the partner give rows of three, two and one.
        rows[row][kSlots[slot][1]] = officer;
        ++slot;
        ++filled[row];
    }
    for (std::int32_t row = 0; row < 3; ++row) {
        const std::int32_t count = filled[row];
        for (std::int32_t cell = 0; cell < count; ++cell) {
            CUnit* unit = rows[row][cell];
            if (unit == nullptr) continue;
            const S_VECTOR4& f = unit->facing;
            const float d = kRowStep * static_cast<float>(row + 1);
            const float lateral = row == 1 ? 0.0f : kLateral[count - 1][cell];
            // Goes d along the unit's own facing and then sideways along (-f.z, f.x). For a unit
            // facing +z in a first row of two, cell 0 has lateral -350 and lands at mid.x + 350,
            // mid.z + 200.
            S_VECTOR4 point = {mid.x + f.x * d - f.z * lateral, mid.y, mid.z + f.z * d + f.x * lateral, mid.w};
            point.y = GroundHeightFor(unit, point, nullptr);
            unit->prevBasePosition = leader->basePosition;
            unit->prevPosition = leader->position;
            unit->basePosition = point;
            unit->position = point;
            // Must follow the write to position, since the side is worked out from where the unit
            // now stands.
            SetLeaderSide(*unit, *leader);
        }
    }
}

// Clears the voice links too, which ClearPresentation keeps, but leaves time and namePlateAlpha as
// they are. Neither method touches effectA or effectB; StopBackgroundEffects drops those.
void CPairedMoveState::Reset() {
    backgroundCount = 0;
    windowCount = 0;
    panelCount = 0;
    partnerStep = 0;
    extraCount = 0;
    stepPending = 1;
    effectsShown = 0;
    voiceLinked[0] = voiceLinked[1] = 0;
    phase = kPhaseIdle;
    frame = -1;
    currentOfficer = nullptr;
}

void CPairedMoveState::ClearPresentation() {
    backgroundCount = 0;
    windowCount = 0;
    panelCount = 0;
    partnerStep = 0;
    extraCount = 0;
    stepPending = 1;
    effectsShown = 0;
    phase = kPhaseIdle;
    time = 0.0f;
    frame = -1;
    namePlateAlpha = 0.0f;
    currentOfficer = nullptr;
}

void CPairedMoveState::Update(float dt, CUnit* leader, CUnit* partner) {
    if (leader == nullptr) return;
    // Whoever changes the role sets frame to -1, so the first Update in the new role sees 0 here
    // and runs its one-time steps.
    ++frame;
    const std::int32_t a = frame;
    // Follows the two pointers, so the flag drops on the Update after StopBackgroundEffects has
    // cleared them.
    effectsShown = effectA != nullptr || effectB != nullptr ? 1 : 0;
    const std::int32_t player = std::clamp(leader->GetPlayerIndex(), 0, CBattleManager::kPlayers - 1);
    SOfficerBlock* block = OfficerBlockOf(*leader);
    const std::int32_t count = OfficerCount(block);
    const bool local = IsLocalMainPlayerUnit(leader);
    const bool withDriver = GetStageFrameDriver() != nullptr;

    switch (leader->pairedRole) {
    case kRoleRequested: {
        const bool ready = (MotionEnded(*leader) && !leader->actionAttributes.HasAny(0, CUnit::kAttr61Word1)) ||
                           leader->actionCategory == 1;
        if (!ready) break;
        // A leader that is no player slot unit, or one whose partner can already pair, keeps that
        // partner. Otherwise the old partner and group are released and a new partner is summoned
        // in the else branch.
        if ((leader->kindFlags & CUnit::kKindPlayerSlot) == 0 ||
            (partner != nullptr && (partner->pairFlags & kPairCanPair) != 0)) {
            // An extra unit steering the partner hands the lead over to it.
            if ((leader->kindFlags & CUnit::kKindExtra) != 0 && partner != nullptr &&
                partner->stateFlags.HasAny(0, kState1InputToLeader)) {
                // Read before the leader is released, because the slot decides which officer is
                // summoned in its place.
                const std::int32_t slot = leader->identity.groupSlot;
                DismountGroupUnit(partner);
                ReleaseOfficer(leader);
                ReleaseGroupUnits(*partner);
                CUnit* newLeader = partner;
                CUnit* summoned = nullptr;
                if (slot != kNoSlot) SummonPartner(newLeader, slot, &summoned);
                newLeader->pairedRole = kRoleRequested;
                if (IsLocalMainPlayerUnit(newLeader)) newLeader->PostAction(kActionPerform);
                // From here on the former partner leads. local, player, block and count still come
                // from the old leader, which is why later tests in this case ask
                // IsLocalMainPlayerUnit again. The parameters are copies, so the caller's own
                // pointers do not change.
                leader = newLeader;
                partner = summoned;
            }
        } else {
            if (partner != nullptr && (partner->pairFlags & kPairPartner) != 0) ReleaseOfficer(partner);
            ReleaseGroupUnits(*leader);
            partner = nullptr;
            std::int32_t slot = 0;
            // The selected officer's place in the list; the first entry when it is not listed.
            for (std::int32_t i = 0; block != nullptr && block->selectedOfficer != nullptr && i < count; ++i) {
                if (block->officerList[i] == block->selectedOfficer) {
                    slot = i;
                    break;
                }
            }
            SummonPartner(leader, slot, &partner);
            if (local) leader->PostAction(kActionPerform);
        }
        // Until the partner can pair and is no longer fresh, the role stays kRoleRequested and the
        // request is looked at again on the next Update.
        if (partner == nullptr || (partner->pairFlags & kPairCanPair) == 0 ||
            partner->stateFlags.HasAny(0, CUnit::kState1Fresh))
            break;
        leader->pairedRole = kRoleOpening;
        frame = -1;
        canvas = GetCanvas();
        PrepareGroup(leader, partner);
        voiceLinked[player] = 0;
        LoadImages(leader, partner);
        if (withDriver && IsLocalMainPlayerUnit(leader)) {
            SetHudMode(kHudPairedMove);
            for (std::int32_t v = 0; v < 2; ++v) {
                CCloseUpView* view = GetCloseUpView(v);
                if (view != nullptr && view->Has(CCloseUpView::kActive)) view->End();
            }
            HighlightOtherUnits(*leader, 1);
            SpawnBackgroundEffects(leader);
            effectsShown = 1;
            partnerStep = 0;
            PlayStepSound(0, *leader);
        } else {
            // With no cut-in to show, the opening and the performers' turns are skipped: the group
            // is placed at once and the role becomes kRoleClosing.
            Finish(leader, partner);
        }
        break;
    }
    case kRoleOpening:
        if (phase == kPhaseIdle) {
            phase = 0;
            time = 0.0f;
        }
        // Tested before MotionEnded so that phase is 1 when the waiting role begins. The waiting
        // role tells from that 1 that no other officer has performed yet.
        if (MotionEndsSoon(*leader) && phase == 0) {
            phase = 1;
            time = 0.0f;
        }
        if (MotionEnded(*leader)) {
            leader->pairedRole = kRoleWaiting;
            // Holds the leader's linked units still while the officers perform. The long stop does
            // not run its course: it is set back to 0 when the last performer's motion ends.
            for (CUnit* linked : leader->summonSlotsA)
                if (linked != nullptr && linked->IsActive()) linked->hitStopTime = kFrozen;
            SetDisplayBit(effectB, kDisplayFirst, kDisplaySecond);
            NextOfficer(leader, partner);
        }
        break;
    case kRoleWaiting: {
        if (a == 0) SetDisplayBit(effectA, kDisplaySecond, kDisplayFirst);
        CUnit* o = currentOfficer;
        if (local && o != nullptr) RequestPerformerCamera(*o, player);
        if (o == nullptr || !o->IsPairedNotAttr61()) break;
        // NextOfficer leaves partnerStep at count + 1 when the partner has its closing turn, so
        // this branch handles the last performer and the one below handles those before it.
        if (partnerStep == count + 1) {
            if (MotionEndsSoon(*o)) {
                // Phase is still 1 when the partner was the sole performer, and the pair goes on
                // to a final strike through phase 4. If others went first, phase is 2 or 3 and
                // becomes 6, which leads straight to Finish.
                if (phase == 1) {
                    phase = 4;
                    time = 0.0f;
                } else if (phase == 2 || phase == 3) {
                    phase = 6;
                    time = 0.0f;
                }
            }
            if (MotionEnded(*o)) {
                for (CUnit* linked : leader->summonSlotsA)
                    if (linked != nullptr && linked->IsActive()) linked->hitStopTime = 0.0f;
                leader->SetModelHighlight(0);
                if (phase == 4) {
                    leader->pairedRole = kRoleFinalStrike;
                    leader->PostAction(kActionFinalStrike);
                    if (partner != nullptr) {
                        partner->pairedRole = kRoleFinalStrike;
                        partner->PostAction(kActionFinalStrike);
                    }
                    frame = -1;
                    if (local) {
                        if (CBattleManager* battle = GetBattleManager()) battle->SetTwoViewMode(1, partner);
                        // The final strike is reached with the partner as the sole officer, where
                        // count is 1 and step 2 equals count + 1, giving kSoundFinalStrike.
                        PlayStepSound(2, *leader);
                    }
                } else if (phase == 6) {
                    Finish(leader, partner);
                }
            }
            break;
        }
        if (MotionEndsSoon(*o)) {
            if (phase == 1) {
                phase = 2;
                time = 0.0f;
                stepPending = 0;
            } else if ((phase == 2 || phase == 3) && stepPending != 0) {
                ++extraCount;
                phase = 3;
                time = 0.0f;
                stepPending = 0;
            }
        }
        if (MotionEnded(*o)) {
            stepPending = 1;
            NextOfficer(leader, partner);
        }
        break;
    }
    case kRoleFinalStrike:
        if (a == 0) {
            SetDisplayBit(effectA, kDisplayFirst, kDisplaySecond);
            SetDisplayBit(effectB, kDisplaySecond, kDisplayFirst);
        }
        if (MotionEndsSoon(*leader) && phase == 4) {
            phase = 5;
            time = 0.0f;
        }
        // The leader alone moves phase to 5, but the move closes when both motions are over, so a
        // longer partner motion is not cut short.
        if (MotionEnded(*leader) && (partner == nullptr || MotionEnded(*partner))) Finish(leader, partner);
        break;
    case kRoleClosing:
        if (a == 0) {
            if (local) {
                if (CBattleManager* battle = GetBattleManager()) battle->SetTwoViewMode(0, partner);
            }
            // Set for a leader on either side of the local test, and it undoes the 0 written when
            // the move began.
            voiceLinked[player] = 1;
            StopBackgroundEffects(false);
        }
        if (leader->model.MotionTime() >= kCloseFrameSeconds) {
            // The final strike arrives here with phase 5 and a move without one with phase 6; both
            // continue as 7. The change of phase also keeps time from being reset on later frames.
            if (phase == 5 || phase == 6) {
                phase = 7;
                time = 0.0f;
            }
            if (withDriver && local) ClearGroupHighlights();
        }
        if (MotionEnded(*leader)) {
            leader->pairedRole = kRoleNone;
            SetHudMode(kHudFull);
            if (withDriver) {
                StopBackgroundEffects(false);
                SetStageCutIn(false);
                ClearGroupHighlights();
            }
            // count is 0 when there is no block, so block is not read through a null pointer here.
            for (std::int32_t i = 0; i < count; ++i)
                if (block->officers[i] != nullptr) block->officers[i]->pairFlags |= kPairTookPart;
            CGameSystemManager* system = GetGameSystemManager();
            if (count == kFullGroup && system != nullptr) system->fullGroupUsed = 1;
        }
        break;
    default:
        break;
    }

    if (IsLocalMainPlayerUnit(leader)) {
        // Runs after the switch, so a phase entered in this Update already has time equal to dt
        // when the panels are laid out.
        time += dt;
        LayoutPanels();
        AnimateNamePlate();
    } else {
        // This also puts frame back to -1, so for such a leader the frame 0 steps run on every
        // Update. What is placed under a == 0 must therefore bear repeating.
        ClearPresentation();
    }
}

// Picks the next performer in list order, holding the partner back for the end. With four officers
// and the partner in slot 1, the turns go to slots 0, 2 and 3 and then the partner, leaving
// partnerStep at 1, 3, 4 and 5.
void CPairedMoveState::NextOfficer(CUnit* leader, CUnit* partner) {
    SOfficerBlock* block = OfficerBlockOf(*leader);
    const std::int32_t count = OfficerCount(block);
    std::int32_t s = partnerStep;
    CUnit* performer = nullptr;
    bool onceMore = false;
    if (s >= count) {
        performer = partner;
        ++s;
    } else {
        performer = block->officers[s];
        ++s;
        if (performer == partner && partner != nullptr) {
            if (s < count) {
                performer = block->officers[s];
                ++s;
            } else {
                // The partner sits in the last slot, so its place in the list and its closing turn
                // are one and the same. With two officers, s is 2 here and partnerStep must end as
                // 3 to match count + 1.
                onceMore = true;
            }
        }
    }
    if (performer != nullptr) {
        LoadImages(leader, performer);
        performer->pairedRole = kRolePerforming;
        performer->PostAction(kActionPerform);
        HighlightOtherUnits(*performer, 1);
    }
    currentOfficer = performer;
    frame = -1;
    partnerStep = static_cast<std::uint8_t>(s);
    // Played with s before the extra step is added, so a partner in the last slot sounds as step
    // count and not as count + 1.
    if (IsLocalMainPlayerUnit(leader)) PlayStepSound(s, *leader);
    if (onceMore) partnerStep = static_cast<std::uint8_t>(s + 1);
}

// Ends the move from any role: leader and partner take the closing action, highlights go off and
// the group is placed. It leaves phase alone, because the closing role reads 5 or 6 from it.
void CPairedMoveState::Finish(CUnit* leader, CUnit* partner) {
    frame = -1;
    leader->pairedRole = kRoleClosing;
    leader->PostAction(kActionClosing);
    if (partner != nullptr) {
        partner->pairedRole = kRoleNone;
        partner->PostAction(kActionClosing);
    }
    const bool local = IsLocalMainPlayerUnit(leader);
    if (GetStageFrameDriver() != nullptr && local) SetStageCutIn(false);
    if (CBattleManager* battle = GetBattleManager(); battle != nullptr && battle->units != nullptr) {
        for (std::int32_t i = 0; i < battle->unitCount; ++i) {
            CUnit* other = battle->units[i];
            // Unlike ClearGroupHighlights this includes extra units. Linked or inactive units are
            // passed over, so leader and partner are cleared by name afterwards.
            if (other != nullptr && other->IsActive() && (other->kindFlags & CUnit::kKindLinked) == 0)
                other->SetModelHighlight(0);
        }
    }
    leader->SetModelHighlight(0);
    if (partner != nullptr) partner->SetModelHighlight(0);
    PlaceGroup(leader, partner);
    CPostEffectController* post = GetPostEffectController();
    if (local && post != nullptr) {
        post->StartSlot(0, CPostEffectController::kPairedMoveSlot,
                        GetOneShotPostEffectPreset(CPostEffectController::kPairedMoveSlot));
    }
}

// Stops the move wherever it stands and accepts a null leader. With the role set to kRoleNone,
// Update takes its default case for this leader. Officers and partner are not released or given a
// new action.
void CPairedMoveState::Abort(CUnit* leader) {
    CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && (battle->stateFlags & CBattleManager::kStateTwoViewsRequested) != 0)
        battle->SetTwoViewMode(0, nullptr);
    if (leader != nullptr) {
        leader->SetModelHighlight(0);
        leader->pairedRole = kRoleNone;
    }
    ClearPresentation();
    if (GetStageFrameDriver() != nullptr) {
        // ClearPresentation leaves the effect pointers in place, so they can still be faded here.
        StopBackgroundEffects(true);
        SetStageCutIn(false);
        if (leader != nullptr) ClearGroupHighlights();
    }
    SetHudMode(kHudFull);
}

void CPairedMoveState::SpawnBackgroundEffects(CUnit* /*leader*/) {
    // Comes before the effect manager is looked up, so the stage is hidden even when no effect can
    // be spawned.
    SetStageCutIn(true);
    CEffectManager* effects = GetEffectManager();
    if (effects == nullptr) return;
    auto spawn = [&](std::int32_t entry, std::uint32_t display) -> CEffectInstance* {
        CEffectInstance* effect = effects->tables[0].SpawnEffect(static_cast<std::uint32_t>(entry), 0, 0);
        if (effect == nullptr) return nullptr;
        effect->flags |= kEffectFlagCutIn;
        effect->hideBits = static_cast<std::uint16_t>(effect->hideBits | display);
        return effect;
    };
    effectA = spawn(kEffectLeaderSide, kDisplayFirst);
    effectB = spawn(kEffectPartnerSide, kDisplaySecond);
}

// With fadeUnkept, a live effect without the keep flag is set fading and others are left as they
// are; without it, each effect is asked to stop. The pointers are dropped either way, so a second
// call, as the closing role makes, does nothing.
void CPairedMoveState::StopBackgroundEffects(bool fadeUnkept) {
    for (CEffectInstance** effect : {&effectA, &effectB}) {
        if (*effect == nullptr) continue;
        if (fadeUnkept) {
            if ((*effect)->IsLive() && ((*effect)->flags & CEffectInstance::kFlagKeep) == 0)
                (*effect)->flags |= kEffectFading;
        } else {
            (*effect)->RequestStop();
        }
        *effect = nullptr;
    }
}

void CPairedMoveState::LoadImages(const CUnit*, const CUnit*) {
    RecordSeamCall("CPairedMoveState::LoadImages");
}
