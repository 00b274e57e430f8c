// COfficer's morale gauge, its special state with the per-team slot of the battle mission, its kill count,
// and the rule by which officers post battle messages.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "app/application.h"
#include "app/game_object.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/event/battle_message_generator.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/officer_local.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "online/battle_world_messages.h"
#include "online/online_session.h"

using officer_detail::GaugeThreshold;
using officer_detail::HasTuningTable;

namespace {

constexpr std::uint32_t kOnlineHostFlag = 0x100;
constexpr std::uint8_t kTopLevel = 6;
constexpr std::uint8_t kTeam0Cap = 5;
constexpr std::uint8_t kOtherCap = 4;
// The strength triggers raise the level to at most this.
constexpr std::uint8_t kTriggerCap = 4;
// Levels at which the special state becomes ready: 6 for team 0, 4 for the others.
constexpr std::uint8_t kTeam0SpecialLevel = 6;
constexpr std::uint8_t kOtherSpecialLevel = 4;
// A player's officer at this level or above is tagged as a player's target.
constexpr std::uint8_t kTargetTagLevel = 5;
// Row 0 is team 0, row 1 the other teams; columns are levels 0 to 6. Level 4 gives mood 3 for team
// 0 and mood 4 for the others. Levels 5 and 6 share mood 4 in both rows.
constexpr std::uint8_t kMoodByLevel[2][7] = {{0, 1, 2, 2, 3, 4, 4}, {0, 1, 2, 3, 4, 4, 4}};
// Tuning values: the point-gain percentage under the target tag, a link's penalty factor, the special
// state's duration for team 0.
constexpr std::int32_t kTuningTaggedGain = 95;
constexpr std::int32_t kTuningLinkPenalty = 10;
constexpr std::int32_t kTuningScale = 12;
constexpr std::int32_t kTuningSpecialSeconds = 64;
// The special state's start: its effects start once this long has passed (bit 10 set).
constexpr float kSpecialStartSeconds = 5.0f;
constexpr std::uint32_t kControllerSpecialRequest = 0x80000000u;
// The special kinds with effects: an officer effect, and ally tags.
constexpr std::uint8_t kSpecialEffectKind = 5;
constexpr std::uint8_t kSpecialTagKind = 6;
// The officer effect of kind 5: target kind 3 (the officer's own), size class 4, lasting for good.
constexpr std::int32_t kEffectTargetOwn = 3;
constexpr std::int32_t kEffectSizeClass = 4;
// The largest finite float, so counting it down by frame times never brings it to an end.
constexpr float kEffectForever = 3.4028235e38f;
// Battle messages of this Part.
constexpr std::uint32_t kMessageKo500 = 0;
constexpr std::uint32_t kMessageKo1000 = 1;
constexpr std::uint32_t kMessageDefeat = 2;
constexpr std::uint32_t kMessagePlayerMeets = 14;
constexpr std::uint32_t kMessageSpecialStart = 16;
constexpr std::uint32_t kMessageSpecialEnd = 17;
// The count can reach this value but not pass it; AddKoCount drops an addition that would.
constexpr std::uint32_t kKoLimit = 100000;
constexpr std::uint32_t kKoMessageStep = 500;
constexpr std::uint32_t kKoBannerKind = 9;
// The unit status flag that ends a special state at once, and the link flag that notes a raise.
constexpr std::uint32_t kUnitSpecialEnd = 0x40;
constexpr std::uint32_t kLinkRaise = 0x8000000;
constexpr std::uint32_t kMessageSeconds = 60;

// Team 0 reaches level 6 only while kGaugeTopUnlocked is set and otherwise stops at 5. For the
// other teams the flag makes no difference.
std::uint8_t CapOfTeam(std::uint8_t team, std::uint32_t gaugeFlags) {
    if (team != 0) return kOtherCap;
    return (gaugeFlags & COfficer::kGaugeTopUnlocked) != 0 ? kTopLevel : kTeam0Cap;
}

// True while the level is under the one at which the special state becomes ready: 5 or less for
// team 0, 3 or less for the others. UpdateGauge uses it to rearm the trigger, so it must stay one
// below kTeam0SpecialLevel and kOtherSpecialLevel.
bool IsSpecialBelow(const COfficer& o) {
    return o.team == 0 ? o.gaugeLevel <= kTeam0Cap : o.gaugeLevel <= 3;
}

// The points of the online host are queued for the peer.
void SyncPoints(const COfficer& o) {
    if (officer_detail::IsOnlineBattleHost()) {
        QueueOfficerGaugeSync(static_cast<std::int32_t>(o.gaugePoints), static_cast<std::int32_t>(o.ownIndex));
    }
}

// These officers have their points sent even when the level stays the same (LevelFromPoints).
// UpdateGauge takes an officer off the mission's recent list as soon as he no longer passes this
// test.
bool IsGaugeCandidate(const COfficer& o) {
    return o.kind <= 1 && o.team == 0 && o.gaugeLevel >= 2 && o.IsRetreating() == 0 && o.HasStateBit4() == 0 &&
           o.IsPlayerOfficer() == 0 && o.HasExtFlagBit30() == 0;
}

bool IsPlayersOfficer(const COfficer* o) {
    const CBattleManager* manager = GetBattleManager();
    return manager != nullptr && (manager->focusOfficer[0] == o || manager->focusOfficer[1] == o);
}

// Decides whether an ally gets the active or the inactive tag, and whether clearing the tags
// leaves the lifted mark on him.
bool IsPresentWithSquad(const COfficer& o) {
    return o.HasStateBit0() != 0 && o.HasState(COfficer::kStateWithdrawn | COfficer::kStateAllSquadsOut) == 0 &&
           o.HasActiveSquad() != 0;
}

// The officers a special state of kind 6 tags: those on standby or without a target gate, of the team.
template <class Visit>
void ForEachTagged(std::uint8_t team, Visit&& visit) {
    constexpr std::uint64_t kTagged = COfficer::kStateStandby1 | COfficer::kStateStandby2 |
                                      COfficer::kStateStandby3 | COfficer::kStateNoTargetGate;
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    // An area's second officer, its captain, is an ally to tag while the area is in the fight.
    const auto isCaptain = [roster](const COfficer& officer) {
        for (std::int32_t a = 0; a < roster->areaTable.count; ++a) {
            const auto* area = static_cast<const CBattleArea*>(roster->areaTable.items[a]);
            if (area != nullptr && area->captain == &officer && (area->flags & CBattleArea::kReleased) == 0)
                return true;
        }
        return false;
    };
    // The state test comes first, so the area table is searched only for officers of the team
    // whose state alone does not qualify them. Both tables may hold null entries.
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        auto* other = static_cast<COfficer*>(roster->officerTable.items[i]);
        if (other != nullptr && other->team == team && (other->HasState(kTagged) != 0 || isCaptain(*other)))
            visit(*other);
    }
}

}  // namespace

