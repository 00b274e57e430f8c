// The actions that change the group's counters and timers, rearm its events and set the mission's timer,
// switches, hold time and health phases.
#include <algorithm>
#include <cstdint>

#include "app/application.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/data/progress_state_bits.h"
#include "game/event/event_action.h"
#include "game/event/event_condition.h"
#include "game/event/mission_event_group.h"
#include "game/roster/battle_player.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

namespace {

// Clearing switch 4 sets bit 7.
constexpr std::uint16_t kSwitchAfterFour = 4;
constexpr std::uint16_t kSwitchFourCleared = 7;

}  // namespace

int ControlGroupTimer::Init(const std::uint8_t* /*entry*/) {
    timerIndex = GetParam(1);
    operation = GetParam(2);
    seconds = GetParam(3);
    return 1;
}

// State and value are changed separately: starting or stopping keeps the time reached, and
// zeroing, adding or subtracting leaves the timer running or stopped as it was. Unknown operations
// do nothing, and a missing timer still finishes the action.
int ControlGroupTimer::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CGroupTimer* timer = group != nullptr ? group->GetTimer(timerIndex) : nullptr;
    if (timer == nullptr) return 1;
    switch (operation) {
        case 0:
            timer->state = CGroupTimer::kCountingUp;
            break;
        case 1:
            timer->state = CGroupTimer::kStopped;
            break;
        case 2:
            timer->value = 0.0f;
            break;
        case 3:
            timer->value += static_cast<float>(seconds);
            break;
        case 4:
            // There is no floor at zero: a value of 3 less 5 seconds becomes -2.
            timer->value -= static_cast<float>(seconds);
            break;
        default:
            break;
    }
    return 1;
}

int SetGroupCounter::Init(const std::uint8_t* /*entry*/) {
    counterIndex = GetParam(1);
    // The operation is the third parameter and the amount the second. The amount is signed, so
    // 0xFFFE is -2 and lets the add operation lower the counter.
    operation = GetParam(3);
    amount = static_cast<std::int16_t>(GetParam(2));
    return 1;
}

int SetGroupCounter::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CGroupCounter* counter = group != nullptr ? group->GetCounter(counterIndex) : nullptr;
    if (counter == nullptr) return 1;
    if (operation == 0) {
        counter->value = amount;
    } else if (operation == 1) {
        counter->AddSaturating(amount);
    }
    return 1;
}

int RearmEvent::Init(const std::uint8_t* /*entry*/) {
    targetEvent = GetParam(1);
    return 1;
}

int RearmEvent::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CMissionEvent* event = group != nullptr ? group->GetEvent(targetEvent) : nullptr;
    if (event == nullptr) return 1;
    // Untriggered again: the record's flags stay, the run resets; the actions keep their own state.
    event->ResetFlags();
    // The next run has to begin at the first action again instead of where the last run stopped.
    event->actionIndex = 0;
    // Without this a condition met in the earlier run would still read as met after the rearm.
    for (std::uint32_t i = 0; i < event->conditionCount; ++i) {
        CEventCondition* condition = event->GetCondition(i);
        if (condition != nullptr) condition->result = CEventCondition::kNotMet;
    }
    return 1;
}

namespace {

// Null when the action has no group or the group lacks the counter, so one test covers both.
CGroupCounter* GroupCounter(const CEventAction& action, std::uint32_t index) {
    const CMissionEventGroup* group = action.GetGroup();
    return group != nullptr ? group->GetCounter(index) : nullptr;
}

}  // namespace

int ControlMissionTimer::Init(const std::uint8_t* /*entry*/) {
    mode = GetParam(1);
    subMode = GetParam(2);
    timerIndex = GetParam(3);
    seconds = static_cast<std::int16_t>(GetParam(4));
    style = GetParam(5);
    return 1;
}

// A missing timer or mission returns 0 here, where ControlGroupTimer returns 1 for a missing
// timer. Mode 0 starts or extends the countdown, mode 1 stops and hides it if shown, mode 2 with
// sub-mode 0 does so whether shown or not, and higher modes with sub-mode 0 resume it.
int ControlMissionTimer::Execute(std::uint8_t /*mask*/) {
    const CMissionEventGroup* group = GetGroup();
    CGroupTimer* timer = group != nullptr ? group->GetTimer(timerIndex) : nullptr;
    CBattleMission* mission = GetBattleMission();
    if (timer == nullptr || mission == nullptr) return 0;
    if (mode == 0) {
        if (subMode == 0) {
            timer->state = CGroupTimer::kCountingDown;
            timer->value = seconds;
            // Index and group are stored together because a timer index has meaning only within
            // its group.
            mission->timerIndex = timerIndex;
            mission->timerGroup = groupIndex;
            mission->timerShown = 1;
        } else if (subMode == 1 && mission->timerShown != 0) {
            // The seconds are signed, so a negative value shortens the countdown. Nothing is added
            // while no timer is shown.
            timer->value += seconds;
        }
    } else if (mode == 1) {
        if (mission->timerShown != 0) {
            timer->state = CGroupTimer::kStopped;
            mission->timerShown = 0;
        }
    } else if (subMode == 0) {
        if (mode == 2) {
            timer->state = CGroupTimer::kStopped;
            mission->timerShown = 0;
        } else {
            // Resumes the group's timer state; the shown timer index stays.
            timer->state = CGroupTimer::kCountingDown;
            mission->timerGroup = groupIndex;
            mission->timerShown = 1;
        }
    }
    // Reached on every path past the null test, even when the mode changed nothing: style 1 gives
    // 0 and any other style gives 1.
    mission->timerFlag = style != 1 ? 1 : 0;
    return 1;
}

