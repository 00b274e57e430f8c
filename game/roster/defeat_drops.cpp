/*
 * Turns a defeat into an item on the field, and an item that a unit takes into its effects.
 * ChooseDefeatDrop asks a chain of sources until one names a kind: the officer's own drop, the
 * weight table in play mode 2, the special roll and the status roll. It then finds a landing
 * point, lets the drop option replace the kind and spawns the prop. RaiseControllerEvent counts
 * the taken item, may upgrade it and applies the two effects of its row to the unit, the player's
 * entry or the battle's counters. Both halves share the item kind numbers and the parameter
 * database.
 */
#include "game/roster/defeat_drops.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "app/application.h"
#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_param_table.h"
#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "game/stage/area_grid.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_point_query.h"
#include "game/unit/unit.h"
#include "online/battle_world_messages.h"
#include "online/online_session.h"

namespace {

// Indexed by the kind as raised, before an upgrade: a kind 0 applied as kind 1 still counts under
// 0. The counts last until ClearControllerEventCounts zeroes them.
std::int32_t g_eventCounts[kItemKinds] = {};

// Effect types of an item row.
enum EItemEffect : std::uint8_t {
    // These values are matched against the type stored in the item rows, so renumbering one would
    // send rows to the wrong effect.
    kEffectHealth = 0,
    kEffectGauge1 = 1,
    kEffectPlayerA = 2,
    kEffectPlayerB = 3,
    kEffectReward = 4,
    kEffectGauge2 = 5,
};

// The HUD's number kinds of the effects.
constexpr std::int32_t kNumberHeal = 0;
constexpr std::int32_t kNumberGauge1 = 1;
constexpr std::int32_t kNumberPlayerA = 2;
constexpr std::int32_t kNumberPlayerB = 3;
constexpr std::int32_t kNumberGauge2 = 4;
constexpr std::int32_t kNumberReward = 7;

// Unit status: word 1 bit 0x2000 upgrades a taken item; word 0 bit 0x4000 scales rewards by skill 14 and
// bit 0x2000 lets skill 13 find items on class-4 defeats.
constexpr std::uint32_t kStatus1Upgrade = 0x2000;
constexpr std::uint32_t kStatus0RewardSkill = 0x4000;
constexpr std::uint32_t kStatus0FindsItems = 0x2000;
constexpr std::int32_t kRewardSkill = 14;
constexpr std::int32_t kFindSkill = 13;
// Unit state word 1: the unit's drop has been decided.
constexpr std::uint32_t kState1DropDecided = 0x8000;
// The defeated unit's hit word: how the final blow landed picks the status table's column group.
constexpr std::uint32_t kBlowSlam = 0x8000000;
constexpr std::uint32_t kBlowBlast = 0x2000000;
constexpr std::uint32_t kBlowStrong = 0x10000000;
// gaugeFlags bit 4: a player's request to fill the officer's gauge.
constexpr std::uint32_t kGaugeFillRequest = 0x10;

// Small enough for a signed 32-bit integer, which lets the capped amount go to the HUD as one.
constexpr std::uint32_t kRewardCap = 999999999;
constexpr std::uint32_t kRewardSides = 3;
constexpr std::int32_t kRewardParamKind11 = 90;
constexpr std::int32_t kRewardParamKind12 = 91;
constexpr std::int32_t kHalfParam = 81;
// Added before truncation so that a parameter stored just below a whole number still counts as
// that number: 2.9999 becomes about 3.0011 and truncates to 3, not 2.
constexpr float kParamRounding = 0.0011920929f;

constexpr std::int32_t kTableMode = 2;
constexpr std::int32_t kDrawRange = 1000;
constexpr std::uint32_t kGroupColumns = 3;
// Three class groups of three health bands each, so the second difficulty half starts at column 9.
constexpr std::uint32_t kHalfColumns = 9;
constexpr std::uint32_t kStatusRows = 3;
constexpr std::int32_t kFirstStatusKind = 10;
constexpr std::int32_t kLastOrdinaryKind = 9;
constexpr std::int32_t kSpecialClass = 4;
constexpr std::uint8_t kNoOfficerDrop = 99;

constexpr float kBlockedProbe = 62.5f;
constexpr float kBlockedShift = 250.0f;
constexpr float kDropHeight = 75.0f;
constexpr float kFramesPerSecond = 60.0f;

// bits 16..31 of a fresh step of the game's generator.
std::uint32_t DrawHigh() {
    return StepRandom() >> 16;
}

CProgressRecord* Record() {
    return GetProgressRecord();
}

const CParamDatabase* Database() {
    return GetParamDatabase();
}

const float* BattleParam(std::int32_t index) {
    const CBattleParamTable* table = GetBattleParamTable();
    return table != nullptr ? table->GetFloat(index) : nullptr;
}

// The unit an effect reaches: the unit, or the unit it carries while linked; null while that link is not
// made.
CUnit* TargetUnit(CUnitController& controller) {
    return controller.unit != nullptr ? controller.unit->ResolveLinkedUnit() : nullptr;
}

void ShowNumber(std::int32_t kind, const CUnit* unit, std::int32_t value) {
    if (IBattleHudService* hud = GetBattleHudService(); hud != nullptr && unit != nullptr)
        hud->AttachUnitIcon(kind, unit, value, 0);
}

bool IsNamedOfficerUnit(const CUnitController& controller) {
    return (controller.state & CUnitController::kStateNamedOfficer) != 0 && controller.officer != nullptr;
}

// The player whose entry takes the player-entry effects: 0 or 1 for their own officer's unit (1 only in
// two-player play), 0 for a human-controlled unit; -1 for none.
std::int32_t EntryPlayer(const CUnitController& controller) {
    // The second player's flag is read here because entry 1 counts only while that player takes
    // part.
    const CProgressRecord* record = Record();
    const bool twoPlayers =
        record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
    if (IsNamedOfficerUnit(controller)) {
        if (controller.officer->playerIndex == 0) return 0;
        if (controller.officer->playerIndex == 1 && twoPlayers) return 1;
    }
    // An officer with player index 1 outside two-player play also reaches this line and gets entry
    // 0 if its unit is human-controlled.
    return (controller.state & CUnitController::kStateHumanControlled) != 0 ? 0 : -1;
}

CBattlePlayer* PlayerEntry(std::int32_t player) {
    const CBattleRoster* roster = GetBattleRoster();
    // This also rejects the -1 that EntryPlayer gives for a unit without a player, so
    // ApplyPlayerEntry then changes nothing.
    if (roster == nullptr || player < 0 || player >= roster->playerTable.count) return nullptr;
    return roster->GetPlayer(static_cast<std::uint32_t>(player));
}

void ApplyPlayerEntry(CUnitController& controller, std::uint16_t value, std::uint16_t extra, bool second,
                      std::int32_t number) {
    CBattlePlayer* entry = PlayerEntry(EntryPlayer(controller));
    if (entry == nullptr) return;
    float& time = second ? entry->defenceTime : entry->attackTime;
    // The extra value is in frames, so 600 gives 10 seconds. Taking the maximum means a shorter
    // item does not cut a longer running time, while the bonus itself is replaced by the new
    // value, limited to 255 to fit its byte.
    time = std::max(time, static_cast<float>(extra) / kFramesPerSecond);
    (second ? entry->defenceBonus : entry->attackBonus) =
        static_cast<std::uint8_t>(std::min<std::uint16_t>(value, 255));
    ShowNumber(number, controller.unit, value);
}

// Moves a kind one step up its ladder: 0 to 1 to 2 to 3, and 4 to 5 to 6. Kinds 3 and 6 are the
// tops and stay, as do all the others.
std::int32_t UpgradedKind(std::int32_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 4:
        case 5:
            return kind + 1;
        case 2:
            return 3;
        default:
            return kind;
    }
}

