// Screen 18 of the pre-battle, pause and field menus: the character submenu, leading to the skill list, the
// character's status, records and equipment, the settings pages and the key help (top face button). Main
// thread only.
#pragma once

#include "ui/battle/pause_screen.h"

class CPauseCharacterMenuScreen final : public CPauseSubmenuScreen {
public:
    static constexpr std::int32_t kId = 18;
    static constexpr std::int32_t kItemCount = 7;
    static constexpr std::int32_t kKeyHelpScreen = 9;

    // directEntry: in the pre-battle menu, the menu was entered during a battle (0: from the briefing).
    explicit CPauseCharacterMenuScreen(std::int32_t directEntry = 0);

    std::int32_t directEntry;
    // Set in Create: some character record entry is present (entry 2).
    std::int32_t records = 0;

protected:
    void Decide() override;
    void RunInput(std::uint32_t pressed, std::int32_t entry) override;
};
