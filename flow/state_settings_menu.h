// State 16, the settings: the settings screens, entered from the main menu. When its screens end, or on a
// reset, it leaves through the menu loader to the main menu. Its screens push the save-data state, whose
// answer it hands to the save screen.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateSettingsMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 16;
    static constexpr std::int32_t kFirstScreen = 37;
    static constexpr std::int32_t kScreenIds[] = {0, 37, 40, 41, 42, 43, 44, 45, 46};

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
};

