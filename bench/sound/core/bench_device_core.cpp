// The device core with the game's parameters on an engine stepped by hand:
// - the per-frame commit with nothing registered, run on the device thread as the game runs it, against an
//   empty job run the same way (the cost of the hand-over alone);
// - one pass of the game's whole graph (main submix with equaliser and limiter, two ducked extra submixes,
//   the detector, both reverbs) with a looping voice on each of routes 1 to 4, against the 10 ms of audio
//   the pass produces.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "platform/xaudio2/xaudio2.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"

namespace {

using namespace xaudio2;

constexpr PavoDeviceParams kGameDevice = {0x180000, 0, 2, 0, 2};
constexpr double kPassSeconds = 0.010;
// The commits post parameter blocks that the next pass takes up: a pass now and then keeps them few.
constexpr int kCommitsPerPass = 64;

class CCoreRig {
public:
    CCoreRig() {
        SetManualPasses(true);
        if (CPavoDeviceCore::Create(&core, &kGameDevice, memory, sizeof(memory)) == kPavoOk) {
            engine = core->GetEngine();
        }
    }
    ~CCoreRig() {
        for (IXAudio2SourceVoice* voice : voices) voice->DestroyVoice();
        if (engine != nullptr) engine->Release();
        if (core != nullptr) core->~CPavoDeviceCore();
        SetManualPasses(false);
    }
    CCoreRig(const CCoreRig&) = delete;
    CCoreRig& operator=(const CCoreRig&) = delete;

    // A looping mono 1 kHz tone on a route.
    void Play(std::uint8_t route, float amplitude) {
        std::vector<float>& tone = tones.emplace_back(480);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] =
                static_cast<float>(amplitude * std::sin(6.283185307179586 * static_cast<double>(i) / 48.0));
        XAUDIO2_SEND_DESCRIPTOR sends[3];
        const XAUDIO2_VOICE_SENDS sendList{core->GetOutputSends(sends, route), sends};
        const WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 192000, 4, 32, 0};
        IXAudio2SourceVoice* voice = nullptr;
        engine->CreateSourceVoice(&voice, &format, 0, 2.0f, nullptr, &sendList);
        XAUDIO2_BUFFER buffer{};
        buffer.AudioBytes = static_cast<UINT32>(tone.size() * sizeof(float));
        buffer.pAudioData = reinterpret_cast<const BYTE*>(tone.data());
        buffer.LoopCount = XAUDIO2_LOOP_INFINITE;
        voice->SubmitSourceBuffer(&buffer);
        voice->Start();
        voices.push_back(voice);
    }

    alignas(16) std::uint8_t memory[8192] = {};
    CPavoDeviceCore* core = nullptr;
    IXAudio2* engine = nullptr;
    std::vector<IXAudio2SourceVoice*> voices;
    std::vector<std::vector<float>> tones;
};

void UpdateAll(void* core) {
    static_cast<CPavoDeviceCore*>(core)->Update(0);
}

void Nothing(void*) {}

template <CPavoJobThread::JobFunction kJob>
void RunJobs(benchmark::State& state) {
    CCoreRig rig;
    if (rig.core == nullptr) {
        state.SkipWithError("no device core");
        return;
    }
    int commits = 0;
    for (auto _ : state) {
        rig.core->GetJobThread()->Run(kJob, rig.core);
        if (++commits == kCommitsPerPass) {
            state.PauseTiming();
            RunPasses(rig.engine, 1);
            TakeOutput(rig.engine);
            commits = 0;
            state.ResumeTiming();
        }
    }
}

void BM_UpdateThroughRun(benchmark::State& state) {
    RunJobs<UpdateAll>(state);
}
BENCHMARK(BM_UpdateThroughRun)->Apply(FastestOfFive);

void BM_EmptyRun(benchmark::State& state) {
    RunJobs<Nothing>(state);
}
BENCHMARK(BM_EmptyRun)->Apply(FastestOfFive);

void BM_GameGraphPass(benchmark::State& state) {
    CCoreRig rig;
    if (rig.core == nullptr) {
        state.SkipWithError("no device core");
        return;
    }
    for (std::uint8_t route = 1; route <= 4; ++route) rig.Play(route, 0.5f);
    RunPasses(rig.engine, 10);
    rig.core->GetJobThread()->Run(UpdateAll, rig.core);
    for (auto _ : state) {
        RunPasses(rig.engine, 1);
        state.PauseTiming();
        TakeOutput(rig.engine);
        state.ResumeTiming();
    }
    state.counters["share_of_audio_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPassSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GameGraphPass)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Time ratios, fastest repetitions.
    reporter.PrintRatio("commit through the device thread, time / empty job (want <= 1.3)",
                        "BM_UpdateThroughRun/repeats:5", "BM_EmptyRun/repeats:5");
    const double pass = reporter.TimeOf("BM_GameGraphPass/repeats:5");
    if (pass > 0) std::printf("game graph pass, share of its 10 ms (want <= 0.02): %.4f\n", pass / 10000.0);
    benchmark::Shutdown();
    return 0;
}
