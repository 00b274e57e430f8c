// The game's one sound object: a static object that owns the music player, the sound-effect manager and
// the voice stream player, creates and drops the sound device at start-up and shutdown, updates all three
// every frame (loading frames too) and keeps the 3D listener.
#pragma once

#include <cstdint>

#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/voice_stream_player.h"
#include "sound/core/pavo_device_core.h"

namespace zuno {
class CSoundDevice;
class IMemoryAllocator;
}  // namespace zuno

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
    // Creates the sound device on the sound pool (pool 4), sets up its core, then the music player, the
    // sound-effect manager and the voice stream player, and sends the start listener; 0, with nothing left
    // made, when the device or a player cannot be had. Runs on "InitializeApp".
    static int Create();
    // Step in nominal frames: the three players, then the device core's commit on its device thread.
    static void Update(float step);
    // Shuts the players down and drops the sound device; nothing unless Create succeeded.
    static void Shutdown();
    // The listener's position, front and up vectors (three floats each). The velocity sent is the change
    // of position since the previous call; a front without a horizontal part faces +z.
    static void SetListener(const float* position, const float* front, const float* up);
    // The listener block as last set.
    static const PavoListener& GetListener();
    // The second view's remap (row vectors): the look-at of eye towards eye + direction (four floats each,
    // up +y) times the inverse of the listener's look-at, so that a point placed relative to the second view
    // sounds at the same place relative to the listener.
    static void SetSplitViewTransform(const float* eye, const float* direction);
    // The point (four floats) multiplied in place by the remap, as a row vector.
    static void TransformForSplitView(float* point);
    static const zuno::S_MATRIX44& GetSplitViewTransform();
    // The core of the sound device, or null while there is none.
    static CPavoDeviceCore* GetDeviceCore();
    // The sound pool while the system is created, else null.
    static zuno::IMemoryAllocator* GetAllocator();
    static CBgmPlayer& GetBgmPlayer();
    static CVoiceStreamPlayer& GetVoiceStreamPlayer();
    // Sends the fixed master effect record (extra submix 0's ducking) to the device core.
    static void ApplyMasterEffectDefaults();
    // Forgets the sound pool, under the engine's global lock.
    static void ReleasePool();
    // Back to the state of static construction, for the program's static order.
    static void ResetToStatic();

private:
    friend CSeManager& GetSeManager();

    zuno::IMemoryAllocator* allocator = nullptr;
    CBgmPlayer music;
    CSeManager effects;
    CVoiceStreamPlayer voices;
    PavoListener listener{};
    zuno::S_MATRIX44 splitViewRemap{{{1.0f, 0.0f, 0.0f, 0.0f},
                                     {0.0f, 1.0f, 0.0f, 0.0f},
                                     {0.0f, 0.0f, 1.0f, 0.0f},
                                     {0.0f, 0.0f, 0.0f, 1.0f}}};
    zuno::CSoundDevice* device = nullptr;
    std::int32_t initialised = 0;
};

// True once Create has found no sound device: start-up then tells the player.
bool IsSoundDeviceMissing();
// What the last Create that had a device could not load, in a few words for the start-up failure line.
const char* GetSoundStartFailure();