// Returns 1 only when the message was queued as a task. An online guest posts nothing, and each
// failure after the generator is made has to undo what was done up to then.
int PostOfficerBattleMessage(std::uint32_t kind, BattleMessageRequest& request) {
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || officer_detail::IsOnlineBattleGuest()) return 0;
    // The low byte of the header. Zero lets the quiet modes hold back two kinds, and it also sets
    // the second argument of PushTask to 1.
    const std::uint8_t first = static_cast<std::uint8_t>(request.header);
    // Without a progress record no game mode holds the two kinds back.
    const CProgressRecord* record = GetProgressRecord();
    const bool quietMode = record != nullptr && record->battle.setup.gameMode <= 1;
    if ((kind == kMessageDefeat || kind == kMessagePlayerMeets) && first == 0 && quietMode) return 0;
    const float clock = mission->missionTimer;
    // The seconds within the current minute: a timer of 125.7 becomes 125, then 125 % 60 = 5. The
    // upper bound is the largest float below 2^32. Without the range test a negative, huge or NaN
    // timer would make the conversion to an unsigned integer undefined; those give 0 instead.
    request.value = clock > 0.0f && clock < 4294967040.0f ? static_cast<std::uint32_t>(clock) % kMessageSeconds : 0;
    CBattleMessageGenerator* generator =
        CreateBattleMessageGenerator(mission->GeneratorAllocator(), kind, request, mission->messageSerial, 0);
    if (generator == nullptr) return 0;
    // The serial advances once a generator exists, so a number stays used even if the message is
    // dropped further down.
    ++mission->messageSerial;
    // A generator the full list cannot keep would be owned by nobody: it goes again.
    if (mission->generatorCount >= CBattleMission::kMaxGenerators || mission->AddGenerator(generator) == 0) {
        // The weight is read from the generator, so it has to be given back before the object is
        // deleted.
        mission->ReleaseMessageWeight(generator->weight);
        generator->Cancel();
        DeleteGameObject(generator, mission->GeneratorAllocator());
        return 0;
    }
    if (mission->PushTask(generator, first == 0 ? 1 : 0) != 0) return 1;
    // The mission's list already holds the generator here, so a refused task must take it out of
    // the list again.
    mission->RemoveMessageGenerator(generator);
    return 0;
}

