// The button configuration (41): each of the two players binds the 22 game actions to pad buttons (actions 0
// to 9 only) and to keyboard keys. The pad bindings are the progress record's action maps and change as the
// player edits; the keys live in the key configuration and reach the record's key bytes on apply. A button or
// key another action holds swaps with it, and an action keeps its key when its pad button changes. Main
// thread only.
#pragma once

#include <cstdint>

#include "ui/menu/settings/settings_screen.h"
#include "ui/system_dialog.h"

class CInputConfig;

class CButtonConfigScreen final : public CSettingsScreen {
public:
    static constexpr std::int32_t kId = 41;
    static constexpr std::int32_t kActionCount = 22;
    // The pad buttons (logical 0..9) only bind actions below this.
    static constexpr std::int32_t kPadActions = 10;
    // No logical button, and no action holding one.
    static constexpr std::uint8_t kNone = 22;
    static constexpr std::int32_t kMainRows = 4;
    static constexpr std::int32_t kVisibleActions = 10;
    static constexpr std::uint32_t kBindableBits = 0xCFF;
    // Refusals: a key or button that cannot take the action, a key the first (55) or second (54) player may
    // not take.
    static constexpr std::int32_t kTextUnbindable = 53;
    static constexpr std::int32_t kTextHeldBySecond = 54;
    static constexpr std::int32_t kTextHeldByFirst = 55;

    enum EState : std::int32_t { kStateMain = 0, kStateActions = 1, kStateWaiting = 2 };

    std::int32_t GetId() const override { return kId; }
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    void OnEnterSetup(const std::int32_t* words) override;
    // Both players' action maps to 0..21, all three key sets to the file's.
    void ResetToDefaults() override;
    // Both players' key bytes from their key sets, then the options block applied.
    void Commit() override;
    bool IsUnchanged() const override;
    // Both players' action maps from their saved orders, their keys from the record's key bytes.
    void Revert() override;

    // The held pad button of the highest priority (RR, RD, RL, RU, R1, R2, L1, L2, SELECT, START) as a
    // logical button; kNone without one.
    static std::uint8_t GetPressedPadButton(std::uint32_t bits);
    // The menu text naming a key code; 0 when the key cannot be bound.
    static std::int32_t GetKeyNameTextId(std::int32_t code);
    // The text id naming a key: codes below 40 name themselves from 84, the others through the table.
    static std::int32_t KeyNameText(std::int32_t code);
    // The action of the player's map that holds logical button b; kNone when none does.
    std::uint8_t FindActionOfButton(std::int32_t who, std::int32_t button) const;

    // The key configuration edited; null takes the game's own.
    CInputConfig* keyConfig = nullptr;
    std::int32_t state = kStateMain;
    std::int32_t mainRow = 0;
    std::int32_t action = 0;
    std::int32_t firstVisible = 0;
    // The player the screen was opened for: the action list reads this player's pad first.
    std::int32_t listPlayer = 0;
    std::uint8_t defaultOrder[kActionCount] = {};
    // Per player, entry b: the action holding logical button b when the screen opened (kNone for none).
    std::uint8_t savedOrder[2][kActionCount] = {};
    std::uint8_t savedOrderCopy[2][kActionCount] = {};
    COkDialog message;
    // The menu text of the last refusal shown.
    std::int32_t messageText = 0;

private:
    CInputConfig* Keys() const;
    std::int32_t UpdateMain();
    std::int32_t UpdateActions(float step);
    void UpdateWaiting();
    void Refuse(std::int32_t text);
    void TakeSavedOrders();
    void FollowCursor();
};
