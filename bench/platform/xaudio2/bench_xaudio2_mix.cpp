// Mixing passes, run on this thread as the engine's audio thread runs them (denormals flushed to zero):
// - one pass of a busy scene: 64 started 16-bit voices (44.1 kHz, so resampled) through two submixes and
//   the reverb, the graph the sound library builds. Measured against the 10 ms of audio one pass produces:
//   share_of_audio_time is the pass's time divided by 10 ms (the budget is 5%);
// - one pass of the sound library's reverb voice once what it was given has rung out to silence, against
//   one pass of the same voice that was only ever given zeros: a quiet scene costs no more than silence.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_float.h"
#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "platform/xaudio2/xaudio2_fx.h"

namespace {

using namespace xaudio2;

constexpr double kPassSeconds = 0.010;
constexpr UINT32 kVoices = 64;
// 30 s of passes: at the reverb's default decay the tail has long fallen below the normal float range.
constexpr UINT32 kRingOutPasses = 3000;

// A manual engine with a stereo 48 kHz mastering voice, on this thread.
class CEngineRig {
public:
    CEngineRig() {
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        SetManualPasses(true);
        CoCreateInstance(CLSID_XAudio2, nullptr, CLSCTX_INPROC_SERVER, IID_IXAudio2,
                         reinterpret_cast<void**>(&engine));
        engine->Initialize();
        engine->CreateMasteringVoice(&master, 2, 48000);
    }
    ~CEngineRig() {
        engine->Release();
        SetManualPasses(false);
        win32::CoUninitialize();
    }
    CEngineRig(const CEngineRig&) = delete;
    CEngineRig& operator=(const CEngineRig&) = delete;

    // A submix with the reverb spread over `reverbOutputs` channels, or none.
    IXAudio2SubmixVoice* Submix(UINT32 inputChannels, UINT32 stage, const XAUDIO2_VOICE_SENDS* sends,
                                UINT32 reverbOutputs = 0) {
        IXAudio2SubmixVoice* voice = nullptr;
        if (reverbOutputs == 0) {
            engine->CreateSubmixVoice(&voice, inputChannels, 48000, 0, stage, sends);
            return voice;
        }
        win32::IUnknown* reverb = nullptr;
        CoCreateInstance(CLSID_AudioReverb, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                         reinterpret_cast<void**>(&reverb));
        XAUDIO2_EFFECT_DESCRIPTOR reverbEffect{reverb, win32::TRUE, reverbOutputs};
        const XAUDIO2_EFFECT_CHAIN reverbChain{1, &reverbEffect};
        engine->CreateSubmixVoice(&voice, inputChannels, 48000, 0, stage, sends, &reverbChain);
        reverb->Release();
        return voice;
    }

    // Times one pass per iteration; the output is taken outside the timing.
    void TimePasses(benchmark::State& state) {
        for (auto _ : state) {
            RunPasses(engine, 1);
            state.PauseTiming();
            TakeOutput(engine);
            state.ResumeTiming();
        }
    }

    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
};

std::vector<std::int16_t> Tone(std::size_t frames, double amplitude, double rate) {
    std::vector<std::int16_t> tone(frames);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(amplitude *
                                            std::sin(6.283185307 * 440.0 * static_cast<double>(i) / rate));
    }
    return tone;
}

void BM_MixPass(benchmark::State& state) {
    CEngineRig rig;
    IXAudio2SubmixVoice* mainMix = rig.Submix(8, 0x0F000000, nullptr);
    XAUDIO2_SEND_DESCRIPTOR toMain{0, mainMix};
    const XAUDIO2_VOICE_SENDS mainSends{1, &toMain};
    IXAudio2SubmixVoice* extraMix = rig.Submix(8, 0x0A000000, &mainSends);
    IXAudio2SubmixVoice* reverbMix = rig.Submix(2, 0x08000000, &mainSends, 6);

    const std::vector<std::int16_t> tone = Tone(44100, 8000.0, 44100.0);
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
        rig.engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr, &sendList);
        voice->SetFrequencyRatio(1.0f + 0.01f * static_cast<float>(i % 7));
        voice->SubmitSourceBuffer(&buffer);
        voice->Start();
    }
    RunPasses(rig.engine, 10);
    rig.TimePasses(state);
    state.counters["share_of_audio_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPassSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixPass)->Unit(benchmark::kMicrosecond);

// The reverb voice as the sound library makes it (stereo in, six outputs onto an 8-channel submix), given
// half a second of a tone of `amplitude` (0: zeros), then left to ring out before the passes are timed.
void ReverbPass(benchmark::State& state, double amplitude) {
    CEngineRig rig;
    IXAudio2SubmixVoice* mainMix = rig.Submix(8, 0x0F000000, nullptr);
    XAUDIO2_SEND_DESCRIPTOR toMain{0, mainMix};
    const XAUDIO2_VOICE_SENDS mainSends{1, &toMain};
    IXAudio2SubmixVoice* reverbMix = rig.Submix(2, 0x08000000, &mainSends, 6);
    XAUDIO2_SEND_DESCRIPTOR toReverb{0, reverbMix};
    const XAUDIO2_VOICE_SENDS reverbSends{1, &toReverb};

    const std::vector<std::int16_t> burst = Tone(24000, amplitude, 48000.0);
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
    XAUDIO2_BUFFER buffer{};
    buffer.AudioBytes = static_cast<UINT32>(burst.size() * 2);
    buffer.pAudioData = reinterpret_cast<const BYTE*>(burst.data());
    IXAudio2SourceVoice* voice = nullptr;
    rig.engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr, &reverbSends);
    voice->SubmitSourceBuffer(&buffer);
    voice->Start();
    RunPasses(rig.engine, kRingOutPasses);
    TakeOutput(rig.engine);
    rig.TimePasses(state);
}

void BM_ReverbPassDecayedTail(benchmark::State& state) {
    ReverbPass(state, 16000.0);
}
BENCHMARK(BM_ReverbPassDecayedTail)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_ReverbPassZeros(benchmark::State& state) {
    ReverbPass(state, 0.0);
}
BENCHMARK(BM_ReverbPassZeros)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    win32::FlushDenormalsOnCurrentThread();
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // CPU time of this thread: the passes run on it alone, and other programs' load does not count.
    reporter.PrintCpuRatio("reverb pass over a tail rung out to silence / over zeros, CPU time (want <= 1.5)",
                           "BM_ReverbPassDecayedTail/repeats:5", "BM_ReverbPassZeros/repeats:5");
    benchmark::Shutdown();
    return 0;
}
