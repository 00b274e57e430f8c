// The voice stream player over the sound system's device, stepped by hand: its loaders driven by a read
// queue that the test completes, fails or fills, the preload block, the channels, and voices heard in the
// captured master.
#include "game/sound/voice_stream_player.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_index_format.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/stream/in_memory_stream_voice.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/voice_archive_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kNone = CVoiceStreamPlayer::kNoChannel;

// Reads of the voice archive from a copy of it. A batch stays running until the test lets reads finish
// (a waiting collect always finishes it); reads can be made to fail, and the queue to be full.
class CTestVoiceReads final : public IVoiceReadQueue {
public:
    explicit CTestVoiceReads(Bytes archive) : archive(std::move(archive)) {}

    bool IsBackgroundBusy() const override { return backgroundBusy; }
    std::uint64_t GetFileSize(std::uint32_t fileId) const override {
        return fileId == SVoiceIndexLayout::kArchiveFileId ? archive.size() : 0;
    }
    bool IsCompressed(std::uint32_t) const override { return false; }
    bool QueueRead(std::uint32_t fileId, void* buffer, std::uint64_t offset, std::uint64_t size,
                   bool) override {
        if (queueFull || fileId != SVoiceIndexLayout::kArchiveFileId) return false;
        queued.push_back({buffer, offset, size});
        pending.push_back(queued.back());
        return true;
    }
    void StartReads() override { ++starts; }
    bool CollectReads(bool* failed, bool wait) override {
        if (!pending.empty() && !wait && !readsFinish) return false;
        for (const SRead& read : pending) {
            if (!readsFail) std::memcpy(read.buffer, archive.data() + read.offset, read.size);
        }
        if (failed != nullptr) *failed = readsFail && !pending.empty();
        pending.clear();
        return true;
    }
    zuno::IMemoryAllocator* GetDefaultAllocator() const override {
        return GetFileReadManager()->GetDefaultAllocator();
    }

    struct SRead {
        void* buffer;
        std::uint64_t offset;
        std::uint64_t size;
    };
    Bytes archive;
    std::vector<SRead> queued;  // every read ever queued
    std::vector<SRead> pending;
    int starts = 0;
    bool backgroundBusy = false;
    bool readsFinish = true;
    bool readsFail = false;
    bool queueFull = false;
};

class VoiceStreamPlayerTest : public CArchiveFixture {
protected:
    VoiceStreamPlayerTest() : CArchiveFixture("voice_stream_player_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::AddSampleSoundBanks(files);
    }

    // Writes the archives and creates the sound system, whose voice player then reads through the test's
    // queue (or the file read manager's with realReads).
    void Start(bool realReads = false) {
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_TRUE(content::AddSampleMusic(folder.string()));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        xaudio2::SetManualPasses(true);
        ASSERT_EQ(CSoundSystem::Create(), 1);
        started = true;
        reads = std::make_unique<CTestVoiceReads>(files.at(SVoiceIndexLayout::kArchiveFileId).bytes);
        if (!realReads) player().SetReadQueue(reads.get());
        soundBytes = GetPool(4)->BytesInUse();
    }

    void TearDown() override {
        if (started) {
            CSoundSystem::Shutdown();
            CSoundSystem::ResetToStatic();
            xaudio2::SetManualPasses(false);
        }
        ReleaseFileReadManager();
        CArchiveFixture::TearDown();
    }

    static CVoiceStreamPlayer& player() { return CSoundSystem::GetVoiceStreamPlayer(); }
    static const CVoiceStreamPlayer::SChannel& channel(int i) { return player().GetChannel(i); }

