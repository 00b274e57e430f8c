// State 23, the main menu: shows the main menu window and, for the profile mode, the profile slot screen
// over it, and turns the player's choice into the next scene state: a new story (through the session
// start, 38), the top menu (31), the hub sub-menu (32), the settings (16), the collections (24), the online
// menu (35), the suspended battle (the pre-battle menu, 36), back to the title (9), or the end of the
// program. It is the only state a pending reset may clear the stack from.
#pragma once

#include <cstdint>

#include "flow/scene_state.h"
#include "ui/menu/screens/main_menu_window.h"
#include "ui/menu/screens/profile_slot_screen.h"
#include "ui/text_window.h"

class CStateMainMenu final : public CSceneState {
public:
    static constexpr std::int32_t kId = 23;
    static constexpr std::int32_t kTitleId = 9;
    static constexpr std::int32_t kSettingsId = 16;
    static constexpr std::int32_t kCollectionId = 24;
    static constexpr std::int32_t kTopMenuId = 31;
    static constexpr std::int32_t kHubSubMenuId = 32;
    static constexpr std::int32_t kHubId = 33;
    static constexpr std::int32_t kOnlineMenuId = 35;
    static constexpr std::int32_t kPreBattleMenuId = 36;
    static constexpr std::int32_t kSessionStartId = 38;
    // The menu's music.
    static constexpr std::int32_t kMenuTrack = 78;
    static constexpr std::uint32_t kMusicFadeMs = 500;
    // Bit of the progress record's flag word: the story was started once.
    static constexpr std::uint32_t kFlagStoryStarted = 0x2000;
    // Bit of the progress flag word cleared when the suspended battle is taken up again.
    static constexpr std::uint32_t kProgressFlagSuspendTaken = 0x4000;
    // Bit of flags: the window takes input (step 2).
    static constexpr std::uint32_t kFlagInputOpen = 0x1;
    // The UI layer of the profile slot screen.
    static constexpr std::int32_t kDrawLayer = 5;

    std::int32_t GetId() override { return kId; }
    void Enter(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Leave() override;
    std::int32_t Update(float step) override;
    void Draw() override;
    void Resume(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    void Suspend() override;

    // Acts on the window's highlighted entry. 1.
    int ApplyChoice();

    // 0..10.
    std::int32_t step = 0;
    CMainMenuWindow view;
    CTextWindow textWindow;
    CProfileSlotScreen dialog;
    std::uint32_t flags = 0;
};
