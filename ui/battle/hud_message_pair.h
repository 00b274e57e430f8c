// The second pair of message windows (HUD slot 22): a speech window and a battle log window that take the
// pair's enabled word. Nothing posts to it, so it draws nothing in practice. Main thread only.
#pragma once

#include <cstdint>

#include "ui/battle/hud_widget.h"

class CHudBattleLogWindow;
class CHudSpeechWindow;

class CHudMessagePair : public CHudWidget {
public:
    CHudMessagePair() = default;
    ~CHudMessagePair() override;

    int Init(std::int32_t slotCount, std::int32_t player) override;
    void Release() override;
    void Update(float dt, std::int32_t slot) override;
    void Draw(std::int32_t slot) override;

    CHudSpeechWindow* speech = nullptr;
    CHudBattleLogWindow* log = nullptr;
    std::int32_t enabled = 0;
};

// The pair of HUD slot 22, or null.
CHudMessagePair* GetHudMessagePair();
