/*
 * Decides which definition effects a unit carries, from its state in the current frame. Update
 * condenses that state into a few condition words, and when one of them differs from the last pass
 * it matches the common and the model's own definitions and starts, keeps or ends one effect per
 * definition. Slot i of `effects` belongs to definition i, common rows first. View flags, the
 * timed action effects and the indicators follow in each pass, changed or not, and the timed
 * effects test the same condition word. Instances belong to the effect pool; the state holds
 * pointers to them and clears their keep flag when it lets them go.
 */
#include "game/camera/unit_effect_state.h"

#include <algorithm>

#include "game/battle/battle_manager.h"
#include "game/camera/camera_director.h"
#include "game/camera/camera_mode.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_resource_slot.h"
#include "game/camera/unit_display_requests.h"
#include "game/camera/unit_effect_definition.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/progress_record.h"
#include "game/render/model_instance.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/roster/unit_controller.h"
#include "app/ptr_array.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "online/online_session.h"
#include "spine/game_system_manager.h"

namespace {

using zuno::S_MATRIX44;

// Condition bits that mirror one action flag (or either of two) of the unit.
struct SActionCondition {
    std::uint32_t condition;
    std::uint32_t actionFlags;
};
// One shared bit is enough for a row, so action flags 0x201 give 0x40 from the first row and
// 0x4000 from the row of 0x300, together 0x4040.
constexpr SActionCondition kActionConditions[] = {
    {0x40, 0x1},         {0x80, 0x2},       {0x100, 0x100000}, {0x200, 0x8},   {0x400, 0x10},
    {0x800, 0x20},       {0x1000, 0x40},    {0x2000, 0x80},    {0x4000, 0x300}, {0x10000, 0x4000},
    {0x20000, 0x1000},   {0x100000, 0x8000}, {0x10000000, 0x40000},
};

constexpr std::uint32_t kActionKeepsSelectionC = 0x100 | 0x200;
constexpr std::uint32_t kStatusLow40 = 0x40;
constexpr std::uint32_t kStatusHigh400000 = 0x400000;
// The unit's state flag (low word) that hides its model from effects.
constexpr std::uint32_t kStateHiddenForEffects = 0x400000;
// The game-system manager's session flag: effects reduced (no hide bit 0x02 on unit effects).
constexpr std::uint32_t kSessionReducedEffects = 0x4;
// Instance hide bit that layers drawn without the units' condition effects skip.
constexpr std::uint16_t kHideUnitEffects = 0x02;
constexpr std::uint32_t kInfoFlagNoRestart = 0x2;
constexpr std::uint32_t kBattleTwoPlayers = 0x8000;
constexpr std::uint32_t kCharacterCommonDefinitions = 0x1;
constexpr std::int32_t kDefaultSize = 35;

bool IsTwoViewBattle() {
    const CProgressRecord* record = GetProgressRecord();
    // Without a progress record the battle counts as having one view.
    return record != nullptr && (record->FlagWord() & kBattleTwoPlayers) != 0;
}

bool IsModelHiddenForEffects(const CUnit& unit, bool twoViews) {
    const CModelInstance* instance = unit.model.instance;
    // The missing model is tested first, as the draw flags are read through the instance. A
    // removed or undrawable model is hidden whatever the unit itself answers below.
    if (instance == nullptr || (unit.model.CurrentHalf().flags & CModelInstance::kFrameRemoved) != 0 ||
        (instance->drawFlags & CModelInstance::kDrawDrawable) == 0)
        return true;
    return !unit.IsModelShownForEffects(twoViews);
}

// The part-group mask `group` of the unit's character row; 0 past the row's masks.
std::uint32_t PartGroupMask(const CUnit& unit, std::uint16_t group) {
    const std::uint8_t* row = unit.model.characterRow;
    // The group number comes from a definition file, so it is checked before it becomes an offset
    // into the row.
    if (row == nullptr || group >= SCharacterRowLayout::kMaskWordCount) return 0;
    return zuno::LoadU32(row + SCharacterRowLayout::kMaskWords + 4u * group);
}

std::int32_t CharacterSize(const CUnit& unit) {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = database != nullptr ? database->GetCharacterRow(unit.identity.typeId) : nullptr;
    // The fallback of 35 gives a scale factor of exactly 1 in SpawnDefinitionEffect.
    return row != nullptr ? zuno::LoadU16(row + 8) : kDefaultSize;
}

// The low four bits of the test pick values, the high four the accepted levels, and one picked
// value at an accepted level is enough. Test 0x61 picks the first meter and accepts levels 1 and
// 2. Test 0 passes for any state, but 0x60 picks nothing and fails.
bool MeterTestPasses(const CUnitEffectState& state, std::uint8_t test) {
    // Bit 2 tests whole seconds, bit 3 the higher of the last two meters. With four accepted bits,
    // seconds can match from 0 to 3 alone.
    const std::int32_t values[4] = {state.meterLevel[0], state.meterLevel[1], state.seconds,
                                    std::max(state.meterLevel[2], state.meterLevel[3])};
    const std::uint32_t accepted = test >> 4;
    for (int i = 0; i < 4; ++i) {
        if ((test & (1u << i)) == 0) continue;
        const std::int32_t v = values[i];
        // An empty meter has level -1 and matches nothing; the range check also keeps the shift
        // valid for long times.
        if (v >= 0 && v < 32 && (accepted & (1u << v)) != 0) return true;
    }
    return test == 0;
}

// Common rows come first: with 10 of them, index 12 is row 2 of the own set. The index must lie
// below the sum of both counts, since `own` is used without a null check.
const UnitEffectDefinition* DefinitionAt(const SUnitEffectDefinitionSet* common, const SUnitEffectDefinitionSet* own,
                                         std::int32_t index) {
    const std::int32_t commonCount = common != nullptr ? common->count : 0;
    if (index < commonCount) return &common->rows[index];
    return &own->rows[index - commonCount];
}

// The unit's current action record: the one its motion entered, else its action slot's current row.
const std::uint8_t* CurrentActionRecord(const CUnit& unit) {
    if (unit.actionRecord != nullptr) return unit.actionRecord;
    const std::int32_t slot = unit.actionSlot;
    // The slot number is checked before it indexes the two action slots.
    return slot >= 0 && slot < 2 ? unit.actionSlots[slot].currentRow : nullptr;
}

// Whether a kept pointer still names an instance of the pool set: the battle's end returns every instance
// and may free the set before its units are released.
bool IsPooled(const CEffectInstance* instance) {
    const CEffectInstancePool* pools = GetEffectInstancePool();
    return instance != nullptr && pools != nullptr && pools->Owns(instance);
}

}  // namespace

