// Mission event actions that change areas (owner, flags, release) and commanders, and point the battle map
// and the battle log's message marks at officers, areas and cells.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"

// Type 12: officer F1 blinks on the battle map and is marked for the next log line; the player placeholder
// only with F4 == 1. Unless F2 != 0, an officer that is out of the fight (state 0x8, 0x10 or 0x20) is left.
class MarkOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t officerIndex = 0;
    std::uint16_t force = 0;
    std::uint16_t value3 = 0;
    std::uint16_t allowPlaceholder = 0;
};

// Type 43: the battle map alerts at cell (F1, F2) and blinks it briefly; the cell is marked for the log.
class AlertCell : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
};

// Type 56: area F1 changes hands to team F2 (0 to 2, or 3 for none).
class ChangeAreaOwner : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t team = 0;
};

// Type 60: area F1 comes back into the fight.
class RestoreArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
};

// Type 61: area F1 leaves the fight; its officers retreat when F2 == 0, else they are withdrawn.
class ReleaseArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t withdraw = 0;
};

// Type 63: bit F2 (modulo 32) of area F1's second flag word set (F3 == 1) or cleared; setting bit value 4
// also blinks the area on the battle map.
class SetAreaFlag : public CEventAction {
public:
    static constexpr std::uint16_t kBlinkingBit = 4;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t bit = 0;
    std::uint16_t set = 0;
};

// Type 68: area F1 blinks on the battle map and is marked for the log; with F2 != 0 only when it is in the
// fight and its owner is team F3 (F4 == 1) or is not (any other F4).
class BlinkArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t test = 0;
    std::uint16_t team = 0;
    std::uint16_t mode = 0;
};

// Type 72: area F1 becomes a target of the officers' area effects.
class FlagArea8 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
};

// Type 73: one area drawn at random among those in the fight, not yet a target and owned by team 0 (F1 == 1),
// team 1 (F2 == 1) or either (both), becomes a target. The first 25 candidates in roster order are drawn from.
class FlagRandomArea8 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team0 = 0;
    std::uint16_t team1 = 0;
    std::uint16_t unused = 0;
};

// Type 85: no area is a target any more.
class ClearAllAreaFlag8 : public CEventAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 87: area F1 is watched (F2 == 1) or no longer. A watched area blinks on the battle map until it is
// unwatched; with F3 != 0 only when it is in the fight and its owner is team F4 (F5 == 1) or is not; a failed
// test only marks it.
class WatchAndBlinkArea : public CEventAction {
public:
    static constexpr std::uint8_t kNoWatchTeam = 4;
    static constexpr std::int32_t kAreaBlinkKind = 15;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t on = 0;
    std::uint16_t test = 0;
    std::uint16_t team = 0;
    std::uint16_t mode = 0;
};

// Type 88: the battle map's point goes to cell (F1, F2) (F3 == 1), or is let go.
class SetMapPoint : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t on = 0;
};

// Type 94: the areas of team F1 that are in the fight stop being targets; with F2 == 1 the areas out of the
// fight too.
class ClearTeamAreasFlag8 : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team = 0;
    std::uint16_t outOfFightToo = 0;
};

// Type 95: the mission's map layer := the low byte of P1; the battle map follows.
class SetMapLayer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint8_t layer = 0;
};

// Type 99: commander F1 of the roster's list takes state F2.
class SetCommanderStateByIndex : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t commander = 0;
    std::uint16_t state = 0;
};
