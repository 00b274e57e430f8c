// The second player indicator: a small window in the top right corner of the menu screens that shows whether
// a second local player has joined, and lets the second player join or leave with START (or F9) while the
// first player presses nothing. One global instance, made on first use; screens read and set its state.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CSecondPlayerIndicator final : public CMenuWindow {
public:
    static constexpr std::int32_t kStateMayJoin = 0;
    static constexpr std::int32_t kStateJoined = 1;
    // Set by a screen: shown, never toggled.
    static constexpr std::int32_t kStateFixed = 2;
    // Nothing shown, no input.
    static constexpr std::int32_t kStateOff = 4;
    // UI atlas sprites of the fixed, may-join and joined states.
    static constexpr std::int32_t kSpriteFixed = 184;
    static constexpr std::int32_t kSpriteMayJoin = 185;
    static constexpr std::int32_t kSpriteJoined = 186;
    static constexpr std::uint8_t kJoinKey = 0x43;  // F9
    static constexpr std::uint32_t kJoinSoundCode = 3;
    static constexpr std::uint32_t kLeaveSoundCode = 4;

    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    // Toggles between states 0 and 1 on a join request; 0 in state 4, else 1.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    std::int32_t state = kStateMayJoin;
};

// The one instance, made on the UI allocator and created on first use; null when there is no room.
CSecondPlayerIndicator* GetSecondPlayerIndicator();
// UI shutdown.
void ReleaseSecondPlayerIndicator();
