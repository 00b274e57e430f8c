// The behaviour states of an AI brain: the part that picks reactions from the reaction lists. A brain embeds
// its states; its SelectState makes one current, and Think runs the current state's Update before and its
// Execute after each decision. Main thread only.
#pragma once

#include <cstdint>

class CAiBrain;
class CUnitController;

// The working values a state keeps for its unit between decisions; the roster's brain reset (phase 4)
// starts them again.
struct SAiStateWork {
    float elapsed = 0.0f;
    float limit = 0.0f;
    float speed = 1.0f;
    std::int32_t phase = 0;
    std::uint16_t order = 0;
    std::int32_t counter = 0;
    std::int32_t done = 0;

    void Reset() { *this = SAiStateWork{}; }
};

class CAiState {
public:
    virtual ~CAiState() = default;
    virtual void OnRelease() {}
    virtual void Enter() = 0;
    virtual void Exit() = 0;
    // ReactA: a reaction from list A, while the battle runs and the player's camera is free.
    virtual void Update(int reactionDone);
    virtual void ExecuteMode0() = 0;
    virtual void ExecuteMode1() = 0;
    virtual void ExecuteMode2() = 0;
    virtual void OnBusy() = 0;

    void Bind(CUnitController* owningController, CAiBrain* owningBrain);
    // The target refreshed, then the brain mode's execute operation (modes 0..2; others nothing).
    void Execute();

    CUnitController* controller = nullptr;
    CAiBrain* brain = nullptr;
    CUnitController* target = nullptr;
    CAiBrain* owner = nullptr;
    SAiStateWork work;

protected:
    // ReactB: an action from list B.
    void ReactB();
    // Mode 0 without reset; no tables and no matched entries.
    void ResetTables();
};

// The basic brain's state.
class CAiStateReactBasic : public CAiState {
public:
    void Enter() override { ResetTables(); }
    void Exit() override { ResetTables(); }
    void ExecuteMode0() override { ReactB(); }
    void ExecuteMode1() override {}
    void ExecuteMode2() override {}
    void OnBusy() override {}
};

// The advanced brain's state for parameter rows 0..97.
class CAiStateReact : public CAiState {
public:
    void Enter() override;
    void Exit() override;
    void ExecuteMode0() override { ReactB(); }
    void ExecuteMode1() override {}
    void ExecuteMode2() override {}
    void OnBusy() override {}
};

// The advanced brain's state for row 98: stays within 400 of the target by short chases.
class CAiStateKeepNear : public CAiState {
public:
    void Enter() override;
    void Exit() override;
    void ExecuteMode0() override;
    void ExecuteMode1() override;
    void ExecuteMode2() override {}
    void OnBusy() override {}
};

// Whether the battle's AI waits: a mission exists that is not running, or the pause record's hold bit or
// the frame driver holds the battle.
bool IsBattleAiHeld();
// Whether the AI's reactions may run now: no mission or a running one, the battle not held, player 0's
// camera not busy with an event.
bool CanAiReact();
