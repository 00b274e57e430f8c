// Mission-event actions that change battle-wide state rather than one officer: roster values and counters,
// the map's forced display mode, gates, areas and their owners, commanders, group results and the event
// flags, and the types of this range that store their parameters and do nothing.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"

// Type 101: the three event bytes of the area of key P1 := P2, P3, P4.
class SetAreaEventBytes : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint8_t bytes[3] = {};
};

// Type 107: the stage's event switch byte P1 (below 16) := P2.
class SetStageSwitch : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t index = 0;
    std::uint8_t value = 0;
};

// Type 137: every placed object whose owner code is P1 shows or hides itself by its parts' state.
class RefreshKeyedMapObjects : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t key = 0;
};

// Type 144: the second team's main area (the first unreleased area of kind 2) loses flag 0x2000.
class UnlockMainArea : public CEventAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 102: the roster's event value P1 := P2.
class SetRosterValue : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t index = 0;
    std::uint16_t value = 0;
};

// Type 103: every player's map window shows mode P1 (P2 == 1), or the forced mode is let go.
class ForceMapMode : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t mode = 0;
    std::uint16_t on = 0;
};

// Type 108: gate P1 of the roster opens (P2 != 1) or closes, locked unless P3 == 1; P4 == 1 blinks and marks
// its cell. Before the battle starts the gate moves straight to its end state.
class SetGateStateWithMark : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t gate = 0;
    std::uint16_t open = 0;
    std::uint16_t flag = 0;
    std::uint16_t alert = 0;
};

// Type 127: counter P1 (event value P1 + 3) := P2 (P3 == 0) or += P2 up to 32767 (P3 == 1).
class SetRosterCounter : public CEventAction {
public:
    static constexpr std::uint32_t kCounterBase = 3;
    static constexpr std::int32_t kMaxCount = 32767;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t index = 0;
    std::int16_t value = 0;
    std::uint16_t mode = 0;
};

// Type 136: counter P2 := P3 - 100 for a code P3 of 100 or more.
class SetRosterCounterFromCode : public CEventAction {
public:
    static constexpr std::uint16_t kCodeBase = 100;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t unused = 0;
    std::uint16_t index = 0;
    std::uint16_t code = 0;
};

// Type 145: commanders in state P1 whose area is gone, neutral or ownerless take state P2.
class SetCommanderStateIfAreaLost : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t state = 0;
    std::uint16_t newState = 0;
};

// Type 148: bit P2 (mod 32) of commander P1's flag word set (P3 == 1) or cleared.
class SetCommanderFlagBit : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t commander = 0;
    std::uint16_t bit = 0;
    std::uint16_t set = 0;
};

// Type 150: the area of key P1 gets bit 0x80 of its second flag word.
class FlagAreaBit7 : public CEventAction {
public:
    static constexpr std::uint32_t kFlag = 0x80;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
};

// Type 155: the group's result pair := (P1, P2); result 1 lowers the open counter, 2 flags the group.
class SetGroupResult : public CEventAction {
public:
    static constexpr std::uint8_t kGroupFlagResult = 0x4;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t result = 0;
    std::uint16_t value = 0;
};

// Type 156: the mission's open counter := P1.
class SetOpenCounter : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t count = 0;
};

// Type 158: bit P1 (below 32) of the mission's event flag word set (P2 == 1) or cleared.
class SetEventFlagBit : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t bit = 0;
    std::uint16_t set = 0;
};

// Type 174: commanders in state P1 take state P2, or 3 with P3 == 1.
class SetCommanderState : public CEventAction {
public:
    static constexpr std::uint32_t kResetState = 3;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t state = 0;
    std::uint16_t newState = 0;
    std::uint16_t reset = 0;
};

// Type 178: every area of team P1 is released (P3 == 1) or goes over to team P2.
class ChangeAreaOwners : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team = 0;
    std::uint16_t newTeam = 0;
    std::uint16_t release = 0;
};

// Type 184: every gate of the area keyed P1 (none when missing) to state P2, alerting with P3, as type 2 does.
class SetAreaGatesState : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t state = 0;
    std::uint16_t alert = 0;
};

// Type 188: the progress record's event flag byte P1 (mod 9) := 1.
class SetProgressFlagByte : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t index = 0;
};

// Type 154: the first player's focus target := the roster's focus candidate of officer P1, when it lists one.
class SetPlayerFocusOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint32_t officerIndex = 0;
};

// Type 196: while the battle-type byte is 2, a random track of the battle's music category.
class PlayBattleMusic : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    // Stored, never read.
    std::uint16_t value = 0;
};

// ---- types that store their parameters and do nothing (the event counts them as run) ----

class DataOnly110 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t value = 0;
};

// Types 161 and 198.
class DataOnly161 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint32_t officerIndex = 0;
};

class DataOnly141 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint32_t word = 0;
    std::uint8_t bytes[2] = {};
};

// Types 170 and 171.
class DataOnly170 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t values[3] = {};
};

class DataOnly172 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t values[5] = {};
};

// Types 151 and 152: run on officer P1 and do nothing to it.
class NoOp151 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t value = 0;
};

class NoOp152 : public NoOp151 {};