// Accepts null, so callers can pass a slot as it is. The caller's pointer is not cleared; it has
// to be overwritten or set to null afterwards.
void StopKeptEffect(CEffectInstance* instance) {
    if (instance == nullptr) return;
    instance->flags &= ~CEffectInstance::kFlagKeep;
    instance->RequestStop();
}

// ---- the bone source ----

// ---- lifecycle ----

void CUnitEffectState::Init() {
    // Pointers are dropped without stopping what they name, so this suits a state that holds no
    // effects; Reset and ReleaseAll are the ways to let go of running ones.
    std::fill(std::begin(effects), std::end(effects), nullptr);
    std::fill(std::begin(targetIndicator), std::end(targetIndicator), nullptr);
    std::fill(std::begin(targetRing), std::end(targetRing), nullptr);
    squadIndicator = nullptr;
    specialIndicator = nullptr;
    splashDone = 0;
    conditions = actionBit = partMask = 0;
    motionBit = 0;
    sideFlags = 0;
    std::fill(std::begin(meterLevel), std::end(meterLevel), 0);
    seconds = gaugeSeen = 0;
    evaluatedCount = 0;
    changed = 1;
}

void CUnitEffectState::Reset() {
    const auto detach = [](CEffectInstance*& instance) {
        // The pool test has to come first: IsLive reads the instance, and a kept pointer may
        // outlast the pool set.
        if (IsPooled(instance) && instance->IsLive()) {
            // The attachment is refreshed before the stop, so the effect ends where its bone is
            // now.
            instance->RefreshAttachment();
            StopKeptEffect(instance);
        }
        instance = nullptr;
    };
    for (CEffectInstance*& slot : effects) detach(slot);
    for (int p = 0; p < kPlayers; ++p) {
        detach(targetIndicator[p]);
        detach(targetRing[p]);
    }
    detach(squadIndicator);
    detach(specialIndicator);
    splashDone = 0;
    // Taken before the words are cleared below; afterwards the answer would be false for any
    // state.
    const bool anyWord = conditions != 0 || actionBit != 0 || motionBit != 0 || sideFlags != 0 || partMask != 0;
    conditions = actionBit = partMask = 0;
    motionBit = 0;
    sideFlags = 0;
    std::fill(std::begin(meterLevel), std::end(meterLevel), 0);
    seconds = gaugeSeen = 0;
    evaluatedCount = 0;
    if (anyWord) changed = 1;
}

// Unlike Reset this leaves the condition words as they are, so a state that goes on being used
// needs Init or Reset to have its definitions evaluated afresh.
void CUnitEffectState::ReleaseAll() {
    for (CEffectInstance*& slot : effects) {
        if (IsPooled(slot) && slot->IsLive()) {
            slot->RefreshAttachment();
            StopKeptEffect(slot);
        }
        slot = nullptr;
    }
    // The indicators are stopped without refreshing their attachment, unlike the definition
    // effects above.
    const auto release = [](CEffectInstance*& instance) {
        if (IsPooled(instance)) StopKeptEffect(instance);
        instance = nullptr;
    };
    for (int p = 0; p < kPlayers; ++p) {
        release(targetIndicator[p]);
        release(targetRing[p]);
    }
    release(squadIndicator);
    if (IsPooled(specialIndicator)) {
        specialIndicator->flags &= ~CEffectInstance::kFlagKeep;
        // The special indicator gets Stop, where the other effects get RequestStop.
        specialIndicator->Stop();
    }
    specialIndicator = nullptr;
    evaluatedCount = 0;
}