// The per-side reward counters: the players' collected points (sides 0 and 1) and the battle's own (2).
void AddReward(std::uint32_t side, std::uint64_t amount) {
    CProgressRecord* record = Record();
    if (record == nullptr) return;
    CBattleProgress& battle = record->battle;
    std::uint32_t& counter = side < 2 ? battle.players[side].pointsCollected : battle.extraPoints;
    // The sum is formed in 64 bits and capped before it is narrowed, so it cannot wrap: 999999990
    // plus 20 is stored as 999999999.
    counter = static_cast<std::uint32_t>(std::min<std::uint64_t>(counter + amount, kRewardCap));
}

// The unit's class, or the controller's while it has no unit.
std::int32_t DefeatedClass(const CUnitController& defeated) {
    return defeated.unit != nullptr ? defeated.unit->status.unitClass : defeated.unitClass;
}

bool IsPlayerCharacter(const CUnitController* controller) {
    return controller != nullptr && (controller->state & CUnitController::kStatePlayerCharacter) != 0;
}

std::uint32_t GameMode() {
    const CProgressRecord* record = Record();
    return record != nullptr ? record->battle.setup.gameMode : 0;
}

// The killer's health band: 2 below a quarter of its maximum, 1 below half, else 0; 0 for a killer that is
// not a player character with a unit.
std::uint32_t HealthBand(const CUnitController* killer) {
    // With a maximum of 1000, health 249 gives band 2, 250 to 499 give band 1 and 500 or more
    // gives band 0. The band is the lowest part of the column in RollDropTable.
    if (!IsPlayerCharacter(killer) || killer->unit == nullptr) return 0;
    const double health = killer->unit->status.health;
    const double maximum = killer->unit->status.maxHealth;
    if (health < maximum * 0.25) return 2;
    return health < maximum * 0.5 ? 1 : 0;
}

