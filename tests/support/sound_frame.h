// One frame of the running sound system under a device stepped by hand (xaudio2::SetManualPasses): the
// sound system's update with the managers' and the device's commit, then one engine pass.
#pragma once

#include <algorithm>
#include <cmath>

#include "game/sound/sound_system.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"

// The loudest sample the pass mixed.
inline float MixSoundFrame() {
    CSoundSystem::Update(1.0f);
    xaudio2::IXAudio2* engine = CSoundSystem::GetDeviceCore()->GetEngine();
    xaudio2::RunPasses(engine, 1);
    float peak = 0.0f;
    for (const float sample : xaudio2::TakeOutput(engine)) peak = std::max(peak, std::fabs(sample));
    engine->Release();
    return peak;
}