// Packs each value as 16 bits, low byte first, and drops its upper half. A caller with a larger
// number must pass it as two values, as AddKoCount does. Values that no longer fit in the request
// are left out.
int officer_detail::PostMessageValues(std::uint32_t kind, std::initializer_list<std::uint32_t> values) {
    BattleMessageRequest request = {};
    request.Init();
    std::uint8_t* at = request.bytes;
    for (std::uint32_t value : values) {
        if (at + 2 > std::end(request.bytes)) break;
        at[0] = static_cast<std::uint8_t>(value);
        at[1] = static_cast<std::uint8_t>(value >> 8);
        at += 2;
    }
    return PostOfficerBattleMessage(kind, request);
}

// Level 2 begins at threshold 1, so level and points agree from the start. In general level n
// covers the points from threshold n-1 up to just under threshold n.
int COfficer::StartGauge() {
    if (!HasTuningTable() || HasExtFlagBit(kExtGaugeFrozen) != 0) return 0;
    gaugeLevel = 2;
    gaugePoints = GaugeThreshold(1);
    return 1;
}

// Sets the points to the start of the current level's band, the reverse of LevelFromPoints. Call
// it after writing gaugeLevel directly, or the next LevelFromPoints would put the old level back.
void COfficer::SetLevelPoints() {
    if (!HasTuningTable()) return;
    const std::uint32_t before = gaugePoints;
    switch (gaugeLevel) {
        case 0:
            gaugePoints = 0;
            break;
        case 1:
        case 2:
        case 3:
        case 4:
            gaugePoints = GaugeThreshold(gaugeLevel - 1);
            break;
        case 5:
            // Levels above a team's cap take the points of the cap: the other teams stop at
            // threshold 3, the start of level 4, and a locked team 0 at threshold 4, the start of
            // level 5.
            gaugePoints = GaugeThreshold(team == 0 ? 4 : 3);
            break;
        case 6:
            gaugePoints = team != 0 ? GaugeThreshold(3) : GaugeThreshold((gaugeFlags & kGaugeTopUnlocked) != 0 ? 5 : 4);
            break;
        default:
            break;
    }
    if (gaugePoints != before) SyncPoints(*this);
}

// The level is the index of the first threshold above the points. Points between thresholds 1 and
// 2 stop the loop at k = 2, so the level is 2. Points at or past threshold 5 keep the cap.
void COfficer::LevelFromPoints() {
    const std::uint8_t before = gaugeLevel;
    std::uint8_t level = GetGaugeCap();
    for (std::uint8_t k = 0; k <= 5; ++k) {
        if (gaugePoints < GaugeThreshold(k)) {
            // Between thresholds 4 and 5 team 0 is at level 5, but the other teams stay at their
            // cap of 4.
            level = k == 5 && team != 0 ? kOtherCap : k;
            break;
        }
    }
    gaugeLevel = level;
    // A change of level is sent for every officer; a change within a level only for gauge
    // candidates.
    if (gaugeLevel != before || IsGaugeCandidate(*this)) SyncPoints(*this);
}

