// The game sound system: created at start-up, updated every frame (loading frames too) and shut down at
// the end. For now a stand-in that records its calls; a test can make it find no sound device.
#pragma once

class CSoundSystem {
public:
    // Creates the sound system and its device on pool 4; 0 when there is no usable sound device.
    static int Create();
    // Step in nominal frames.
    static void Update(float step);
    // Nothing when there is no sound system.
    static void Shutdown();
};

// True once Create has found no sound device: start-up then tells the player.
bool IsSoundDeviceMissing();

// Test hook: from now on Create finds no sound device (false: a device again).
void SetSoundDeviceMissingForTest(bool missing);