    // One frame: the sound system's update and commit and one engine pass, whose output is kept.
    void Frame() {
        CSoundSystem::Update(1.0f);
        xaudio2::IXAudio2* engine = CSoundSystem::GetDeviceCore()->GetEngine();
        xaudio2::RunPasses(engine, 1);
        const std::vector<float> out = xaudio2::TakeOutput(engine);
        heard.insert(heard.end(), out.begin(), out.end());
        engine->Release();
        win32::Sleep(1);
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) Frame();
    }

    // Frames until done holds (bounded); whether it held.
    bool FramesUntil(const std::function<bool()>& done) {
        for (int frame = 0; frame < 100 && !done(); ++frame) Frame();
        return done();
    }

    // The library's own state of a channel's voice.
    static std::uint32_t LibraryStatus(int i) {
        zuno::InMemoryChannelStatus status{};
        player().GetStreamPlayer()->GetChannelStatus(static_cast<std::uint32_t>(i), &status);
        return status.status;
    }

    // Frames until the channel's voice has played out and the channel is idle again (bounded).
    bool PlayOut(int i) {
        for (int frame = 0; frame < 600; ++frame) {
            Frame();
            if (channel(i).playState == CVoiceStreamPlayer::kPlayIdle &&
                channel(i).loader.state == CVoiceChannelLoader::kIdle)
                return true;
        }
        return false;
    }

    // The strength of a frequency in the left channel of what was heard (Goertzel), per sample.
    double Strength(double hertz) const {
        const double w = 2.0 * 3.14159265358979 * hertz / 48000.0;
        double s1 = 0.0;
        double s2 = 0.0;
        std::size_t samples = 0;
        for (std::size_t i = 0; i < heard.size(); i += 2, ++samples) {
            const double s0 = heard[i] + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
        return samples == 0 ? 0.0 : std::sqrt(power) / static_cast<double>(samples);
    }

    double Energy() const {
        double sum = 0.0;
        for (const float sample : heard) sum += double(sample) * sample;
        return heard.empty() ? 0.0 : sum / static_cast<double>(heard.size());
    }

    content::ArchiveContent files;
    std::unique_ptr<CTestVoiceReads> reads;
    std::vector<float> heard;
    std::int32_t soundBytes = 0;
    bool started = false;
};

TEST_F(VoiceStreamPlayerTest, InitReadsTheIndexAndShutdownFreesEverything) {
    const std::int32_t before = GetPool(4)->CountUsedBlocks();
    Start();
    EXPECT_NE(player().GetStreamPlayer(), nullptr);
    EXPECT_EQ(player().GetVoiceCount(), static_cast<std::uint32_t>(content::kSampleVoiceCount));
    for (int i = 0; i < CVoiceStreamPlayer::kChannelCount; ++i) {
        EXPECT_EQ(channel(i).index, i);
        EXPECT_EQ(channel(i).mask, 1u << i);
        EXPECT_EQ(channel(i).currentId, -1);
    }
    // Voice tables 11 and 12 are optional; the sample tree has neither.
    EXPECT_EQ(player().GetVoiceTableA(), nullptr);

    const std::int32_t ids[] = {0, 1};
    ASSERT_EQ(PreloadVoiceFiles(ids, 2, GetPool(4)), 1);
    player().Play(0);
    ASSERT_EQ(player().PrepareChannel(2), 1);
    Frames(3);
    CSoundSystem::Shutdown();
    EXPECT_EQ(GetVoicePreload().entries, nullptr);
    EXPECT_EQ(player().GetStreamPlayer(), nullptr);
    EXPECT_EQ(GetPool(4)->CountUsedBlocks(), before);
}

