/*
 * Runs a timed close-up sequence for a player. Start arms it, Step waits until the unit's motion
 * has run long enough and calls Begin, and Begin spawns tagged copies and starts the timers. From
 * then on Tick counts the time down, moves the second view along the officers and calls End on
 * time-out or a cut. ReleaseCopies gives the copies back once their view has stopped, which is why
 * Step calls it after Tick. State and timers are kept per player, but the two close-up views and
 * the effect pointer are shared by both.
 */
#include "game/unit/group_super_move.h"

#include <algorithm>

#include "app/pad_state.h"
#include "game/battle/battle_manager.h"
#include "game/battle/close_up_view.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "game/unit/called_units.h"
#include "game/unit/unit.h"
#include "game/unit/unit_manager.h"
#include "game/unit/unit_spawn_params.h"

namespace {

constexpr float kBeginMotionSeconds = 1.15f;
constexpr float kBaseDuration = 2.0f;
constexpr float kPerExtraOfficer = 0.333f;
constexpr std::int32_t kOfficersInBase = 6;
constexpr float kSwitchBlend = 0.1666f;
constexpr float kCopyStep = 200.0f;
constexpr std::int32_t kEffectSpecial = 159;
constexpr std::int32_t kEffectPrimary = 1;
constexpr std::int32_t kEffectKind = 3;
constexpr std::uint32_t kEffectFading = 0x20;
constexpr std::int32_t kSoundSpecial = 99;
// HUD mode words of the progress record.
constexpr std::uint32_t kHudGroupSpecial = 7;
constexpr std::uint32_t kHudFull = 0;
// The close-up views' draw bits, by slot.
constexpr std::uint32_t kSlotBits[2] = {0x4000, 0x40000};
// Copies from this one on are left out of the second view's draw bit.
constexpr std::int32_t kFirstUndrawnCopy = 2;
// Flags a copy takes.
constexpr std::uint32_t kStatus0Summoned = 0x1000000;
constexpr std::uint32_t kStatus0GaugeFilled = 0x100000;
constexpr std::uint32_t kStatus1Copy = 0x10;
constexpr std::uint32_t kPairCopy = 0x200;
constexpr std::uint32_t kState0Copy = 0x100000 | 0x10000000;
constexpr std::uint16_t kActionCopyPose = 142;
// The player's unit is an officer of rank flag 1 (kindFlags).
constexpr std::uint32_t kKindRankFlag = 0x1000;
constexpr std::uint32_t kState0ActionRuns = 0x8;
constexpr std::uint32_t kRequest1Remove = 0x1000;

// Clamped because the result indexes the per-player arrays directly: -1 is handled as player 0,
// and 5 as player 1.
std::int32_t PlayerOf(const CUnit& unit) {
    return std::clamp<std::int32_t>(unit.GetPlayerIndex(), 0, CGroupSpecial::kPlayers - 1);
}

// A view that is requested but not yet active counts as running too, so it is not taken over and
// its copies are kept.
bool Runs(const CCloseUpView* view) {
    return view != nullptr && (view->Has(CCloseUpView::kActive) || view->Has(CCloseUpView::kRequested));
}

void StopView(std::int32_t slot) {
    CCloseUpView* view = GetCloseUpView(slot);
    if (Runs(view)) view->End();
}

void SetHudMode(std::uint32_t mode) {
    if (CProgressRecord* record = GetProgressRecord()) record->hudMode = mode;
}

void SetSpecialViews(std::int32_t on) {
    if (CBattleManager* battle = GetBattleManager()) battle->specialView[0] = battle->specialView[1] = on;
}

// Both players read pad 0 unless the progress record marks a second player; without a record it is
// pad 0 as well.
bool CutPressed(std::int32_t p) {
    const CProgressRecord* record = GetProgressRecord();
    const bool twoPads = record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
    return (GetPadState(twoPads ? p : 0).pressed & CGroupSpecial::kCutButton) != 0;
}

const SOfficerBlock* OfficersOf(std::int32_t p) {
    const CBattleManager* battle = GetBattleManager();
    return battle != nullptr ? &battle->officerBlocks[p] : nullptr;
}

}  // namespace

void CUnit::TagSpecialCopy(std::int16_t value, bool summoned, std::int32_t slot) {
    if (summoned) {
        status.statusFlags.words[0] |= kStatus0Summoned;
        status.gaugeValue = std::max<float>(status.gaugeMax, 0.0f);
        // Has to be tested before gaugeFull is set below, since the flag marks a gauge that was
        // not full until now.
        if (status.gaugeFull == 0) status.statusFlags.words[0] |= kStatus0GaugeFilled;
        status.gaugeFull = 1;
    }
    status.statusFlags.words[1] |= kStatus1Copy;
    identity.powerBonus = value;
    pairFlags |= kPairCopy;
    stateFlags.words[0] |= kState0Copy;
    PostAction(kActionCopyPose);
    if (slot == 0 || slot == 1) model.SetFrameFlags(kSlotBits[slot], true);
}

