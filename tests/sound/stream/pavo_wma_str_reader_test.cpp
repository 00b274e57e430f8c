/*
 * Checks the xWMA reader on one generated sound, whole or with its table, format or packets
 * altered. The rule behind the tests is that entry i of the table holds the decoded bytes up to
 * the end of packet i, so a packet's own share is its entry less the one before. From that the
 * tests work out which packet a seek lands in, where play begins inside it and how many frames
 * follow. Sounds go out either as a single buffer with the whole table or one packet at a time,
 * and the recording voice shows which happened.
 */
#include "sound/stream/pavo_wma_str_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sound/stream/stream_fixture.h"

namespace {

using namespace pavo_test;

constexpr std::uint32_t kWorkBytes = 0x40000;

class WmaReaderTest : public ::testing::Test {
protected:
    // The sound is built once and shared by the tests of the suite, so a test that needs a changed
    // one must alter a copy.
    static void SetUpTestSuite() { sound = new content::SXwmaSound(MakeXwmaSound(48000)); }
    static void TearDownTestSuite() { delete sound; }

    HRESULT OpenMemory(const std::vector<std::uint8_t>& bytes) {
        // The source is given a pointer into this copy, which lets a test pass a temporary vector.
        kept = bytes;
        file.OpenMemory(kept.data(), static_cast<std::uint32_t>(kept.size()), nullptr);
        return reader.Open(&file, 0);
    }

    static content::SXwmaSound* sound;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    std::vector<std::uint8_t> kept;
    CPavoStrFile file;
    // Declared after work and file, so that its memory exists when it is built and it is destroyed
    // before both.
    CPavoWmaStrReader reader{work.data(), kWorkBytes};
};

content::SXwmaSound* WmaReaderTest::sound = nullptr;

TEST_F(WmaReaderTest, TablesAndPacketsThatDoNotAgreeAreRefused) {
    // The tests index the table up to entry 3, so a shorter sound would make them read past its
    // end.
    ASSERT_GE(sound->decodedBytes.size(), 4u);
    struct SCase {
        const char* name;
        void (*change)(content::SXwmaSound&);
        HRESULT result;
    };
    // The first two cases break the match between data and table: one byte less leaves the last
    // packet incomplete, and one whole packet more has no table entry. In the third, entry 2 falls
    // 4 bytes below entry 1, which would give packet 2 a negative length.
    const SCase cases[] = {
        {"a packet short", [](content::SXwmaSound& s) { s.data.resize(s.data.size() - 1); },
         win32::E_UNEXPECTED},
        {"a packet more", [](content::SXwmaSound& s) { s.data.resize(s.data.size() + s.blockAlign); },
         win32::E_UNEXPECTED},
        {"decreasing table", [](content::SXwmaSound& s) { s.decodedBytes[2] = s.decodedBytes[1] - 4; },
         win32::E_UNEXPECTED},
        {"empty table",
         [](content::SXwmaSound& s) { std::fill(s.decodedBytes.begin(), s.decodedBytes.end(), 0u); },
         win32::E_UNEXPECTED},
        {"block align 0", [](content::SXwmaSound& s) { s.format[12] = s.format[13] = 0; },
         win32::E_UNEXPECTED},
        {"PCM tag", [](content::SXwmaSound& s) { s.format[0] = 1, s.format[1] = 0; }, win32::E_UNEXPECTED},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        content::SXwmaSound changed = *sound;
        c.change(changed);
        CPavoStrFile memoryFile;
        const std::vector<std::uint8_t> bytes = content::WriteXwmaFile(changed);
        ASSERT_EQ(memoryFile.OpenMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr), 0);
        CPavoWmaStrReader bad(nullptr, 0);
        EXPECT_EQ(bad.Open(&memoryFile, 0), c.result);
    }

    // A "dpds" chunk of 6 bytes.
    std::vector<std::uint8_t> bytes = content::WriteXwmaFile(*sound);
    // Finds the table's chunk header: 12 bytes of RIFF header, 8 of chunk header, and the format
    // rounded up to an even size, as RIFF pads odd chunks. The tag is checked before the size is
    // overwritten, so a change of layout cannot make the test damage another field.
    const std::size_t table = 12 + 8 + sound->format.size() + (sound->format.size() & 1);
    ASSERT_EQ(std::string(bytes.begin() + table, bytes.begin() + table + 4), "dpds");
    // Six bytes are not a whole number of 4-byte entries. This gives E_FAIL, unlike the
    // E_UNEXPECTED of a well-formed table that disagrees with the packets.
    bytes[table + 4] = 6;
    bytes[table + 5] = bytes[table + 6] = bytes[table + 7] = 0;
    EXPECT_EQ(OpenMemory(bytes), win32::E_FAIL);
}