// Goes by the identity of the battle's two player units. A null unit, or no battle, gives the kind
// of no player.
std::int32_t CUnitEffectState::SpawnKindOf(const CUnit* unit) {
    const CBattleManager* battle = GetBattleManager();
    if (battle != nullptr && unit != nullptr) {
        if (battle->playerUnit[0] == unit) return kKindPlayer0;
        if (battle->playerUnit[1] == unit) return kKindPlayer1;
    }
    return kKindOther;
}

// ---- the condition words ----

namespace {

// The unit's control word bits the condition and side words read.
constexpr std::uint32_t kControlPlayer = 0x1;
constexpr std::uint32_t kControlNoOfficer = 0x4;
constexpr std::uint32_t kControlSharedOfficer = 0x10000;
constexpr std::uint32_t kControlForced = 0x40000;
constexpr std::uint32_t kFlagsAReevaluate = 0x1000;
constexpr std::uint32_t kFlagsBCondition = 0x100;
constexpr std::uint32_t kFlagsCCondition = 0x20000;
constexpr std::uint32_t kFlagsCReevaluate = 0x1000000;
constexpr std::uint32_t kFlagsDGaugeSpent = 0x8;
constexpr std::uint32_t kFlagsDLinkSides = 0x80;
constexpr std::uint32_t kFlagsENoGaugeB = 0x40000;
constexpr std::uint32_t kStatusLow1000000 = 0x1000000;
constexpr std::uint32_t kStateHigh1 = 0x1;
constexpr std::uint32_t kOfficerEffectCondition = 0x400;
constexpr std::uint32_t kOfficerTagSide = 0x4000;
constexpr std::uint32_t kSquadTagCondition = 0x1;
constexpr std::uint16_t kOrderKindCondition = 7;
// Bit 0x20000 of the high word of the officer's second (extA) or third (extB) extended flag set.
constexpr std::uint64_t kOfficerExtSide = std::uint64_t{0x20000} << 32;

// The level of one meter: 2 at or above its second threshold, 1 at or above its first, 0 above 0, else -1.
std::int32_t MeterLevel(const CUnit::SMeter& meter) {
    // The higher threshold is tested first, since a value that reaches it reaches the lower one
    // too. With thresholds 30 and 60, a value of 45 is level 1 and 60 is level 2.
    if (meter.value >= meter.thresholds[1]) return 2;
    if (meter.value >= meter.thresholds[0]) return 1;
    return meter.value > 0.0f ? 0 : -1;
}

// The focus entry of the roster that names the unit; null when none does.
const SRosterFocusEntry* FocusEntryOf(const CUnit& unit) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return nullptr;
    for (std::int32_t i = 0; i < roster->focusEntries.count; ++i) {
        const SRosterFocusEntry* entry = At<SRosterFocusEntry>(roster->focusEntries, i);
        if (entry != nullptr && entry->unit == &unit) return entry;
    }
    return nullptr;
}

}  // namespace

