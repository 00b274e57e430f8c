#include "app/pad_state.h"

#include "game/flow/seam_log.h"

namespace {
CPadState g_pads[kPlayerCount];
}

void CPadState::Clear() {
    held = 0;
    pressed = 0;
    repeat = 0;
    released = 0;
    for (std::int32_t& stick : sticks) stick = 0;
}

CPadState& GetPadState(int player) {
    return g_pads[player == 1 ? 1 : 0];
}

void ResetPadStates() {
    RecordSeamCall("ResetPadStates");
    StickDirectionsEnabled = 1;
    for (CPadState& pad : g_pads) pad.Clear();
}

void PollPads(std::int32_t /*frameRateMode*/) {
    RecordSeamCall("PollPads");
}
