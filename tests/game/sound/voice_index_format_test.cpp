/*
 * Checks how a voice id is turned into a byte range of the voice archive, and which ids and
 * damaged indexes are refused. The indexes come from WriteVoiceArchive, and PutWord then patches
 * single fields to make the bad ones. The patches show the layout relied on: the count is the word
 * at byte 0, and voice 1 has its offset at byte 16 and its size at byte 20.
 */
#include "game/sound/voice_index_format.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tools/content/archive_writer.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/voice_archive_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the value low byte first. The vector must already reach at + 4, since the indexing is
// unchecked.
void PutWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(VoiceIndex, WriterPlacesEachPayloadBackToBack) {
    // The empty middle payload still gets an id but adds no bytes, so voices 1 and 2 share offset
    // 3.
    const std::vector<Bytes> payloads = {{1, 2, 3}, {}, {4, 5, 6, 7, 8}};
    const content::SVoiceArchiveFiles files = content::WriteVoiceArchive(payloads);

    EXPECT_EQ(GetVoiceCount(files.index), 3u);
    EXPECT_EQ(files.archive, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    const SVoiceFileEntry expected[] = {{0, 3}, {3, 0}, {3, 5}};
    for (std::int32_t id = 0; id < 3; ++id) {
        SVoiceFileEntry entry;
        ASSERT_TRUE(GetVoiceFileEntry(files.index, id, files.archive.size(), &entry)) << id;
        EXPECT_EQ(entry.offset, expected[id].offset) << id;
        EXPECT_EQ(entry.size, expected[id].size) << id;
    }
}

TEST(VoiceIndex, BadEntriesAndIdsAreRefused) {
    // Two voices: 4 bytes at 0 and 4 bytes at 4, in an 8-byte archive.
    const content::SVoiceArchiveFiles two = content::WriteVoiceArchive(std::vector<Bytes>{Bytes(4), Bytes(4)});
    // The count claims 1000 voices while the image has entries for two; it is cut to 2, so id 1
    // still works and id 2 does not.
    Bytes countPastImage = two.index;
    PutWord(countPastImage, 0, 1000);
    Bytes pastArchive = two.index;
    // Voice 1 now starts at 5 with its old size of 4, and 5 + 4 = 9 passes the 8-byte archive.
    PutWord(pastArchive, 16, 5);
    Bytes wrapping = two.index;
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like a range inside the archive, so
    // the end has to be compared without wrapping.
    PutWord(wrapping, 16, 0xFFFFFFFFu);
    PutWord(wrapping, 20, 2);

    struct Case {
        const char* name;
        Bytes index;
        std::int32_t id;
        std::uint64_t archiveBytes;
        bool found;
    };
    const Case cases[] = {
        {"last voice ends at the archive's end", two.index, 1, 8, true},
        {"negative id", two.index, -1, 8, false},
        {"id at the count", two.index, 2, 8, false},
        {"count past the image is cut", countPastImage, 2, 8, false},
        {"count past the image keeps what is there", countPastImage, 1, 8, true},
        {"offset + size past the archive", pastArchive, 1, 8, false},
        {"offset + size that would wrap 32 bits", wrapping, 1, 8, false},
        {"archive shorter than the index says", two.index, 1, 7, false},
        {"image under one entry", Bytes{2, 0, 0}, 0, 8, false},
    };
    for (const Case& c : cases) {
        // Starting from 7 shows that a refusal writes the size 0 itself and does not leave the
        // caller's old value.
        SVoiceFileEntry entry = {7, 7};
        EXPECT_EQ(GetVoiceFileEntry(c.index, c.id, c.archiveBytes, &entry), c.found) << c.name;
        if (!c.found) {
            EXPECT_EQ(entry.size, 0u) << c.name;
        }
    }
    EXPECT_EQ(GetVoiceCount(countPastImage), 2u);
}

TEST(VoiceIndex, IdsFromTheVoiceLimitUpAreRefusedWhateverTheCount) {
    // One payload more than the limit, so the entry at kMaxVoices really exists and fits the
    // archive; its refusal comes from the limit alone.
    const std::vector<Bytes> payloads(SVoiceIndexLayout::kMaxVoices + 1, Bytes{9});
    const content::SVoiceArchiveFiles files = content::WriteVoiceArchive(payloads);
    SVoiceFileEntry entry;
    EXPECT_TRUE(GetVoiceFileEntry(files.index, SVoiceIndexLayout::kMaxVoices - 1, files.archive.size(), &entry));
    EXPECT_FALSE(GetVoiceFileEntry(files.index, SVoiceIndexLayout::kMaxVoices, files.archive.size(), &entry));
}

TEST(VoiceIndex, SampleTreeHoldsItsVoicesAsOggStreams) {
    content::ArchiveContent archives;
    content::AddSampleSoundBanks(archives);
    const Bytes& index = archives.at(SVoiceIndexLayout::kIndexFileId).bytes;
    const Bytes& archive = archives.at(SVoiceIndexLayout::kArchiveFileId).bytes;
    ASSERT_EQ(GetVoiceCount(index), static_cast<std::uint32_t>(content::kSampleVoiceCount));
    for (std::int32_t id = 0; id < content::kSampleVoiceCount; ++id) {
        SVoiceFileEntry entry;
        ASSERT_TRUE(GetVoiceFileEntry(index, id, archive.size(), &entry)) << id;
        // Guards the four-byte copy below, which compares the start with OggS, the mark that opens
        // an Ogg page.
        ASSERT_GT(entry.size, 4u) << id;
        EXPECT_EQ(Bytes(archive.begin() + entry.offset, archive.begin() + entry.offset + 4),
                  (Bytes{'O', 'g', 'g', 'S'}))
            << id;
    }
}

}  // namespace
