// The condition types that ask about one officer of the roster or about the unit that leads its own squad:
// knock-outs, defeat, team, status, extended flags, squad strength, the unit's action and state, leader and
// follower links and whether the officer's character is loaded. Most test one officer through TestOfficer
// and the shared per-officer Evaluate, so that the player placeholder answers once per player.
#pragma once

#include <cstdint>

#include "game/event/event_condition.h"

class COfficer;
class CUnit;

// The officer status tests that mission events name by kind 0 to 9; 0 for a null officer or another kind.
int TestOfficerStatusKind(std::uint32_t kind, const COfficer* officer);
// The unit state tests of type 5 by kind 0 to 24 on a unit; false for a null unit and for kinds 7, 17 and
// above 24.
bool ObserveUnitState(std::uint32_t kind, const CUnit* unit);

// A type that keeps its Recheck parameter and answers it (0 where the type has none).
class CRecheckableCondition : public CEventCondition {
public:
    int WantsRecheck() const override;

    std::uint16_t recheck = 0;
};

// The per-officer types: Evaluate tests the officer field (the placeholder: every player).
class COfficerTestCondition : public CRecheckableCondition {
public:
    int Evaluate() override;

    std::uint32_t officer = 0;

protected:
    // officerBase + P(n): the officer parameter as the type stores it.
    std::uint32_t RelativeOfficer(std::uint32_t n) const { return officerBase + Param(n); }
};

// The types that test the unit leading the officer's own squad: not met without one.
class CLeadUnitCondition : public COfficerTestCondition {
public:
    int TestOfficer(COfficer* officer) override;

protected:
    virtual bool TestUnit(const CUnit& unit) const = 0;
};

// Type 1: the knock-out count of officer P1 against P2 with Op P3 (unsigned).
class COfficerKoCount final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint16_t value = 0;
    std::uint16_t op = 0;
};

// Type 2: player P1's knock-outs (2: both players' summed) since group counter P2 against P3 with Op P4
// (signed): met, else unchanged. A counter the group lacks leaves result as it was.
class CPlayerKoSinceCounter final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t player = 0;
    std::uint16_t counter = 0;
    std::uint16_t value = 0;
    std::uint16_t op = 0;
};

// Type 3: officer P2 (a table entry, never the players) was defeated by officer P1.
class COfficerDefeatedBy final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint32_t defeated = 0;
};

// Type 4: the current strength of the officer's own squad against min(P2, 100) percent of its full strength
// (at least 1) with Op P3 (signed). Recheck P4.
class COfficerSquadStrength final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint16_t percent = 0;
    std::uint16_t op = 0;
};

// Type 5: unit state kind P2 of the lead unit of officer P1 (absolute) under the Exp rule (P3). Recheck P4.
class COfficerUnitState final : public CLeadUnitCondition {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t kind = 0;
    std::uint16_t expected = 0;

protected:
    bool TestUnit(const CUnit& unit) const override;
};

// Type 6: status kind P2 of officer P1, as it is (P3 non-zero) or negated (P3 zero). Recheck P4.
class COfficerStatus final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint16_t kind = 0;
    std::uint16_t sense = 0;
};

// Type 10: kinds 0 to 3 test that squad alert bit of officer P1; kind 4 that officer P2 (inside the table)
// follows it. Recheck P4.
class COfficerAlertBit final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint32_t other = 0;
    std::uint16_t kind = 0;
};

// Type 12: bit P2 mod 32 of officer P1's first extended words (set P3 0: either set; 1: the third flag set;
// 2: the second) under the Exp rule (P4); another set is not met. Recheck P5.
class COfficerExtFlag final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint32_t mask = 0;
    std::uint16_t set = 0;
    std::uint16_t expected = 0;
};

// Type 13: officer P1 in team P2 under the Exp rule (P3). Recheck P4.
class COfficerTeam final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint16_t team = 0;
    std::uint16_t expected = 0;
};

// Type 29: the lead unit's chain index + 1 against the low byte of P2 with Op P3 (signed 8-bit); officer P1
// absolute. Recheck P4.
class COfficerUnitChainIndex final : public CLeadUnitCondition {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint8_t value = 0;
    std::uint16_t op = 0;

protected:
    bool TestUnit(const CUnit& unit) const override;
};

// Types 42, 50 and 84: a 16-bit field of the lead unit (variant code, action attribute, action kind) equal
// to P2 under the Exp rule (P3). Recheck P4. Type 84 takes officer P1 as absolute.
class COfficerUnitValue : public CLeadUnitCondition {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t value = 0;
    std::uint16_t expected = 0;

protected:
    bool TestUnit(const CUnit& unit) const override;
    virtual std::uint16_t ReadValue(const CUnit& unit) const = 0;
};
class COfficerUnitVariant final : public COfficerUnitValue {
protected:
    std::uint16_t ReadValue(const CUnit& unit) const override;
};
class COfficerUnitActionAttribute final : public COfficerUnitValue {
protected:
    std::uint16_t ReadValue(const CUnit& unit) const override;
};
class COfficerUnitActionKind final : public COfficerUnitValue {
public:
    int Init(const std::uint8_t* entry) override;

protected:
    std::uint16_t ReadValue(const CUnit& unit) const override;
};

// Type 56: the lead unit's action attribute is 1 under the Exp rule (P2); a missing unit counts as another
// attribute. Recheck P3.
class COfficerUnitAttributeOne final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint16_t expected = 0;
};

// Type 59: mode P2 0: officer P1's character is resident and its loads are idle; 1: it is not, or it is a
// character the players chose; other modes never hold. Recheck P3.
class COfficerCharacterReady final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint16_t mode = 0;
};

// Type 66: officers P1 and P2 (the placeholder: the first player's, and with two players the second's too)
// linked as leader and follower either way, under Exp P3 (1 linked, else not linked). Recheck P4.
class COfficersLinked final : public CRecheckableCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint16_t expected = 0;
};

// Type 68: the number of team P1's officers (among the first 300) whose status kind P4 equals P5 (and, with
// P3 1, of kind P2) against P6 with Op P7 (signed). Recheck P8.
class CTeamOfficerCount final : public CRecheckableCondition {
public:
    static constexpr std::uint32_t kOfficerLimit = 300;
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t team = 0;
    std::uint16_t kind = 0;
    std::uint16_t useKind = 0;
    std::uint16_t statusKind = 0;
    std::uint16_t statusValue = 0;
    std::uint16_t count = 0;
    std::uint16_t op = 0;
};

// Type 72: officer P1's AI word non-zero under the Exp rule (P2); for one officer result becomes 3 or 0.
// Recheck P3.
class COfficerAiWord final : public COfficerTestCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int TestOfficer(COfficer* officer) override;

    std::uint16_t expected = 0;
};

// Type 82: the lead unit's chain is consistent and at step P2 (low byte). Recheck P3.
class COfficerUnitChainStep final : public CLeadUnitCondition {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint8_t step = 0;

protected:
    bool TestUnit(const CUnit& unit) const override;
};