// Builds the word anew from the unit and changes nothing; UpdateConditions compares it with the
// stored one. RunEvent tests the same bits against its events' masks, so a bit that moves affects
// both kinds of definition.
std::uint32_t CUnitEffectState::ConditionWord(const CUnit& unit) {
    const std::uint32_t control = unit.kindFlags;
    const std::uint32_t flagsB = unit.stateFlags.words[0];
    const CUnitController* controller = unit.status.controller;
    // The latch decides several bits: without it the no-reaction and gauge-spent bits are
    // possible, with it the two latched bits.
    const bool latched = unit.reactionLatch != 0;
    std::uint32_t word = latched ? 0u : kConditionNoReaction;
    const std::uint32_t action = unit.actionFlags.words[0];
    for (const SActionCondition& c : kActionConditions)
        if ((action & c.actionFlags) != 0) word |= c.condition;

    const bool playerControlled = (control & kControlPlayer) != 0;
    // The event camera bit needs the forced control flag, or a player-controlled unit whose
    // controller has state bit 10 clear.
    if ((control & kControlForced) != 0 || (playerControlled && controller != nullptr && controller->HasStateBit10() == 0)) {
        const CBattleManager* battle = GetBattleManager();
        const CCameraDirector* director = battle != nullptr ? battle->cameraDirector : nullptr;
        const std::int32_t player = unit.GetPlayerIndex();
        // The range check also guards the playerUnit index further down.
        bool mayMatch = player >= 0 && player < kPlayers;
        // Online only the local player's unit can match.
        if (mayMatch && IsOnlinePlay()) {
            const CProgressRecord* record = GetProgressRecord();
            // The low bit of the run word is the local player's number: 3 means player 1.
            mayMatch = record != nullptr && static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer) & 1) == player;
        }
        // A director implies a battle, so the battle needs no null test of its own here.
        if (mayMatch && director != nullptr && battle->playerUnit[player] == &unit &&
            director->GetMode(player) == kCameraModeTableEvent)
            word |= kConditionEventCamera;
    }
    // A unit without a controller gets none of the officer, squad and order bits.
    if (controller != nullptr) {
        if (controller->officer != nullptr && (controller->officer->effectFlags & kOfficerEffectCondition) != 0)
            word |= kConditionOfficer;
        if (controller->squad != nullptr && (controller->squad->tagFlags & kSquadTagCondition) != 0)
            word |= kConditionSquad;
        if (controller->orderKind == kOrderKindCondition) word |= kConditionOrderKind7;
    }
    if (unit.value372 >= 30.0f) word |= kConditionValue372;
    // Reaching the maximum is enough, so a unit with gauge 0 and maximum 0 counts as full as well.
    if (unit.status.specialGauge >= unit.status.specialGaugeMax) word |= kConditionGaugeFull;
    if (unit.status.statusFlags.HasAny(kStatusLow40, 0)) word |= kConditionStatus40;
    if ((unit.flagsE & kFlagsENoGaugeB) == 0 && unit.gaugeB < unit.gaugeBMax) word |= kConditionGaugeBShort;
    if ((flagsB & kFlagsBCondition) != 0) word |= kConditionFlagsB100;
    if ((unit.flagsC & kFlagsCCondition) != 0) word |= kConditionFlagsC20000;
    if ((control & CUnit::kKindExtra) != 0) word |= kConditionExtraUnit;
    // The earlier gauge must have been at least 0.66 of the maximum: 700 of 1000 sets the bit, 650
    // does not.
    if ((unit.flagsD & kFlagsDGaugeSpent) != 0 && !latched && unit.gaugeAPrevious != 0 &&
        static_cast<float>(unit.gaugeAPrevious) / static_cast<float>(unit.status.specialGaugeMax) >= 0.66f)
        word |= kConditionGaugeSpent;
    if (unit.status.statusFlags.HasAny(kStatusLow1000000, 0) && latched) word |= kConditionLatchedStatus;
    if (unit.status.statusFlags.HasAny(0, kStatusHigh400000)) word |= kConditionStatusHigh400000;
    // Other units skip the roster search and so never carry the two focus bits.
    if (playerControlled) {
        if (const SRosterFocusEntry* focus = FocusEntryOf(unit)) {
            if (focus->first > 0.0f) word |= kConditionFocusFirst;
            if (focus->second > 0.0f) word |= kConditionFocusSecond;
        }
    }
    if (latched && !unit.stateFlags.HasAny(0, kStateHigh1)) word |= kConditionLatchedFree;
    return word;
}

std::uint8_t CUnitEffectState::SideFlagsOf(const CUnit& unit) {
    std::uint8_t side = 0;
    if ((unit.flagsD & kFlagsDLinkSides) != 0) {
        // The sum has to be exactly 1 or 2; three or more links set neither bit.
        const std::int32_t links = unit.linkCounts[0] + unit.linkCounts[1];
        if (links == 1) side |= kSideOneLink;
        if (links == 2) side |= kSideTwoLinks;
    }
    // No officer record is shared between the units of control flag 0x10000 yet: they have none.
    if ((unit.kindFlags & (kControlNoOfficer | kControlSharedOfficer)) != 0) return side;
    const CUnitController* controller = unit.status.controller;
    const COfficer* officer = controller != nullptr ? controller->officer : nullptr;
    if (officer == nullptr) return side;
    // The tag bit needs the controller's state bit 23 as well, while the extended flags below
    // count without it.
    if (controller->HasStateBit23() != 0 && (officer->tagFlags & kOfficerTagSide) != 0) side |= kSideOfficerTag;
    if (((officer->extA | officer->extB) & kOfficerExtSide) != 0) side |= kSideOfficerExt;
    return side;
}

void CUnitEffectState::UpdateConditions(CUnit& unit) {
    const std::uint32_t word = ConditionWord(unit);
    // Kind 3 gives 0x8. A kind outside 0..31 gives 0, and with no action bit Matches rejects every
    // definition.
    const std::uint32_t newActionBit =
        unit.actionKind >= 0 && unit.actionKind < 32 ? 1u << unit.actionKind : 0u;
    // Whole seconds, with a small addition so that rounding does not hold back a full one: 1.99999
    // s becomes 119.9994 + 0.0012 frames, which is just over 120 and gives 2.
    const std::int32_t newSeconds = static_cast<std::int32_t>((unit.aliveTime * 60.0f + 0.0011920929f) / 60.0f);
    const std::uint32_t newPartMask = unit.model.CurrentHalf().visibleParts;

    // Raises `changed` on a difference and never lowers it, so one changed field is enough to have
    // all definitions evaluated.
    const auto update = [this](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = 1;
        }
    };
    update(conditions, word);
    update(actionBit, newActionBit);
    for (int m = 0; m < 4; ++m) update(meterLevel[m], MeterLevel(unit.meters[m]));
    update(seconds, newSeconds);
    update(partMask, newPartMask);
    update(sideFlags, SideFlagsOf(unit));
    // This bit is not cleared here, so it forces an evaluation in each pass while it stays set.
    if ((unit.flagsC & kFlagsCReevaluate) != 0) changed = 1;
    // The gauge has no field in the condition masks but is compared with minGaugeA, so a step such
    // as 499 to 500 has to cause an evaluation.
    update(gaugeSeen, static_cast<std::int32_t>(unit.status.specialGauge));
    if ((unit.flagsA & kFlagsAReevaluate) != 0) {
        // A single request: cleared when taken, and set again by Update while the model is hidden.
        unit.flagsA &= ~kFlagsAReevaluate;
        changed = 1;
    }
}

