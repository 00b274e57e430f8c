// The 80-byte session parameter record: what a play session is built from (scenario, map, stage, view
// layout, players, load steps, characters and seed). The game-system manager holds the session's copy; the
// battle set-up and the online session fill theirs.
#pragma once

#include <cstdint>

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
    // The same words as the battle set-up builder reads them, the request for the next battle.
    enum ERequestWord {
        kRequestLeader,               // the leading character entry (255: none)
        kRequestStage,                // the stage index (499: none)
        kRequestScenarioFilter,       // the scenario filter on stage 60
        kRequestExclusionRows,        // one exclusion row per side (256: none)
        kRequestSideCharacters = 6,   // one character per side (255: none)
        kRequestPreviousField = 9,    // 64: none
        kRequestPreviousScenario,     // 499: none
        kRequestCharacters,           // eight character entries (255: none)
        kRequestSeed = kRequestCharacters + kCharacterCount,
    };
    static constexpr std::uint32_t kNoCharacter = 999;
    static constexpr std::uint32_t kBattleLoadSteps = 0x7DFF;

    // The defaults: 255, 499, 32, 256, 256, 256, 255, 255, 255, 64, 499, eight times 255, 0.
    void Reset();

    std::uint32_t words[kWordCount];
};
static_assert(sizeof(CGameSessionParam) == 80);
