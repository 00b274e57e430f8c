// The per-player pad records that every menu, scene state and unit controller reads, the process-wide input
// settings the scene states switch per screen, and the polling of the engine pads behind them.
#pragma once

#include <cstdint>

namespace zuno {
class CDX9StandardPad;
}

// 1: the pads also report the left stick as direction buttons (menu-style input).
inline std::int32_t StickDirectionsEnabled = 1;
// The bit of the confirm button: kPadRD, or kPadRR on layouts that confirm with the right face button.
inline std::int32_t ConfirmButtonSetting = 4;

inline constexpr int kPlayerCount = 2;
// The status of a player with no pad bound.
inline constexpr std::int32_t kNoPadStatus = 2;

// Button bits; message texts name them by these tags for their glyphs.
inline constexpr std::uint32_t kPadRL = 0x1;
inline constexpr std::uint32_t kPadRU = 0x2;
inline constexpr std::uint32_t kPadRD = 0x4;
inline constexpr std::uint32_t kPadRR = 0x8;
inline constexpr std::uint32_t kPadL2 = 0x10;
inline constexpr std::uint32_t kPadR2 = 0x20;
inline constexpr std::uint32_t kPadL1 = 0x40;
inline constexpr std::uint32_t kPadR1 = 0x80;
inline constexpr std::uint32_t kPadL3 = 0x100;
inline constexpr std::uint32_t kPadR3 = 0x200;
inline constexpr std::uint32_t kPadSelect = 0x400;
inline constexpr std::uint32_t kPadStart = 0x800;
inline constexpr std::uint32_t kPadLU = 0x200000;
inline constexpr std::uint32_t kPadLR = 0x400000;
inline constexpr std::uint32_t kPadLD = 0x800000;
inline constexpr std::uint32_t kPadLL = 0x1000000;

// The confirm button's bit, and the cancel button's: the other of the two right face buttons.
inline std::uint32_t ConfirmButtonBit() {
    return static_cast<std::uint32_t>(ConfirmButtonSetting);
}
inline std::uint32_t CancelButtonBit() {
    return ConfirmButtonBit() == kPadRR ? kPadRD : kPadRR;
}

inline constexpr int kPadButtonCount = 16;
inline constexpr int kPadPressureCount = 12;

// A rumble request; nothing sends it to a device, readers see it until the next pad read.
struct SPadMotorRequest {
    std::int32_t kind;
    float strength;
    std::int32_t frames;
};

class CPadState {
public:
    // Counters, sticks, bits and motor requests to their start values; vibration on, no pad bound.
    void Reset();
    // Held, pressed, repeat and released bits, the four stick values and the pressures to 0.
    void Clear();

    // The slot of the engine pad bound to this player (the player's index), or kNoPadStatus.
    std::int32_t status = kNoPadStatus;
    std::uint32_t held = 0;
    std::uint32_t pressed = 0;
    // Pressed bits plus auto-repeat pulses.
    std::uint32_t repeat = 0;
    std::uint32_t released = 0;
    // -1 .. +1 after the dead zone; Y positive upwards.
    float leftX = 0.0f;
    float leftY = 0.0f;
    float rightX = 0.0f;
    float rightY = 0.0f;
    // Frames held, one per entry of the pad button table.
    std::uint8_t repeatCounters[kPadButtonCount] = {};
    // Always 0 with analogValid 0: readers ignore the pressures while the flag is clear.
    float analogPressures[kPadPressureCount] = {};
    std::int32_t analogValid = 0;
    std::int32_t vibrationEnabled = 1;
    SPadMotorRequest motors[2] = {{1, 0.0f, 0}, {1, 0.0f, 0}};
    // The search for this player's pad found none; not repeated until the records are reset.
    std::int32_t noPad = 0;
};

// Player 0 or 1.
CPadState& GetPadState(int player);
// Start-up: stick directions on, confirm on kPadRD, both records reset.
void ResetPadStates();
// Once per frame with the number of 60 Hz frames passed: binds and reads each player's pad.
void PollPads(std::int32_t step);
// Creates engine pads until one has this slot and gives it the game's decoder; null when none can be made.
zuno::CDX9StandardPad* FindOrCreatePad(std::int32_t slot);
// Fills the record from its pad; false (status kNoPadStatus, empty bits) when the pad read nothing.
bool ReadPadState(CPadState* state, zuno::CDX9StandardPad* pad, std::int32_t step);
// One stick value after the game's dead zone: 0 inside 0.3, the rest scaled to reach 1.0 at full deflection.
float ApplyStickDeadZone(float value);
// Kept only while the player's vibration is on and the strength beats the motor's running request.
void RequestPadVibration(int player, int motor, float strength, std::int32_t frames);
void CancelPadVibration(int player, int motor);
