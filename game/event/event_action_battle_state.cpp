// The mission-event actions that change battle-wide state: roster values and counters, the forced map mode,
// gates, areas and their owners, commanders, group results, the event flags, and the types that do nothing.
#include "game/event/event_action_battle_state.h"

#include <algorithm>
#include <cstring>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/event/event_action_gate.h"
#include "game/event/event_action_local.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/commander.h"
#include "game/stage/map_object_table.h"
#include "game/stage/placed_object_requests.h"
#include "game/stage/stage_manager.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/roster/officer.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"

namespace {

// The target byte is signed, so -1 stays apart from modes 0 to 127. A mode parameter of 255
// narrows to the same -1 and therefore also lets the forced mode go.
constexpr std::int8_t kNoForcedMode = -1;
// Gate states of the map object table: opening, closing, open, closed.
constexpr std::int32_t kGateOpening = 0;
// Codes 0 and 1 are the moving states, and 2 and 3 are the end states they lead to.
// SetGateStateWithMark swaps one pair for the other while the mission is starting.
constexpr std::int32_t kGateClosing = 1;
constexpr std::int32_t kGateOpen = 2;
constexpr std::int32_t kGateClosed = 3;

// Gives direct write access to one slot of the roster's value array, or null without a roster or
// with an index past its end. SetRosterValue and both counter actions go through here, so callers
// test the pointer instead of checking the range themselves.
std::uint16_t* EventValue(std::uint32_t index) {
    CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && index < CBattleRoster::kEventValues ? &roster->eventValues[index] : nullptr;
}

// Calls f once for each commander slot that holds an object, skipping null slots. Without a roster
// f never runs, which lets the callbacks use their own roster pointer without testing it.
template <class F>
void ForEachCommander(F&& f) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return;
    for (std::int32_t i = 0; i < roster->commanders.count; ++i) {
        if (CCommander* commander = roster->GetCommander(static_cast<std::uint32_t>(i))) f(*commander);
    }
}

}  // namespace

int SetAreaEventBytes::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    // Parameters 2 to 4 lose their high byte here: 258 (0x0102) is stored as 2.
    for (std::uint32_t i = 0; i < 3; ++i) bytes[i] = static_cast<std::uint8_t>(GetParam(2 + i));
    return 1;
}

// The key is resolved when the action runs, not in Init, so the area is looked up in the battle as
// it stands at that moment. A key that yields no area changes nothing, and the result is still 1.
int SetAreaEventBytes::Execute(std::uint8_t /*mask*/) {
    if (CBattleArea* area = ResolveActionArea(areaKey)) std::copy(bytes, bytes + 3, area->eventBytes);
    return 1;
}

int SetStageSwitch::Init(const std::uint8_t* /*entry*/) {
    index = GetParam(1);
    value = static_cast<std::uint8_t>(GetParam(2));
    return 1;
}

int SetStageSwitch::Execute(std::uint8_t /*mask*/) {
    CStageManager* stage = GetStageManager();
    // The bound check guards a raw array write; an index past the switch bytes is dropped, not
    // wrapped.
    if (stage != nullptr && index < CStageManager::kEventSwitchBytes) stage->eventSwitchBytes[index] = value;
    return 1;
}

int RefreshKeyedMapObjects::Init(const std::uint8_t* /*entry*/) {
    key = GetParam(1);
    return 1;
}

// The key is the objects' owner code, a byte: a larger key names none.
int RefreshKeyedMapObjects::Execute(std::uint8_t /*mask*/) {
    constexpr std::uint16_t kLastOwner = 0xFF;
    // The range test has to come before the narrowing: 256 would otherwise become owner 0 and
    // refresh that owner's objects.
    if (key <= kLastOwner) RefreshPlacedObjectsByOwner(static_cast<std::uint8_t>(key));
    return 1;
}

int UnlockMainArea::Execute(std::uint8_t /*mask*/) {
    // The area of kind k + 1 is team k's main area.
    constexpr std::uint32_t kSecondTeam = 1;
    constexpr std::uint32_t kLockedFlag = 0x2000;
    const CBattleRoster* roster = GetBattleRoster();
    // Only the one bit is cleared and the area's other flags survive: 0x2001 becomes 0x0001.
    if (CBattleArea* area = roster != nullptr ? roster->FindAreaOfKind(kSecondTeam) : nullptr)
        area->flags &= ~kLockedFlag;
    return 1;
}

int SetRosterValue::Init(const std::uint8_t* /*entry*/) {
    index = GetParam(1);
    value = GetParam(2);
    return 1;
}

