// Sounds of a writer-made archive, mounted on the engine file system and opened as windows of it, played
// on a streaming voice over a device core whose passes the test runs.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "math/byte_reader.h"
#include "platform/win32/win32_com.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_stream_file.h"
#include "sound/stream/pavo_xa2_stream.h"
#include "sound/stream/stream_reader_slot.h"
#include "tests/engine/core/file_system_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/wav_writer.h"
#include "tools/content/xwma_writer.h"

namespace {

using zuno::CSoundStreamFile;

// Size of the work buffer handed to the reader slot.
constexpr std::uint32_t kWorkBytes = 0x40000;
// Stereo output, no equaliser or limiter: the main submix reaches the output unchanged.
constexpr PavoDeviceParams kPlainDevice = {0, 0, 2, 0, 0};
// The ids are also positions in the archive's entry table, which OpenEntry relies on to find an
// entry.
constexpr std::uint32_t kOggId = 5;
constexpr std::uint32_t kWavId = 6;
constexpr std::uint32_t kXwmaId = 7;
constexpr std::uint32_t kOggFrames = 30000;
// The loop region runs from here to the end, 30000 - 10000 = 20000 frames.
constexpr std::uint32_t kOggLoopStart = 10000;
constexpr std::uint32_t kWavFrames = 48000;
constexpr std::uint32_t kXwmaFrames = 24000;

// Two tones that are never both zero on a frame, so that the played span shows in the output.
std::vector<float> Tones(std::uint32_t frames) {
    // Left and right samples alternate, so frame i sits at indices 2i and 2i + 1.
    std::vector<float> samples(std::size_t{frames} * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The phase of 1.0 keeps the left tone away from zero at the start: frame 0 is about 0.25
        // on the left and 0.3 on the right.
        samples[i * 2] = static_cast<float>(0.3 * std::sin(6.283185307 * 440.0 * i / 48000.0 + 1.0));
        samples[i * 2 + 1] = static_cast<float>(0.3 * std::cos(6.283185307 * 660.0 * i / 48000.0));
    }
    return samples;
}

// Sound data flows from the archive through file, slot and stream to the engine's output. SetUp
// builds that chain, OpenEntry points it at one sound, and Play steps the engine and gathers what
// comes out.
class StreamPlaybackTest : public zuno_test::CFileSystemTest {
protected:
    void SetUp() override {
        zuno_test::CFileSystemTest::SetUp();
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        // Set before the device core exists, so that mixing advances only when Play runs a pass
        // and no output is missed.
        xaudio2::SetManualPasses(true);
        fileSystem = StartWithData();
        ASSERT_NE(fileSystem, nullptr);

        content::SOggVorbisSettings ogg;
        const std::vector<std::uint8_t> oggBytes = content::EncodeOggVorbis(ogg, Tones(kOggFrames));
        content::SWavSettings wav;
        wav.channels = 2;
        wavSamples = Tones(kWavFrames);
        xwmaSource = Tones(kXwmaFrames);
        xwma = content::EncodeXwma({2, 48000, 96000}, xwmaSource);
        content::ArchiveContent entries;
        // The loop start travels in the header written before the Ogg data. Play passes only the
        // number of repeats, so the region itself has to come from the file.
        entries[kOggId].bytes = content::WriteXevbFile({kOggLoopStart, 0, 0, 0}, oggBytes);
        entries[kWavId].bytes = content::WriteWavFile(content::EncodeWav(wav, wavSamples));
        entries[kXwmaId].bytes = content::WriteXwmaFile(xwma);
        // Kept so that the xWMA test can play the very same bytes again from memory.
        xwmaFile = entries[kXwmaId].bytes;
        archiveImage = content::BuildArchiveImage(0, entries);
        std::ofstream(folder / "LINKDATA.A", std::ios::binary)
            .write(reinterpret_cast<const char*>(archiveImage.data()),
                   static_cast<std::streamsize>(archiveImage.size()));
        ASSERT_EQ(fileSystem->Open("DATA:LINKDATA.A", zuno::kFileAccessRead, 2, &archive, false), 0);

        // The core is built in the fixture's own aligned buffer, so TearDown calls its destructor
        // directly and must not delete it.
        ASSERT_EQ(CPavoDeviceCore::Create(&core, &kPlainDevice, memory, sizeof(memory)), 0);
        engine = core->GetEngine();
        ASSERT_EQ(stream.Initialize(core), 0);
        // Counts loop events into loopPasses through the user pointer. Other kinds of event are
        // ignored.
        stream.SetEventHook(
            [](std::uint32_t kind, std::uint32_t, void* user) {
                if (kind == CPavoXA2Stream::kHookLoop) ++*static_cast<int*>(user);
            },
            &loopPasses);
    }