// 1 from the difficulty row named by battle parameter 81 on; 0 before it or without the parameter.
std::uint32_t DifficultyHalf() {
    const float* threshold = BattleParam(kHalfParam);
    if (threshold == nullptr || !std::isfinite(*threshold)) return 0;
    // With a parameter of 3, levels 0 to 2 give half 0 and level 3 onward gives half 1.
    const double from = std::trunc(static_cast<double>(*threshold) + kParamRounding);
    return static_cast<double>(GetCurrentLevelIndex()) >= from ? 1 : 0;
}

std::uint32_t ClassGroup(std::int32_t unitClass) {
    // Classes up to 1 share group 0, class 2 has group 1 to itself, and class 3 and above share
    // group 2.
    if (unitClass <= 1) return 0;
    return unitClass == 2 ? 1 : 2;
}

std::uint32_t StatusColumnOffset(std::uint32_t hitWord) {
    // The order is a priority: a blow with several bits set counts as a slam first, then a blast,
    // then a strong one. Groups lie 8 columns apart, so game modes 0 to 3, which add 0, 2, 4 or 6,
    // stay within their group.
    if ((hitWord & kBlowSlam) != 0) return 24;
    if ((hitWord & kBlowBlast) != 0) return 8;
    if ((hitWord & kBlowStrong) != 0) return 16;
    return 0;
}

// The drop's level: the officer's leader level for the leader body of an officer-led squad, else its trooper
// level; -1 without officer.
std::int32_t DropLevel(const CUnitController& defeated) {
    const COfficer* officer = defeated.officer;
    if (officer == nullptr) return -1;
    const bool leaderBody = (defeated.state & CUnitController::kStateRepresentative) != 0 &&
                            defeated.squad != nullptr && (defeated.squad->flags & CSquad::kOfficerLed) != 0;
    return leaderBody ? officer->leaderLevel : officer->trooperLevel;
}