TEST_F(VoiceStreamPlayerTest, TheLoaderWaitsForTheReaderReadsTheVoiceAndPlaysIt) {
    Start();
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    ASSERT_TRUE(player().GetVoiceFileEntry(1, &offset, &size));
    ASSERT_EQ(player().ReserveChannel(1, -1), 0);

    // The background reader's jobs come first.
    reads->backgroundBusy = true;
    Frames(2);
    EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayLoading);
    EXPECT_EQ(channel(0).currentId, 1);
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kWaiting);
    EXPECT_TRUE(player().IsAnyChannelLoading());
    EXPECT_TRUE(reads->queued.empty());

    // The voice's exact bytes are queued and started; the update does not wait for them.
    reads->backgroundBusy = false;
    reads->readsFinish = false;
    Frame();
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kReading);
    ASSERT_EQ(reads->queued.size(), 1u);
    EXPECT_EQ(reads->queued[0].offset, offset);
    EXPECT_EQ(reads->queued[0].size, size);
    EXPECT_EQ(reads->starts, 1);
    EXPECT_EQ(channel(0).loader.size, size);
    EXPECT_EQ(LibraryStatus(0), 0u);

    // Read: the loader makes the stream set and the channel starts it in the same update.
    reads->readsFinish = true;
    Frame();
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kReady);
    EXPECT_NE(channel(0).loader.streamSet, nullptr);
    EXPECT_NE(channel(0).streamHandle, 0u);
    EXPECT_NE(LibraryStatus(0) & InMemoryStreamVoice::kActive, 0u);
    EXPECT_FALSE(player().IsAnyChannelLoading());

    std::int32_t playing = kNone;
    Frame();
    EXPECT_TRUE(player().IsPlaying(&playing));
    EXPECT_EQ(playing, 0);

    // It plays out, and the channel and loader go back to idle with the buffer freed.
    ASSERT_TRUE(PlayOut(0));
    EXPECT_GT(Energy(), 1e-4);
    EXPECT_EQ(channel(0).currentId, -1);
    EXPECT_FALSE(player().IsPlaying(&playing));
    EXPECT_EQ(playing, kNone);
    Frame();
    EXPECT_EQ(GetPool(4)->BytesInUse(), soundBytes);
    EXPECT_EQ(reads->queued.size(), 1u);
}

TEST_F(VoiceStreamPlayerTest, AVoiceThatCannotBeReadIsGivenUpAndTheChannelFreed) {
    struct Case {
        const char* name;
        std::int32_t id;
        bool queueFull;
        bool readFails;
        bool archiveCut;  // the archive ends a byte before the voice does
    };
    const Case cases[] = {
        {"the full queue drops the read", 1, true, false, false},
        {"the read fails", 1, false, true, false},
        {"an id past the index's count", content::kSampleVoiceCount, false, false, false},
        {"a voice past the archive's end", content::kSampleVoiceCount - 1, false, false, true},
    };
    Start();
    const Bytes archive = reads->archive;
    for (const Case& c : cases) {
        reads->queueFull = c.queueFull;
        reads->readsFail = c.readFails;
        reads->archive = archive;
        if (c.archiveCut) reads->archive.pop_back();
        heard.clear();
        ASSERT_EQ(player().ReserveChannel(c.id, -1), 0) << c.name;
        Frames(6);
        EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kIdle) << c.name;
        EXPECT_EQ(channel(0).loader.buffer, nullptr) << c.name;
        EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayIdle) << c.name;
        EXPECT_EQ(channel(0).currentId, -1) << c.name;
        EXPECT_EQ(channel(0).streamHandle, 0u) << c.name;
        EXPECT_EQ(Energy(), 0.0) << c.name;
        EXPECT_EQ(GetPool(4)->BytesInUse(), soundBytes) << c.name;
    }
    // The queue taken back, the channel plays the next voice asked for.
    reads->queueFull = false;
    reads->readsFail = false;
    reads->archive = archive;
    ASSERT_EQ(player().ReserveChannel(0, -1), 0);
    Frames(3);
    EXPECT_NE(LibraryStatus(0) & InMemoryStreamVoice::kActive, 0u);
}

TEST_F(VoiceStreamPlayerTest, StopAllWhileReadingLetsTheLoaderCleanUpLater) {
    Start();
    reads->readsFinish = false;
    ASSERT_EQ(player().ReserveChannel(2, -1), 0);
    Frames(2);
    ASSERT_EQ(channel(0).loader.state, CVoiceChannelLoader::kReading);

    player().StopAll();
    EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayIdle);
    EXPECT_EQ(channel(0).currentId, -1);
    EXPECT_EQ(channel(0).loader.requestFlag, 1);
    Frame();
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kReading);

    reads->readsFinish = true;
    Frame();
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kIdle);
    EXPECT_EQ(channel(0).loader.streamSet, nullptr);
    EXPECT_EQ(LibraryStatus(0), 0u);
    EXPECT_EQ(GetPool(4)->BytesInUse(), soundBytes);
}