// ---- definitions ----

bool CUnitEffectState::Matches(const CUnit& unit, const UnitEffectDefinition& d) const {
    using D = UnitEffectDefinition;
    // Condition and side masks are alternatives: one shared bit in either is enough, and just when
    // both are 0 is there no filter. Mask 0x40 with side mask 0x1 passes on condition 0x40 alone.
    if (!((d.conditionMask == 0 && d.sideMask == 0) || (d.conditionMask & conditions) != 0 ||
          (d.sideMask & sideFlags) != 0))
        return false;
    // 0xFFFF means any motion, even when no motion bit is set.
    if (d.motionMask != 0xFFFF && (d.motionMask & motionBit) == 0) return false;
    // Here 0 is not a wildcard: a row with action mask 0 never matches.
    if ((d.actionMask & actionBit) == 0) return false;

    // A negative character id fits all characters.
    if (d.characterId >= 0 && d.characterId != unit.identity.typeId) return false;
    // A minimum of 500 rejects a gauge of 499 and accepts 500; kNone sets no minimum.
    if (d.minGaugeA != D::kNone && d.minGaugeA > unit.status.specialGauge) return false;
    if (d.officerType != 0xFF) {
        // The officer's kind is its type. No officer record is shared between the units of control flag
        // 0x10000 yet: they have none.
        const CUnitController* controller = unit.status.controller;
        const COfficer* officer = (unit.kindFlags & kControlSharedOfficer) == 0 && controller != nullptr &&
                                          controller->HasStateBit23() != 0
                                      ? controller->officer
                                      : nullptr;
        // With an officer type asked for, a unit that has no usable officer fails the row.
        if (officer == nullptr || officer->kind != d.officerType) return false;
    }
    // With both player flags set either player's unit fits; with neither, the test is skipped.
    if ((d.flags & (D::kFlagPlayer0 | D::kFlagPlayer1)) != 0) {
        const CBattleManager* battle = GetBattleManager();
        const bool player0 = battle != nullptr && battle->playerUnit[0] == &unit;
        const bool player1 = battle != nullptr && battle->playerUnit[1] == &unit;
        if (!(((d.flags & D::kFlagPlayer0) != 0 && player0) || ((d.flags & D::kFlagPlayer1) != 0 && player1)))
            return false;
    }
    if ((d.flags & D::kFlagNotPlayerControlled) != 0 && unit.IsPlayerControlled()) return false;
    if (const CUnitController* controller = unit.status.controller) {
        // Rank 2 needs the low-rank flag, rank 3 the high-rank flag. A row with neither flag fits
        // just units without a controller.
        if ((d.flags & (controller->rank > 2 ? D::kFlagHighRank : D::kFlagLowRank)) == 0) return false;
    }
    if ((d.flags & D::kFlagNoReaction) != 0 && unit.reactionLatch != 0) return false;
    if ((d.flags & D::kFlagShowWhenModelHidden) == 0 && !unit.IsModelShownForEffects(IsTwoViewBattle()))
        return false;
    // Mission side filters need the battle mission's side states, which no mission keeps yet.
    if ((d.flags & D::kFlagsMissionSide) != 0) return false;
    if ((d.flags & D::kFlagWholePartGroup) != 0) {
        // Tested here because PartGroupMask gives 0 past the last mask, and an empty mask would
        // pass the next test as fully visible.
        if (d.partGroup >= SCharacterRowLayout::kMaskWordCount) return false;
        const std::uint32_t group = PartGroupMask(unit, d.partGroup);
        // All parts of the group have to be visible: group 0x6 fails with visible parts 0x4 and
        // passes with 0xE.
        if ((group & partMask) != group) return false;
    }
    return MeterTestPasses(*this, d.meterTest);
}