// Where the drop lands: beside the defeated unit, moved toward the killer when the ground just beyond it is
// blocked, and lifted above the ground.
zuno::S_VECTOR4 DropPoint(const CUnitController* killer, const CUnitController& defeated,
                          const zuno::S_VECTOR4* position) {
    // The caller's position wins, then the unit's, and the controller's own position serves when
    // there is no unit.
    zuno::S_VECTOR4 point = position != nullptr        ? *position
                            : defeated.unit != nullptr ? defeated.unit->position
                                                       : defeated.position;
    const CStageManager* stage = GetStageManager();
    if (stage == nullptr) {
        // Without a stage there is no ground to measure, so the height is counted from zero.
        point.y = kDropHeight;
        return point;
    }
    if (killer != nullptr && killer->unit != nullptr) {
        const zuno::S_VECTOR4& to = killer->unit->position;
        const float dx = to.x - point.x;
        const float dy = to.y - point.y;
        const float dz = to.z - point.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        const CAreaGrid* grid = GetStageAreaGrid();
        // A killer standing exactly on the point gives length 0, and dividing by it would spoil
        // the direction. Such a drop, or one with a non-finite distance, stays where it is.
        if (length > 0.0f && std::isfinite(length) && grid != nullptr) {
            const float ux = dx / length, uy = dy / length, uz = dz / length;
            // The probe looks on the side away from the killer. With the killer along +x and the
            // point at x = 1000, it tests x = 937.5, and if that is blocked the drop moves to x =
            // 1250.
            const zuno::S_VECTOR4 beyond = {point.x - kBlockedProbe * ux, point.y - kBlockedProbe * uy,
                                            point.z - kBlockedProbe * uz, 1.0f};
            if (grid->IsBlocked(beyond, true)) {
                point.x += kBlockedShift * ux;
                point.y += kBlockedShift * uy;
                point.z += kBlockedShift * uz;
            }
        }
    }
    // The default height stands in when a coordinate is not finite, so such a point is not handed
    // to the stage query.
    float ground = stage->defaultHeight;
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) {
        CStagePointQuery query;
        // The query holds a pointer into the local point, so the point must not change until the
        // query has finished.
        query.position = &point.x;
        if (query.Begin(nullptr) != 0) query.Resolve();
        ground = query.height;
    }
    // Replaces the height that the shift toward the killer may have changed, so the drop ends up
    // 75 above the ground found at its x and z.
    point.y = ground + kDropHeight;
    return point;
}

}  // namespace

// ---- item effects ----------------------------------------------------------------------------------------

void RaiseControllerEvent(std::int32_t kind, CUnitController* controller, bool upgrade) {
    // An event without a unit or with a kind outside the table is dropped before it is counted.
    // The range check also guards the index into the counters.
    if (controller == nullptr || controller->unit == nullptr || kind < 0 || kind >= kItemKinds) return;
    std::int32_t& count = g_eventCounts[kind];
    // The count stops at the largest value, since going past it would be signed overflow.
    if (count < std::numeric_limits<std::int32_t>::max()) ++count;
    // An upgrade needs both the caller's consent and the status bit on the controller's unit.
    const bool upgraded = upgrade && (controller->unit->status.statusFlags.words[1] & kStatus1Upgrade) != 0;
    const std::int32_t applied = upgraded ? UpgradedKind(kind) : kind;
    const CParamDatabase* database = Database();
    if (database == nullptr) return;
    // An item row holds two effects, applied in order, so one item can for example heal and fill a
    // gauge. An unknown type does nothing.
    for (std::uint32_t entry = 0; entry < 2; ++entry) {
        const SItemEffect effect = database->GetItemEffect(static_cast<std::uint32_t>(applied), entry);
        switch (effect.type) {
            case kEffectHealth:
                ApplyItemEffectHealth(*controller, effect.value);
                break;
            case kEffectGauge1:
                ApplyItemEffectGauge1(*controller, effect.value);
                break;
            case kEffectPlayerA:
                ApplyItemEffectPlayerA(*controller, effect.value, effect.extra);
                break;
            case kEffectPlayerB:
                ApplyItemEffectPlayerB(*controller, effect.value, effect.extra);
                break;
            case kEffectReward:
                // Takes the kind after the upgrade rather than a value, because the reward is
                // worked out from the level row and the kind.
                ApplyItemEffectReward(*controller, applied);
                break;
            case kEffectGauge2:
                ApplyItemEffectGauge2(*controller, effect.value);
                break;
            default:
                break;
        }
    }
}

std::int32_t GetControllerEventCount(std::int32_t kind) {
    return kind >= 0 && kind < kItemKinds ? g_eventCounts[kind] : 0;
}

void ClearControllerEventCounts() {
    std::fill(std::begin(g_eventCounts), std::end(g_eventCounts), 0);
}

