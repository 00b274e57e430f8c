// One mixing pass of a busy scene: 64 started 16-bit voices (44.1 kHz, so resampled) through two
// submixes and the reverb, the graph the sound library builds. Measured against the 10 ms of audio one
// pass produces: share_of_audio_time is the pass's time divided by 10 ms (the budget is 5%).
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "platform/xaudio2/xaudio2_fx.h"

namespace {

using namespace xaudio2;

constexpr double kPassSeconds = 0.010;
constexpr UINT32 kVoices = 64;

void BM_MixPass(benchmark::State& state) {
    win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
    SetManualPasses(true);
    IXAudio2* engine = nullptr;
    CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                     reinterpret_cast<void**>(&engine));
    engine->Initialize();
    IXAudio2MasteringVoice* master = nullptr;
    engine->CreateMasteringVoice(&master, 2, 48000);

    IXAudio2SubmixVoice* mainMix = nullptr;
    engine->CreateSubmixVoice(&mainMix, 8, 48000, 0, 0x0F000000);
    XAUDIO2_SEND_DESCRIPTOR toMain{0, mainMix};
    const XAUDIO2_VOICE_SENDS mainSends{1, &toMain};
    IXAudio2SubmixVoice* extraMix = nullptr;
    engine->CreateSubmixVoice(&extraMix, 8, 48000, 0, 0x0A000000, &mainSends);
    win32::IUnknown* reverb = nullptr;
    CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                     reinterpret_cast<void**>(&reverb));
    XAUDIO2_EFFECT_DESCRIPTOR reverbEffect{reverb, win32::TRUE, 6};
    const XAUDIO2_EFFECT_CHAIN reverbChain{1, &reverbEffect};
    IXAudio2SubmixVoice* reverbMix = nullptr;
    engine->CreateSubmixVoice(&reverbMix, 2, 48000, 0, 0x08000000, &mainSends, &reverbChain);
    reverb->Release();

    std::vector<std::int16_t> tone(44100);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(8000.0 *
                                            std::sin(6.283185307 * 440.0 * static_cast<double>(i) / 44100.0));
    }
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    XAUDIO2_BUFFER buffer{};
    buffer.AudioBytes = static_cast<UINT32>(tone.size() * 2);
    buffer.pAudioData = reinterpret_cast<const BYTE*>(tone.data());
    buffer.LoopCount = XAUDIO2_LOOP_INFINITE;
    for (UINT32 i = 0; i < kVoices; ++i) {
        // Half the voices on the main submix, half on the extra one; every voice also feeds the reverb.
        XAUDIO2_SEND_DESCRIPTOR sends[2] = {{0, i % 2 == 0 ? mainMix : extraMix}, {0, reverbMix}};
        const XAUDIO2_VOICE_SENDS sendList{2, sends};
        IXAudio2SourceVoice* voice = nullptr;
        engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr, &sendList);
        voice->SetFrequencyRatio(1.0f + 0.01f * static_cast<float>(i % 7));
        voice->SubmitSourceBuffer(&buffer);
        voice->Start();
    }
    RunPasses(engine, 10);

    for (auto _ : state) {
        RunPasses(engine, 1);
        state.PauseTiming();
        TakeOutput(engine);
        state.ResumeTiming();
    }
    state.counters["share_of_audio_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPassSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    engine->Release();
    SetManualPasses(false);
    win32::CoUninitialize();
}
BENCHMARK(BM_MixPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