TEST_F(VoiceStreamPlayerTest, APreparedVoiceLoadsButWaitsUntilItIsAskedFor) {
    Start();
    ASSERT_EQ(player().PrepareChannel(1), 0);
    EXPECT_EQ(player().PrepareChannel(1), kNone) << "already requested";
    EXPECT_EQ(player().PrepareChannel(static_cast<std::int32_t>(SVoiceIndexLayout::kMaxVoices)), kNone);
    Frames(4);
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kReady);
    EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayLoading);
    EXPECT_EQ(LibraryStatus(0), 0u);
    EXPECT_EQ(player().PrepareChannel(1), kNone) << "already current";

    // Another voice does not take the held channel.
    EXPECT_EQ(player().ReserveChannel(2, -1), 1);
    EXPECT_EQ(player().ReserveChannel(1, -1), 0);
    EXPECT_EQ(channel(0).hold, 0);
    Frame();
    EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayStarting);
    EXPECT_NE(LibraryStatus(0) & InMemoryStreamVoice::kActive, 0u);
}

TEST_F(VoiceStreamPlayerTest, APreloadedVoiceStartsInTheSameFrameWithoutReading) {
    Start();
    const std::int32_t ids[] = {2, 0};
    ASSERT_EQ(PreloadVoiceFiles(ids, 2, nullptr), 1);
    const std::size_t preloadReads = reads->queued.size();
    EXPECT_EQ(preloadReads, 2u);

    player().Play(0);
    EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayStarting);
    EXPECT_EQ(channel(0).currentId, 0);
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kReady);
    EXPECT_NE(LibraryStatus(0) & InMemoryStreamVoice::kActive, 0u);

    // The next update lets go of the loader's stream set; the playing voice keeps it.
    Frame();
    EXPECT_EQ(channel(0).loader.state, CVoiceChannelLoader::kIdle);
    EXPECT_EQ(channel(0).loader.streamSet, nullptr);
    ASSERT_TRUE(PlayOut(0));
    EXPECT_GT(Energy(), 1e-4);
    EXPECT_EQ(reads->queued.size(), preloadReads);

    // A negative id, or one that is not preloaded, starts nothing.
    player().Play(-1);
    player().Play(1);
    EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayIdle);
    EXPECT_EQ(LibraryStatus(0), 0u);
}

TEST_F(VoiceStreamPlayerTest, AFifthVoiceGetsNoChannel) {
    Start();
    const std::int32_t ids[] = {0, 1};
    ASSERT_EQ(PreloadVoiceFiles(ids, 2, nullptr), 1);
    for (int i = 0; i < CVoiceStreamPlayer::kChannelCount; ++i) player().Play(0);
    for (int i = 0; i < CVoiceStreamPlayer::kChannelCount; ++i) {
        EXPECT_EQ(channel(i).currentId, 0) << i;
        EXPECT_NE(LibraryStatus(i) & InMemoryStreamVoice::kActive, 0u) << i;
    }
    EXPECT_EQ(player().ReserveChannel(1, -1), kNone);
    player().Play(1);
    for (int i = 0; i < CVoiceStreamPlayer::kChannelCount; ++i) EXPECT_EQ(channel(i).currentId, 0) << i;
    EXPECT_EQ(player().ReserveChannel(static_cast<std::int32_t>(SVoiceIndexLayout::kMaxVoices), -1), kNone);
}

TEST_F(VoiceStreamPlayerTest, TheVoiceOptionSetsPlayingVoicesToItsLevel) {
    Start();
    const std::int32_t ids[] = {0};
    ASSERT_EQ(PreloadVoiceFiles(ids, 1, nullptr), 1);
    player().masterVolume = 0.5f;
    Frame();
    player().Play(0);
    // The stream takes the level once its play command is taken up, a few frames on.
    EXPECT_TRUE(FramesUntil([] { return channel(0).status.volume == 0.5f * 0.84f; }))
        << channel(0).status.volume;
    player().masterVolume = 0.8f;
    EXPECT_TRUE(FramesUntil([] { return channel(0).status.volume == 0.8f; })) << channel(0).status.volume;
}

