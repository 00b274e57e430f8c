// The condition types that ask where officers and their troops are: in a rectangle of field cells, in an area,
// near a stage point, within a distance of another officer, or within a number of route steps of an area or
// another officer. The presence types share one test that reads cells through three getters, so that the
// same test serves the 500-unit cell grid and the 2,500-unit block grid.
#pragma once

#include <cstdint>

#include "game/event/event_condition_officer.h"

class CBattleArea;
class CSquad;
class CUnitController;

struct SCellPair {
    std::int32_t x;
    std::int32_t z;
};

// The area the key names in the group's column of the roster's area key table; null for key 255, a key no
// row holds, a row past the roster's areas or an empty entry.
CBattleArea* FindKeyedArea(std::uint32_t groupIndex, std::uint16_t key);
// Makes stage set-up slot 0 current; whether the 500-unit cell lies within two cells of point `index` of its
// point list on both axes and, with a stage, nothing blocks the sweep between the point and the cell's
// centre. False when slot 0 is not loaded or the list has no such point.
bool IsNearStagePoint(SCellPair cell, std::uint32_t index);

// The presence test of types 0, 8, 40 and 78 over one grid, which the cell getters fix.
class CPresenceCondition : public CRecheckableCondition {
public:
    virtual SCellPair GetOfficerCell(const COfficer& officer) const = 0;
    virtual SCellPair GetSquadCell(const CSquad& squad) const = 0;
    // Also stores the pair as the controller's cached pair of the grid.
    virtual SCellPair GetUnitCell(CUnitController& controller) const = 0;

protected:
    // A rectangle (inclusive, signed) or an area id whose cells count as inside.
    struct SRegion {
        bool Contains(SCellPair cell) const;
        bool isArea;
        SCellPair low;
        SCellPair high;
        std::uint32_t areaId;
    };
    // Officer `index` (the placeholder: every player) inside the region (mode 1) or wholly outside (any other
    // mode; for the players only mode 0): met, 1; else 0 with result as it was.
    int TestPresence(std::uint32_t index, std::uint32_t mode, const SRegion& region);

private:
    // Whether one cell where the officer is present lies in the region: its own cell (kind 0 to 2, inside),
    // its squads' cells (kind 0 to 2, outside), or its troops' cells (kind above 2).
    bool AnyPresentCellIn(const COfficer& officer, bool inside, const SRegion& region);
};

class CCellGridPresence : public CPresenceCondition {
public:
    SCellPair GetOfficerCell(const COfficer& officer) const override;
    SCellPair GetSquadCell(const CSquad& squad) const override;
    SCellPair GetUnitCell(CUnitController& controller) const override;
};

class CBlockGridPresence : public CPresenceCondition {
public:
    SCellPair GetOfficerCell(const COfficer& officer) const override;
    SCellPair GetSquadCell(const CSquad& squad) const override;
    SCellPair GetUnitCell(CUnitController& controller) const override;
};

// Types 0 and 8: officer P1 inside (P6 1) or outside the rectangle P2..P5 (signed, inclusive) of the grid.
// Recheck P7.
template <class Grid>
class COfficerInRect : public Grid {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint32_t officer = 0;
    SCellPair low = {};
    SCellPair high = {};
    std::uint16_t mode = 0;
};
class COfficerInCellRect final : public COfficerInRect<CCellGridPresence> {};
class COfficerInBlockRect final : public COfficerInRect<CBlockGridPresence> {};

// Type 40: officer P1 inside (P3 1) or outside the area keyed by P2's low byte. Recheck P4.
class COfficerInArea final : public CBlockGridPresence {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint32_t officer = 0;
    std::uint8_t key = 0;
    std::uint16_t mode = 0;
};

// Type 78: as type 40 with the area of class P2 and number P3; mode P4, Recheck P5.
class COfficerInAreaByIds final : public CBlockGridPresence {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint32_t officer = 0;
    std::uint16_t areaClass = 0;
    std::uint16_t areaNumber = 0;
    std::uint16_t mode = 0;
};

// Type 9: some active officer of team P1 (with P9 1 also of kind P8, not defeated, its squad not at a gate)
// has its block in the rectangle P2..P5: result 3 with P6 1, else 0; none inside: 3 with P6 0. Recheck P7.
class CTeamOfficerInBlockRect final : public CRecheckableCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t team = 0;
    SCellPair low = {};
    SCellPair high = {};
    std::uint16_t mode = 0;
    std::uint16_t kind = 0;
    std::uint16_t strict = 0;
};

// Type 11: the ground distance in hundreds from officer P1 to officer P2 (with P7 1: also to P2's troops)
// against P3 with Op P4, under the Exp rule (P5). A near test is met by any player, a far one only by every
// player. Recheck P6.
class COfficerDistance final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int TestOfficer(COfficer* officer) override;

    std::uint32_t other = 0;
    std::uint16_t distance = 0;
    std::uint16_t op = 0;
    std::uint16_t expected = 0;
    std::uint16_t troops = 0;
};

// Type 67: officer P1 (the placeholder: the first player's) near stage point P2; P3 1 as observed, any other
// value negated. Recheck P4.
class COfficerNearStagePoint final : public CRecheckableCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint32_t officer = 0;
    std::uint16_t point = 0;
    std::uint16_t expected = 0;
};

// Type 69: the first of team P1's active officers (with P3 1 of kind P2) whose 500-unit cell is inside the area
// keyed by P4 (P5 1) or outside it (any other P5) makes result 3; each officer that does not sets 0. Recheck P6.
class CTeamOfficerInArea final : public CRecheckableCondition {
public:
    static constexpr std::uint32_t kOfficerLimit = 300;
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t team = 0;
    std::uint16_t kind = 0;
    std::uint16_t useKind = 0;
    std::uint16_t key = 0;
    std::uint16_t expected = 0;
};

// Types 80, 81 and 83: the route steps on the stage's navigation grid between two blocks against a 16-bit
// reference with Op, as it is (Exp 1) or negated; no known route counts 65535 steps. A missing stage, area or
// officer leaves result as it was.
class CRouteStepsCondition : public CRecheckableCondition {
public:
    static constexpr std::uint16_t kNoRoute = 65535;

    std::uint32_t officer = 0;
    std::uint16_t op = 0;
    std::uint16_t expected = 0;
    std::uint16_t steps = 0;

protected:
    int TestRouteSteps(SCellPair from, SCellPair to);
    // Officer `index` (the placeholder: the first player's), or null.
    COfficer* ResolveOfficer(std::uint32_t index) const;
    // From the area to officer: the area's anchor cell / 5 as its block.
    int TestAreaToOfficer(const CBattleArea* area);
};

// Type 80: from the area of class P2 and number P3 to officer P1; Op P4, Exp P5, steps P6, Recheck P7.
class CRouteToAreaByIds final : public CRouteStepsCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t areaClass = 0;
    std::uint16_t areaNumber = 0;
};

// Type 81: from officer P1's block to officer P2's; Op P3, Exp P4, steps P5, Recheck P6.
class CRouteBetweenOfficers final : public CRouteStepsCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint32_t other = 0;
};

// Type 83: from the area keyed by P2 (16-bit) to officer P1; Op P4, Exp P5, steps P6, Recheck P7.
class CRouteToArea final : public CRouteStepsCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t key = 0;
};
