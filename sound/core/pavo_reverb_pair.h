// The device core's two reverb voices: A on the main submix, B on the first extra submix when that exists.
// Each is a stereo submix with the engine's reverb spread over six outputs, which land on the target's
// channels 0, 1, 2, 3, 6 and 7.
#pragma once

#include <cstdint>

#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_fx.h"

class CPavoReverbPair {
public:
    // Voice A sends to mainTarget; voice B exists only when extraTarget is given and sends to it. Both at
    // full level on success; on any failure neither voice is left and the pair stays empty (created 0,
    // level 0). Device thread.
    win32::HRESULT Create(xaudio2::IXAudio2* engine, xaudio2::IXAudio2Voice* mainTarget,
                          xaudio2::IXAudio2Voice* extraTarget);
    // Destroys B, then A; the pair is empty afterwards.
    void Destroy();

    // The native block to A, then B; the first failure is returned and the rest not sent.
    win32::HRESULT SetParameters(const xaudio2::XAUDIO2FX_REVERB_PARAMETERS& parameters,
                                 xaudio2::UINT32 operationSet);
    // Each voice's six output volumes to the level (0 when the pair was not created); the level is kept.
    void SetLevel(float newLevel, xaudio2::UINT32 operationSet);

    bool IsCreated() const { return created != 0; }
    float GetLevel() const { return level; }
    xaudio2::IXAudio2SubmixVoice* GetVoiceA() const { return voiceA; }
    xaudio2::IXAudio2SubmixVoice* GetVoiceB() const { return voiceB; }

private:
    xaudio2::IXAudio2SubmixVoice* voiceA = nullptr;
    xaudio2::IXAudio2SubmixVoice* voiceB = nullptr;
    std::uint32_t created = 0;
    float level = 0.0f;
};