int SetRosterValue::Execute(std::uint8_t /*mask*/) {
    // An index outside the value array yields null, and the write is skipped. Counters live in
    // this same array from slot 3 on, so index 3 here is counter 0 of SetRosterCounter.
    if (std::uint16_t* slot = EventValue(index)) *slot = value;
    return 1;
}

int ForceMapMode::Init(const std::uint8_t* /*entry*/) {
    mode = GetParam(1);
    on = GetParam(2);
    return 1;
}

int ForceMapMode::Execute(std::uint8_t /*mask*/) {
    if (CBattleMission* mission = GetBattleMission())
        mission->byte940 = on == 1 ? static_cast<std::int8_t>(mode) : kNoForcedMode;
    return 1;
}

int SetGateStateWithMark::Init(const std::uint8_t* /*entry*/) {
    gate = GetParam(1);
    open = GetParam(2);
    flag = GetParam(3);
    alert = GetParam(4);
    return 1;
}

// Finds the gate's link cell and side through the roster's site table, then sets state, lock and
// optional alert on that same cell and side. A missing roster, site or table, or a direction above
// 3, ends the action before anything is changed.
int SetGateStateWithMark::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || gate >= static_cast<std::uint32_t>(roster->siteTable.count)) return 1;
    const auto* site = static_cast<const CAreaSite*>(roster->siteTable.items[gate]);
    CMapObjectTable* table = GetMapObjectTable();
    if (site == nullptr || table == nullptr || site->direction > 3) return 1;
    const std::int32_t cx = site->linkCell[0];
    const std::int32_t cz = site->linkCell[1];
    const auto side = static_cast<std::int32_t>(site->direction);
    // A value of 1 in this field picks closing, and every other value picks opening.
    std::int32_t state = open == 1 ? kGateClosing : kGateOpening;
    const CBattleMission* mission = GetBattleMission();
    // While the mission is starting, the moving state is replaced by its end state: 1 (closing)
    // becomes 3 (closed), and 0 (opening) becomes 2 (open).
    if (mission != nullptr && mission->state == CBattleMission::kStateStarting)
        state = state == kGateClosing ? kGateClosed : kGateOpen;
    table->SetGateState(cx, cz, side, state, nullptr);
    // The lock is the inverse of the parameter: 1 passes 0, and anything else, including 0, passes
    // 1.
    table->SetLinkLock(cx, cz, side, flag != 1 ? 1 : 0);
    if (alert == 1) AlertGateCell(cx, cz, side);
    return 1;
}

int SetRosterCounter::Init(const std::uint8_t* /*entry*/) {
    index = GetParam(1);
    // The parameter is read as signed and negatives become 0, so the stored value lies between 0
    // and 32767. For example, 65535 reads as -1 and 40000 as -25536, and both end up as 0.
    value = static_cast<std::int16_t>(std::max<std::int16_t>(static_cast<std::int16_t>(GetParam(2)), 0));
    mode = GetParam(3);
    return 1;
}

int SetRosterCounter::Execute(std::uint8_t /*mask*/) {
    // The sum is formed in 32 bits, so a huge index fails the range test instead of wrapping:
    // 65535 gives 65538, not 2.
    std::uint16_t* counter = EventValue(std::uint32_t{index} + kCounterBase);
    if (counter == nullptr) return 1;
    // A mode other than 0 or 1 leaves the counter as it is.
    if (mode == 0) {
        *counter = static_cast<std::uint16_t>(value);
    } else if (mode == 1) {
        // Adding in 32 bits avoids a wrap before the cap applies: 32760 + 10 gives 32770, which is
        // stored as 32767.
        const std::int32_t sum = std::int32_t{*counter} + value;
        *counter = static_cast<std::uint16_t>(std::min(sum, kMaxCount));
    }
    return 1;
}

int SetRosterCounterFromCode::Init(const std::uint8_t* /*entry*/) {
    unused = GetParam(1);
    index = GetParam(2);
    code = GetParam(3);
    return 1;
}

int SetRosterCounterFromCode::Execute(std::uint8_t /*mask*/) {
    // Codes below the base must stop here, because the subtraction would wrap: 99 would store
    // 65535. Code 100 stores 0 and code 107 stores 7.
    if (code < kCodeBase) return 1;
    if (std::uint16_t* counter = EventValue(std::uint32_t{index} + SetRosterCounter::kCounterBase))
        *counter = static_cast<std::uint16_t>(code - kCodeBase);
    return 1;
}

int SetCommanderStateIfAreaLost::Init(const std::uint8_t* /*entry*/) {
    state = GetParam(1);
    newState = GetParam(2);
    return 1;
}

