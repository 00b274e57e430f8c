// Least form: the music, effect and voice players are not made and nothing plays; SetListener sends
// nothing to the device, and the stage value and the volumes are only kept.
// The game sound system: created at start-up with the sound device, updated every frame (loading frames
// too) and shut down at the end.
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

    // Creates the sound device on the sound pool (pool 4), sets up its core and sends it the start
    // listener; 0, with nothing left made, when there is no usable sound device. Runs on "InitializeApp".
    static int Create();
    // Step in nominal frames. Commits the device core's pending changes on its device thread.
    static void Update(float step);
    // Drops the sound device; nothing unless Create succeeded.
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
    // Sends the fixed master effect record (extra submix 0's ducking) to the device core.
    static void ApplyMasterEffectDefaults();
    // Forgets the sound pool, under the engine's global lock.
    static void ReleasePool();
};

// True once Create has found no sound device: start-up then tells the player.
bool IsSoundDeviceMissing();
