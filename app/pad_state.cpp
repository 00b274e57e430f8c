/*
 * Reads one controller per player into a shared array of pad states. Each poll finds or creates
 * the engine's pad for a slot, updates it and derives held, pressed, repeated and released bits
 * from its sticks and buttons. A read ends with idle motors, so a vibration request stands until
 * the next read. ResetPadStates restores the starting values and clears the mark that stops
 * polling for a player without a pad.
 */
#include "app/pad_state.h"

#include <cmath>

#include "app/app_window.h"
#include "app/pad_report_decoders.h"
#include "engine/core/dx9_standard_pad.h"
#include "engine/core/dx9_system.h"

namespace {

CPadState g_pads[kPlayerCount];

// The dead zone is per axis, not radial.
constexpr float kStickDeadZone = 0.3f;
// What lies beyond the dead zone, 1 - 0.3, so that full deflection still comes out as 1.
constexpr float kStickLiveRange = 0.7f;
constexpr float kStickCentre = 1.1920929e-5f;
// Where a stick counts as a direction button.
constexpr float kStickDirection = 0.5f;

// Auto-repeat: the first pulse when the counter reaches 16, then one each time it reaches 20 (back to 16).
constexpr std::uint8_t kRepeatFirst = 16;
// With a step of 1, a held button pulses on its press and then on polls 16, 20, 24 and so on.
constexpr std::uint8_t kRepeatNext = 20;

struct SPadButton {
    std::uint32_t bit;
    int canonicalIndex;
};

// The order fixes which repeat counter belongs to which button.
constexpr SPadButton kPadButtons[kPadButtonCount] = {
    {kPadSelect, 10}, {kPadStart, 11}, {kPadLU, 21}, {kPadLD, 23}, {kPadLL, 24}, {kPadLR, 22},
    {kPadRU, 1},      {kPadRD, 2},     {kPadRL, 0},  {kPadRR, 3},  {kPadL1, 4},  {kPadR1, 5},
    {kPadL2, 6},      {kPadR2, 7},     {kPadL3, 8},  {kPadR3, 9},
};

constexpr SPadMotorRequest kIdleMotor = {1, 0.0f, 0};

zuno::CDX9StandardPad* FindPad(std::int32_t slot) {
    // The pad list is walked and extended under the engine's global lock.
    zuno::CGlobalLock guard;
    for (zuno::CDX9StandardPad* pad = zuno::CDX9StandardPad::GetHead(); pad != nullptr;
         pad = pad->GetNext()) {
        if (pad->GetSlot() == slot) return pad;
    }
    return nullptr;
}

// A report without data counts as nothing pressed, so a button found down right after it is a new
// press.
bool IsDown(const zuno::CDX9StandardPad::S_REPORT& report, int index) {
    return report.hasData != 0 && report.state.rgbButtons[index] != 0;
}

}  // namespace

float ApplyStickDeadZone(float value) {
    const float magnitude = std::fabs(value);
    // The centre test avoids dividing zero by zero. An input of -0.65 has sign -1 and comes out as
    // -(0.65 - 0.3) / 0.7 = -0.5, so a stick becomes a direction button at about 0.65 of its
    // travel.
    const float sign = magnitude < kStickCentre ? 0.0f : value / magnitude;
    const float out = magnitude < kStickDeadZone ? 0.0f : (magnitude - kStickDeadZone) / kStickLiveRange;
    return out * sign;
}

void CPadState::Reset() {
    for (std::uint8_t& counter : repeatCounters) counter = 0;
    Clear();
    motors[0] = kIdleMotor;
    motors[1] = kIdleMotor;
    vibrationEnabled = 1;
    status = kNoPadStatus;
    analogValid = 0;
    noPad = 0;
}

void CPadState::Clear() {
    held = 0;
    pressed = 0;
    repeat = 0;
    released = 0;
    leftX = 0.0f;
    leftY = 0.0f;
    rightX = 0.0f;
    rightY = 0.0f;
    for (float& pressure : analogPressures) pressure = 0.0f;
}

// Any number other than 1 gives the first pad.
CPadState& GetPadState(int player) {
    return g_pads[player == 1 ? 1 : 0];
}

void ResetPadStates() {
    StickDirectionsEnabled = 1;
    ConfirmButtonSetting = static_cast<std::int32_t>(kPadRD);
    for (CPadState& pad : g_pads) pad.Reset();
}

void PollPads(std::int32_t step) {
    for (std::int32_t player = 0; player < kPlayerCount; ++player) {
        CPadState& state = g_pads[player];
        // A player for whom no pad was found is skipped from then on, without a new search on each
        // poll, until Reset.
        if (state.noPad != 0) continue;
        zuno::CDX9StandardPad* pad = FindPad(player);
        if (pad == nullptr) pad = FindOrCreatePad(player);
        if (pad == nullptr) {
            state.noPad = 1;
            state.status = kNoPadStatus;
            continue;
        }
        ReadPadState(&state, pad, step);
    }
}

