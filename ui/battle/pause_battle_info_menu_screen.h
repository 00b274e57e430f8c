// Screen 17 of the field menu: the battle information submenu, leading to the objectives, the roster and
// the message log. Only player 1 acts on it. Main thread only.
#pragma once

#include "ui/battle/pause_screen.h"

class CPauseBattleInfoMenuScreen final : public CPauseSubmenuScreen {
public:
    static constexpr std::int32_t kId = 17;
    static constexpr std::int32_t kItemCount = 3;

    CPauseBattleInfoMenuScreen();

protected:
    void Decide() override;
    void RunInput(std::uint32_t pressed, std::int32_t entry) override;
    bool FollowsActingPlayer() const override { return false; }
    // The stage's own picture stands in the caption; stages above 21 show first-family icon 4.
    std::int32_t CaptionIcon() const override;
};
