// Screen 8: raises a character's level for money. Up and down choose the target between the current level
// and the highest level any character has reached; confirm pays the price, raises the level, lets the linked
// character follow and shows the result in a text window. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/menu_screen.h"
#include "ui/scroll_arrows.h"
#include "ui/text_window.h"

class CCharacterProgress;

class CLevelCapScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 8;
    // Levels above this are at the top: nothing more to buy.
    static constexpr std::int32_t kTopLevel = 48;

    CLevelCapScreen() : CMenuScreen(kId) {}
    ~CLevelCapScreen() override;

    // The scroll arrows, the text window reset to kind 3.
    std::int32_t Create() override;
    void Destroy() override;
    // [0] the character's progress slot; [3] (or [1] on a forward move) the player.
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // The character's record; null for a slot outside the records or without a record.
    CCharacterProgress* Character() const;
    // The highest level that any character has reached.
    static std::int32_t HighestOpenLevel();
    // The price from the character's level to the target.
    std::uint32_t Price() const;
    // Pays and raises the level to the target, the linked character following. 0 (with nothing changed)
    // when the target is the current level or the money is short.
    std::int32_t Buy();

    std::int32_t slot = 0;
    std::int32_t target = 0;
    std::int32_t player = 0;
    CScrollArrows arrows;
    CTextWindow textWindow;
    bool created = false;
};
