// State 4: built by the scene state machine after the application cleared the stack for a reset; it ends
// the reset and goes to the menu loader towards the title, living for one frame.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateReset final : public CSceneState {
public:
    static constexpr std::int32_t kId = 4;

    std::int32_t GetId() override { return kId; }
    void Start() override;
};
