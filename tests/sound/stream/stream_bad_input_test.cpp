// Damaged sounds, read under the sanitizers: every cut of each fixture's first 512 bytes and every
// single-bit change in its heads opens, or fails to, without reading outside the image.
#include <bit>
#include <vector>

#include <gtest/gtest.h>

#include "sound/stream/stream_reader_slot.h"
#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

// Opens the image from memory and plays it from the start and from half-way, a few blocks each.
void ReadDamaged(const std::vector<std::uint8_t>& image) {
    CPavoStrFile file;
    if (file.OpenMemory(image.data(), static_cast<std::uint32_t>(image.size()), nullptr) != 0) return;
    StreamReaderSlot slot(nullptr, 0);
    if (slot.Open(&file, 0) == 0) {
        for (std::uint32_t ratio : {0u, std::bit_cast<std::uint32_t>(0.5f)}) {
            if (slot.Seek(StreamReaderSlot::kByRatio, ratio) != 0) continue;
            CRecordingVoice voice;
            PlayThrough(*slot.GetReader(), voice, 1, 8);
        }
        CRecordingVoice voice;
        StreamBufferDesc descriptor{};
        if (slot.Seek(StreamReaderSlot::kBySample, 0) == 0) slot.SubmitWhole(&voice, &descriptor);
    }
    slot.Close();
}

class StreamBadInputTest : public ::testing::TestWithParam<const char*> {
protected:
    static std::vector<std::uint8_t> Fixture(const std::string& name) {
        if (name == "wav") {
            const content::SWavSampler loop{100, 1500};
            return MakeWav(2, 2000, &loop);
        }
        if (name == "xwma") return content::WriteXwmaFile(MakeXwmaSound(4000));
        if (name == "ogg") return MakeOgg(1, 3000, 100);
        return content::WriteXevbFile({100, 0, 0x100, 1}, MakeOgg(2, 3000));
    }
};

TEST_P(StreamBadInputTest, CutsAndBitFlipsReadNothingOutsideTheImage) {
    const std::vector<std::uint8_t> fixture = Fixture(GetParam());
    for (std::size_t size = 0; size <= std::min<std::size_t>(512, fixture.size()); ++size) {
        ReadDamaged(std::vector<std::uint8_t>(fixture.begin(), fixture.begin() + size));
    }
    for (std::size_t bit = 0; bit < 64 * 8; ++bit) {
        std::vector<std::uint8_t> flipped = fixture;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        ReadDamaged(flipped);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StreamBadInputTest, ::testing::Values("wav", "xwma", "ogg", "xevb"));

}  // namespace