void ApplyItemEffectHealth(CUnitController& controller, std::uint16_t value) {
    CUnit* unit = TargetUnit(controller);
    // A defeated unit gets no healing, so an item cannot bring it back.
    if (unit == nullptr || unit->IsDefeated()) return;
    const std::int32_t maximum = unit->status.maxHealth;
    // The gain is limited to the maximum health, not to the health that is missing. A unit at 900
    // of 1000 taking 300 ends at 1000, and the HUD shows 300.
    const std::int32_t gain = std::min<std::int32_t>(value, maximum);
    // Adding in 64 bits avoids overflow, and raising a negative maximum to 0 keeps the upper bound
    // from falling below the lower one, which std::clamp requires.
    unit->SetHealth(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{unit->status.health} + gain, 0, std::max(maximum, 0))));
    ShowNumber(kNumberHeal, unit, gain);
}

void ApplyItemEffectGauge1(CUnitController& controller, std::uint16_t value) {
    CUnit* unit = TargetUnit(controller);
    if (unit == nullptr) return;
    // Limited to the gauge's maximum, and this limited gain is also the number shown.
    const std::int32_t gain = std::min<std::int32_t>(value, unit->status.specialGaugeMax);
    AdvanceGauge(unit->status, static_cast<float>(gain));
    ShowNumber(kNumberGauge1, unit, gain);
}

void ApplyItemEffectPlayerA(CUnitController& controller, std::uint16_t value, std::uint16_t extra) {
    ApplyPlayerEntry(controller, value, extra, false, kNumberPlayerA);
}

void ApplyItemEffectPlayerB(CUnitController& controller, std::uint16_t value, std::uint16_t extra) {
    ApplyPlayerEntry(controller, value, extra, true, kNumberPlayerB);
}

void ApplyItemEffectReward(CUnitController& controller, std::int32_t kind) {
    const CParamDatabase* database = Database();
    const CUnit* unit = controller.unit;
    if (database == nullptr || unit == nullptr) return;
    // The level row gives the base amount. Kinds 11 and 12 multiply it by their own battle
    // parameter, and without that parameter the reward is skipped altogether.
    double amount = database->GetCurrentLevelRow()->value86;
    if (kind == 11 || kind == 12) {
        const float* factor = BattleParam(kind == 11 ? kRewardParamKind11 : kRewardParamKind12);
        if (factor == nullptr) return;
        amount *= *factor;
    }
    if ((unit->status.statusFlags.words[0] & kStatus0RewardSkill) != 0)
        amount *= unit->skills.GetValueA(kRewardSkill);
    // A negative or non-finite factor from the data adds nothing; a huge one stops at the cap.
    if (!(amount > 0.0)) amount = 0.0;
    // The cap is tested before the cast because converting a double too large for the integer type
    // is undefined. The fraction is cut off.
    const std::uint64_t whole = amount >= kRewardCap ? kRewardCap : static_cast<std::uint64_t>(amount);
    const std::int32_t player = controller.GetPlayerIndex();
    // Players 0 and 1 collect for themselves, and any other index goes to the battle's own
    // counter, side 2.
    AddReward(player >= 0 && player < static_cast<std::int32_t>(kRewardSides)
                  ? static_cast<std::uint32_t>(player)
                  : kRewardSides - 1,
              whole);
    ShowNumber(kNumberReward, unit, static_cast<std::int32_t>(whole));
}

void ApplyItemEffectGauge2(CUnitController& controller, std::uint16_t value) {
    CUnit* unit = TargetUnit(controller);
    if (unit == nullptr) return;
    CUnitStatus& status = unit->status;
    // A unit with this gauge is filled directly. One whose gauge maximum is 0 or less takes the
    // route through the player's focus officer below.
    if (status.gaugeMax > 0) {
        const float maximum = status.gaugeMax;
        const float before = status.gaugeValue;
        const float gain = std::min<float>(value, maximum);
        status.gaugeValue = std::clamp(before + gain, 0.0f, maximum);
        // Set when the gauge passes from below its maximum to full: 80 of 100 plus 30 is clamped
        // to 100 and sets it. A gauge that was already full does not set it again.
        if (before < maximum && status.gaugeValue >= maximum) status.gaugeFull = 1;
        ShowNumber(kNumberGauge2, unit, static_cast<std::int32_t>(gain));
        return;
    }
    // Without the gauge the player's officer takes a request to fill its own.
    const std::int32_t player = controller.GetPlayerIndex();
    CBattleManager* manager = GetBattleManager();
    if (manager == nullptr || player < 0 || player >= CBattleManager::kPlayers) return;
    // The request is a single bit, so the item's value does not reach the officer here. It goes
    // into the online message and the HUD number.
    if (COfficer* officer = manager->focusOfficer[player]) officer->gaugeFlags |= kGaugeFillRequest;
    if (IsOnlinePlay()) SendSecondGaugeMessage(controller.index, value);
    ShowNumber(kNumberGauge2, unit, value);
}