// Returns 1 only when the level rose. A loss cannot cost a level, because the points stop at the
// start of the band they are in; only a gain is scaled by the tag's percentage. With 50 percent, a
// gain of 30 becomes 15.
int COfficer::AddGaugePoints(std::int32_t delta) {
    if (!HasTuningTable()) return 0;
    float percent = 0.0f;
    if ((gaugeFlags & kGaugeTargetTag) != 0 && delta > 0 && officer_detail::TuningValue(kTuningTaggedGain, &percent))
        delta = static_cast<std::int32_t>(percent / 100.0f * static_cast<float>(delta));
    const std::uint8_t before = gaugeLevel;
    // The 64-bit sum lets a loss larger than the points go negative instead of wrapping round to a
    // huge unsigned value.
    const std::int64_t sum = static_cast<std::int64_t>(gaugePoints) + delta;
    // The start of the cap level, so points do not pile up beyond it: threshold 3 for the other
    // teams, 4 for a locked team 0, 5 for an unlocked one.
    const std::uint32_t cap = GaugeThreshold(GetGaugeCap() - 1);
    if (sum >= static_cast<std::int64_t>(cap)) {
        gaugePoints = cap;
    } else {
        // Points never fall below the start of the band they had reached.
        std::uint32_t floor = 0;
        for (std::int32_t k = 5; k >= 0; --k) {
            if (gaugePoints >= GaugeThreshold(k)) {
                floor = GaugeThreshold(k);
                break;
            }
        }
        gaugePoints = static_cast<std::uint32_t>(std::max<std::int64_t>(sum, floor));
    }
    LevelFromPoints();
    return gaugeLevel > before ? 1 : 0;
}

// Stops at 0 and leaves gaugeLevel alone, so the caller has to run LevelFromPoints afterwards.
// Unlike AddGaugePoints it may cross into a lower band.
void COfficer::SubtractGaugePoints(std::uint32_t amount) {
    gaugePoints = gaugePoints > amount ? gaugePoints - amount : 0;
}

std::uint8_t COfficer::GetGaugeCap() const {
    return CapOfTeam(team, gaugeFlags);
}

int COfficer::IsGaugeFull() const {
    return gaugeLevel == GetGaugeCap() ? 1 : 0;
}

// Requests and triggers settle the level first, then the lock, and only then the checks that read
// it. The special trigger fires once per climb: CheckSpecialTrigger sets specialBlocked, and only
// a fall below the special level clears it.
void COfficer::UpdateGauge(float /*dt*/) {
    bool changed = false;
    if (team == 0) {
        changed |= ApplyPlayerGaugeRequest() != 0;
        changed |= ApplyPlayerLink() != 0;
    } else {
        // Both triggers can fire in one frame: an officer at level 2 found at 35 percent goes to
        // 3, then 4. Each flag is set only on success, so a check refused for now is tried again
        // later.
        if ((gaugeFlags & kGaugeFired70) == 0 && CheckStrength70() != 0) {
            changed = true;
            gaugeFlags |= kGaugeFired70;
        }
        if ((gaugeFlags & kGaugeFired40) == 0 && CheckStrength40() != 0) {
            changed = true;
            gaugeFlags |= kGaugeFired40;
        }
    }
    changed |= ResetGaugeWhenOut() != 0;
    // Must come before the IsSpecialBelow test, so that a drop from 6 to 5 rearms the trigger in
    // the same frame. It needs no mood update, since levels 5 and 6 have the same mood.
    LockTopLevel();
    if (IsSpecialBelow(*this)) specialBlocked = 0;
    if (changed) UpdateMoodClass();
    if (specialBlocked == 0) CheckSpecialTrigger();
    if ((gaugeFlags & kGaugeSpecialReady) != 0 && IsSpecialBelow(*this)) gaugeFlags &= ~kGaugeSpecialReady;
    CheckPlayerTargetTag();
    if ((gaugeFlags & kGaugePlayerTarget) != 0 && gaugeLevel < kTargetTagLevel) gaugeFlags &= ~kGaugePlayerTarget;
    if ((gaugeFlags & (kGaugeRecentSide0 | kGaugeRecentSide1)) != 0 && !IsGaugeCandidate(*this)) {
        if (CBattleMission* mission = GetBattleMission())
            mission->RemoveRecentOfficer(static_cast<std::uint16_t>(ownIndex));
    }
}