int StorePlayerKoCount::Init(const std::uint8_t* /*entry*/) {
    counterIndex = GetParam(1);
    unused = GetParam(2);
    return 1;
}

int StorePlayerKoCount::Execute(std::uint8_t mask) {
    const CBattleRoster* roster = GetBattleRoster();
    if (roster == nullptr) return 1;
    // Only a mask of exactly 2 selects the second player; a mask of 3, for example, reads the
    // first.
    const std::uint32_t player = mask == 2 ? 1 : 0;
    // The roster answers its first player for a missing second one.
    if (player >= static_cast<std::uint32_t>(std::max(roster->playerTable.count, 0))) return 1;
    const CBattlePlayer* entry = roster->GetPlayer(player);
    CGroupCounter* counter = GroupCounter(*this, counterIndex);
    if (entry == nullptr || entry->officer == nullptr || counter == nullptr) return 1;
    // Overwrites the counter with the count at this moment; later KOs do not reach it until the
    // action runs again.
    counter->value = static_cast<std::int32_t>(entry->officer->koCount);
    return 1;
}

int SetGroupCounterRandom::Init(const std::uint8_t* /*entry*/) {
    counterIndex = GetParam(1);
    low = GetParam(2);
    high = GetParam(3);
    return 1;
}

int SetGroupCounterRandom::Execute(std::uint8_t /*mask*/) {
    // Both ends are included: low 3 and high 6 give a range of 4. When high is one below low the
    // range is 0, and the value stays at high without reaching the modulo, which would divide by
    // zero.
    const std::uint32_t range = std::uint32_t{high} - low + 1;
    std::uint32_t value = high;
    if (range == 1) {
        value = low;
    } else if (range > 1) {
        // The low 16 bits of the random number are dropped before the reduction. If 10 remains
        // with low 3 and range 4, the result is 3 + 10 % 4 = 5.
        value = low + (StepRandom() >> 16) % range;
    }
    const CProgressRecord* record = GetProgressRecord();
    CBattleMission* mission = GetBattleMission();
    // In this mode a count kept in the mission replaces the random value. With low 0 and high 3,
    // starting from 0, successive runs give 1, 2, 3, 0. StepRandom was called before this test, so
    // it also runs in this mode.
    if (record != nullptr && mission != nullptr && record->modeNumber == kCyclingMode) {
        ++mission->randomPick3;
        if (static_cast<std::int8_t>(mission->randomPick3) >= static_cast<std::int8_t>(range))
            mission->randomPick3 = 0;
        value = mission->randomPick3;
    }
    if (CGroupCounter* counter = GroupCounter(*this, counterIndex)) counter->value = static_cast<std::int32_t>(value);
    return 1;
}

int SetMissionSwitch::Init(const std::uint8_t* /*entry*/) {
    const std::uint16_t switchNumber = GetParam(1);
    // Bit 7 is skipped because it records the clearing of switch 4: number 6 stays bit 6, while 7
    // becomes bit 8. No switch number maps to bit 7.
    bit = static_cast<std::uint16_t>(switchNumber > 6 ? switchNumber + 1 : switchNumber);
    on = GetParam(2);
    return 1;
}

int SetMissionSwitch::Execute(std::uint8_t /*mask*/) {
    CBattleMission* mission = GetBattleMission();
    // The switch word has 32 bits; a higher switch names none.
    if (mission == nullptr || bit >= 32) return 1;
    if (on == 1) {
        mission->switchBits |= 1u << bit;
    } else {
        mission->switchBits &= ~(1u << bit);
        // Set even if bit 4 was already clear. Turning switch 4 on again leaves bit 7 as it is.
        if (bit == kSwitchAfterFour) mission->switchBits |= 1u << kSwitchFourCleared;
    }
    return 1;
}

int SetProgressBit::Init(const std::uint8_t* /*entry*/) {
    bit = GetParam(1);
    on = GetParam(2);
    return 1;
}

// The class has the same name as the global function, so the call needs the leading :: to reach
// the function. Any value other than 1 clears the bit.
int SetProgressBit::Execute(std::uint8_t /*mask*/) {
    ::SetProgressBit(bit, on == 1 ? 1 : 0);
    return 1;
}

int SetMissionHoldTime::Init(const std::uint8_t* /*entry*/) {
    milliseconds = static_cast<float>(GetParam(1));
    return 1;
}

int SetMissionHoldTime::Execute(std::uint8_t /*mask*/) {
    // The hold time replaces whatever the timer held: 1500 becomes 1.5 s.
    if (CBattleMission* mission = GetBattleMission()) mission->actionTimer = milliseconds / 1000.0f;
    return 1;
}

int SetMissionSequence::Init(const std::uint8_t* /*entry*/) {
    officerIndex = GetOfficerParam(1);
    for (std::uint32_t i = 0; i < kCodes; ++i) codes[i] = static_cast<std::uint8_t>(GetParam(2 + i));
    return 1;
}

int SetMissionSequence::Execute(std::uint8_t mask) {
    return ExecuteOnOfficerKeepMask(mask, officerIndex);
}

// The officer pointer is tested only for presence; the mission stores the index.
void SetMissionSequence::Apply(COfficer* officer) {
    CBattleMission* mission = GetBattleMission();
    if (officer == nullptr || mission == nullptr) return;
    mission->healthPhase = 0;
    std::uint8_t count = 0;
    // The first zero ends the list: 70, 40, 0, 20 stores two phases and ignores the 20. Slots
    // beyond the count keep their old contents, so readers must respect healthPhaseCount. A
    // leading zero leaves no phases.
    while (count < kCodes && codes[count] != 0) {
        mission->healthPhasePercent[count] = codes[count];
        ++count;
    }
    mission->healthPhaseCount = count;
    mission->healthPhaseOfficer = officerIndex;
}