// ---- defeat drops ----------------------------------------------------------------------------------------

std::int32_t ChooseDefeatDrop(CUnitController* killer, CUnitController* defeated,
                              const zuno::S_VECTOR4* position) {
    if (defeated == nullptr) return kNoItem;
    const bool namedOfficer = (defeated->state & CUnitController::kStateNamedOfficer) != 0;
    std::int32_t flag = 0;
    std::int32_t kind = kNoItem;
    // GetOfficerDrop writes the flag before it checks the drop, so the officer's flag also reaches
    // SpawnProp when a later roll picks the item.
    if (defeated->unit != nullptr && namedOfficer) kind = GetOfficerDrop(defeated, &flag);
    if (kind == kNoItem) {
        const CProgressRecord* record = Record();
        if (record != nullptr && record->battle.setup.playMode == kTableMode)
            kind = RollDropTable(killer, defeated);
        // Each roll is tried while no kind has been found. They draw from a random generator, so
        // changing their order would change both the odds and the later draws.
        if (kind == kNoItem) kind = RollSpecialDrop(killer, defeated);
        if (kind == kNoItem) kind = RollStatusDrop(killer, defeated);
    }
    if (kind != kNoItem) {
        const zuno::S_VECTOR4 point = DropPoint(killer, *defeated, position);
        // Replaces the kind before the spawn, so the prop on the field and the returned kind
        // agree.
        kind = ApplyDropOption(kind, DropLevel(*defeated));
        // Set for any item a named officer leaves, including a rolled one, so GetOfficerDrop gives
        // nothing for that officer while the state remains.
        if (namedOfficer && defeated->officer != nullptr)
            defeated->officer->state |= COfficer::kStateDropGiven;
        if (CBattleManager* manager = GetBattleManager()) manager->SpawnProp(kind, point, flag);
    }
    // Set even when no item came out, because it records that the decision was made, not its
    // result.
    if (defeated->unit != nullptr) defeated->unit->stateFlags.words[1] |= kState1DropDecided;
    return kind;
}

std::int32_t GetOfficerDrop(const CUnitController* defeated, std::int32_t* flag) {
    const COfficer* officer = defeated != nullptr ? defeated->officer : nullptr;
    if (officer == nullptr) return kNoItem;
    // Written before the checks below, so the caller receives it even when the answer is no item.
    if (flag != nullptr) *flag = officer->dropFlag;
    if (officer->HasState(COfficer::kStateDropGiven) != 0) return kNoItem;
    // A kind past the table (99 among them) is no drop.
    return officer->dropKind < kItemKinds && officer->dropKind != kNoOfficerDrop ? officer->dropKind
                                                                                 : kNoItem;
}

std::int32_t RollDropTable(const CUnitController* killer, const CUnitController* defeated) {
    if (defeated == nullptr) return kNoItem;
    // Drawn before the database check, so the generator advances whether or not the table can be
    // read.
    std::int32_t r = RandomBelow(kDrawRange);
    const CParamDatabase* database = Database();
    if (database == nullptr) return kNoItem;
    // Columns run from 0 to 17. The second half with a class 2 unit and a killer in health band 2
    // gives 9 + 3 + 2 = 14.
    const std::uint32_t column = DifficultyHalf() * kHalfColumns +
                                 ClassGroup(DefeatedClass(*defeated)) * kGroupColumns + HealthBand(killer);
    for (std::int32_t kind = 0; kind < kItemKinds; ++kind) {
        // Each weight is a slice of the 1000 draws. With weights 100 and 50, a draw of 120 falls
        // to 20 and then to -30, which picks kind 1. A weight of 0 cannot be picked, and whatever
        // the weights leave over means no item.
        r -= database->GetDropWeight(static_cast<std::uint32_t>(kind), column);
        if (r < 0) return kind;
    }
    return kNoItem;
}