// The result becomes the new content of slot `index`, so a returned null frees it. Any effect that
// is not returned has to be stopped or released first, or nothing would end it later.
CEffectInstance* CUnitEffectState::EvaluateDefinition(CUnit* unit, std::int32_t index,
                                                      const UnitEffectDefinition& d, bool wanted) {
    using D = UnitEffectDefinition;
    CEffectInstance* current = effects[index];
    // An effect that has ended by itself counts as an empty slot, so a row still wanted starts a
    // new one at the next evaluation.
    if (current != nullptr && !current->IsLive()) current = nullptr;
    // The column is kept in userWords[0] at the spawn and compared below, so an effect from the
    // other column is replaced.
    const std::int32_t useMain = (d.flags & D::kFlagAlternateColumn) != 0 ? 0 : 1;
    if (wanted) {
        // An effect already told to fade and hold cannot be taken back: when the row is wanted
        // again it is stopped and a new one started.
        if (current != nullptr && (current->flags & CEffectInstance::kFlagHoldAtFadeEnd) == 0 &&
            current->userWords[0] == useMain) {
            // Slots go by index, so when the common set drops out the same slot can stand for
            // another row; comparing the row catches that.
            if (current->userId == static_cast<std::int16_t>(d.effectRow)) return current;
            // Another row: the slot stays empty until the next change of the words.
            StopKeptEffect(current);
            return nullptr;
        }
        StopKeptEffect(current);
        // Such a row has its say through the display requests in Update, so its slot stays empty.
        if ((d.flags & D::kFlagDisplayOnly) != 0) return nullptr;
        CEffectInstance* spawned = SpawnDefinitionEffect(unit, d, useMain, index);
        if (spawned != nullptr && (d.flags & D::kFlagNoHideBit) == 0) {
            const CGameSystemManager* system = GetGameSystemManager();
            if (system == nullptr || (system->sessionFlags & kSessionReducedEffects) == 0)
                spawned->hideBits |= kHideUnitEffects;
        }
        return spawned;
    }
    if (current == nullptr) return nullptr;
    // Stops at once and skips the end effect and fade that EndDefinitionEffect would give.
    if ((unit->flagsC & kFlagsCReevaluate) != 0 && (d.flags & D::kFlagStopOnReevaluate) != 0) {
        StopKeptEffect(current);
        return nullptr;
    }
    return EndDefinitionEffect(current, *unit, d);
}

// Returns an instance that is attached and flagged to start, or null with nothing left running.
// The checks that can fail come before the spawn, so there is no instance to undo.
CEffectInstance* CUnitEffectState::SpawnDefinitionEffect(CUnit* unit, const UnitEffectDefinition& d,
                                                         std::int32_t useMain, std::int32_t index) {
    using D = UnitEffectDefinition;
    if ((d.flags & D::kFlagNoEffect) != 0 || CurrentActionRecord(*unit) == nullptr || d.bone < 0 ||
        d.effectRow == D::kNone)
        return nullptr;
    // A bone (or second bone) the unit's model does not have gives no attachment.
    bones.unit = unit;
    if (!bones.HasBone(d.bone) || (d.attachMode >= 0 && !bones.HasBone(d.attachMode))) return nullptr;
    CEffectManager* manager = GetEffectManager();
    if (manager == nullptr) return nullptr;
    CEffectInstance* instance = manager->tables[0].SpawnEffect(d.effectRow, useMain, SpawnKindOf(unit));
    if (instance == nullptr) return nullptr;
    instance->flags |= CEffectInstance::kFlagKeep;
    instance->userWords[0] = useMain;
    instance->userWords[1] = index;

    bool restart = false;
    if (const CEffectInstancePool* pools = GetEffectInstancePool()) {
        const CEffectResourceSlot* slot = pools->GetSlot(instance->slot);
        const SEffectInfo* info = slot != nullptr && instance->column >= 0 ? slot->GetInfo(instance->column) : nullptr;
        // A missing slot, column or info leaves `restart` false; otherwise it is true unless the
        // info's flag forbids it.
        restart = info != nullptr && (info->flags & kInfoFlagNoRestart) == 0;
    }

    if ((d.flags & (D::kFlagDisplayOnly | D::kFlagNoEffect)) == 0) {
        // Works on a copy, as the definition is shared and must keep its own offset.
        S_MATRIX44 local = d.offset;
        if ((d.flags & D::kFlagScaleBySize) != 0) {
            // Size 70 gives factor 2. Rows 0 to 2 are multiplied and row 3, the translation, is
            // not, so the effect grows without moving away from its bone.
            const float s = static_cast<float>(CharacterSize(*unit)) / 35.0f;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) local.m[r][c] *= s;
        }
        // Added after the scaling, so the height goes in at its full value whatever the size
        // factor.
        if ((d.flags & D::kFlagRaiseByModelHeight) != 0) local.m[3][1] += unit->identity.height;
        instance->SetWorldMatrix(local);
        instance->AttachToBone(d.bone, &bones, restart);
        if (d.attachMode >= 0) {
            // attachMode holds the second bone's index. A row with a second bone gets behaviour 4
            // and its ground alignment is passed over.
            instance->secondBoneIndex = d.attachMode;
            instance->SetBehaviour(4);
        } else if ((d.flags & D::kFlagAlignToGround) != 0) {
            instance->SetBehaviour(3);
        }
        instance->flags |= CEffectInstance::kFlagStartPending;
    }
    if ((d.flags & D::kFlagGrowWhileFading) != 0) instance->flags |= CEffectInstance::kFlagGrowsWhileFading;
    // Comes after the choices above, so for a row with several of them this is the last behaviour
    // set.
    if (d.chainFollow != 0.0f) instance->SetBehaviour(0);
    return instance;
}

