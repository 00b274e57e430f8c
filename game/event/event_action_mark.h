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

// Type 105: officer P1's guide on the map (P7 == 1): mode 1 to the far corner of the block of the area of key
// P4, mode 2 to the corner of cell (P5, P6), mode 0 to officer P3; the officer is flagged as guided (extended
// bit 22). P7 other than 1 only takes the flag away.
class GuideOfficer : public CEventAction {
public:
    static constexpr std::uint32_t kGuidedBit = 22;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t mode = 0;
    std::uint32_t targetIndex = 0;
    std::uint16_t areaKey = 0;
    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t on = 0;
};

// Types 208 and 209: two cells (P1, P2) and (P3, P4) and a switch P5.
class MapRectIconAction : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t x0 = 0;
    std::uint16_t z0 = 0;
    std::uint16_t x1 = 0;
    std::uint16_t z1 = 0;
    std::uint16_t on = 0;
};

// Type 208: a zone icon from cell (P1, P2) toward cell (P3, P4) with P5 == 1; else the map's arrows go and the
// arrow plays once more. 0 without a battle map.
class SetMapZoneIcon : public MapRectIconAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 209: a flashing rectangle over the blocks (P1, P2) to (P3, P4) with P5 == 1, else every one goes. 0
// without a battle map.
class SetMapBlockRectIcon : public MapRectIconAction {
public:
    int Execute(std::uint8_t mask) override;
};

// Type 210: block (P1, P2) marked on the map with P3 == 1, else unmarked. 0 without a battle map.
class SetMapPairIcon : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t on = 0;
};

// Type 213: with P9 == 1 a pointer icon from cell (P3, P4), or from officer P2 with P1 == 1, toward cell
// (P7, P8), or officer P6 with P5 == 1, in team P10's colour (the officer's team when it is shown); else the
// pointers at cell (P3, P4) go.
class SetMapPointerIcon : public CEventAction {
public:
    static constexpr std::int32_t kPointerKind = 62;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t byOfficer = 0;
    std::uint32_t officerIndex = 0;
    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t follow = 0;
    std::uint32_t followIndex = 0;
    std::uint16_t toX = 0;
    std::uint16_t toZ = 0;
    std::uint16_t on = 0;
    std::uint16_t team = 0;
};