void COfficer::UpdateMoodClass() {
    // Keeps the index inside the table's seven columns.
    const std::uint8_t level = std::min<std::uint8_t>(gaugeLevel, kTopLevel);
    moodClass = kMoodByLevel[team == 0 ? 0 : 1][level];
}

// The own squad has fallen to the fraction (tenths) of its strength; only enemy officers of the first kinds.
int COfficer::CheckStrengthBelow(std::int32_t tenths) {
    if (kind > 1 || (team != 1 && team != 2) || HasExtFlagBit(kExtGaugeFrozen) != 0 ||
        HasState(kStateWithdrawn | kStateDefeated) != 0 || ownSquad == nullptr)
        return 0;
    const CSquad& squad = *ownSquad;
    bool fired = false;
    // A squad that tracks its members is judged by its leader's strength alone; otherwise leader
    // and pool are added together, now and at maximum.
    if (squad.TracksMembers() != 0) {
        fired = static_cast<std::int64_t>(squad.leaderStrength) <= std::int64_t{squad.leaderMax} * tenths / 10;
    } else {
        const std::int64_t now = std::int64_t{squad.leaderStrength} + squad.poolStrength;
        fired = now <= (std::int64_t{squad.leaderMax} + squad.poolMax) * tenths / 10;
    }
    if (!fired) return 0;
    // An officer already at level 4 stays there, but the check still counts as fired.
    gaugeLevel = std::min<std::uint8_t>(static_cast<std::uint8_t>(gaugeLevel + 1), kTriggerCap);
    SetLevelPoints();
    return 1;
}

int COfficer::CheckStrength70() {
    return CheckStrengthBelow(7);
}

int COfficer::CheckStrength40() {
    return CheckStrengthBelow(4);
}

// Puts an officer who is out back to the starting gauge and rearms both strength triggers. They
// cannot fire again while he is out, because CheckStrengthBelow refuses the same two states.
int COfficer::ResetGaugeWhenOut() {
    if (!HasTuningTable() || HasExtFlagBit(kExtGaugeFrozen) != 0) return 0;
    if (HasState(kStateWithdrawn | kStateDefeated) == 0 || HasExtFlagBit42() != 0) return 0;
    gaugeLevel = 2;
    gaugePoints = GaugeThreshold(1);
    gaugeFlags &= ~(kGaugeFired70 | kGaugeFired40);
    return 1;
}

int COfficer::ApplyPlayerGaugeRequest() {
    if (!IsPlayersOfficer(this) || HasExtFlagBit(kExtGaugeFrozen) != 0) return 0;
    if ((gaugeFlags & (kGaugePlayerRequest | kGaugeFillRequest)) == 0) return 0;
    requestWord = 0;
    if ((gaugeFlags & kGaugeFillRequest) != 0) {
        gaugeLevel = GetGaugeCap();
        // SetLevelPoints moves the points to the start of the cap level, so the LevelFromPoints
        // call below finds that same level again.
        SetLevelPoints();
        gaugeFlags &= ~kGaugeFillRequest;
        LevelFromPoints();
    }
    return 1;
}

