// Mission-event actions that move officers and their squads: to a cell, a free cell of a block, an area, a
// random area of a region or an exact point; squads standing in a cell or block sent elsewhere; a team
// deployed or withdrawn inside a rectangle; withdrawn officers brought back. Also the pieces the officer
// route actions share with them.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"

class CBattleArea;
class COfficer;

namespace officer_move {

// The random areas are drawn from a list of this many places; areas past it are not kept.
inline constexpr std::uint32_t kAreaPlaces = 25;
inline constexpr std::uint8_t kNoPlace = 255;
// The roster entry the second player's placeholder gives: events aim at it only while it is down.
inline constexpr std::uint32_t kSecondPlayerEntry = 1;
inline constexpr std::uint16_t kHeadingNone = 4;
inline constexpr float kQuarterTurn = 1.5707964f;
inline constexpr float kCellSize = 500.0f;
inline constexpr float kBlockSize = 2500.0f;

// 24 swaps: place i with place i + (a draw below 25 - i) of the game's generator.
void ShufflePlaces(std::uint8_t (&places)[kAreaPlaces]);
// The move bits cleared, then B (mode 1) or A, and state bit 18 cleared.
void ApplyRouteMode(COfficer& officer, std::uint16_t mode);
// A withdrawn officer comes back onto the field.
void RedeployWhenWithdrawn(COfficer& officer);
// Whether the roster-entry-1 gate holds the action back: the stored index is entry 1 and it is not down.
bool IsHeldAtSecondPlayerEntry(std::uint32_t officerIndex, const COfficer& officer);
// The world centre (x, z) of the 500-unit cell.
void CellCentre(std::int32_t cx, std::int32_t cz, float (&out)[2]);
// The order's heading: code x a quarter turn, code 4 none (0).
float OrderHeading(std::uint16_t code);
// An officer off to the area's anchor cell under a movement order (nothing for one of role 5).
void SendOfficerToArea(COfficer& officer, const CBattleArea& area);
// A down officer's placement becomes the point; any other, unless it is out of play and `orderOutOfPlay`
// is false, is ordered there facing a quarter turn with (strict, replan, c, d).
void PlaceOrOrder(COfficer& officer, const float (&point)[2], bool strict, bool replan, bool c, bool d,
                  bool orderOutOfPlay);

}  // namespace officer_move

// Type 8: each officer with a squad on cell (F1, F2) is sent to cell (F3, F4).
class RelocateSquadsAtCell : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t targetX = 0;
    std::uint16_t targetZ = 0;
};

// Type 11: officer F1 is routed to a free inner cell of block (F2, F3), drawn when there are several.
class PlaceOfficerInBlock : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t blockX = 0;
    std::uint16_t blockZ = 0;
};

// Type 39: as type 11, then route mode F4.
class PlaceOfficerInBlockWithMode : public PlaceOfficerInBlock {
public:
    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint16_t mode = 0;
};

// Type 37: officer F1 is routed to cell (F2, F3).
class PlaceOfficerAtCell : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
};

// Type 40: as type 37, then route mode F4.
class PlaceOfficerAtCellWithMode : public PlaceOfficerAtCell {
public:
    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint16_t mode = 0;
};

// Type 19: after the delay a withdrawn officer F1 takes hold flags F3, F4 and comes back.
class ReactivateOfficerSquads : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    float delay = 0.0f;
    std::uint16_t holdA = 0;
    std::uint16_t holdB = 0;
};

// Type 21: the officers of team F5 with a squad in block rectangle [F1, F3] x [F2, F4] withdraw (F6) or
// deploy; the team's commanders and area blocks inside it (in cells) are marked.
class DeployTeamInRect : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t x0 = 0;
    std::uint16_t z0 = 0;
    std::uint16_t x1 = 0;
    std::uint16_t z1 = 0;
    std::uint16_t team = 0;
    std::uint16_t withdraw = 0;

private:
    bool InRect(std::int32_t x, std::int32_t z) const;
};

// Type 22: after the delay officer F1 is ordered to cell (F2, F3) facing code F4, or placed there when down.
class MoveOfficerToCell : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t cellX = 0;
    std::uint16_t cellZ = 0;
    std::uint16_t heading = 0;
    float delay = 0.0f;
    std::uint16_t flagC = 0;
    std::uint16_t flagD = 0;
    std::uint16_t clearOrders = 0;
    std::uint16_t onlinePlacement = 0;
};

// Type 23: each officer with a squad in block (F1, F2) is sent to an open point drawn near block (F3, F4).
class ScatterSquadsFromBlock : public CEventAction {
public:
    static constexpr std::uint32_t kTries = 1000;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint16_t blockX = 0;
    std::uint16_t blockZ = 0;
    std::uint16_t targetX = 0;
    std::uint16_t targetZ = 0;
};

// Type 67: after the delay officer F1 takes hold flags F3, F5, its squads restored with F4 (or when all are
// out), and a withdrawn one comes back.
class ReactivateOfficer : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    float delay = 0.0f;
    std::uint16_t holdA = 0;
    std::uint16_t restore = 0;
    std::uint16_t holdB = 0;
};

// Type 75: after the delay officer F1 is ordered to area key F2 (placed there when down).
class MoveOfficerToArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t areaKey = 0;
    float delay = 0.0f;
    std::uint16_t clearOrders = 0;
    std::uint16_t flagC = 0;
    std::uint16_t flagD = 0;
};

// Type 76: after the delay officer F1 is ordered to a random area of region F2.
class MoveOfficerToRandomArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t region = 0;
    float delay = 0.0f;
    std::uint16_t unused = 0;
    std::uint16_t clearOrders = 0;
};

// Type 77: place P9 == 1 fixes officer F1's body at (P3, P4, P5) facing P7 - 90 degrees and brings it back;
// any other value lifts the placement and withdraws the officer.
class PlaceOfficerAtPoint : public CEventAction {
public:
    static constexpr std::uint32_t kExtFixedPlacement = 3;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint8_t value = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t z = 0;
    std::int16_t angle = 0;
    std::uint16_t place = 0;
};

// Type 81: officer F1 is routed to area key F2.
class SendOfficerToArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint8_t areaKey = 0;
};

// Type 82: as type 81, then route mode F3.
class SendOfficerToAreaWithMode : public SendOfficerToArea {
public:
    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint16_t mode = 0;
};
