// Source voices of a running game come and go with every sound effect: once the first few were made, making
// one again, with its effect, its sends and its decoded buffers, and destroying it take nothing from the
// system or the mixer's allocator, and each plays as a voice made afresh. The engine makes a few voices when
// it starts, so that the first sounds, started together, take nothing either.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "platform/xaudio2/xapo.h"
#include "tests/platform/xaudio2/audio_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tools/content/wav_writer.h"

namespace xaudio2::test {
namespace {

using win32::S_OK;

// A gain effect kept in its owner's memory, as the sound library keeps its filters: in place, float
// formats only, a 4-byte parameter block, and nothing allocated in any call.
class CKeptGain final : public IXAPO, public IXAPOParameters {
public:
    HRESULT QueryInterface(const win32::IID& iid, void** object) override {
        if (win32::IsEqualGUID(iid, IID_IXAPO) || win32::IsEqualGUID(iid, IID_IUnknown)) {
            *object = static_cast<IXAPO*>(this);
        } else if (win32::IsEqualGUID(iid, IID_IXAPOParameters)) {
            *object = static_cast<IXAPOParameters*>(this);
        } else {
            *object = nullptr;
            return win32::E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    win32::ULONG AddRef() override { return ++references; }
    win32::ULONG Release() override { return --references; }

    HRESULT GetRegistrationProperties(XAPO_REGISTRATION_PROPERTIES** properties) override {
        *properties = static_cast<XAPO_REGISTRATION_PROPERTIES*>(win32::CoTaskMemAlloc(sizeof(**properties)));
        **properties = {};
        (*properties)->Flags = 0x3F;
        (*properties)->MinInputBufferCount = (*properties)->MaxInputBufferCount = 1;
        (*properties)->MinOutputBufferCount = (*properties)->MaxOutputBufferCount = 1;
        return S_OK;
    }
    HRESULT IsInputFormatSupported(const WAVEFORMATEX*, const WAVEFORMATEX* requested, WAVEFORMATEX**) override {
        return requested->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : XAPO_E_FORMAT_UNSUPPORTED;
    }
    HRESULT IsOutputFormatSupported(const WAVEFORMATEX*, const WAVEFORMATEX* requested,
                                    WAVEFORMATEX**) override {
        return requested->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : XAPO_E_FORMAT_UNSUPPORTED;
    }
    HRESULT Initialize(const void*, UINT32) override { return S_OK; }
    void Reset() override {}
    HRESULT LockForProcess(UINT32, const XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS* inputs, UINT32,
                           const XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS*) override {
        channels = inputs[0].pFormat->nChannels;
        return S_OK;
    }
    void UnlockForProcess() override {}
    void Process(UINT32, const XAPO_PROCESS_BUFFER_PARAMETERS* inputs, UINT32, XAPO_PROCESS_BUFFER_PARAMETERS*,
                 BOOL enabled) override {
        if (!enabled || inputs[0].BufferFlags != XAPO_BUFFER_VALID) return;
        auto* samples = static_cast<float*>(inputs[0].pBuffer);
        for (UINT32 i = 0; i < inputs[0].ValidFrameCount * channels; ++i) samples[i] *= gain;
    }
    UINT32 CalcInputFrames(UINT32 frames) override { return frames; }
    UINT32 CalcOutputFrames(UINT32 frames) override { return frames; }
    void SetParameters(const void* parameters, UINT32 size) override {
        if (size == sizeof(float)) std::memcpy(&gain, parameters, sizeof(float));
    }
    void GetParameters(void* parameters, UINT32 size) override {
        if (size == sizeof(float)) std::memcpy(parameters, &gain, sizeof(float));
    }

    win32::ULONG references = 1;
    float gain = 1.0f;
    UINT32 channels = 1;
};

using VoiceReuseTest = CAudioTest;

TEST_F(VoiceReuseTest, SoundEffectsMadeAgainAllocateNothingAndPlayAsNew) {
    // A short mono MS-ADPCM sound, decoded for the mixer at every submission.
    std::vector<float> source(3000);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<float>(0.4 * std::sin(6.283185307 * 500.0 * static_cast<double>(i) / 48000.0));
    }
    content::SWavSettings settings;
    settings.encoding = content::EWavEncoding::MsAdpcm;
    settings.bitsPerSample = 4;
    const content::SWavSound sound = content::EncodeWav(settings, source);
    ASSERT_FALSE(sound.format.empty());
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(sound.format.data());

    constexpr int kRounds = 5;
    constexpr int kWarmRounds = 2;
    std::vector<float> firstOutput;
    for (int round = 0; round < kRounds; ++round) {
        // Each round's effect lives where the last one did, made again as the sound library makes them.
        alignas(CKeptGain) static std::uint8_t effectMemory[sizeof(CKeptGain)];
        auto* effect = new (effectMemory) CKeptGain();
        const std::uint64_t mixerBefore = CountMixerAllocations();
        std::uint32_t systemAllocations = 0;
        IXAudio2SourceVoice* voice = nullptr;
        {
            CAllocationCounter counter;
            XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(effect), win32::TRUE, 1};
            const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
            ASSERT_EQ(engine->CreateSourceVoice(&voice, format, 0, 2.0f, nullptr, nullptr, &chain), S_OK);
            effect->Release();
            const float gain = 0.5f;
            ASSERT_EQ(voice->SetEffectParameters(0, &gain, sizeof(gain), 1), S_OK);
            ASSERT_EQ(engine->CommitChanges(1), S_OK);
            XAUDIO2_BUFFER buffer = BufferOver(sound.data.data(), static_cast<UINT32>(sound.data.size()), nullptr,
                                               XAUDIO2_END_OF_STREAM);
            ASSERT_EQ(voice->SubmitSourceBuffer(&buffer), S_OK);
            ASSERT_EQ(voice->Start(), S_OK);
            systemAllocations = counter.Count();
        }
        const std::vector<float> output = Run(8);
        {
            CAllocationCounter counter;
            // What this sound changed must not reach the next one made on its voice.
            const float quiet[2] = {0.1f, 0.0f};
            voice->SetOutputMatrix(nullptr, 1, 2, quiet);
            voice->SetVolume(0.25f);
            voice->SetFrequencyRatio(1.5f);
            voice->DestroyVoice();
            systemAllocations += counter.Count();
        }
        EXPECT_EQ(effect->references, 0u) << round;
        if (round == 0) {
            firstOutput = output;
            ASSERT_GT(*std::max_element(output.begin(), output.end()), 0.15f);
        } else {
            EXPECT_EQ(output, firstOutput) << "round " << round;
        }
        if (round >= kWarmRounds) {
            EXPECT_EQ(systemAllocations, 0u) << "round " << round;
            EXPECT_EQ(CountMixerAllocations() - mixerBefore, 0u) << "round " << round;
        }
    }
}

TEST_F(VoiceReuseTest, TheFirstSoundsStartedTogetherAllocateNothing) {
    // Sixteen sounds at once, each with its filter and its parameters set, as a battle's busiest moment
    // starts them, on an engine that has made no source voice yet.
    constexpr int kSounds = 16;
    const WAVEFORMATEX format = Pcm16Format(1);
    const std::vector<std::int16_t> tone = Tone(960, 0.5f);
    std::vector<CKeptGain> effects(kSounds);
    IXAudio2SourceVoice* voices[kSounds] = {};
    const std::uint64_t mixerBefore = CountMixerAllocations();
    std::uint32_t systemAllocations = 0;
    {
        CAllocationCounter counter;
        for (int i = 0; i < kSounds; ++i) {
            XAUDIO2_EFFECT_DESCRIPTOR descriptor{static_cast<IXAPO*>(&effects[i]), win32::TRUE, 1};
            const XAUDIO2_EFFECT_CHAIN chain{1, &descriptor};
            ASSERT_EQ(engine->CreateSourceVoice(&voices[i], &format, 0, 2.0f, nullptr, nullptr, &chain), S_OK);
            const float gain = 0.5f;
            ASSERT_EQ(voices[i]->SetEffectParameters(0, &gain, sizeof(gain)), S_OK);
            XAUDIO2_BUFFER buffer =
                BufferOver(tone.data(), static_cast<UINT32>(tone.size() * sizeof(std::int16_t)));
            ASSERT_EQ(voices[i]->SubmitSourceBuffer(&buffer), S_OK);
            ASSERT_EQ(voices[i]->Start(), S_OK);
        }
        systemAllocations = counter.Count();
    }
    EXPECT_EQ(systemAllocations, 0u);
    EXPECT_EQ(CountMixerAllocations() - mixerBefore, 0u);
    const std::vector<float> output = Run(2);
    EXPECT_GT(*std::max_element(output.begin(), output.end()), 0.5f) << "the sixteen sounds play";
    for (IXAudio2SourceVoice* voice : voices) voice->DestroyVoice();
    for (const CKeptGain& effect : effects) EXPECT_EQ(effect.references, 1u);
}

}  // namespace
}  // namespace xaudio2::test
