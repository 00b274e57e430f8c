// State 21, the in-battle menu: pushed over the running battle by the battle play state with the player who
// asked for it. It shows the pause pages with the battle map, a character status panel and the battle's
// remaining time while the battle below is suspended, and pops when the pages have closed, when the player
// has chosen to leave the battle (after the fade-out, with every sound stopped) or on a reset. It also takes
// the result of the save-data state that its pages push.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "ui/battle/mission_text_overlay.h"
#include "ui/widgets/character_status_window.h"

class CBattleMap;

class CStatePauseMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 21;
    static constexpr std::int32_t kTopScreen = 23;
    static constexpr std::int32_t kStatusScreen = 11;
    static constexpr std::int32_t kTagScreen = 55;
    // The menu pops on the frame after this many frames have passed since it closed.
    static constexpr std::int32_t kClosingFrames = 15;
    static constexpr std::int32_t kPanelX = 532;
    // The character card lies under the status panel.
    static constexpr std::int32_t kCardLayer = 1;
    static constexpr std::int32_t kPanelWideX = 772;
    static constexpr std::int32_t kPanelY = 280;
    // Bits of the battle's progress flag word.
    static constexpr std::uint32_t kLeaveBattle = 0x20;
    static constexpr std::uint32_t kTwoPlayers = 0x8000;
    static constexpr std::uint32_t kOnlineBattle = 0x20000;
    // The last stage whose text measures the tag on screen 55.
    static constexpr std::uint32_t kLastTextStage = 21;
    static constexpr std::uint32_t kMusicStopMs = 2000;
    static constexpr float kLeaveFadeSeconds = 0.5f;
    static constexpr float kCloseTransitionSeconds = 0.25f;

    // The screens in the order they are registered.
    static constexpr std::int32_t kScreenIds[] = {23, 17, 18, 24, 25, 26, 27, 2, 49, 13,
                                                   11, 7, 21, 19, 20, 55, 9, 42, 43};

    // The tag value of a screen: 0 when the screen shows no player tag.
    static std::int32_t TagOfScreen(std::int32_t screen, std::uint32_t stage);

    CStatePauseMenu() = default;
    ~CStatePauseMenu() override;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;

    // The time the battle has left, in seconds: the stage's limit less the mission's clock.
    static float GetRemainingSeconds();

    std::int32_t closingFrames = 0;
    std::int32_t closing = 0;
    std::int32_t leaving = 0;
    std::int32_t player = 2;
    CBattleMap* battleMap = nullptr;
    // The side whose map mode the menu keeps aside.
    std::int32_t mapPlayer = 0;
    std::int32_t statusPlayer = 0;
    CMissionTextOverlay overlay;
    CCharacterStatusWindow statusPanel;
    std::int32_t drawMap = 0;
    std::int32_t drawOverlay = 0;
    std::int32_t updateOverlay = 0;
    std::int32_t drawCard = 1;
    std::int32_t updatePanel = 0;
    std::int32_t tag = 0;
    // The player the current screen was opened for (its fourth parameter).
    std::int32_t screenPlayer = 0;
    // The map was drawn last frame: it is updated in this one.
    std::int32_t mapDrawn = 0;

private:
    // True once the background reads are idle, draining them when the application quits.
    static bool AreReadsSettled();
    void UpdateLeaving();
    void UpdateSystemNotice();
    void DeriveSwitches(std::int32_t screen);
    void ShowStatusOf(std::int32_t shownPlayer);
    // The card of the character the status panel shows.
    void DrawShownCharacterCard() const;
};