// Settles the gauge after a linked special of either player. The player's bit stays set until
// specialUsed reads 0; until then the method returns 1 without charging any points.
int COfficer::ApplyPlayerLink() {
    if (!HasTuningTable() || HasExtFlagBit(kExtGaugeFrozen) != 0) return 0;
    const CBattleManager* manager = GetBattleManager();
    if (manager == nullptr) return 0;
    int result = 0;
    bool raise = false;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t bit = i == 0 ? kGaugeSpecialPlayer0 : kGaugeSpecialPlayer1;
        CUnit* unit = manager->playerUnit[i];
        if (manager->focusOfficer[i] == nullptr || unit == nullptr) continue;
        CUnit* linked = unit->ResolveLinkedUnit();
        if (linked == nullptr || (gaugeFlags & bit) == 0) continue;
        result = 1;
        if (linked->specialUsed == 0) {
            if (linked->linkType == 3) {
                float penalty = 0.0f;
                float scale = 0.0f;
                officer_detail::TuningValue(kTuningLinkPenalty, &penalty);
                officer_detail::TuningValue(kTuningScale, &scale);
                // Link type 3 costs a computed amount, 75 points for a penalty of 2.5 and a scale
                // of 30. A negative product is raised to 0 before the conversion to unsigned.
                SubtractGaugePoints(static_cast<std::uint32_t>(std::max(0.0f, std::trunc(penalty * scale))));
                // The result is never under the start of level 2, the value to which the other
                // link types drop the gauge outright.
                gaugePoints = std::max(gaugePoints, GaugeThreshold(1));
            } else {
                gaugePoints = GaugeThreshold(1);
            }
            gaugeFlags &= ~bit;
            if ((linked->status.statusFlags.words[1] & kLinkRaise) != 0) {
                linked->status.statusFlags.words[1] &= ~kLinkRaise;
                raise = true;
            }
        }
    }
    if (result == 0) return 0;
    LevelFromPoints();
    // The raise comes after LevelFromPoints, which would otherwise overwrite it. An officer left
    // at level 2 ends at level 3 with the points of threshold 2; a higher level is kept.
    if (raise && gaugeLevel < 3) {
        gaugeLevel = 3;
        SetLevelPoints();
    }
    return 1;
}

void COfficer::CheckSpecialTrigger() {
    const std::uint8_t level = team == 0 ? kTeam0SpecialLevel : kOtherSpecialLevel;
    const CBattleMission* mission = GetBattleMission();
    if (gaugeLevel != level || HasExtFlagBit31() != 0 || mission == nullptr || team >= CBattleMission::kTeams)
        return;
    // One special state per team at a time, and only for an officer who holds the target tag.
    if (mission->specialActive[team] != 0 || (gaugeFlags & kGaugeTargetTag) == 0) return;
    gaugeFlags |= kGaugeSpecialReady;
    specialBlocked = 1;
}

// Only sets the flag; UpdateGauge removes it once the level is under 5.
void COfficer::CheckPlayerTargetTag() {
    if (team != 0 || gaugeLevel < kTargetTagLevel || HasExtFlagBit(kExtSkipsTargetTag) != 0) return;
    if (IsPlayersOfficer(this)) gaugeFlags |= kGaugePlayerTarget;
}

// Opens level 6 but does not grant it: the points are held to the start of level 5, so the whole
// band up to threshold 5 still has to be earned.
void COfficer::UnlockTopLevel() {
    if (team != 0 || HasExtFlagBit30() != 0) return;
    if ((gaugeFlags & kGaugeTargetTag) == 0 || (gaugeFlags & kGaugeTopUnlocked) != 0) return;
    gaugeFlags |= kGaugeTopUnlocked;
    gaugePoints = std::min(gaugePoints, GaugeThreshold(4));
}

// Takes level 6 back once the target tag is gone, for instance after EndSpecial removed it from an
// officer who is not a leader.
void COfficer::LockTopLevel() {
    if ((gaugeFlags & kGaugeTargetTag) != 0 || (gaugeFlags & kGaugeTopUnlocked) == 0) return;
    gaugeFlags &= ~kGaugeTopUnlocked;
    gaugeLevel = std::min<std::uint8_t>(gaugeLevel, kTeam0Cap);
    gaugePoints = std::min(gaugePoints, GaugeThreshold(4));
}

// Takes the team's slot and turns the ready flag into the running flag. The slot's kind is filled
// in later by StartSpecial, when the effects begin.
void COfficer::BeginSpecial() {
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || team >= CBattleMission::kTeams) return;
    mission->specialActive[team] = 1;
    mission->specialOfficer[team] = static_cast<std::uint16_t>(ownIndex);
    gaugeFlags &= ~kGaugeSpecialReady;
    gaugeFlags |= kGaugeSpecialRunning;
}