TEST_F(VoiceStreamPlayerTest, PreloadPacksTheVoicesAfterTheirEntriesAndWaitsForEachRead) {
    // Two voices of 3,000 and 5,000 bytes.
    Bytes first(3000);
    Bytes second(5000);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(i * 7);
    content::SVoiceArchiveFiles voices = content::WriteVoiceArchive(std::vector<Bytes>{first, second});
    files[SVoiceIndexLayout::kIndexFileId] = {voices.index};
    files[SVoiceIndexLayout::kArchiveFileId] = {voices.archive};
    Start();

    const std::int32_t ids[] = {0, 1};
    ASSERT_EQ(PreloadVoiceFiles(ids, 2, GetPool(6)), 1);
    const SVoicePreload& preload = GetVoicePreload();
    ASSERT_EQ(preload.count, 2);
    EXPECT_EQ(preload.allocator, GetPool(6));
    EXPECT_EQ(GetPool(6)->BlockSize(preload.entries), 32 + 4096 + 6144);
    const auto* block = reinterpret_cast<const std::uint8_t*>(preload.entries);
    EXPECT_EQ(preload.entries[0].voiceId, 0);
    EXPECT_EQ(preload.entries[0].offset, 32u);
    EXPECT_EQ(preload.entries[0].size, 3000u);
    EXPECT_EQ(preload.entries[1].offset, 3032u);
    EXPECT_EQ(preload.entries[1].size, 5000u);
    EXPECT_EQ(Bytes(block + 32, block + 3032), first);
    EXPECT_EQ(Bytes(block + 3032, block + 8032), second);
    EXPECT_TRUE(reads->pending.empty());

    // A second preload frees the first block once the main thread takes it up, no voice playing from the
    // first; releasing it leaves the pool as it was.
    const std::int32_t largeBytes = GetPool(6)->BytesInUse();
    ASSERT_EQ(PreloadVoiceFiles(ids, 2, GetPool(6)), 1);
    EXPECT_NE(GetVoicePreload().entries, nullptr);
    EXPECT_EQ(GetPool(6)->BytesInUse(), largeBytes);
    ReleaseVoicePreload();
    EXPECT_EQ(GetVoicePreload().entries, nullptr);
}

// A preload made on another thread while a voice plays from the block it replaces: the voice plays to its
// end from that block, which is freed only after.
TEST_F(VoiceStreamPlayerTest, AReplacedPreloadBlockStaysUntilTheVoicePlayingFromItEnds) {
    // Voice 0 is four seconds of a tone in noise, whose many bytes its stream reads from the block all
    // through its play.
    constexpr std::uint32_t kLongFrames = 192000;
    content::SOggVorbisSettings mono;
    mono.channels = 1;
    std::vector<float> noisyTone = content::MakeTones(1, 48000, kLongFrames);
    std::uint32_t noise = 1;
    for (float& sample : noisyTone) {
        noise = noise * 1664525u + 1013904223u;
        sample += 0.2f * (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f);
    }
    const Bytes longVoice = content::EncodeOggVorbis(mono, noisyTone);
    const Bytes shortVoice = content::EncodeOggVorbis(mono, content::MakeTones(1, 48000, 4800));
    content::SVoiceArchiveFiles voices =
        content::WriteVoiceArchive(std::vector<Bytes>{longVoice, shortVoice});
    files[SVoiceIndexLayout::kIndexFileId] = {voices.index};
    files[SVoiceIndexLayout::kArchiveFileId] = {voices.archive};
    Start();

    zuno::IMemoryAllocator* pool = GetPool(6);
    const std::int32_t blocksBefore = pool->CountUsedBlocks();
    const std::int32_t first[] = {0};
    ASSERT_EQ(PreloadVoiceFiles(first, 1, pool), 1);
    const std::int32_t blocksOfOne = pool->CountUsedBlocks() - blocksBefore;
    player().Play(0);
    Frames(20);
    ASSERT_NE(LibraryStatus(0) & InMemoryStreamVoice::kActive, 0u);

    std::thread job([pool] {
        const std::int32_t second[] = {1};
        EXPECT_EQ(PreloadVoiceFiles(second, 1, pool), 1);
    });
    job.join();
    Frame();
    ASSERT_NE(GetVoicePreload().entries, nullptr);
    EXPECT_EQ(GetVoicePreload().entries[0].voiceId, 1);
    EXPECT_EQ(pool->CountUsedBlocks(), blocksBefore + 2 * blocksOfOne) << "the old block went while in use";

    ASSERT_TRUE(PlayOut(0));
    Frame();
    EXPECT_EQ(pool->CountUsedBlocks(), blocksBefore + blocksOfOne) << "the old block stayed after its voice";
    // The voice was heard to its end: its tone sounds over its four seconds.
    std::size_t firstLoud = heard.size();
    std::size_t lastLoud = 0;
    for (std::size_t i = 0; i < heard.size(); i += 2) {
        if (std::fabs(heard[i]) < 0.05f) continue;
        firstLoud = std::min(firstLoud, i / 2);
        lastLoud = i / 2;
    }
    ASSERT_LT(firstLoud, lastLoud);
    EXPECT_GE(lastLoud - firstLoud, kLongFrames * 98 / 100);
    EXPECT_GT(Strength(330.0), 20.0 * Strength(1000.0));
}

