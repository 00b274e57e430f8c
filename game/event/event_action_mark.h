// Mission-event actions that point the players at something: blinks of cells, areas and officers on the
// battle map, message marks for the next battle-log or speech post, and the players' target lists.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"

// Types 112 and 113: officer P1 and a value P2.
class MarkOfficerAction : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t value = 0;
};

// Type 112: a mark at officer P1's cell; unless P2, not for an officer out of action, withdrawn or defeated.
class MarkOfficerCell : public MarkOfficerAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 113: P2 == 1 marks officer P1's cell, else its own squad's pinned blink goes.
class MarkOrUnblinkOfficer : public MarkOfficerAction {
public:
    void Apply(COfficer* officer) override;
};

// Types 114, 115 and 140: cell (P1, P2) and a switch P3.
class CellMarkAction : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t on = 0;
};

// Type 114: cell (P1, P2) pinned on the map and marked.
class BlinkCellWithMark : public CellMarkAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 115: as type 114 with P3 == 1, else the cell's blinks go.
class BlinkOrUnblinkCellWithMark : public BlinkCellWithMark {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 140: an endless blink at cell (P1, P2) with P3 == 1, else the cell's blinks go.
class BlinkCellEndless : public CellMarkAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 116: the area of key P1 is marked and alerted on the map; with P2 only when team P3 owns it (P4 == 1)
// or does not.
class AlertAreaEvent : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t test = 0;
    std::uint16_t team = 0;
    std::uint16_t equal = 0;
};

// Type 117: the area of key P1 is watched (P2 == 1), for team P4 owning it (P5 == 1) or not with P3, marked
// and alerted when the test passes; else the watch and its blink go.
class WatchAreaEvent : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaKey = 0;
    std::uint16_t on = 0;
    std::uint16_t test = 0;
    std::uint16_t team = 0;
    std::uint16_t equal = 0;
};

// Type 132: officer P2 joins player P1's target officers; the officer is flagged as a target either way.
class AddPlayerTargetOfficer : public CEventAction {
public:
    static constexpr std::uint32_t kTargetBit = 36;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t player = 0;
    std::uint32_t officerIndex = 0;
};

// Type 133: the area of key P2 joins player P1's target areas and is flagged for that player.
class AddPlayerTargetArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t player = 0;
    std::uint16_t areaKey = 0;
};

// Type 134: cell (P2, P3) joins player P1's target cells.
class AddPlayerTargetCell : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t player = 0;
    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
};

// Type 139: officer P1 blinks endlessly (P2 == 1) or stops; the player placeholder only with P3 == 1.
class BlinkOrUnblinkOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t on = 0;
    std::uint16_t allowPlaceholder = 0;
};

// Types 163 and 164: the cell of stage point P1, taken when the action is made ((0, 0) without the point).
class StagePointAction : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    std::uint16_t on = 0;
};

// Type 163: the stage point's cell alerted, blinked briefly and marked.
class BlinkStagePoint : public StagePointAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 164: an endless blink at the stage point's cell (P2 == 1), else its blinks go.
class BlinkStagePointEndless : public StagePointAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 175: every area of team P1 blinks and is marked; P2 1 or 2 keeps those flagged 0x100 or 0x200, and
// neutral ones only with P3.
class BlinkAreasOfTeam : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team = 0;
    std::uint16_t filter = 0;
    std::uint16_t withNeutral = 0;
};

// Type 176: every officer of team P1 and class up to P2 blinks and is marked; P3 1 or 2 filters by their
// extended bits, and unless P4 they must be in action.
class BlinkOfficersOfTeam : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team = 0;
    std::uint16_t highestClass = 0;
    std::uint16_t filter = 0;
    std::uint16_t force = 0;
};

// Type 199: the area of class P1 and number P2 blinks and is marked; with P3 only an owned one that team P4
// owns (P5 == 1) or not.
class AlertAreaByPair : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t areaClass = 0;
    std::int16_t areaNumber = 0;
    std::uint16_t test = 0;
    std::uint16_t team = 0;
    std::uint16_t equal = 0;
};
