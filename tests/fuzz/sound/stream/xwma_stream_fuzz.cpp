// RIFF xWMA sounds as the stream reader takes them from memory.
#include "tests/fuzz/sound/stream/stream_harness.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/xwma_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    std::vector<fuzz::Bytes> seeds;
    for (const content::SXwmaSettings& settings :
         {content::SXwmaSettings{2, 48000, 96000}, content::SXwmaSettings{1, 22050, 32000}}) {
        // The tones take their channel count and rate from the same settings that drive the
        // encoder, so a new entry in the list keeps both in step and adds one seed to the present
        // two.
        const content::SXwmaSound sound =
            content::EncodeXwma(settings, content::MakeTones(settings.channels, settings.sampleRate, 6000));
        seeds.push_back(content::WriteXwmaFile(sound));
    }
    return seeds;
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(xwma_stream, Seeds, pavo_fuzz::ReadStream)
