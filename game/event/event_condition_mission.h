// The condition types that ask about the mission and the game: other events of the group, the group's
// timers and counters, constants, and the types that never hold by their own test. The types about switches,
// objectives, results, the progress record and the players' characters and focus are not built yet (see
// CPendingCondition).
#pragma once

#include <cstdint>

#include "game/event/event_condition_pending.h"

// Types 7 and 52: the Exp rule (P2) on a flag of event P1 of the same group: met (3), else unchanged. Recheck
// P3.
class EventStarted : public CEventCondition {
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
class EventFinished final : public EventStarted {
public:
    int Evaluate() override;
};

// Type 14: the whole seconds of timer P1 against min(P2, 5400) with Op P3: met (3), else unchanged.
// Recheck P4.
class GroupTimerElapsed final : public CEventCondition {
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
class GroupCounterValue final : public CEventCondition {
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
class Constant final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t p1 = 0;
    std::uint16_t p2 = 0;
    std::uint16_t p3 = 0;
};

// Types that never hold by their own test: Evaluate writes nothing. Types 22, 24 and 53 share Inert22.
class CInertCondition : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};
class Inert18 final : public CInertCondition {};
class Inert21 final : public CInertCondition {};
class Inert22 final : public CInertCondition {};
class Inert23 final : public CInertCondition {};
class Inert26 final : public CInertCondition {};
class Inert55 final : public CInertCondition {};
// Keeps P1 to P9; P8 is its Recheck.
class Inert28 final : public CInertCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int WantsRecheck() const override;

    std::uint16_t params[9] = {};
};
// Keeps P1 and P2; P3 is its Recheck.
class Inert43 final : public CInertCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int WantsRecheck() const override;

    std::uint16_t p1 = 0;
    std::uint16_t p2 = 0;
    std::uint16_t recheck = 0;
};
// Keeps P1.
class Inert73 final : public CInertCondition {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t p1 = 0;
};

class GroupCounterRatio final : public CPendingCondition {};
class MissionSwitch final : public CPendingCondition {};
class PlayerCount final : public CPendingCondition {};
class SceneMode final : public CPendingCondition {};
class ProgressLevel final : public CPendingCondition {};
class ProgressStateBit final : public CPendingCondition {};
class PlayerCharacter final : public CPendingCondition {};
class StageSequenceActive final : public CPendingCondition {};
class ObjectiveState final : public CPendingCondition {};
class ObjectiveCount final : public CPendingCondition {};
class PlayerFocus final : public CPendingCondition {};
class ConstantCompare final : public CPendingCondition {};
class DefeatCount final : public CPendingCondition {};
class CommanderState final : public CPendingCondition {};
class CollectionEntryFlag final : public CPendingCondition {};
class GroupResultCount final : public CPendingCondition {};
class GroupResult final : public CPendingCondition {};
class OpenCounter final : public CPendingCondition {};
class ControllerEventCount final : public CPendingCondition {};
class OfficerInTeamSlot final : public CPendingCondition {};
class ObjectiveSlotFlag final : public CPendingCondition {};
class OfficerCharacter final : public CPendingCondition {};
class SubModeValue final : public CPendingCondition {};
