// The library's biquads on one pass of 8-channel audio (480 frames) against a plain direct-form-I loop
// over the same buffer: the 8-channel routine against one loop, the equaliser's four bands against four.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "sound/fx/biquad_state.h"
#include "sound/fx/pavo_fx_param_eq.h"

namespace {

constexpr std::uint32_t kFrames = 480;
constexpr std::uint32_t kChannels = 8;

std::vector<float> Noise() {
    std::vector<float> samples(kFrames * kChannels);
    std::uint32_t x = 7;
    for (float& s : samples) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<float>(static_cast<std::int32_t>(x)) / 4294967296.0f;
    }
    return samples;
}

// All-pass filters keep the buffer's energy, so a buffer filtered again and again neither grows nor decays
// into denormals: every run works on the same kind of samples.
BiquadCoefficients AllPass(float f) {
    BiquadCoefficients c{};
    DesignBiquad(&c, kBiquadAllPass, f, 1.0f, 1.0f);
    return c;
}

// The obvious scalar filter: each frame, each channel, five products.
struct SScalarBiquad {
    BiquadCoefficients c;
    float x1[kChannels] = {};
    float x2[kChannels] = {};
    float y1[kChannels] = {};
    float y2[kChannels] = {};

    void Run(float* samples) {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            float* frame = samples + i * kChannels;
            for (std::uint32_t ch = 0; ch < kChannels; ++ch) {
                const float x = frame[ch];
                const float y =
                    c.b0 * x + c.b1 * x1[ch] + c.b2 * x2[ch] + c.negA1 * y1[ch] + c.negA2 * y2[ch];
                frame[ch] = y;
                x2[ch] = x1[ch];
                x1[ch] = x;
                y2[ch] = y1[ch];
                y1[ch] = y;
            }
        }
    }
};

void BM_Biquad8Channels(benchmark::State& state) {
    std::vector<float> samples = Noise();
    BiquadState biquad{};
    biquad.coefficients = AllPass(0.05f);
    const BiquadRoutine routine = SelectBiquadRoutine(kChannels);
    for (auto _ : state) {
        routine(&biquad, samples.data(), kFrames, kChannels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Biquad8Channels)->Apply(FastestOfFive);

void BM_ScalarLoop8Channels(benchmark::State& state) {
    std::vector<float> samples = Noise();
    SScalarBiquad biquad{AllPass(0.05f)};
    for (auto _ : state) {
        biquad.Run(samples.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScalarLoop8Channels)->Apply(FastestOfFive);

void BM_Equalizer8Channels(benchmark::State& state) {
    std::vector<float> samples = Noise();
    CPavoFXParamEQ equalizer(kPavoFeatureSse2);
    const xaudio2::WAVEFORMATEX format{
        xaudio2::WAVE_FORMAT_IEEE_FLOAT, kChannels, 48000, 48000 * 32, 32, 32, 0};
    const xaudio2::XAPO_LOCKFORPROCESS_BUFFER_PARAMETERS locked{&format, kFrames};
    equalizer.LockForProcess(1, &locked, 1, &locked);
    const PavoEqParams bands = {{AllPass(0.002f), AllPass(0.017f), AllPass(0.04f), AllPass(0.2f)}};
    equalizer.SetParameters(&bands, sizeof(bands));
    for (auto _ : state) {
        xaudio2::XAPO_PROCESS_BUFFER_PARAMETERS buffer{samples.data(), xaudio2::XAPO_BUFFER_VALID, kFrames};
        equalizer.Process(1, &buffer, 1, &buffer, win32::TRUE);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Equalizer8Channels)->Apply(FastestOfFive);

void BM_FourScalarLoops8Channels(benchmark::State& state) {
    std::vector<float> samples = Noise();
    SScalarBiquad bands[4] = {{AllPass(0.002f)}, {AllPass(0.017f)}, {AllPass(0.04f)}, {AllPass(0.2f)}};
    for (auto _ : state) {
        for (SScalarBiquad& band : bands) band.Run(samples.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FourScalarLoops8Channels)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // Speed ratios: the baseline's time over ours, fastest repetitions.
    return RunWithRatios(argc, argv,
                         {{"8-channel biquad, speed / scalar loop (want >= 1.0)",
                           "BM_ScalarLoop8Channels/repeats:5", "BM_Biquad8Channels/repeats:5"},
                          {"equaliser's four bands, speed / four scalar loops (want >= 0.8)",
                           "BM_FourScalarLoops8Channels/repeats:5", "BM_Equalizer8Channels/repeats:5"}});
}