TEST_F(WmaReaderTest, ASeekInsideAPacketStartsItWithAPlayBeginInsideIt) {
    ASSERT_EQ(OpenMemory(content::WriteXwmaFile(*sound)), 0);
    const std::uint32_t frameBytes = reader.GetFrameBytes();
    // Packet 3 begins where entry 2 ends. With 4-byte frames and entries of 24576 and 32768 it
    // would span frames 6144 to 8192, and the seek would go to 7168.
    const std::uint32_t packetStart = sound->decodedBytes[2] / frameBytes;
    const std::uint32_t packetEnd = sound->decodedBytes[3] / frameBytes;
    const std::uint32_t sample = packetStart + (packetEnd - packetStart) / 2;
    ASSERT_EQ(reader.Seek(sample, CPavoStrReaderBase::kKeepLoopStart), 0);
    CRecordingVoice voice;
    const SPlayed played = PlayThrough(reader, voice, 0);
    EXPECT_TRUE(played.ended);
    EXPECT_EQ(played.frames, reader.GetTotalSamples() - sample);
    // One buffer per packet, with packets 0 to 2 skipped.
    ASSERT_EQ(voice.buffers.size(), sound->decodedBytes.size() - 3);
    EXPECT_EQ(voice.buffers[0].buffer.PlayBegin, sample - packetStart);
    EXPECT_EQ(voice.buffers[0].buffer.PlayLength, packetEnd - sample);
    // A packet sent alone has a table of one entry that counts from its own start, so the bytes
    // decoded before it are subtracted.
    EXPECT_EQ(voice.buffers[0].table,
              std::vector<std::uint32_t>{sound->decodedBytes[3] - sound->decodedBytes[2]});
    // The packet is sent whole although play begins in its middle; PlayBegin does the skipping.
    EXPECT_EQ(voice.buffers[0].bytes, std::vector<std::uint8_t>(sound->data.begin() + 3 * sound->blockAlign,
                                                                sound->data.begin() + 4 * sound->blockAlign));
    for (std::size_t i = 1; i < voice.buffers.size(); ++i) EXPECT_EQ(voice.buffers[i].buffer.PlayBegin, 0u);
    EXPECT_EQ(voice.buffers.back().descriptor.flags, StreamBufferDesc::kLastBuffer);

    // The total itself is already out of range: the last sample that can be sought is one below
    // it.
    EXPECT_EQ(reader.Seek(reader.GetTotalSamples(), CPavoStrReaderBase::kKeepLoopStart), win32::E_FAIL);
}

// A play length of 0 would have the mixer play the whole packet: a packet with nothing to play is never
// submitted, and its failed read ends the data, from memory and from a file.
TEST_F(WmaReaderTest, APacketWithNothingToPlayEndsTheData) {
    struct SCase {
        const char* name;
        std::uint32_t addedBytes;  // packet 2's decoded bytes
    };
    const SCase cases[] = {{"no bytes", 0}, {"less than a frame", 2}};
    CSoundFiles files;
    for (const SCase& c : cases) {
        content::SXwmaSound changed = *sound;
        // Shrinks packet 2 to addedBytes and moves each later entry down by the same amount, so
        // the other packets keep their lengths. Entries 1 to 3 of 16384, 24576 and 32768 with 2
        // added bytes give a shift of 8190 and become 16384, 16386 and 24578.
        const std::uint32_t shift = changed.decodedBytes[2] - changed.decodedBytes[1] - c.addedBytes;
        for (std::size_t i = 2; i < changed.decodedBytes.size(); ++i) changed.decodedBytes[i] -= shift;
        const std::vector<std::uint8_t> bytes = content::WriteXwmaFile(changed);
        for (const bool memory : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (memory ? ", memory" : ", file"));
            CPavoStrFile source;
            if (memory) {
                ASSERT_EQ(source.OpenMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr),
                          0);
            } else {
                ASSERT_EQ(source.OpenA(files.Write("voice.xwma", bytes).c_str(), nullptr), 0);
            }
            CPavoWmaStrReader changedReader(work.data(), kWorkBytes);
            // The table still never decreases, so the open and the seek succeed, and the fault
            // shows only when packet 2 is read.
            ASSERT_EQ(changedReader.Open(&source, 0), 0);
            ASSERT_EQ(changedReader.Seek(0, CPavoStrReaderBase::kKeepLoopStart), 0);
            CRecordingVoice voice;
            const SPlayed played = PlayThrough(changedReader, voice, 0);
            EXPECT_EQ(played.failure, win32::E_FAIL);
            // Packets 0 and 1 were submitted before the failed read.
            EXPECT_EQ(voice.buffers.size(), 2u);
            for (const CRecordingVoice::SBuffer& b : voice.buffers) EXPECT_GT(b.buffer.PlayLength, 0u);
        }
    }
}

