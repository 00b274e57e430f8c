// RIFF WAVE sounds, with and without a sampler loop, as the stream reader takes them from memory.
#include "tests/fuzz/sound/stream/stream_harness.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/wav_writer.h"

namespace {

// Nine seeds come out, three for each format in the order plain, loop, afterData; counting from 0,
// seed 3 is the 32-bit float sound without a loop.
std::vector<fuzz::Bytes> Seeds() {
    using content::EWavEncoding;
    std::vector<fuzz::Bytes> seeds;
    // Both positions stay under the 2000 given to MakeTones below, and 1999 is the last index when
    // counting from zero; a shorter sound needs a smaller end here.
    const content::SWavSampler loop{100, 1999};
    const content::SWavSampler afterData{100, 1999, 1, 0, 0, true};
    for (const content::SWavSettings& settings :
         {content::SWavSettings{EWavEncoding::Pcm, 2, 48000, 16, 0, 0},
          content::SWavSettings{EWavEncoding::ExtensibleFloat, 1, 44100, 32, 0x4, 0},
          content::SWavSettings{EWavEncoding::Pcm, 1, 8000, 8, 0, 0}}) {
        const content::SWavSound sound =
            content::EncodeWav(settings, content::MakeTones(settings.channels, settings.sampleRate, 2000));
        seeds.push_back(content::WriteWavFile(sound));
        seeds.push_back(content::WriteWavFile(sound, &loop));
        seeds.push_back(content::WriteWavFile(sound, &afterData));
    }
    return seeds;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(wav_stream, Seeds, pavo_fuzz::ReadStream)
