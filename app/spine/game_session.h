// Play sessions: the 80-byte session parameter record and the start of a battle session. Beginning,
// releasing and filling a session are members of CGameSystemManager, defined in game_session.cpp.
#pragma once

#include <cstdint>

#include "game/data/battle_progress.h"

class CGameSessionParam {
public:
    static constexpr int kWordCount = 20;
    static constexpr int kCharacterCount = 8;
    enum EWord {
        kScenario,
        kMap,
        kStageFile,
        kStageSubIndex,
        kViewLayout,
        kTwoPlayer,
        kOnlineValueA,
        kOnlineValueB,
        kLoadStepFlags,
        kResume,
        kExtraValue,
        kFirstCharacter,
        kSeed = kFirstCharacter + kCharacterCount,
    };
    static constexpr std::uint32_t kNoCharacter = 999;
    static constexpr std::uint32_t kBattleLoadSteps = 0x7DFF;

    // The defaults: 255, 499, 32, 256, 256, 256, 255, 255, 255, 64, 499, eight times 255, 0.
    void Reset();

    std::uint32_t words[kWordCount];
};
static_assert(sizeof(CGameSessionParam) == 80);

// Starts a battle session: releases the previous one, builds the parameters from the progress record (or,
// online, takes the host's when they are in range), creates the battle setup builder, prepares the record's
// battle section and begins the session on the game-system manager. Always 1; without a progress record only
// the previous session is released.
int StartGameSession();

// The host's parameter record holds only words the local builder produces.
bool IsHostSessionParamInRange(const std::uint32_t* words);
