// WAV sounds as the sound engine takes them: the input's parts are the format ("fmt " chunk) and the
// sample data (PCM, float, their extensible forms or MS-ADPCM), played by a voice.
#include "platform/xaudio2/xaudio2.h"
#include "tests/fuzz/platform/xaudio2/audio_harness.h"
#include "tools/content/wav_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    using content::EWavEncoding;
    std::vector<float> samples(3000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>((i * 37) % 200) / 100.0f - 1.0f;
    std::vector<fuzz::Bytes> seeds;
    for (const content::SWavSettings& settings :
         {content::SWavSettings{EWavEncoding::Pcm, 2, 48000, 16, 0, 0},
          content::SWavSettings{EWavEncoding::ExtensibleFloat, 1, 44100, 32, 0x4, 0},
          content::SWavSettings{EWavEncoding::MsAdpcm, 1, 48000, 4, 0, 0},
          content::SWavSettings{EWavEncoding::MsAdpcm, 2, 22050, 4, 0, 128}}) {
        const content::SWavSound sound = content::EncodeWav(settings, samples);
        seeds.push_back(fuzz::JoinParts({sound.format, sound.data}));
    }
    return seeds;
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 2);
    xaudio2::fuzz_support::PlayBuffer(parts[0], parts[1], nullptr, 0, 0);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(wav, Seeds, Run)