void CGroupSpecial::Reset() {
    *this = CGroupSpecial{};
}

// Both views are stopped so that Begin does not find them busy, and begun goes back to 0 so that
// Step calls Begin once the motion is far enough. Below kHighRank the partner and the formation
// are sent away first.
void CGroupSpecial::Start(CUnit* unit) {
    if (unit == nullptr) return;
    const std::int32_t p = PlayerOf(*unit);
    if (unit->identity.rank >= kHighRank) {
        state[p] = kRunningHighRank;
    } else {
        state[p] = kRunning;
        CUnit* partner = unit->companionUnit;
        if (partner != nullptr && (partner->pairFlags & kPairPartner) != 0) ReleaseOfficer(partner);
        ReleaseFormationOfficers(unit);
    }
    SetHudMode(kHudGroupSpecial);
    StopView(0);
    StopView(1);
    begun[p] = 0;
    timeLeft[p] = -1.0f;
}

void CGroupSpecial::Step(float, float step2, CUnit* unit, CUnit* companion) {
    if (unit == nullptr) return;
    const std::int32_t p = PlayerOf(*unit);
    // The timer and the release come before the state test, so a sequence that has begun still
    // runs out after the state has gone idle, as long as Step is called.
    if (timeLeft[p] >= 0.0f) Tick(step2, p);
    ReleaseCopies(p);
    if (state[p] != kRunning && state[p] != kRunningHighRank) return;
    if (unit->model.MotionTime() >= kBeginMotionSeconds && begun[p] == 0) Begin(p, unit);
    if (unit->status.gaugeFull != 0 && unit->stateFlags.HasAny(kState0ActionRuns, 0)) {
        if (state[p] == kRunning && companion != nullptr) companion->requestFlags.words[1] |= kRequest1Remove;
        state[p] = kIdle;
        SetHudMode(kHudFull);
    }
}

void CGroupSpecial::Abort(CUnit* unit) {
    if (unit == nullptr) return;
    const std::int32_t p = PlayerOf(*unit);
    if (timeLeft[p] >= 0.0f) End(p);
    ReleaseCopies(p);
    state[p] = kIdle;
    SetHudMode(kHudFull);
}

void CGroupSpecial::Begin(std::int32_t p, CUnit* unit) {
    // One busy view refuses the whole sequence. Setting begun to 1 stops Step from asking again,
    // and timeLeft stays below 0, so Tick is not called for it.
    if (Runs(GetCloseUpView(0)) || Runs(GetCloseUpView(1))) {
        begun[p] = 1;
        return;
    }
    float duration = kBaseDuration;
    float interval = kBaseDuration;
    if (unit->identity.rank >= kHighRank) {
        // When no copy can be made begun stays 0, so the next Step tries again.
        if (SpawnCopies(p, unit, 0) == 0) return;
    } else {
        if (SpawnCopies(p, unit, 0) == 0 || SpawnCopies(p, unit, 1) == 0) return;
        const SOfficerBlock* officers = OfficersOf(p);
        const std::int32_t n = officers != nullptr ? officers->count : 0;
        // Nine officers give 2.0 + 3 * 0.333 = 2.999 seconds, about 0.333 for each; four share the
        // base 2.0 seconds at 0.5 each.
        if (n > kOfficersInBase) duration = kBaseDuration + static_cast<float>(n - kOfficersInBase) * kPerExtraOfficer;
        interval = n > 0 ? duration / static_cast<float>(n) : duration;
    }
    if (CEffectManager* effects = GetEffectManager()) {
        effect = effects->tables[0].SpawnEffect(kEffectSpecial, kEffectPrimary, kEffectKind);
        if (effect != nullptr) effect->flags |= CEffectInstance::kFlagKeep;
    }
    GetSeManager().PlaySe(0, kSoundSpecial, 1);
    timeLeft[p] = duration;
    switchInterval[p] = interval;
    sinceSwitch[p] = 0.0f;
    shownCopy[p] = 0;
    begun[p] = 1;
    SetSpecialViews(1);
}