TEST_F(VoiceStreamPlayerTest, APreloadReadThatFailsOrIsDroppedLeavesThatVoiceSilent) {
    struct Case {
        const char* name;
        bool queueFull;
        bool readFails;
    };
    const Case cases[] = {{"dropped by the full queue", true, false}, {"failed", false, true}};
    Start();
    for (const Case& c : cases) {
        reads->queueFull = c.queueFull;
        reads->readsFail = c.readFails;
        const std::int32_t ids[] = {0, static_cast<std::int32_t>(SVoiceIndexLayout::kMaxVoices)};
        EXPECT_EQ(PreloadVoiceFiles(ids, 2, nullptr), 0) << c.name;
        const SVoicePreload& preload = GetVoicePreload();
        ASSERT_EQ(preload.count, 2) << c.name;
        EXPECT_EQ(preload.entries[0].size, 0u) << c.name;
        EXPECT_EQ(preload.entries[1].size, 0u) << c.name;
        player().Play(0);
        EXPECT_EQ(channel(0).playState, CVoiceStreamPlayer::kPlayIdle) << c.name;
        EXPECT_EQ(LibraryStatus(0), 0u) << c.name;
        player().StopAll();
        Frames(2);
    }
    // A voice the index refuses is no failed read.
    reads->queueFull = false;
    reads->readsFail = false;
    const std::int32_t refused[] = {content::kSampleVoiceCount};
    EXPECT_EQ(PreloadVoiceFiles(refused, 1, nullptr), 1);
    EXPECT_EQ(GetVoicePreload().entries[0].size, 0u);
}

TEST_F(VoiceStreamPlayerTest, BankZeroSoundTwoAndAPreloadedVoiceAreBothHeardFromTheSampleFiles) {
    Start(true);
    const std::int32_t ids[] = {0};
    ASSERT_EQ(PreloadVoiceFiles(ids, 1, nullptr), 1);
    ASSERT_GT(GetVoicePreload().entries[0].size, 0u);
    // The looping cue is a 480 Hz tone, voice 0 one of 392 Hz: the cue alone first, then both.
    ASSERT_NE(GetSeManager().PlaySe(0, content::kSampleLoopingCue, 0), nullptr);
    Frames(10);
    const double voiceBefore = Strength(392.0);
    heard.clear();
    player().Play(0);
    ASSERT_TRUE(PlayOut(0));
    EXPECT_GT(Strength(480.0), 20.0 * Strength(1000.0));
    EXPECT_GT(Strength(392.0), 5.0 * voiceBefore);
}

}  // namespace