// Ends the effect of a row no longer wanted. The result is the slot's new content: `current` while
// it fades towards its hold, otherwise null.
CEffectInstance* CUnitEffectState::EndDefinitionEffect(CEffectInstance* current, const CUnit& unit,
                                                       const UnitEffectDefinition& d) {
    using D = UnitEffectDefinition;
    using I = CEffectInstance;
    if (d.endEffectRow == D::kNone) {
        if ((d.flags & D::kFlagFadeAndHold) != 0) {
            if ((current->flags & I::kFlagHoldAtFadeEnd) == 0) {
                // The first unwanted evaluation starts the fade and keeps the slot. With 0 frames
                // there is nothing to fade and the effect is stopped below.
                if (d.fadeFrames > 0.0f) {
                    current->FadeOutAndHold(d.fadeFrames);
                    return current;
                }
            } else if ((current->flags & I::kFlagHeld) == 0) {
                // Still on its way to the held state. Since evaluations run on changes alone, a
                // held effect stays until the next one and is then stopped.
                return current;
            }
            StopKeptEffect(current);
            return nullptr;
        }
        if ((current->flags & I::kFlagEndless) != 0) {
            StopKeptEffect(current);
        } else {
            // A finite effect is let go instead. The layer flags are cleared with the keep flag,
            // because UpdateViewVisibility no longer reaches it once it has left the slot and they
            // would stay as last set.
            current->flags &= ~(I::kFlagKeep | I::kFlagSplitLayersOnly | I::kFlagOtherLayersOnly);
            current->Stop();
            current->RefreshAttachment();
        }
        return nullptr;
    }

    CEffectManager* manager = GetEffectManager();
    // The end effect takes column 1 even for rows with the alternate column flag. No slot will
    // hold it.
    CEffectInstance* end =
        manager != nullptr ? manager->tables[0].SpawnEffect(d.endEffectRow, 1, SpawnKindOf(&unit)) : nullptr;
    if (end != nullptr) {
        // The old effect's bone and matrices give the place of the end effect; without an
        // attachment there is none, and the end effect is asked to stop.
        const bool attached = (current->flags & I::kFlagFollowsBone) != 0 && current->boneSource != nullptr;
        if ((d.flags & D::kFlagEndTakesBone) != 0) {
            if (attached) {
                // Takes over the old effect's local matrix, both bones and the bone source, so it
                // goes on following the unit.
                end->SetWorldMatrix(current->localMatrix);
                if (current->secondBoneIndex >= 0) end->secondBoneIndex = current->secondBoneIndex;
                end->flags &= ~I::kFlagKeep;
                end->AttachToBone(current->boneIndex, current->boneSource, true);
            } else {
                end->RequestStop();
            }
        } else if (attached) {
            // The three cases below place the end effect once instead of attaching it; they differ
            // in the matrix they take.
            if ((current->flags & I::kFlagPositionOnly) != 0) {
                end->SetWorldMatrix(current->localMatrix);
                // Position-only effects pass on their own local matrix and current placement, not
                // the definition's offset.
                end->SetTransform(current->placementMatrix, true);
            } else if (current->secondBoneIndex > 0 || current->behaviour != nullptr) {
                end->SetWorldMatrix(d.offset);
                // With a second bone or a behaviour, the bone's matrix alone does not tell where
                // the effect is, so its placement is used.
                end->SetTransform(current->placementMatrix, true);
                end->secondBoneIndex = current->secondBoneIndex;
            } else {
                S_MATRIX44 bone;
                // A plain attachment reads the bone's matrix of this moment and puts the
                // definition's offset on it.
                current->boneSource->GetMatrix(static_cast<std::uint32_t>(current->boneIndex), &bone);
                end->SetWorldMatrix(d.offset);
                end->SetTransform(bone, true);
            }
        } else {
            end->RequestStop();
        }
    }
    // Comes last, since the end effect reads bones and matrices from the old one. It is reached
    // even when no end effect could be spawned.
    StopKeptEffect(current);
    return nullptr;
}

void CUnitEffectState::UpdateViewVisibility(const CUnit& unit) {
    using I = CEffectInstance;
    const SModelFrameHalf& half = unit.model.CurrentHalf();
    // With this state bit set neither view counts as hidden, so the calls below clear their flags.
    const bool forced = unit.stateFlags.HasAny(kStateHiddenForEffects, 0);
    const bool hidden0 = (half.flags & CModelInstance::kFrameHidden[0]) != 0 && !forced;
    const bool hidden1 = (half.flags & CModelInstance::kFrameHidden[1]) != 0 && !forced;
    const bool online = IsOnlinePlay();
    const bool twoViews = IsTwoViewBattle();
    for (CEffectInstance* instance : effects) {
        if (instance == nullptr) continue;
        const bool fading = (instance->flags & I::kFlagFading) != 0;
        const auto follow = [instance, fading](std::uint32_t bit, bool hidden) {
            // A fading effect loses the flag even when the model is hidden, so its fade is not cut
            // off in that view.
            if (hidden && !fading)
                instance->flags |= bit;
            else
                instance->flags &= ~bit;
        };
        if (online) {
            // Online both flags follow the first view; offline each view has its own, and the
            // second is touched in two-view battles alone.
            follow(I::kFlagSplitLayersOnly | I::kFlagOtherLayersOnly, hidden0);
        } else {
            follow(I::kFlagSplitLayersOnly, hidden0);
            if (twoViews) follow(I::kFlagOtherLayersOnly, hidden1);
        }
    }
}

