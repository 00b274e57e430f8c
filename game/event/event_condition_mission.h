// The condition types that ask about the mission and the game: other events of the group, the group's
// timers, counters and objectives, the mission's switches, counts and slots, the progress record, the
// players' characters and focus, constants, and the types that never hold by their own test.
#pragma once

#include <cstdint>

#include "game/event/event_condition.h"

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

// Type 16: counter P1 against factor P4 (held to 1..1000) times counter P3 with Op P2 (signed 32-bit): met
// (3), else unchanged. Recheck P5.
class CGroupCounterRatio final : public CEventCondition {
public:
    static constexpr std::uint16_t kMinFactor = 1;
    static constexpr std::uint16_t kMaxFactor = 1000;
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t counterA = 0;
    std::uint16_t op = 0;
    std::uint16_t counterB = 0;
    std::uint16_t factor = kMinFactor;
    std::uint16_t recheck = 0;
};

// The types whose parameters are a value, an expected or sense parameter, a comparison and a recheck, in an
// order each type's Init gives; a type without a recheck parameter answers 0.
class CMissionValueCondition : public CEventCondition {
public:
    int WantsRecheck() const override;

    std::uint16_t index = 0;
    std::uint16_t value = 0;
    std::uint16_t expected = 0;
    std::uint16_t op = 0;
    std::uint16_t recheck = 0;
};

// Type 17: the Exp rule (P2) on bit P1 mod 32 of the mission's switch word: 3 / 0. Recheck P3.
class CMissionSwitch final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 19: the roster holds P1 players: 3, else unchanged.
class CPlayerCount final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 30: the Exp rule (P2) on the battle's level byte being P1: 3, else unchanged.
class CProgressLevel final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 31: the Exp rule (P2) on game-state bit P1: 3 / 0; a bit past the array leaves result. Recheck P3.
class CProgressStateBit final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 32: player P1 (0, 1; 2 either) plays character P2, as P3 expects: the players' bits when it does,
// 3 when it does not, else unchanged.
class CPlayerCharacter final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 39: the stage frame driver's fade runs (P1 non-zero) or does not (P1 zero): 3 / 0.
class CStageSequenceActive final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 45: objective P1 of the group in state P2, negated when P3 is 0: 3 / 0; an objective the group lacks
// leaves result. Recheck P4.
class CObjectiveState final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 46: the achieved (P1 0), failed (1) or both (2, added in 8 bits) objective count against P2 with Op P3
// as signed bytes: 3 / 0. Recheck P4.
class CObjectiveCount final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 51: player P1 (0, 1; 2 either) has a focus officer, under the Exp rule of P2. Recheck P3.
class CPlayerFocus final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 54: 100 against P2 with Op P3 (16-bit): 3, else unchanged. Recheck P4.
class CConstantCompare final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 57: the mission's defeat count of team P1 and officer kind P2 against P3 with Op P4 (16-bit): 3, else
// unchanged (also for a team or kind the counts lack). Recheck P5.
class CDefeatCount final : public CMissionValueCondition {
public:
    static constexpr std::uint16_t kTeams = 3;
    static constexpr std::uint16_t kKinds = 6;
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t team = 0;
};

// Type 58: commander P1 of the roster in state P2, as P3 expects: 3, else unchanged. Recheck P4.
class CCommanderState final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 60: the Exp rule (P2) on collection entry P1's notice-seen bit: 3, else unchanged. Recheck P3.
class CCollectionEntryFlag final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 63: the number of group result pairs in state P1 against P2 with Op P3 (16-bit): 3 / 0. Recheck P4.
class CGroupResultCount final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 64: group result pair P1 holds state P2 and value P3, or neither, as P4 expects: 3 / 0; a pair past
// the list leaves result.
class CGroupResult final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t state = 0;
};

// Type 65: the Exp rule (P1) on the mission's open counter being non-zero: 3 / 0. Recheck P2.
class COpenCounter final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 70: controller event counter P1 above 0 (P2 1) or 0 (other P2), for the players whose officer leads a
// squad with a first member: 3 / 0; unchanged without such a player or for a counter past the table.
class CControllerEventCount final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 71: officer P1 in one of the mission's per-team officer slots (P2 1) or in none (other P2): 3 / 0.
// Recheck P3.
class COfficerInTeamSlot final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 74: the done objective slot of id P1 has its flag, with the progress record's entry lock open (P2 1),
// or not (other P2): 3 / 0; unchanged when no used slot holds the id done.
class CObjectiveSlotFlag final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 77: the Exp rule (P3) on officer P1 (an index past the table: entry 0) being character P2: 3, else
// unchanged.
class COfficerCharacter final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 20: the progress record's scene mode byte is P1: 3, else unchanged.
class CSceneMode final : public CMissionValueCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 79: in game mode 2, the sub-mode value table's value at the progress record's sub-mode number is P1:
// 3 / 0; in other game modes, or for a sub-mode past the table, unchanged.
class CSubModeValue final : public CMissionValueCondition {
public:
    static constexpr std::uint8_t kSubModeGameMode = 2;
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};
