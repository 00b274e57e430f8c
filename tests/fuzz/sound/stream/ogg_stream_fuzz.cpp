// Ogg Vorbis sounds, plain (with and without a loop comment) and behind the looped head, as the stream
// reader takes them from memory.
#include "tests/fuzz/sound/stream/stream_harness.h"
#include "tools/content/ogg_vorbis_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    content::SOggVorbisSettings mono;
    mono.channels = 1;
    mono.sampleRate = 22050;
    const fuzz::Bytes plain = content::EncodeOggVorbis(mono, content::MakeTones(1, 22050, 6000));
    content::SOggVorbisSettings looped;
    looped.loopStart = 1000;
    const fuzz::Bytes stereo = content::EncodeOggVorbis(looped, content::MakeTones(2, 48000, 6000));
    content::SOggVorbisSettings surround;
    surround.channels = 4;
    const fuzz::Bytes four = content::EncodeOggVorbis(surround, content::MakeTones(4, 48000, 3000));
    return {plain, stereo, content::WriteXevbFile({500, 0, 0x110, 2}, four),
            content::WriteXevbFile({100, 0, 0x1, 0}, plain)};
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(ogg_stream, Seeds, pavo_fuzz::ReadStream)
