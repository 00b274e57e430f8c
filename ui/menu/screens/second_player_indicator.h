// Least form: the indicator draws nothing (no sprites 184 to 186, no pulse) and does not toggle: neither F9
// nor the second pad's START lets a second player join or leave.
// The second player indicator: a small window in the top right corner of the menu screens that shows whether
// a second local player has joined. One global instance, made on first use; screens read and set its state.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CSecondPlayerIndicator final : public CMenuWindow {
public:
    static constexpr std::int32_t kStateMayJoin = 0;
    static constexpr std::int32_t kStateJoined = 1;
    static constexpr std::int32_t kStateFixed = 2;
    static constexpr std::int32_t kStateOff = 4;

    std::int32_t OnCreate() override { return 1; }
    void OnDestroy() override {}
    // 0 in state 4, else 1.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    std::int32_t state = kStateMayJoin;
};

// The one instance, made on the UI allocator and created on first use; null when there is no room.
CSecondPlayerIndicator* GetSecondPlayerIndicator();
// UI shutdown.
void ReleaseSecondPlayerIndicator();
