// The players' group specials: per player, copies of the player's character and officers shown in the two
// close-up views until the time runs out or the player cuts it short. The copies are real units spawned
// off the stage and tagged with the draw bit of their view. Main thread only.
#pragma once

#include <cstdint>

class CEffectInstance;
class CUnit;

class CGroupSpecial {
public:
    static constexpr std::int32_t kPlayers = 2;
    static constexpr std::int32_t kOfficerCopies = 16;
    // state.
    static constexpr std::int32_t kRunning = 0;
    static constexpr std::int32_t kRunningHighRank = 4;
    static constexpr std::int32_t kIdle = 5;
    // From this rank on only the player's own copy is shown.
    static constexpr std::uint8_t kHighRank = 6;
    // The pad button that cuts the sequence short.
    static constexpr std::uint32_t kCutButton = 0x400;

    // Both players idle, nothing started, no copies.
    void Reset();
    // Arms the sequence for `unit`'s player.
    void Start(CUnit* unit);
    // One frame while the player's state is not idle; the running sequence is timed by `step2` (the battle's
    // scaled step), `step` (the real one) goes unused.
    void Step(float step, float step2, CUnit* unit, CUnit* companion);
    // Ends and releases everything.
    void Abort(CUnit* unit);

    float phaseTimer = 0.0f;
    std::int32_t state[kPlayers] = {kIdle, kIdle};
    // Below 0: not started.
    float timeLeft[kPlayers] = {-1.0f, -1.0f};
    float switchInterval[kPlayers] = {};
    float sinceSwitch[kPlayers] = {};
    // The copy shown in the second close-up view.
    std::int32_t shownCopy[kPlayers] = {};
    // 1 once copies were spawned, or a busy close-up view refused them.
    std::int32_t begun[kPlayers] = {};
    CEffectInstance* effect = nullptr;
    CUnit* copyOfPlayer[kPlayers] = {};
    // In the player's officer-list order.
    CUnit* officerCopies[kPlayers][kOfficerCopies] = {};

private:
    void Begin(std::int32_t p, CUnit* unit);
    int SpawnCopies(std::int32_t p, CUnit* unit, std::int32_t kind);
    void Tick(float step, std::int32_t p);
    void End(std::int32_t p);
    void ReleaseCopies(std::int32_t p);
};
