// A device core on an engine stepped by hand: created in the fixture's memory, its passes run by the test,
// its commits run on its device thread as the game runs them.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"

namespace pavo_test {

using namespace xaudio2;

// The game's device: equaliser and limiter, stereo, two extra submixes.
inline constexpr PavoDeviceParams kGameDevice = {0x180000, 0, 2, 0, 2};
inline constexpr UINT32 kPassFrames = 480;

class CDeviceCoreTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kMemorySize = 16384;

    void SetUp() override { SetManualPasses(true); }

    void TearDown() override {
        Destroy();
        SetManualPasses(false);
        SetOutputDeviceLayout(2, 0x3);
        win32::SetProcessorFeatureHiddenForTest(win32::PF_XMMI64_INSTRUCTIONS_AVAILABLE, false);
    }

    int Create(const PavoDeviceParams& params) {
        const int result = CPavoDeviceCore::Create(&core, &params, memory, kMemorySize);
        if (core != nullptr) engine = core->GetEngine();
        return result;
    }

    void Destroy() {
        for (IXAudio2SourceVoice* source : sources) source->DestroyVoice();
        sources.clear();
        buffers.clear();
        if (engine != nullptr) engine->Release();
        engine = nullptr;
        if (core != nullptr) core->~CPavoDeviceCore();
        core = nullptr;
    }

    void Passes(UINT32 count) { ASSERT_EQ(RunPasses(engine, count), win32::S_OK); }

    // The commit as the game runs it: a job on the device thread.
    int UpdateOnDevice(std::uint32_t flags) {
        struct SJob {
            CPavoDeviceCore* core;
            std::uint32_t flags;
            int result;
        } job{core, flags, 0};
        core->GetJobThread()->Run(
            [](void* argument) {
                auto* j = static_cast<SJob*>(argument);
                j->result = j->core->Update(j->flags);
            },
            &job);
        return job.result;
    }

    std::vector<IXAudio2Voice*> Sends(std::uint8_t route) const {
        XAUDIO2_SEND_DESCRIPTOR sends[3] = {};
        const std::uint32_t count = core->GetOutputSends(sends, route);
        std::vector<IXAudio2Voice*> voices;
        for (std::uint32_t i = 0; i < count; ++i) voices.push_back(sends[i].pOutputVoice);
        return voices;
    }

    // A started float source of `channels` sending to the given voices, looping a copy of the samples that
    // the fixture keeps.
    IXAudio2SourceVoice* PlayLooped(const std::vector<IXAudio2Voice*>& targets, UINT32 channels,
                                    const std::vector<float>& samples,
                                    UINT32 loopCount = XAUDIO2_LOOP_INFINITE) {
        std::vector<XAUDIO2_SEND_DESCRIPTOR> sends;
        for (IXAudio2Voice* target : targets) sends.push_back({0, target});
        const XAUDIO2_VOICE_SENDS sendList{static_cast<UINT32>(sends.size()), sends.data()};
        const WORD align = static_cast<WORD>(channels * 4);
        const WAVEFORMATEX format{
            WAVE_FORMAT_IEEE_FLOAT, static_cast<WORD>(channels), 48000, 48000u * align, align, 32, 0};
        IXAudio2SourceVoice* voice = nullptr;
        EXPECT_EQ(engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr, &sendList), win32::S_OK);
        const std::vector<float>& kept = buffers.emplace_back(samples);
        XAUDIO2_BUFFER buffer{};
        buffer.AudioBytes = static_cast<UINT32>(kept.size() * sizeof(float));
        buffer.pAudioData = reinterpret_cast<const BYTE*>(kept.data());
        buffer.LoopCount = loopCount;
        EXPECT_EQ(voice->SubmitSourceBuffer(&buffer), win32::S_OK);
        EXPECT_EQ(voice->Start(), win32::S_OK);
        sources.push_back(voice);
        return voice;
    }

    // A mono 1 kHz sine of the amplitude, one pass long (it loops seamlessly); its peak is exact.
    static std::vector<float> Sine(float amplitude) {
        std::vector<float> samples(kPassFrames);
        for (UINT32 i = 0; i < kPassFrames; ++i)
            samples[i] = static_cast<float>(amplitude * std::sin(6.283185307179586 * i / 48.0));
        return samples;
    }

    alignas(16) std::uint8_t memory[kMemorySize] = {};
    CPavoDeviceCore* core = nullptr;
    IXAudio2* engine = nullptr;
    std::vector<IXAudio2SourceVoice*> sources;
    std::vector<std::vector<float>> buffers;  // moving the outer vector keeps each buffer's samples in place
};

}  // namespace pavo_test