// Until the effects are on, each call either starts them, if the own unit is in mode 2, or asks
// the leader's controller again. Afterwards it only waits for the timer to pass 5 seconds and
// clears the running flag; the effects stay on.
void COfficer::UpdateSpecialStart() {
    CUnitController* leaderController = ownSquad != nullptr ? ownSquad->members[0] : nullptr;
    if (leaderController == nullptr || leaderController->unit == nullptr) return;
    if ((gaugeFlags & kGaugeEffectsOn) != 0) {
        if (specialTimer > kSpecialStartSeconds) gaugeFlags &= ~kGaugeSpecialRunning;
    } else if (IsOwnUnitInMode2() != 0) {
        StartSpecial();
    } else {
        leaderController->state |= kControllerSpecialRequest;
    }
}

void COfficer::StartSpecial() {
    CBattleMission* mission = GetBattleMission();
    if (mission != nullptr && team < CBattleMission::kTeams) mission->specialKind[team] = specialBytes[2];
    gaugeFlags |= kGaugeEffectsOn | kGaugeObjectiveSkip;
    specialTimer = 0.0f;
    if (specialBytes[2] == kSpecialEffectKind) {
        AddSpecialEffect();
    } else if (specialBytes[2] == kSpecialTagKind) {
        TagAllies();
    }
    messageLatch = 0;
    officer_detail::PostMessageValues(kMessageSpecialStart, {ownIndex, team, specialBytes[2]});
}

// Returns 1 whether or not the state ended, so a caller has to look at the team's slot to find
// out. kExtSpecialNeverEnds outranks everything, even force; the unit's end flag outranks the
// remaining conditions.
int COfficer::EndSpecial(bool force) {
    if (HasExtFlagBit(kExtSpecialNeverEnds) != 0) return 1;
    CBattleMission* mission = GetBattleMission();
    const CUnit* unit = GetUnit();
    const bool unitEnds = unit != nullptr && unit->status.statusFlags.HasAny(kUnitSpecialEnd, 0);
    if (!unitEnds) {
        float limit = 0.0f;
        // Only team 0's special state has a time limit.
        const bool timedOut = team == 0 && officer_detail::TuningValue(kTuningSpecialSeconds, &limit) &&
                              specialTimer > limit;
        const bool ownsSlot = mission != nullptr && team < CBattleMission::kTeams &&
                              mission->specialOfficer[team] == ownIndex;
        // The slot's holder keeps his state only if none of these apply: the extension flag, the
        // time limit, force, or his body being out.
        if (ownsSlot && HasExtFlagBit31() == 0 && !timedOut && !force && HasState(kStateBodyOut) == 0) return 1;
    }
    if (mission != nullptr && team < CBattleMission::kTeams) {
        mission->specialActive[team] = 0;
        mission->specialOfficer[team] = kNone16;
        mission->specialKind[team] = kNone8;
    }
    gaugeFlags &= ~(kGaugeSpecialRunning | kGaugeEffectsOn);
    if (IsLeader() == 0) gaugeFlags &= ~kGaugeTargetTag;
    specialTimer = 0.0f;
    EndSpecialEffects(false);
    return 1;
}

// Undoes what StartSpecial set up for the same kind, so specialBytes[2] must not change while the
// state lasts. With quiet set, no end message is posted.
void COfficer::EndSpecialEffects(bool quiet) {
    if (specialBytes[2] == kSpecialEffectKind) {
        if (CBattleRoster* roster = GetBattleRoster()) roster->RemoveOfficerEffects(ownIndex);
    } else if (specialBytes[2] == kSpecialTagKind) {
        ClearAllyTags();
    }
    if (!quiet) officer_detail::PostMessageValues(kMessageSpecialEnd, {ownIndex, team});
}