int SetCommanderStateIfAreaLost::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    ForEachCommander([&](CCommander& commander) {
        if (commander.state != state) return;
        const CBattleArea* area =
            commander.area != CCommander::kNoArea ? roster->GetArea(commander.area) : nullptr;
        // An area index at or past the table's count is treated like having no area, so that
        // commander also takes the new state.
        if (commander.area >= static_cast<std::uint32_t>(roster->areaTable.count)) area = nullptr;
        // The null test must stay first, since the other two conditions dereference the area.
        if (area == nullptr || event_action::IsAreaReleased(*area) || area->owner == CBattleArea::kNoTeam)
            commander.SetState(newState);
    });
    return 1;
}

int SetCommanderFlagBit::Init(const std::uint8_t* /*entry*/) {
    commander = GetParam(1);
    bit = GetParam(2);
    set = GetParam(3);
    return 1;
}

int SetCommanderFlagBit::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr || commander >= static_cast<std::uint32_t>(roster->commanders.count)) return 1;
    CCommander* target = roster->GetCommander(commander);
    if (target == nullptr) return 1;
    // The remainder keeps the shift within the 32-bit word, where a shift of 32 or more would be
    // undefined. Bit 33 therefore acts on bit 1.
    const std::uint32_t mask = 1u << (bit % 32);
    target->flags = set == 1 ? target->flags | mask : target->flags & ~mask;
    return 1;
}

int FlagAreaBit7::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    return 1;
}

int FlagAreaBit7::Execute(std::uint8_t /*mask*/) {
    // The bit is only ever set here; running the action again changes nothing, and no parameter
    // clears it.
    if (CBattleArea* area = ResolveActionArea(areaKey)) area->flags2 |= kFlag;
    return 1;
}

int SetGroupResult::Init(const std::uint8_t* /*entry*/) {
    result = GetParam(1);
    value = GetParam(2);
    return 1;
}

// Pair k belongs to group k + 1: the mission file's own group has none.
int SetGroupResult::Execute(std::uint8_t /*mask*/) {
    CBattleMission* mission = GetBattleMission();
    if (mission == nullptr) return 1;
    // Group 0 fails this test and stores no pair, but the effects of results 1 and 2 below still
    // apply to it.
    if (groupIndex >= 1 && groupIndex <= CBattleMission::kExtraSets) {
        SExtraSetPair& pair = mission->extraSetPair[groupIndex - 1];
        pair.first = result;
        pair.second = value;
    }
    // This is the same counter that SetOpenCounter writes: set to 3, it reaches 0 after three
    // actions with result 1.
    if (result == 1) --mission->missionCounter;
    if (result == 2) {
        if (CMissionEventGroup* group = GetGroup()) group->groupFlags |= kGroupFlagResult;
    }
    return 1;
}

int SetOpenCounter::Init(const std::uint8_t* /*entry*/) {
    count = GetParam(1);
    return 1;
}

int SetOpenCounter::Execute(std::uint8_t /*mask*/) {
    if (CBattleMission* mission = GetBattleMission()) mission->missionCounter = count;
    return 1;
}

int SetEventFlagBit::Init(const std::uint8_t* /*entry*/) {
    bit = GetParam(1);
    set = GetParam(2);
    return 1;
}

int SetEventFlagBit::Execute(std::uint8_t /*mask*/) {
    CBattleMission* mission = GetBattleMission();
    // A bit of 32 or more is ignored here, whereas SetCommanderFlagBit wraps it round.
    if (mission == nullptr || bit >= 32) return 1;
    const std::uint32_t mask = 1u << bit;
    mission->messageKindMask = set == 1 ? mission->messageKindMask | mask : mission->messageKindMask & ~mask;
    return 1;
}

int SetCommanderState::Init(const std::uint8_t* /*entry*/) {
    state = GetParam(1);
    newState = GetParam(2);
    reset = GetParam(3);
    return 1;
}

int SetCommanderState::Execute(std::uint8_t /*mask*/) {
    ForEachCommander([&](CCommander& commander) {
        // With reset equal to 1 the new state parameter is ignored and state 3 is used. Each slot
        // is tested once per run, so a commander just moved to the new state is not handled again.
        if (commander.state == state) commander.SetState(reset == 1 ? kResetState : newState);
    });
    return 1;
}

int ChangeAreaOwners::Init(const std::uint8_t* /*entry*/) {
    team = GetParam(1);
    newTeam = GetParam(2);
    release = GetParam(3);
    return 1;
}