// ---- the pass ----

void CUnitEffectState::Update(CUnit* unit, CUnitDisplayRequests* requests) {
    bones.unit = unit;
    const bool twoViews = IsTwoViewBattle();
    const bool hidden = IsModelHiddenForEffects(*unit, twoViews);
    const bool keepSelectionC = unit->actionFlags.HasAny(kActionKeepsSelectionC, 0) || unit->pairedRole != 0;
    // Has to come before the evaluation, as the wanted definitions write into the same requests.
    requests->ResetSelections(keepSelectionC);

    // Covers a single pass. A 1 left by Init or Reset is cleared here; what brings the evaluation
    // after them is that the zeroed words differ from the unit's.
    changed = 0;
    if (hidden) {
        // True in the first hidden pass; after that all words are 0 and nothing is evaluated. In
        // that first pass the action bit is already 0, so no definition matches and the running
        // effects end.
        const bool anyWord = conditions != 0 || actionBit != 0 || motionBit != 0 || sideFlags != 0 || partMask != 0 ||
                             seconds != 0 || std::any_of(std::begin(meterLevel), std::end(meterLevel),
                                                         [](std::int32_t level) { return level != 0; });
        conditions = actionBit = partMask = 0;
        motionBit = 0;
        sideFlags = 0;
        std::fill(std::begin(meterLevel), std::end(meterLevel), 0);
        seconds = 0;
        if (anyWord) changed = 1;
        // Evaluated again once the model shows.
        unit->flagsA |= kFlagsAReevaluate;
    } else {
        UpdateConditions(*unit);
    }

    std::int32_t evaluated = 0;
    if (changed != 0) {
        const CEffectManager* manager = GetEffectManager();
        CUnitEffectDefinitionTable* table = manager != nullptr ? manager->definitions : nullptr;
        const SUnitEffectDefinitionSet* common = table != nullptr ? table->GetEntry(0) : nullptr;
        // A count of -1 means an empty set. Such a set is dropped here, so that its count does not
        // lower the total below.
        if (common != nullptr && (common->count <= 0 || !requests->UsesCommonDefinitions())) common = nullptr;
        // The unit's own set is its model's, loaded with the model's resources.
        const SUnitEffectDefinitionSet* own =
            table != nullptr && unit->model.modelId >= 0 ? table->GetEntry(unit->model.modelId + 1) : nullptr;
        if (own != nullptr && own->count <= 0) own = nullptr;
        const std::int32_t total = (common != nullptr ? common->count : 0) + (own != nullptr ? own->count : 0);
        // More definitions than slots are not evaluated: each needs its own slot.
        evaluated = std::min(total, kSlots);
        for (std::int32_t i = 0; i < evaluated; ++i) {
            const UnitEffectDefinition& definition = *DefinitionAt(common, own, i);
            const bool wanted = Matches(*unit, definition);
            // Called for unwanted rows too, because that is where their running effects end.
            effects[i] = EvaluateDefinition(unit, i, definition, wanted);
            if (wanted) requests->ApplyDefinition(definition, PartGroupMask(*unit, definition.partGroup));
        }
        // Slots of definitions the unit no longer has end as unwanted ones.
        for (std::int32_t i = evaluated; i < evaluatedCount; ++i) {
            StopKeptEffect(effects[i]);
            effects[i] = nullptr;
        }
        evaluatedCount = evaluated;
    }
    // Runs in each pass, because the views' hidden flags are not among the words that set
    // `changed`.
    UpdateViewVisibility(*unit);
    // Comes after the words are updated. While the model is hidden the word is 0, so an event with
    // a condition mask cannot start.
    unit->effectSlots.Update(unit, conditions);

    const bool online = IsOnlinePlay();
    const CProgressRecord* record = GetProgressRecord();
    // Offline the local player is 0, and the second view's player gets a call of its own at the
    // end.
    const std::int32_t local =
        online && record != nullptr ? static_cast<std::int32_t>(record->RunWord(kRunLocalPlayer) & 1) : 0;
    UpdateTargetIndicators(unit, local);
    // Online the squad indicator is left to the local player's unit; offline each
    // player-controlled unit gets it.
    if (unit->IsPlayerControlled() && (!online || unit->GetPlayerIndex() == local)) UpdateSquadIndicator(unit);
    UpdateSpecialIndicator(unit);
    // Tried in each pass until splashDone is set; Init and Reset clear it.
    if (splashDone == 0) SpawnWaterSplash(unit);
    if (!online && twoViews) UpdateTargetIndicators(unit, 1);
}
