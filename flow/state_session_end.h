// State 19, the session end: every battle ends here. It records the battle's outcome, releases every object
// of the game session and, at its first update, moves on: into a further battle of the same session (18),
// into the after-battle presentations and the result (38), or through the menu loader (29) to the main menu
// or, after a demo, the title.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateSessionEnd final : public CSceneState {
public:
    static constexpr std::int32_t kId = 19;
    static constexpr std::int32_t kBattleStartId = 18;
    static constexpr std::int32_t kBattleResultId = 27;
    static constexpr std::int32_t kMenuLoadId = 29;
    static constexpr std::int32_t kSessionStartId = 38;
    static constexpr std::int32_t kTitleId = 9;
    static constexpr std::int32_t kMainMenuId = 23;
    // The battle flags a finished battle leaves behind, unless the result screens still read them.
    static constexpr std::uint32_t kClearedBattleFlags =
        0x1 | 0x2 | 0x20 | 0x80 | 0x8000 | 0x10000 | 0x20000 | 0x40000;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;

    // 1 until Enter has done its work.
    std::int32_t waiting = 1;
};