void COfficer::AddSpecialEffect() {
    if (CBattleRoster* roster = GetBattleRoster()) {
        roster->AddOfficerEffect(0, ownIndex, kEffectTargetOwn, kEffectSizeClass, specialBytes[3], kEffectForever,
                                 0, kEffectForever, kEffectForever, 0, 0);
    }
}

// Each team has its own group of three bits in gaugeFlags, at shift 0, 3 or 6 for teams 0, 1 and
// 2, and its own taggedBy entry.
void COfficer::TagAllies() {
    if (team >= kTeams) return;
    const std::uint32_t t = team;
    const std::uint16_t self = static_cast<std::uint16_t>(ownIndex);
    ForEachTagged(team, [t, self](COfficer& other) {
        other.gaugeFlags |= IsPresentWithSquad(other) ? kGaugeAllyTagActive << (3 * t)
                                                      : kGaugeAllyTagInactive << (3 * t);
        other.taggedBy[t] = self;
    });
}

void COfficer::ClearAllyTags() {
    if (team >= kTeams) return;
    const std::uint32_t t = team;
    ForEachTagged(team, [t](COfficer& other) {
        other.gaugeFlags &= ~((kGaugeAllyTagActive | kGaugeAllyTagInactive) << (3 * t));
        other.taggedBy[t] = kNone16;
        // Only allies present with a squad get the lifted mark; the others just lose their tag.
        if (IsPresentWithSquad(other)) other.gaugeFlags |= kGaugeAllyTagLifted << (3 * t);
    });
}

void COfficer::AddKoCount(std::uint32_t amount) {
    // Testing the amount first keeps the subtraction from wrapping. An addition that would pass
    // the limit is dropped whole: 99990 plus 20 stays 99990.
    if (amount == 0 || amount > kKoLimit || koCount > kKoLimit - amount) return;
    koCount += amount;
    if (koCount % kKoMessageStep == 0 && kind <= 1) {
        // The count is a 32-bit field: its low and high halves.
        officer_detail::PostMessageValues(koCount % (2 * kKoMessageStep) == 0 ? kMessageKo1000 : kMessageKo500,
                                          {ownIndex, team, koCount & 0xFFFF, koCount >> 16});
    }
    // The banner is shown for each accepted addition, not only at the message steps, and only if
    // the officer's player has a local slot.
    const std::int32_t slot = playerIndex < kNoPlayer ? GetLocalPlayerSlot(playerIndex) : kNoPlayer;
    if (slot == kNoPlayer) return;
    if (IBattleHudService* hud = GetBattleHudService()) hud->PostBanner(slot, kKoBannerKind, koCount);
}

// Returns 1 if the team's special slot is free, after asking its present holder to end his state.
// Without force a holder may keep it, and the answer is then 0.
int COfficer::PromotionCheck(bool force) {
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr || team >= CBattleMission::kTeams) return 0;
    if (mission->specialActive[team] == 0) return 1;
    const CBattleRoster* roster = GetBattleRoster();
    const std::uint16_t holder = mission->specialOfficer[team];
    // The range test keeps an empty or stale holder number from being used as an index.
    COfficer* owner = roster != nullptr && holder < static_cast<std::uint32_t>(roster->officerTable.count) ? roster->GetOfficer(holder) : nullptr;
    if (owner != nullptr) {
        owner->EndSpecial(force);
    } else if (force) {
        // A slot whose officer is gone frees at once.
        mission->specialActive[team] = 0;
        mission->specialOfficer[team] = kNone16;
        mission->specialKind[team] = kNone8;
    }
    // Reads the slot again, because EndSpecial's return value does not tell whether the state
    // ended.
    return mission->specialActive[team] == 0 ? 1 : 0;
}

void COfficer::PromotionSync() {
    UpdateMoodClass();
    SyncPoints(*this);
}

// Makes the two checks at once instead of leaving them to the next UpdateGauge; the level must
// already be final.
void COfficer::PromotionFinish() {
    CheckSpecialTrigger();
    CheckPlayerTargetTag();
}

std::uint32_t COfficer::GetGaugeThreshold(std::int32_t k) {
    return GaugeThreshold(k);
}
