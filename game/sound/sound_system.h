// Least form: no sound device is opened and nothing plays; the stage value and the volumes are kept, and a
// test can make it find no sound device.
// The game sound system: created at start-up, updated every frame (loading frames too) and shut down at
// the end.
#pragma once

#include <cstdint>

class CPavoDeviceCore;

// The options' three volumes, 0..1 each: music, sound effects and voices.
struct SSoundVolumeOptions {
    float music = 1.0f;
    float effects = 1.0f;
    float voices = 1.0f;
};

// The listener's three vectors (three floats each) as the game sound system resets them: at the origin,
// facing +z with +y up.
struct SSoundListenerVectors {
    float position[3];
    float front[3];
    float up[3];
};
inline constexpr SSoundListenerVectors kSoundSystemResetListener = {
    {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};

class CSoundSystem {
public:
    static constexpr std::int32_t kNoStage = 32;

    // Creates the sound system and its device on pool 4; 0 when there is no usable sound device.
    static int Create();
    // Step in nominal frames.
    static void Update(float step);
    // Nothing when there is no sound system.
    static void Shutdown();
    // The listener's position, front and up vectors (three floats each); null takes the default.
    static void SetListener(const float* position, const float* front, const float* up);
    // The core of the sound device, or null while there is none.
    static CPavoDeviceCore* GetDeviceCore();
    // The stage the sound system plays for; 32 when none.
    static void SetStageValue(std::int32_t stage);
    static std::int32_t GetStageValue();
    // The options' volumes (0..1), kept for the music and effect players.
    static void SetVolumeOptions(const SSoundVolumeOptions& volumes);
    static SSoundVolumeOptions GetVolumeOptions();
};

// True once Create has found no sound device: start-up then tells the player.
bool IsSoundDeviceMissing();

// Test hook: from now on Create finds no sound device (false: a device again).
void SetSoundDeviceMissingForTest(bool missing);
