// Least form: only the record and its reset; no group special starts, runs or ends.
// The players' group specials: per player, copies of the player's character and officers shown in the two
// close-up views until the time runs out or the player cuts it short.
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

    // Both players idle, nothing started, no copies.
    void Reset();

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
};