int CGroupSpecial::SpawnCopies(std::int32_t p, CUnit* unit, std::int32_t kind) {
    CUnitManager* manager = GetUnitManager();
    if (manager == nullptr) return 0;
    UnitSpawnParams request;
    request.position = {0.0f, 0.0f, 0.0f, 0.0f};
    request.direction = {0.0f, 0.0f, 1.0f, 0.0f};
    request.scale = 1.0f;
    CUnit* first = nullptr;
    if (kind == 0) {
        request.typeId = unit->identity.typeId;
        request.groupRow = unit->identity.groupRow;
        request.costumeId = unit->identity.costumeId;
        CUnit* copy = manager->SpawnHiddenUnit(request);
        copyOfPlayer[p] = copy;
        if (copy != nullptr) {
            copy->identity.rankFlag = unit->identity.rankFlag;
            // The copy has no separate power level to start from, so level and bonus are folded
            // into its one bonus value.
            copy->TagSpecialCopy(static_cast<std::int16_t>(unit->identity.powerLevel + unit->identity.powerBonus),
                                 unit->status.statusFlags.HasAny(kStatus0Summoned, 0), 0);
            first = copy;
        }
    } else {
        const SOfficerBlock* officers = OfficersOf(p);
        const std::int32_t n = officers != nullptr ? std::min<std::int32_t>(officers->count, kOfficerCopies) : 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const CUnit* officer = officers->officers[i];
            if (officer == nullptr) continue;
            request.typeId = officer->identity.typeId;
            request.groupRow = officer->identity.groupRow;
            request.costumeId = officer->identity.costumeId;
            // Moves on for each officer found, so the copies stand in a row at x = -200, -400,
            // -600 and do not overlap.
            request.position.x -= kCopyStep;
            CUnit* copy = manager->SpawnHiddenUnit(request);
            // Stored under the officer's own list index, so an empty officer slot or a failed
            // spawn leaves a null gap that Tick has to step over.
            officerCopies[p][i] = copy;
            if (copy == nullptr) continue;
            copy->identity.rankFlag = (unit->kindFlags & kKindRankFlag) != 0 ? 1 : 0;
            copy->TagSpecialCopy(officer->identity.powerBonus,
                                 officer->status.statusFlags.HasAny(kStatus0Summoned, 0), 1);
            if (i >= kFirstUndrawnCopy) copy->model.SetFrameFlags(kSlotBits[1], false);
            if (first == nullptr) first = copy;
        }
    }
    if (first == nullptr) return 0;
    // The view starts on the first copy that was made, which need not be the one at index 0.
    if (CCloseUpView* view = GetCloseUpView(kind)) view->Start(first, p, kind, CCloseUpView::kNoPicture);
    return 1;
}

void CGroupSpecial::Tick(float step, std::int32_t p) {
    timeLeft[p] -= step;
    sinceSwitch[p] += step;
    if (!Runs(GetCloseUpView(0))) return;
    if (sinceSwitch[p] >= switchInterval[p]) {
        shownCopy[p] += 1;
        const std::int32_t shown = shownCopy[p];
        // sinceSwitch is reset only when a copy is found, so a gap is passed over on the next step
        // instead of after another full interval. Past the last copy the view stays where it is.
        CUnit* next = shown < kOfficerCopies ? officerCopies[p][shown] : nullptr;
        if (next != nullptr) {
            if (CCloseUpView* view = GetCloseUpView(1)) view->SwitchTarget(next, kSwitchBlend);
            sinceSwitch[p] = 0.0f;
        }
    }
    if (timeLeft[p] < 0.0f || CutPressed(p)) End(p);
}

void CGroupSpecial::End(std::int32_t p) {
    timeLeft[p] = -1.0f;
    SetSpecialViews(0);
    if (copyOfPlayer[p] != nullptr) StopView(0);
    if (officerCopies[p][0] != nullptr) StopView(1);
    if (effect != nullptr) {
        // The keep flag held the effect for the length of the sequence; it is dropped before the
        // fade is asked for, and the pointer is then forgotten.
        effect->flags &= ~CEffectInstance::kFlagKeep;
        if (effect->IsLive()) effect->flags |= kEffectFading;
        effect = nullptr;
    }
}

void CGroupSpecial::ReleaseCopies(std::int32_t p) {
    // Copies wait until their view has stopped, because the view still has them as its target.
    // Each pointer is cleared along with the request, so a copy is not asked to go twice.
    if (!Runs(GetCloseUpView(0)) && copyOfPlayer[p] != nullptr) {
        copyOfPlayer[p]->RequestRemove(1);
        copyOfPlayer[p] = nullptr;
    }
    if (!Runs(GetCloseUpView(1))) {
        for (CUnit*& copy : officerCopies[p]) {
            if (copy != nullptr) copy->RequestRemove(1);
            copy = nullptr;
        }
    }
}