// Asks the engine for further pads until one has the wanted slot or none is left. The decoder is
// set before the pad is returned, hence before ReadPadState updates it.
zuno::CDX9StandardPad* FindOrCreatePad(std::int32_t slot) {
    const SInputRecord& record = GetAppWindow().inputRecords[0];
    const zuno::S_DX9_PAD_CREATE_CONTEXT context = {record.window, record.directInput,
                                                    record.cooperativeFlags};
    // Pads made for other slots stay in the engine's list for their own players.
    while (zuno::CDX9StandardPad* pad = zuno::CDX9StandardPad::CreateNext(&context)) {
        if (pad->GetSlot() != slot) continue;
        pad->SetDecoder(GamePadDecoderFor(pad->GetProductWord()));
        return pad;
    }
    return nullptr;
}

bool ReadPadState(CPadState* state, zuno::CDX9StandardPad* pad, std::int32_t step) {
    state->status = pad->GetSlot();
    // Saved before Clear wipes it; new stick directions and releases are worked out against it
    // below.
    const std::uint32_t previousHeld = state->held;
    state->Clear();
    // After a failed update the bits stay cleared, so buttons held until then disappear without a
    // release bit.
    if (!pad->Update()) {
        state->status = kNoPadStatus;
        state->motors[0] = kIdleMotor;
        state->motors[1] = kIdleMotor;
        return false;
    }
    // The engine then zeroes only the exact centre; the game's own dead zone follows. The decoder also
    // sees these bounds at the next read.
    pad->SetDeadZone(0.0f);
    pad->GetLeftStick(&state->leftX, &state->leftY);
    pad->GetRightStick(&state->rightX, &state->rightY);
    state->leftX = ApplyStickDeadZone(state->leftX);
    state->leftY = ApplyStickDeadZone(state->leftY);
    state->rightX = ApplyStickDeadZone(state->rightX);
    state->rightY = ApplyStickDeadZone(state->rightY);

    if (StickDirectionsEnabled != 0) {
        std::uint32_t directions = 0;
        if (state->leftY <= -kStickDirection) directions |= kPadLD;
        if (state->leftY >= kStickDirection) directions |= kPadLU;
        if (state->leftX <= -kStickDirection) directions |= kPadLL;
        if (state->leftX >= kStickDirection) directions |= kPadLR;
        state->held |= directions;
        // Compared with the whole earlier held word, so pushing the stick the way a held direction
        // button already points gives no second press.
        const std::uint32_t fresh = directions & ~previousHeld;
        state->pressed |= fresh;
        state->repeat |= fresh;
    }
    state->analogValid = 0;

    const zuno::CDX9StandardPad::S_REPORT& current = pad->GetCurrent();
    const zuno::CDX9StandardPad::S_REPORT& previous = pad->GetPrevious();
    const std::uint8_t stepByte = static_cast<std::uint8_t>(step);
    for (int i = 0; i < kPadButtonCount; ++i) {
        const SPadButton& button = kPadButtons[i];
        if (IsDown(current, button.canonicalIndex)) {
            state->held |= button.bit;
            if (!IsDown(previous, button.canonicalIndex)) {
                state->pressed |= button.bit;
                state->repeat |= button.bit;
            }
        }
        std::uint8_t& counter = state->repeatCounters[i];
        // held already includes the stick directions, so a pushed stick drives the same counter as
        // its button. Only letting go of both starts the count afresh.
        if ((state->held & button.bit) == 0) {
            counter = 0;
            continue;
        }
        counter = static_cast<std::uint8_t>(counter + stepByte);
        if (counter >= kRepeatNext) {
            state->repeat |= button.bit;
            // Falling back to 16 instead of 0 makes the later pulses four counts apart.
            counter = kRepeatFirst;
        } else if (counter == kRepeatFirst) {
            state->repeat |= button.bit;
        }
    }
    // With L1 and R1 held before and only R1 now, this leaves L1.
    state->released = previousHeld & ~state->held;
    state->motors[0] = kIdleMotor;
    state->motors[1] = kIdleMotor;
    return true;
}

void RequestPadVibration(int player, int motor, float strength, std::int32_t frames) {
    if (player < 0 || player >= kPlayerCount || motor < 0 || motor > 1) return;
    CPadState& state = g_pads[player];
    // Only a stronger request replaces the present one, and the negated comparison also turns away
    // NaN. The idle strength is 0, so a request must lie above 0.
    if (state.vibrationEnabled == 0 || !(strength > state.motors[motor].strength)) return;
    state.motors[motor] = {1, strength, frames};
}

void CancelPadVibration(int player, int motor) {
    if (player < 0 || player >= kPlayerCount || motor < 0 || motor > 1) return;
    g_pads[player].motors[motor] = kIdleMotor;
}
