/*
 * Builds and drives up to two XAudio2 submix voices, each carrying one reverb effect and feeding
 * its own target voice. Create makes them and leaves them at full level with the effect enabled;
 * SetParameters and SetLevel then act on whichever voices exist, so callers need no special case
 * for a missing second one. The operation set goes straight to XAudio2, which lets a caller commit
 * these changes together with others.
 */
#include "sound/core/pavo_reverb_pair.h"

#include <algorithm>
#include <iterator>

namespace {

using win32::HRESULT;
using namespace xaudio2;

constexpr UINT32 kReverbInputs = 2;
constexpr UINT32 kReverbOutputs = 6;
constexpr UINT32 kTargetChannels = 8;
constexpr UINT32 kSampleRate = 48000;
constexpr UINT32 kReverbStage = 0x08000000;
// Where each reverb output lands on the 8-channel target.
constexpr UINT32 kOutputChannel[kReverbOutputs] = {0, 1, 2, 3, 6, 7};

HRESULT CreateReverbVoice(IXAudio2* engine, IXAudio2Voice* target, IXAudio2SubmixVoice** voice) {
    win32::IUnknown* reverb = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, win32::IID_IUnknown,
                                  reinterpret_cast<void**>(&reverb));
    if (win32::FAILED(hr)) return hr;
    XAUDIO2_SEND_DESCRIPTOR send{0, target};
    const XAUDIO2_VOICE_SENDS sends{1, &send};
    XAUDIO2_EFFECT_DESCRIPTOR effect{reverb, win32::TRUE, kReverbOutputs};
    const XAUDIO2_EFFECT_CHAIN chain{1, &effect};
    hr = engine->CreateSubmixVoice(voice, kReverbInputs, kSampleRate, 0, kReverbStage, &sends, &chain);
    // The voice holds its own reference to the effect, so the local one is dropped on success and
    // failure alike.
    reverb->Release();
    if (win32::FAILED(hr)) return hr;
    float matrix[kTargetChannels * kReverbOutputs] = {};
    // Rows are target channels, columns reverb outputs: output 4 goes to channel 6, so element 6 *
    // 6 + 4 = 40 becomes 1. Channels 4 and 5 stay silent.
    for (UINT32 source = 0; source < kReverbOutputs; ++source)
        matrix[kOutputChannel[source] * kReverbOutputs + source] = 1.0f;
    // On failure here the voice already exists in *voice; Create removes it through Destroy.
    return (*voice)->SetOutputMatrix(target, kReverbOutputs, kTargetChannels, matrix);
}

void SetVolumes(IXAudio2SubmixVoice* voice, float level, UINT32 operationSet) {
    if (voice == nullptr) return;
    float volumes[kReverbOutputs];
    std::fill(std::begin(volumes), std::end(volumes), level);
    voice->SetChannelVolumes(kReverbOutputs, volumes, operationSet);
}

}  // namespace

HRESULT CPavoReverbPair::Create(IXAudio2* engine, IXAudio2Voice* mainTarget, IXAudio2Voice* extraTarget) {
    HRESULT hr = CreateReverbVoice(engine, mainTarget, &voiceA);
    if (win32::SUCCEEDED(hr) && extraTarget != nullptr) hr = CreateReverbVoice(engine, extraTarget, &voiceB);
    if (win32::FAILED(hr)) {
        Destroy();
        return hr;
    }
    for (IXAudio2SubmixVoice* voice : {voiceA, voiceB}) {
        if (voice == nullptr) continue;
        SetVolumes(voice, 1.0f, XAUDIO2_COMMIT_NOW);
        voice->EnableEffect(0);
    }
    created = 1;
    level = 1.0f;
    return hr;
}

void CPavoReverbPair::Destroy() {
    // XAudio2 keeps a voice that others still send to, so this must run before the targets are
    // destroyed.
    for (IXAudio2SubmixVoice** voice : {&voiceB, &voiceA}) {
        if (*voice != nullptr) (*voice)->DestroyVoice();
        *voice = nullptr;
    }
    created = 0;
    level = 0.0f;
}

HRESULT CPavoReverbPair::SetParameters(const XAUDIO2FX_REVERB_PARAMETERS& parameters, UINT32 operationSet) {
    for (IXAudio2SubmixVoice* voice : {voiceA, voiceB}) {
        if (voice == nullptr) continue;
        const HRESULT hr = voice->SetEffectParameters(0, &parameters, sizeof(parameters), operationSet);
        if (win32::FAILED(hr)) return hr;
    }
    return win32::S_OK;
}

void CPavoReverbPair::SetLevel(float newLevel, UINT32 operationSet) {
    level = newLevel;
    const float volume = created != 0 ? newLevel : 0.0f;
    SetVolumes(voiceA, volume, operationSet);
    SetVolumes(voiceB, volume, operationSet);
}
