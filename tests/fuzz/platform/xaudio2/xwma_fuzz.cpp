// xWMA sounds: the input's parts are the format, the decoded-bytes table ("dpds") and the packets; the
// buffer is played whole and from a point inside it.
#include <cstring>
#include <vector>

#include "platform/xaudio2/xaudio2.h"
#include "tests/fuzz/platform/xaudio2/audio_harness.h"
#include "tools/content/xwma_writer.h"

namespace {

std::vector<fuzz::Bytes> Seeds() {
    std::vector<float> samples(2 * 6000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i * 13) % 100) / 200.0f;
    std::vector<fuzz::Bytes> seeds;
    for (const content::SXwmaSettings& settings :
         {content::SXwmaSettings{2, 48000, 96000}, content::SXwmaSettings{1, 22050, 32000}}) {
        const content::SXwmaSound sound = content::EncodeXwma(settings, samples);
        fuzz::Bytes table(sound.decodedBytes.size() * 4);
        std::memcpy(table.data(), sound.decodedBytes.data(), table.size());
        seeds.push_back(fuzz::JoinParts({sound.format, table, sound.data}));
    }
    return seeds;
}

void Run(fuzz::Input input) {
    const std::vector<fuzz::Input> parts = fuzz::SplitParts(input, 3);
    std::vector<xaudio2::UINT32> table(parts[1].size() / 4);
    if (!table.empty()) std::memcpy(table.data(), parts[1].data(), table.size() * 4);
    const xaudio2::XAUDIO2_BUFFER_WMA wma{table.data(), static_cast<xaudio2::UINT32>(table.size())};
    xaudio2::fuzz_support::PlayBuffer(parts[0], parts[2], &wma, 0, 0);
    xaudio2::fuzz_support::PlayBuffer(parts[0], parts[2], &wma, 1000, 2000);
}

}  // namespace

VARNHOLT_FUZZ_HARNESS(xwma, Seeds, Run)
