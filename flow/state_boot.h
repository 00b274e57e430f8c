// State 0, the first state of a run: creates the session-wide objects on the initialisation thread behind
// the loading indicator, then hands over to the start-up save check (state 5). When they cannot be made
// (damaged game data among other causes) the run ends as a failed start-up.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateBoot final : public CSceneState {
public:
    static constexpr std::int32_t kId = 0;
    static constexpr std::int32_t kNextId = 5;

    // Asks the manager for a threaded entry with the loading indicator as its loading callback.
    CStateBoot();

    std::int32_t GetId() override { return kId; }
    // On the initialisation thread.
    void Start() override;
    std::int32_t Update(float step) override;
};