    // Takes the chain down from its consuming end: the stream reads from the slot, the slot from
    // the file, and the file is a window of the archive. Closing a source first would leave its
    // reader working on something closed. The null and zero checks allow for a SetUp that stopped
    // halfway.
    void TearDown() override {
        stream.Shutdown();
        slot.reset();
        file.Close(nullptr);
        if (archive != 0) fileSystem->Close(&archive);
        if (engine != nullptr) engine->Release();
        if (core != nullptr) core->~CPavoDeviceCore();
        xaudio2::SetManualPasses(false);
        // Counted only after the stream and slot are gone, since their threads should have ended
        // with them.
        EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 0);
        EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0);
        win32::CoUninitialize();
        zuno_test::CFileSystemTest::TearDown();
    }

    // Opens the archive entry as a window of the open archive.
    void OpenEntry(std::uint32_t id) {
        // The entry table follows the archive header directly, with entries of fixed size, so the
        // id gives the position by multiplication.
        const std::uint8_t* entry = archiveImage.data() + SArchiveHeaderLayout::kBytes +
                                    std::size_t{id} * SArchiveEntryLayout::kBytes;
        // The block number is 64 bits wide, stored as two 32-bit words with the low word first. It
        // counts archive blocks, so it is multiplied by the block size to give a byte offset.
        const std::uint64_t block = zuno::LoadU32(entry) | std::uint64_t{zuno::LoadU32(entry + 4)} << 32;
        const std::uint32_t size = zuno::LoadU32(entry + SArchiveEntryLayout::kStoredSize);
        // A failed ASSERT leaves only this helper. The calling test carries on, so a failure here
        // is followed by further ones from Play.
        ASSERT_EQ(file.OpenRange(archive, block * kArchiveBlockSize, size, zuno::kFileAccessRead, 2, nullptr),
                  0);
        ASSERT_EQ(slot->Open(&file, 0), 0);
        ASSERT_EQ(slot->Seek(StreamReaderSlot::kBySample, 0), 0);
    }

    // Plays the slot's sound to its end with stepped passes and answers the output.
    std::vector<float> Play(std::uint32_t loops) {
        EXPECT_EQ(stream.Prepare(slot.get(), 8, 1.0f, 1.0f, loops, 0, 0), 0);
        std::vector<float> out;
        // The pass limit ends the test even if the voice never stops. The check after the loop
        // then reports it.
        for (int pass = 0; pass < 2000 && stream.GetInfo(nullptr, nullptr, nullptr, nullptr) != 0; ++pass) {
            EXPECT_EQ(xaudio2::RunPasses(engine, 1), 0);
            const std::vector<float> more = xaudio2::TakeOutput(engine);
            out.insert(out.end(), more.begin(), more.end());
            // Gives the voice and decoder threads time to queue more data between passes. If
            // passes outran them, gaps of silence would lengthen the output and upset the exact
            // frame counts.
            win32::Sleep(2);
        }
        EXPECT_EQ(stream.GetInfo(nullptr, nullptr, nullptr, nullptr), CPavoXA2Stream::kStopped);
        return out;
    }

    // The frames from the first to the last frame that is not silent.
    static std::size_t PlayedFrames(const std::vector<float>& out) {
        // The count starts at the first output frame, so silence before or inside the sound is
        // included and only trailing silence is dropped. Wholly silent output gives 0.
        std::size_t last = 0;
        for (std::size_t f = 0; f < out.size() / 2; ++f) {
            if (out[f * 2] != 0.0f || out[f * 2 + 1] != 0.0f) last = f + 1;
        }
        return last;
    }

    zuno::CFileSystem* fileSystem = nullptr;
    std::uint64_t archive = 0;
    std::vector<std::uint8_t> archiveImage;
    std::vector<float> wavSamples;
    std::vector<float> xwmaSource;
    content::SXwmaSound xwma;
    std::vector<std::uint8_t> xwmaFile;
    alignas(16) std::uint8_t memory[16384] = {};
    CPavoDeviceCore* core = nullptr;
    xaudio2::IXAudio2* engine = nullptr;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(kWorkBytes);
    CSoundStreamFile file;
    // Members are initialised in declaration order, so work must stay above slot, whose
    // constructor takes its address.
    std::unique_ptr<StreamReaderSlot> slot = std::make_unique<StreamReaderSlot>(work.data(), kWorkBytes);
    CPavoXA2Stream stream;
    int loopPasses = 0;
};

