// Answers a system dialog the way a player does: before each update the answering player's pad record gets
// this frame's presses. While the dialog waits for input, a yes/no dialog first gets the direction that moves
// its choice to the wanted button, then the confirm button; at any other time nothing is pressed.
#pragma once

#include <cstdint>

#include "app/pad_state.h"
#include "ui/system_dialog.h"

inline void PressForDialog(const CSystemDialog& dialog, std::int32_t choice) {
    const std::int32_t player = dialog.answeringPlayer == 1 ? 1 : 0;
    CPadState& pad = GetPadState(player);
    pad.pressed = 0;
    if (dialog.GetState() != CSystemDialog::kStateOpen || static_cast<std::int8_t>(dialog.inputDelay) > 0)
        return;
    const auto* yesNo = dynamic_cast<const CYesNoDialog*>(&dialog);
    if (yesNo != nullptr && yesNo->chosen != choice) {
        pad.pressed = choice == 1 ? kPadLR : kPadLL;
        return;
    }
    pad.pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
}

// Nothing pressed by either player.
inline void ReleaseDialogPads() {
    for (int player = 0; player < kPlayerCount; ++player) GetPadState(player).pressed = 0;
}