TEST_F(WmaReaderTest, AMemorySoundIsOneBufferOverTheWholeTable) {
    ASSERT_EQ(OpenMemory(content::WriteXwmaFile(*sound)), 0);
    ASSERT_EQ(reader.Seek(1000, CPavoStrReaderBase::kKeepLoopStart), 0);
    CRecordingVoice voice;
    StreamBufferDesc descriptor{};
    ASSERT_EQ(reader.SubmitWhole(&voice, &descriptor), 0);
    ASSERT_EQ(voice.buffers.size(), 1u);
    // The table goes out unchanged and the data in full, even after a seek. Only PlayBegin and
    // PlayLength carry the position, unlike the one-packet buffers with a table of their own.
    EXPECT_EQ(voice.buffers[0].table, sound->decodedBytes);
    EXPECT_EQ(voice.buffers[0].buffer.PlayBegin, 1000u);
    EXPECT_EQ(voice.buffers[0].buffer.PlayLength, reader.GetTotalSamples() - 1000);
    EXPECT_EQ(voice.buffers[0].bytes, sound->data);
}

TEST_F(WmaReaderTest, ATableOffItsWordBoundaryGoesOnePacketPerBuffer) {
    // A two-byte chunk before the others puts the table two bytes off its boundary.
    std::vector<std::uint8_t> bytes = content::WriteXwmaFile(*sound);
    // An 8-byte header and 2 bytes of data move what follows by 10 bytes, which is 2 more than a
    // multiple of 4.
    const std::uint8_t junk[10] = {'j', 'u', 'n', 'k', 2, 0, 0, 0, 0, 0};
    bytes.insert(bytes.begin() + 12, junk, junk + sizeof(junk));
    bytes[4] = static_cast<std::uint8_t>(bytes[4] + sizeof(junk));
    ASSERT_EQ(OpenMemory(bytes), 0);
    ASSERT_EQ(reader.Seek(0, CPavoStrReaderBase::kKeepLoopStart), 0);
    CRecordingVoice voice;
    StreamBufferDesc descriptor{};
    // The answer 1 leaves the voice empty and the reader usable, so the same sound can still be
    // played packet by packet from the start.
    EXPECT_EQ(reader.SubmitWhole(&voice, &descriptor), 1);
    EXPECT_TRUE(voice.buffers.empty());
    const SPlayed played = PlayThrough(reader, voice, 0);
    EXPECT_TRUE(played.ended);
    EXPECT_EQ(voice.buffers.size(), sound->decodedBytes.size());
}

TEST_F(WmaReaderTest, AFileSourceNeedsRoomForTheTableAndSixteenPackets) {
    CSoundFiles files;
    const std::vector<std::uint8_t> bytes = content::WriteXwmaFile(*sound);
    CPavoStrFile onDisk;
    ASSERT_EQ(onDisk.OpenA(files.Write("voice.xwma", bytes).c_str(), nullptr), 0);
    const std::uint32_t tableBytes = static_cast<std::uint32_t>(sound->decodedBytes.size() * 4);
    // A file source keeps its table in the work memory, and here nothing is left for packets, so
    // the open itself fails.
    CPavoWmaStrReader tableOnly(work.data(), tableBytes);
    EXPECT_EQ(tableOnly.Open(&onDisk, 0), win32::E_FAIL);
    // One byte short of sixteen packets. The open accepts this, and the shortage is reported by
    // the seek.
    CPavoWmaStrReader fifteen(work.data(), tableBytes + 15 * sound->blockAlign + sound->blockAlign - 1);
    ASSERT_EQ(fifteen.Open(&onDisk, 0), 0);
    EXPECT_EQ(fifteen.Seek(0, CPavoStrReaderBase::kKeepLoopStart), win32::E_FAIL);
    CPavoWmaStrReader sixteen(work.data(), tableBytes + 16 * sound->blockAlign);
    ASSERT_EQ(sixteen.Open(&onDisk, 0), 0);
    ASSERT_EQ(sixteen.Seek(0, CPavoStrReaderBase::kKeepLoopStart), 0);
    CRecordingVoice voice;
    const SPlayed played = PlayThrough(sixteen, voice, 0);
    EXPECT_TRUE(played.ended);
    EXPECT_EQ(played.frames, sixteen.GetTotalSamples());
    // Joining the packets in the order they were submitted shows that the smallest work memory
    // accepted still delivers the data complete and in sequence.
    std::vector<std::uint8_t> packets;
    for (const CRecordingVoice::SBuffer& b : voice.buffers)
        packets.insert(packets.end(), b.bytes.begin(), b.bytes.end());
    EXPECT_EQ(packets, sound->data);
}

}  // namespace
