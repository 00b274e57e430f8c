// Least form: no voice index or voice file is read and no voice plays; Init answers 1 and the player only
// keeps its master volume.
// The voice stream player: spoken voices on four channels of the library's in-memory stream player.
#pragma once

class CVoiceStreamPlayer {
public:
    int Init();
    void Shutdown();
    void Update();
    // Copies each channel's state from the library once the frame's commit ran.
    void PollStatus();

    // 0..1; written by the options as the voice level / 15.
    float masterVolume = 1.0f;
};