int ChangeAreaOwners::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    for (std::int32_t i = 0; i < roster->areaTable.count; ++i) {
        CBattleArea* area = roster->GetArea(static_cast<std::uint32_t>(i));
        // Ownership is compared at the moment each area is reached; null slots and areas of other
        // teams are passed over.
        if (area == nullptr || area->owner != team) continue;
        // Releasing takes precedence: with 1 here the new team parameter has no effect.
        if (release == 1) {
            area->Release(true);
        } else {
            area->ChangeOwner(newTeam);
        }
    }
    return 1;
}

int SetAreaGatesState::Init(const std::uint8_t* /*entry*/) {
    areaKey = GetParam(1);
    state = GetParam(2);
    alert = GetParam(3);
    return 1;
}

int SetAreaGatesState::Execute(std::uint8_t /*mask*/) {
    const CBattleArea* area = ResolveActionArea(areaKey);
    if (area == nullptr) return 1;
    for (const CAreaGate* gate : area->gates) {
        // The area's gate array may hold null entries, so each is tested. State and alert are
        // passed on unchanged, and the gate's own index selects it.
        if (gate != nullptr) SetGateFromAction(gate->index, state, alert);
    }
    return 1;
}

int SetProgressFlagByte::Init(const std::uint8_t* /*entry*/) {
    index = GetParam(1);
    return 1;
}

int SetProgressFlagByte::Execute(std::uint8_t /*mask*/) {
    // The remainder keeps every index inside the array, so a too large one wraps instead of being
    // dropped: with 9 bytes, index 10 sets byte 1.
    if (CProgressRecord* record = GetProgressRecord())
        record->eventFlagBytes[index % CProgressRecord::kEventFlagBytes] = 1;
    return 1;
}

int SetPlayerFocusOfficer::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    return 1;
}

int SetPlayerFocusOfficer::Execute(std::uint8_t /*mask*/) {
    const CBattleRoster* roster = GetBattleRoster();
    const COfficer* officer = ResolveActionOfficer(officerIndex, playerMask);
    CBattleManager* battle = GetBattleManager();
    if (roster == nullptr || officer == nullptr || battle == nullptr) return 1;
    // The lookup uses the resolved officer's own index, not the raw parameter. If the roster lists
    // no candidate for it, the previous focus target stays.
    if (SFocusCandidate* candidate = roster->FindFocusCandidate(officer->ownIndex))
        battle->firstPlayerFocusTarget = candidate;
    return 1;
}

int PlayBattleMusic::Init(const std::uint8_t* /*entry*/) {
    value = GetParam(1);
    return 1;
}

int PlayBattleMusic::Execute(std::uint8_t /*mask*/) {
    const CProgressRecord* record = GetProgressRecord();
    const CParamDatabase* parameters = GetParamDatabase();
    if (record == nullptr || parameters == nullptr ||
        record->battleType != CProgressRecord::kBattleTypeCategoryMusic)
        return 1;
    const std::int32_t category = parameters->GetBattleMusicCategory(record->battle.setup.stageEntry);
    // A negative category means there is nothing to choose from, and the music is left alone.
    if (category >= 0) CSoundSystem::GetBgmPlayer().PlayRandomInCategory(category);
    return 1;
}

// Only Init is overridden in the data-only types, so running them falls to the Execute inherited
// from CEventAction.
int DataOnly110::Init(const std::uint8_t* /*entry*/) {
    value = GetParam(1);
    return 1;
}

int DataOnly161::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    return 1;
}

int DataOnly141::Init(const std::uint8_t* /*entry*/) {
    word = GetParam(1);
    // Both bytes keep just the low half of their parameters, while the first parameter is kept
    // whole.
    bytes[0] = static_cast<std::uint8_t>(GetParam(2));
    bytes[1] = static_cast<std::uint8_t>(GetParam(3));
    return 1;
}

int DataOnly170::Init(const std::uint8_t* /*entry*/) {
    for (std::uint32_t i = 0; i < 3; ++i) values[i] = GetParam(1 + i);
    return 1;
}

int DataOnly172::Init(const std::uint8_t* /*entry*/) {
    for (std::uint32_t i = 0; i < 5; ++i) values[i] = GetParam(1 + i);
    return 1;
}

int NoOp151::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    value = GetParam(2);
    return 1;
}

// The result comes from ExecuteOnOfficer rather than being a fixed 1 as in the other Execute
// methods here. Neither this class nor NoOp152, which inherits the method, overrides Apply.
int NoOp151::Execute(std::uint8_t /*mask*/) {
    return ExecuteOnOfficer(officerIndex);
}
