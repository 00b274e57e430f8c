// The condition types that ask about the mission and the game: other events of the group, the group's
// timers and counters, constants, and the types that never hold by their own test. The types about switches,
// objectives, results, the progress record and the players' characters and focus are not built yet (see
// CPendingCondition).
#pragma once

#include <cstdint>

#include "game/event/event_condition_pending.h"

// Types 7 and 52: the Exp rule (P2) on a flag of event P1 of the same group: met (3), else unchanged. Recheck
// P3.
class CEventStarted : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t eventIndex = 0;
    std::uint16_t expected = 0;
    std::uint16_t recheck = 0;

protected:
    int EvaluateEventFlag(std::uint8_t flag);
};
class CEventFinished final : public CEventStarted {
public:
    int Evaluate() override;
};

// Type 14: the whole seconds of timer P1 against min(P2, 5400) with Op P3: met (3), else unchanged.
// Recheck P4.
class CGroupTimerElapsed final : public CEventCondition {
public:
    static constexpr std::uint16_t kMaxSeconds = 5400;
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t timer = 0;
    std::uint16_t seconds = 0;
    std::uint16_t op = 0;
    std::uint16_t recheck = 0;
};

// Type 15: counter P1 against value P2 with Op P3 (signed 32-bit): met (3), else unchanged. Recheck P4.
class CGroupCounterValue final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t counter = 0;
    std::uint16_t value = 0;
    std::uint16_t op = 0;
    std::uint16_t recheck = 0;
};

// Type 44: met (3) when P3 is 0, else not met; P1 and P2 are not used.
class CConstant final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t p1 = 0;
    std::uint16_t p2 = 0;
    std::uint16_t p3 = 0;
};

// The types that never hold by their own test (18, 21 to 24, 26, 53 and 55): Evaluate writes nothing. The
// classes below keep parameters as their types do, and never hold either.
class CNeverMetCondition : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};
// Type 28: keeps P1 to P9; P8 is its Recheck.
class CNeverMetNineParams final : public CNeverMetCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int WantsRecheck() const override;

    std::uint16_t params[9] = {};
};
// Type 43: keeps P1 and P2; P3 is its Recheck.
class CNeverMetTwoParams final : public CNeverMetCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int WantsRecheck() const override;

    std::uint16_t p1 = 0;
    std::uint16_t p2 = 0;
    std::uint16_t recheck = 0;
};
// Type 73: keeps P1.
class CNeverMetOneParam final : public CNeverMetCondition {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t p1 = 0;
};

class CGroupCounterRatio final : public CPendingCondition {};
class CMissionSwitch final : public CPendingCondition {};
class CPlayerCount final : public CPendingCondition {};
class CSceneMode final : public CPendingCondition {};
class CProgressLevel final : public CPendingCondition {};
class CProgressStateBit final : public CPendingCondition {};
class CPlayerCharacter final : public CPendingCondition {};
class CStageSequenceActive final : public CPendingCondition {};
class CObjectiveState final : public CPendingCondition {};
class CObjectiveCount final : public CPendingCondition {};
class CPlayerFocus final : public CPendingCondition {};
class CConstantCompare final : public CPendingCondition {};
class CDefeatCount final : public CPendingCondition {};
class CCommanderState final : public CPendingCondition {};
class CCollectionEntryFlag final : public CPendingCondition {};
class CGroupResultCount final : public CPendingCondition {};
class CGroupResult final : public CPendingCondition {};
class COpenCounter final : public CPendingCondition {};
class CControllerEventCount final : public CPendingCondition {};
class COfficerInTeamSlot final : public CPendingCondition {};
class CObjectiveSlotFlag final : public CPendingCondition {};
class COfficerCharacter final : public CPendingCondition {};
class CSubModeValue final : public CPendingCondition {};
