// State 32, the hub sub-menu: the hub's menu screens, entered from the main menu or pushed over the
// character-select hub. When its screens end it goes back where it came from: to the main menu through the
// menu loader, or by a pop that tells the hub how the menu was left. It may first play presentation 31.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"

class CStateHubSubMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 32;
    // The first screen when none is given, and the one that reports back to the hub with 1.
    static constexpr std::int32_t kDefaultScreen = 6;
    static constexpr std::int32_t kPresentation = 31;
    static constexpr std::int32_t kScreenIds[] = {2, 6, 8, 10, 12, 13, 47, 50};

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void PreDraw() override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    // How the state leaves once its screens have ended, by its first screen.
    void LeaveByFirstScreen() const;

    std::int32_t firstScreen = 0;
    std::int32_t keepObjects = 0;
    std::int32_t presentationFirst = 0;
    std::int32_t ownPreview = 0;

private:
    void StartPresentation();
};