std::int32_t RollSpecialDrop(const CUnitController* killer, const CUnitController* defeated) {
    if (killer == nullptr) return kNoItem;
    // A defeat reported as one-shot yields kind 0 or 4 with even odds and so does not reach the
    // skill roll below.
    std::int32_t kind = kNoItem;
    if (defeated != nullptr && (defeated->state & CUnitController::kStateOneShotReported) != 0)
        kind = (DrawHigh() & 1) == 0 ? 0 : 4;
    // The skill roll is for class 4 defeats by a killer whose unit has the finding status. The
    // unit check must come before its status is read.
    if (defeated == nullptr || DefeatedClass(*defeated) != kSpecialClass || kind != kNoItem ||
        killer->unit == nullptr || (killer->unit->status.statusFlags.words[0] & kStatus0FindsItems) == 0) {
        return kind;
    }
    // The skill value counts in ten-thousandths: 2500 lets through draws 0 to 2499, about a
    // quarter of them. On failure the kind returned here is still no item.
    if (DrawHigh() % 10000 >= killer->unit->skills.GetValueA(kFindSkill)) return kind;
    return DrawHigh() % 100 < 50 ? 0 : 4;
}

std::int32_t RollStatusDrop(const CUnitController* killer, const CUnitController* defeated) {
    // The defeated unit is needed as well, since its hit word chooses the column group.
    if (!IsPlayerCharacter(killer) || defeated == nullptr || defeated->unit == nullptr) return kNoItem;
    std::int32_t r = static_cast<std::int32_t>(DrawHigh() % kDrawRange);
    const CParamDatabase* database = Database();
    if (database == nullptr) return kNoItem;
    // Game mode 1 with a slam gives 2 + 24 = 26. That offset is used for all three rows, which
    // stand for kinds 10 to 12.
    const std::uint32_t offset = 2 * GameMode() + StatusColumnOffset(defeated->unit->dropFlags);
    for (std::uint32_t row = 0; row < kStatusRows; ++row) {
        // Picks by running subtraction as RollDropTable does, and weights that sum to less than
        // 1000 leave room for no item.
        r -= database->GetStatusDropWeight(row, offset);
        if (r < 0) return kFirstStatusKind + static_cast<std::int32_t>(row);
    }
    return kNoItem;
}

std::int32_t ApplyDropOption(std::int32_t kind, std::int32_t level) {
    const CProgressRecord* record = Record();
    // Kinds 0 to 9 are open to replacement. Kinds from 10 up, no item and play without the option
    // pass through unchanged.
    if (record == nullptr || record->DropOptionOn() == 0 || kind < 0 || kind > kLastOrdinaryKind) return kind;
    // A negative level means the defeated had no officer. The level row's byte for the game mode
    // takes its place, or 0 when there is no row or the mode lies past its bytes.
    if (level < 0) {
        const CParamDatabase* database = Database();
        const BattleLevelRow* row = database != nullptr ? database->GetCurrentLevelRow() : nullptr;
        const std::uint32_t mode = GameMode();
        level = row != nullptr && mode < std::size(row->bytes82) ? row->bytes82[mode] : 0;
    }
    const CGameDatabase* game = GetGameDatabase();
    const double c = game != nullptr ? game->GetDropOptionPercent(0) : 0;
    const double e = game != nullptr ? game->GetDropOptionPercent(1) : 0;
    // Each percentage is scaled by a tenth of the level, so level 10 applies it in full and level
    // 5 applies half, with fractions cut off.
    const auto f = static_cast<std::int64_t>(c * level * 0.1);
    const auto g = static_cast<std::int64_t>(e * level * 0.1);
    const std::int64_t r = DrawHigh() % 100;
    // One draw serves both limits. With 25 and 40 at level 10, draws 0 to 24 give kind 12, 25 to
    // 64 give kind 11 and the rest give kind 10. Limits that add up to 100 or more leave no room
    // for kind 10.
    if (r < f) return 12;
    return r < f + g ? 11 : kFirstStatusKind;
}