TEST_F(StreamPlaybackTest, ALoopedOggPlaysItsLoopRegionTwiceMoreAndStops) {
    OpenEntry(kOggId);
    const std::vector<float> out = Play(2);
    EXPECT_EQ(loopPasses, 2);
    // One full pass and two more of the loop region: 30000 + 2 * 20000 = 70000 frames.
    EXPECT_EQ(PlayedFrames(out), kOggFrames + 2 * (kOggFrames - kOggLoopStart));
}

TEST_F(StreamPlaybackTest, AWavReachesTheOutputUnchanged) {
    OpenEntry(kWavId);
    const std::vector<float> out = Play(0);
    // Guards the indexing below, as the output could be shorter than the source if playback broke
    // off. The comparison starts at sample 0, so even one frame of delay would fail it.
    ASSERT_GE(out.size(), wavSamples.size());
    double peak = 0.0;
    for (std::size_t i = 0; i < wavSamples.size(); ++i)
        peak = std::max(peak, double(std::fabs(out[i] - wavSamples[i])));
    EXPECT_LT(peak, 1e-4);
    EXPECT_EQ(PlayedFrames(out), kWavFrames);
}

TEST_F(StreamPlaybackTest, AnXwmaPlaysTheSameAsOnePacketBuffersAndAsOneBuffer) {
    OpenEntry(kXwmaId);
    const std::vector<float> packets = Play(0);
    // The same sound from memory is queued as one buffer.
    slot->Close();
    // The slot is closed first because it reads from this file object, which is then reused for
    // the copy in memory.
    file.Close(nullptr);
    ASSERT_EQ(file.OpenMemory(xwmaFile.data(), static_cast<std::uint32_t>(xwmaFile.size()), nullptr), 0);
    ASSERT_EQ(slot->Open(&file, 0), 0);
    ASSERT_EQ(slot->Seek(StreamReaderSlot::kBySample, 0), 0);
    const std::vector<float> whole = Play(0);

    const std::size_t frames = xwma.frames;
    ASSERT_GE(packets.size(), frames * 2);
    ASSERT_GE(whole.size(), frames * 2);
    double peak = 0.0;
    for (std::size_t i = 0; i < frames * 2; ++i)
        peak = std::max(peak, double(std::fabs(packets[i] - whole[i])));
    EXPECT_LT(peak, 1e-4);
    // Within the codec's tolerance of the source (after its leading silent frame).
    double sum = 0.0;
    // The output is shifted by two floats, which is one stereo frame. Only the packet run is
    // compared with the source, as the check above ties the other run to it.
    for (std::size_t i = 0; i < std::size_t{kXwmaFrames} * 2; ++i) {
        const double difference = packets[i + 2] - xwmaSource[i];
        sum += difference * difference;
    }
    // Root mean square error over both channels. A tone of amplitude 0.3 has a root mean square of
    // about 0.21, so the limit is roughly five percent of the signal.
    EXPECT_LT(std::sqrt(sum / (kXwmaFrames * 2.0)), 0.01);
}

}  // namespace
