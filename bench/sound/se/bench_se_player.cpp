// The sound-effect engine on the game's device and player, on an engine stepped by hand:
// - a manager tick with 128 playing instances, each with a new volume, pitch and pan (or position), against
// the same
//   engine calls (volume, frequency ratio, main and reverb matrices of 128 voices) made directly in one
//   operation set and committed;
// - one engine pass with 128 sound-effect voices (16-bit PCM and ADPCM at 22,050, 44,100 and 48,000 Hz,
//   each through its low-pass biquad), against the 10 ms of audio the pass produces.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "sound/se/pavo_se_player.h"
#include "tests/support/se_player_fixture.h"
#include "tools/content/se_bank_writer.h"

namespace {

using pavo::impl::se::CSeVoice;

constexpr std::uint32_t kVoices = 128;
constexpr double kPassSeconds = 0.010;
// The changes wait for a pass to take them up: a pass now and then keeps them few.
constexpr int kTicksPerPass = 16;

// The game's player with its 60 plain slots playing looping one-track cues: six cues, one per codec and
// rate, each track with its cutoff.
class CPlayingRig {
public:
    bool Start() {
        if (!rig.Start()) return false;
        content::SSeBankContent bank;
        for (const bool adpcm : {false, true}) {
            for (const std::uint32_t rate : {22050u, 44100u, 48000u}) {
                content::SSeCueContent cue;
                cue.tracks.push_back(content::AddSeWave(&bank, pavo_test::SeRamp(rate / 10), rate, adpcm));
                cue.tracks[0].flags = kSeTrackLoop;
                cue.tracks[0].cutoff = 8000;
                cue.tracks[0].reverbLevel = 50;
                bank.cues.push_back(cue);
            }
        }
        if (rig.RegisterBank(0, bank) != 0) return false;
        for (std::uint32_t i = 0; i < 60; ++i) {
            SePlayParams params{};
            params.cue = static_cast<std::uint8_t>(i % 6);
            params.note = 60;
            params.volume = 0.5f;
            params.pan = 0.0f;
            if (rig.player->Play(0, &params, nullptr) != 0) return false;
        }
        rig.Step();
        return rig.player->GetManager()->GetActiveInstanceCount() == 60;
    }

    pavo_test::CSePlayerRig rig;
};

// All 128 voices playing: 60 plain plays and 68 positional ones, which change every tick anyway.
bool FillVoices(pavo_test::CSePlayerRig& rig) {
    for (std::uint32_t i = 60; i < kVoices; ++i) {
        SePlayParams3D params{};
        params.cue = static_cast<std::uint8_t>(i % 6);
        params.note = 60;
        params.volume = 0.5f;
        params.position[0] = static_cast<float>(i);
        params.position[2] = -10.0f;
        if (rig.player->Play3D(0, &params, nullptr) != 0) return false;
    }
    rig.Step();
    return rig.player->GetManager()->GetActiveInstanceCount() == kVoices;
}

void BM_ManagerTick(benchmark::State& state) {
    CPlayingRig playing;
    if (!playing.Start() || !FillVoices(playing.rig)) {
        state.SkipWithError("no player");
        return;
    }
    CPavoSeManager* manager = playing.rig.player->GetManager();
    std::vector<SePlayRequest> requests;
    for (const SeInstance* i = manager->GetFirstActiveInstance(); i != nullptr; i = i->next) {
        SePlayRequest request{};
        request.slotIndex = i->requestSlot;
        request.cue = static_cast<std::uint8_t>(i->key >> 16);
        request.note = 60;
        requests.push_back(request);
    }
    std::uint32_t now = playing.rig.core->GetClockMs();
    int ticks = 0;
    float value = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        value = value > 0.9f ? 0.1f : value + 0.01f;
        for (SePlayRequest& request : requests) {
            request.volume = value;
            request.pitch = value - 0.5f;
            // The plain plays' pan; the positional plays move across the front, so their pan changes too.
            request.position[0] = value - 0.5f;
            request.position[2] = -1.0f;
            manager->UpdateRequest(&request,
                                   kSePendingVolume | kSePendingPitch | kSePendingPan | kSePendingPosition);
        }
        state.ResumeTiming();
        manager->Tick(now);
        if (++ticks == kTicksPerPass) {
            state.PauseTiming();
            playing.rig.Passes(1);
            xaudio2::TakeOutput(playing.rig.engine);
            now += 10;
            ticks = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ManagerTick)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_SameCallsInOneSet(benchmark::State& state) {
    CPlayingRig playing;
    if (!playing.Start() || !FillVoices(playing.rig)) {
        state.SkipWithError("no player");
        return;
    }
    CPavoSeManager* manager = playing.rig.player->GetManager();
    std::vector<CSeVoice*> voices;
    for (std::uint32_t i = 0; i < manager->GetVoiceCount(); ++i) voices.push_back(manager->GetVoice(i));
    int ticks = 0;
    float value = 0.0f;
    for (auto _ : state) {
        value = value > 0.9f ? 0.1f : value + 0.01f;
        const std::uint32_t set = playing.rig.core->NextOperationSet();
        const float matrix[8] = {value, 1.0f - value, 0.0f, 0.0f, 0.0f, 0.0f, value, 1.0f - value};
        const float gains[2] = {value, 1.0f - value};
        for (CSeVoice* voice : voices) {
            voice->source->SetVolume(value, set);
            voice->source->SetFrequencyRatio(1.0f + value, set);
            voice->source->SetOutputMatrix(voice->mainSend, 1, 8, matrix, set);
            voice->source->SetOutputMatrix(voice->reverbSend, 1, 2, gains, set);
        }
        playing.rig.engine->CommitChanges(set);
        if (++ticks == kTicksPerPass) {
            state.PauseTiming();
            playing.rig.Passes(1);
            xaudio2::TakeOutput(playing.rig.engine);
            ticks = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SameCallsInOneSet)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void BM_VoicePass(benchmark::State& state) {
    CPlayingRig playing;
    if (!playing.Start() || !FillVoices(playing.rig)) {
        state.SkipWithError("no player");
        return;
    }
    playing.rig.Step(5);
    playing.rig.output.clear();
    for (auto _ : state) {
        playing.rig.Passes(1);
        state.PauseTiming();
        xaudio2::TakeOutput(playing.rig.engine);
        state.ResumeTiming();
    }
    state.counters["share_of_audio_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPassSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoicePass)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("manager tick of 128 changing voices, time / the same calls in one set (want <= 1.5)",
                        "BM_ManagerTick/repeats:5", "BM_SameCallsInOneSet/repeats:5");
    const double pass = reporter.TimeOf("BM_VoicePass/repeats:5");
    if (pass > 0)
        std::printf("pass of 128 voices, share of its 10 ms (want <= 0.10): %.4f\n", pass / 10000.0);
    benchmark::Shutdown();
    return 0;
}
