// The engine's stream players, made by a sound device that owns a started core over a stepped engine:
// their blocks, the registration limit, the immediate commit of chosen players, the filter adapters, the
// in-memory player's channel calls, and stream sets played on them, heard in the captured master.
#include "sound/engine/sound_stream_player.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_in_memory_stream_player.h"
#include "sound/engine/sound_streamset.h"
#include "sound/stream/pavo_in_memory_stream_player.h"
#include "sound/stream/pavo_str_file.h"
#include "sound/stream/pavo_str_reader_base.h"
#include "sound/stream/pavo_stream_player.h"
#include "tools/content/ogg_vorbis_writer.h"
#include "tools/content/streamset_writer.h"
#include "tools/content/wav_writer.h"

namespace {

using zuno::CSoundInMemoryStreamPlayer;
using zuno::CSoundStreamPlayer;

// 8 MiB. Four stream players at the default buffer size of 0x80000 bytes already need 2 MiB of it.
constexpr std::int64_t kHeapBytes = 8 << 20;
// The allocation tag whose bytes are compared before and after the players live.
constexpr std::uint32_t kTag = 15;

// Each test gets a device that owns its core, on an engine that advances only when the test runs a
// pass. Players made through the fixture are released in TearDown, which then checks that their
// memory and their threads are gone.
class SoundStreamPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32::CoInitializeEx(nullptr, win32::COINIT_MULTITHREADED);
        xaudio2::SetManualPasses(true);
        heapBuffer.resize(kHeapBytes);
        heap.Inner().Setup(heapBuffer.data(), kHeapBytes, 32);
        const zuno::SoundDeviceDesc desc{nullptr, 0x180000, 0, 2, 2, nullptr};
        device = zuno::CSoundDevice::Create(&desc, &heap);
        ASSERT_NE(device, nullptr);
        // The test holds a reference on the engine through this pointer and gives it back in
        // TearDown.
        engine = device->GetDeviceCore()->GetEngine();
        // Taken while only the device exists, so TearDown can tell player memory from the device's
        // own.
        deviceBytes = heap.BytesInUseByTag(kTag);
        content::SWavSettings settings;
        settings.channels = 2;
        // Two channels of 48000 * 4 frames at 48000 Hz give four seconds of sound.
        wav = content::WriteWavFile(content::EncodeWav(settings, content::MakeTones(2, 48000, 48000 * 4)));
        ASSERT_EQ(wavFile.OpenMemory(wav.data(), static_cast<std::uint32_t>(wav.size()), nullptr), 0);
    }

    void TearDown() override {
        // The players go before the device that made them. Their bytes and threads are checked in
        // between, while the device still stands, and the whole heap can be empty only after the
        // device's last release.
        for (CSoundStreamPlayer* player : streamPlayers) player->Release();
        if (inMemory != nullptr) inMemory->Release();
        EXPECT_EQ(heap.BytesInUseByTag(kTag), deviceBytes);
        EXPECT_EQ(CPavoStreamCore::GetLiveWorkerThreads(), 0);
        EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 0);
        EXPECT_EQ(CPavoStrReaderBase::GetLiveDecoderThreads(), 0);
        if (engine != nullptr) engine->Release();
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0);
        }
        EXPECT_EQ(heap.BytesInUse(), 0);
        xaudio2::SetManualPasses(false);
        win32::CoUninitialize();
    }

    CSoundStreamPlayer* AddStreamPlayer() {
        CSoundStreamPlayer* player = device->CreateStreamPlayer();
        // Only players that were made are kept, so TearDown can release each without a null check.
        if (player != nullptr) streamPlayers.push_back(player);
        return player;
    }

    // Runs passes until done holds (bounded), the workers reading between them; answers whether it held.
    bool PassUntil(const std::function<bool()>& done) {
        // The condition is tested before each pass and once more after the last, since that pass
        // may be the one that met it. Each round sleeps 1 ms to give the worker threads real time,
        // so a condition that never holds costs at least about two seconds.
        for (int pass = 0; pass < 2000; ++pass) {
            if (done()) return true;
            EXPECT_EQ(xaudio2::RunPasses(engine, 1), 0);
            const std::vector<float> more = xaudio2::TakeOutput(engine);
            heard.insert(heard.end(), more.begin(), more.end());
            win32::Sleep(1);
        }
        return done();
    }

    void Passes(int count) {
        int left = count;
        // The counter is tested before it drops, so a count of 2 is seen as 2, 1, 0 and two passes
        // run. PassUntil's bound caps this at 2000.
        PassUntil([&] { return left-- == 0; });
    }

    // The mean square of what the master put out since the last call.
    double HeardEnergy() {
        double sum = 0.0;
        for (float sample : heard) sum += double(sample) * sample;
        // With nothing captured the answer is 0, which avoids a division by zero. Clearing the
        // samples afterwards lets a test call this just to throw away what was heard so far.
        const double energy = heard.empty() ? 0.0 : sum / heard.size();
        heard.clear();
        return energy;
    }

    static bool IsPlaying(CSoundStreamPlayer* player) {
        return player->GetPlayer()->GetStatus() == kStreamStatePlaying;
    }

    std::vector<std::uint8_t> heapBuffer;
    zuno::CSafeMemoryAllocator heap;
    zuno::CSoundDevice* device = nullptr;
    xaudio2::IXAudio2* engine = nullptr;
    // Bytes under kTag that belong to the device alone.
    std::int32_t deviceBytes = 0;
    std::vector<std::uint8_t> wav;
    CPavoStrFile wavFile;
    std::vector<CSoundStreamPlayer*> streamPlayers;
    CSoundInMemoryStreamPlayer* inMemory = nullptr;
    std::vector<float> heard;
};

TEST_F(SoundStreamPlayerTest, AFifthStreamPlayerFailsCleanlyAndTheFourOthersPlayOn) {
    for (int i = 0; i < 4; ++i) {
        CSoundStreamPlayer* player = AddStreamPlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->GetRefCount(), 1);
        EXPECT_FALSE(player->IsSafeResource());
        // Indices are given in order of creation, 0 to 3.
        EXPECT_EQ(player->GetPlayer()->GetDeviceIndex(), i);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(player->GetPlayer()) % 16, 0u);
        const StreamPlayRequest request{};
        // All four players read the same open file at once, each with its own play.
        ASSERT_EQ(player->GetPlayer()->Play(&wavFile, 0, &request), 0);
    }
    // Play only leaves a start pending; this commit lets all four begin.
    ASSERT_EQ(device->Update(0), 0);
    ASSERT_TRUE(PassUntil([&] {
        for (CSoundStreamPlayer* player : streamPlayers) {
            if (!IsPlaying(player)) return false;
        }
        return true;
    }));

    const std::int32_t blocks = heap.CountUsedBlocks();
    const std::int32_t bytes = heap.BytesInUse();
    // The device takes four stream players. The refused fifth must leave the block count, the byte
    // count and the threads as they were.
    EXPECT_EQ(device->CreateStreamPlayer(), nullptr);
    EXPECT_EQ(heap.CountUsedBlocks(), blocks);
    EXPECT_EQ(heap.BytesInUse(), bytes);
    // One worker thread and one voice thread for each of the four living players.
    EXPECT_EQ(CPavoStreamCore::GetLiveWorkerThreads(), 4);
    EXPECT_EQ(CPavoXA2Stream::GetLiveVoiceThreads(), 4);
    // The device's defaults never hold a player's buffer: each creator fills a copy.
    EXPECT_EQ(device->GetStreamDefaults().workBuffer, nullptr);

    // Drops the sound from before the refusal, so the energy below comes from the 20 passes after
    // it.
    HeardEnergy();
    Passes(20);
    for (CSoundStreamPlayer* player : streamPlayers) EXPECT_TRUE(IsPlaying(player));
    EXPECT_GT(HeardEnergy(), 0.01);
}

TEST_F(SoundStreamPlayerTest, EachPlayerGetsTheStreamBufferSizeSetBeforeIt) {
    const std::int32_t before = heap.BytesInUse();
    ASSERT_NE(AddStreamPlayer(), nullptr);
    const std::int32_t large = heap.BytesInUse() - before;
    // The new size applies to players made from here on; the first keeps its larger buffer.
    device->SetStreamBufferSize(0x10000);
    ASSERT_NE(AddStreamPlayer(), nullptr);
    const std::int32_t small = heap.BytesInUse() - before - large;
    // Whatever else a player allocates cancels out in the subtraction, leaving the buffers alone:
    // 524288 - 65536 = 458752 bytes.
    EXPECT_EQ(large - small, 0x80000 - 0x10000);
    EXPECT_EQ(device->GetStreamBufferSize(), 0x10000u);
}

TEST_F(SoundStreamPlayerTest, UpdateStreamVoicesCommitsOnlyThePlayersItNames) {
    CSoundStreamPlayer* first = AddStreamPlayer();
    CSoundStreamPlayer* second = AddStreamPlayer();
    ASSERT_NE(second, nullptr);
    const StreamPlayRequest request{};
    ASSERT_EQ(first->GetPlayer()->Play(&wavFile, 0, &request), 0);
    ASSERT_EQ(second->GetPlayer()->Play(&wavFile, 0, &request), 0);

    // Player bits start at 0x100 for index 0 and end at 0x800 for index 3. The low eight bits and
    // 0x1000 fall outside that range, so nothing is committed.
    EXPECT_EQ(device->UpdateStreamVoices(0x1000 | 0xFF), 0);  // names no player
    // The second player has index 1, so its bit is 0x200.
    EXPECT_EQ(device->UpdateStreamVoices(0x100u << second->GetPlayer()->GetDeviceIndex()), 0);
    ASSERT_TRUE(PassUntil([&] { return IsPlaying(second); }));
    // The first player had the same passes as the second but no commit, so its start is still
    // waiting.
    EXPECT_EQ(first->GetPlayer()->GetStatus(), kStreamStartPending);
}

TEST_F(SoundStreamPlayerTest, TheLowPassAdaptersRefuseCutoffsAbove24000) {
    CSoundStreamPlayer* player = AddStreamPlayer();
    ASSERT_NE(player, nullptr);
    struct SCase {
        std::uint32_t hz;
        bool accepted;
        int lowPass;
    };
    // 24000 is the last cutoff accepted. The two adapters report differently: SetFilterFrequency
    // answers a bool, SetLowPass answers 1 or -256.
    for (const SCase& c : {SCase{0, true, 1}, SCase{24000, true, 1}, SCase{24001, false, -256}}) {
        EXPECT_EQ(player->SetFilterFrequency(c.hz), c.accepted) << c.hz;
        EXPECT_EQ(player->SetLowPass(c.hz), c.lowPass) << c.hz;
    }
}

TEST_F(SoundStreamPlayerTest, ALowPassOnTheLibraryPlayerDullsTheStream) {
    CSoundStreamPlayer* player = AddStreamPlayer();
    ASSERT_NE(player, nullptr);
    const StreamPlayRequest request{};
    ASSERT_EQ(player->GetPlayer()->Play(&wavFile, 0, &request), 0);
    ASSERT_EQ(device->Update(0), 0);
    ASSERT_TRUE(PassUntil([&] { return IsPlaying(player); }));
    HeardEnergy();
    Passes(20);
    // The reference energy without a filter, over the same 20 passes as the filtered measurement.
    const double open = HeardEnergy();

    // The library player's own call answers 0 on success, unlike the adapter of the same name,
    // which answers 1.
    ASSERT_EQ(player->GetPlayer()->SetLowPass(20), 0);
    ASSERT_EQ(device->Update(0), 0);
    // Ten passes let the new cutoff take effect. Their sound is thrown away so that it does not
    // raise the filtered energy.
    Passes(10);
    HeardEnergy();
    Passes(20);
    EXPECT_LT(HeardEnergy(), open * 0.1);

    PavoStreamInfo info{};
    // A marker: finding 77 afterwards shows that GetBufferInfo leaves this field alone.
    info.unused = 77;
    ASSERT_EQ(player->GetPlayer()->GetBufferInfo(&info), 0);
    EXPECT_EQ(info.status.state, kStreamStatePlaying);
    EXPECT_EQ(info.status.info.sampleRate, 48000u);
    EXPECT_EQ(info.status.startSample, 0xFFFFFFFFu);
    EXPECT_EQ(info.unused, 77u);
    EXPECT_EQ(player->GetPlayer()->GetInfo(nullptr), -5);
}

TEST_F(SoundStreamPlayerTest, AnXevbStreamFromAStreamSetIsHeardAndKeepsTheSetAlive) {
    content::SOggVorbisSettings ogg;
    ogg.channels = 2;
    const std::vector<std::uint8_t> xevb =
        content::WriteXevbFile({}, content::EncodeOggVorbis(ogg, content::MakeTones(2, 48000, 48000)));
    // Stream 0 is four filler bytes, so the sound is the second entry and has to be found through
    // its own start.
    const std::vector<std::vector<std::uint8_t>> streams = {{0, 0, 0, 0}, xevb};
    const std::vector<std::uint8_t> image = content::WriteStreamset(streams);
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    zuno::CSoundStreamset* set = device->CreateStreamset(&stream, nullptr, nullptr, 0);
    ASSERT_NE(set, nullptr);
    std::uint32_t start = 0;
    // The size is not wanted here, and a null pointer for it is accepted.
    ASSERT_TRUE(set->GetStreamRange(1, &start, nullptr));

    CSoundStreamPlayer* player = AddStreamPlayer();
    ASSERT_NE(player, nullptr);
    const StreamPlayRequest request{};
    ASSERT_EQ(player->GetPlayer()->Play(set->GetFile(), start, &request), 0);
    // The pending play holds the set; the caller's own reference can go.
    EXPECT_EQ(set->Release(), 1);
    ASSERT_EQ(device->UpdateStreamVoices(0x100u << player->GetPlayer()->GetDeviceIndex()), 0);
    ASSERT_TRUE(PassUntil([&] { return IsPlaying(player); }));
    HeardEnergy();
    Passes(20);
    EXPECT_GT(HeardEnergy(), 0.01);

    // The stream ends by itself, and with it the last reference on the set.
    const std::int32_t setBytes = heap.BytesInUse();
    ASSERT_TRUE(PassUntil([&] { return player->GetPlayer()->GetStatus() == 0; }));
    Passes(2);
    // The test released nothing in between, so the drop in bytes comes from the set being freed
    // with the finished play.
    EXPECT_LT(heap.BytesInUse(), setBytes);
}

TEST_F(SoundStreamPlayerTest, TheInMemoryPlayerStartsAndStopsChannelsFromAStreamSet) {
    inMemory = device->CreateInMemoryStreamPlayer();
    ASSERT_NE(inMemory, nullptr);
    EXPECT_EQ(inMemory->GetRefCount(), 1);
    EXPECT_EQ(device->GetInMemoryDefaults().voiceCount, 4u);

    // The voice player's 28-byte image over the voice line in memory.
    const std::uint32_t starts[] = {0};
    // The image holds only the head and one start at 0; the sound itself is handed to
    // CreateStreamset separately as the WAV bytes.
    const std::vector<std::uint8_t> image = content::WriteStreamsetHead({28, 28, 0, 1}, starts);
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    zuno::CSoundStreamset* set =
        device->CreateStreamset(&stream, nullptr, wav.data(), static_cast<std::uint32_t>(wav.size()));
    ASSERT_NE(set, nullptr);

    InMemoryPlayParams params{};
    params.volume = 1.0f;
    params.route = 2;
    // The four voices are channels 0 to 3, so channel 4 is refused. A refused start answers 0, as
    // does one without a set.
    EXPECT_EQ(inMemory->Start(4, set, &params), 0u);
    EXPECT_EQ(inMemory->Start(1, nullptr, &params), 0u);
    const std::uint32_t playId = inMemory->Start(1, set, &params);
    // The low byte of a play id is its channel.
    EXPECT_EQ(playId & 0xFF, 1u);

    zuno::InMemoryChannelStatus status{};
    ASSERT_EQ(device->Update(0), 0);
    // Each look at the channel follows a fresh commit, and the status must be active before the
    // sound is measured.
    ASSERT_TRUE(PassUntil([&] {
        device->Update(0);
        return inMemory->GetChannelStatus(1, &status) == 0 && status.status == InMemoryStreamVoice::kActive;
    }));
    EXPECT_EQ(status.info.sampleRate, 48000u);
    HeardEnergy();
    Passes(20);
    EXPECT_GT(HeardEnergy(), 0.01);
    EXPECT_EQ(inMemory->GetChannelStatus(0, &status), 0);
    // Channel 0 was never started: asking about it succeeds and reports 0, while channel 4 is an
    // error.
    EXPECT_EQ(status.status, 0u);
    EXPECT_EQ(inMemory->GetChannelStatus(4, &status), -5);

    // A positioned start takes its channel too; a distance range upside down is refused.
    InMemoryPlayParams3D positioned{};
    positioned.volume = 1.0f;
    positioned.route = 3;
    positioned.position = {0.0f, 0.0f, 5.0f, 0.0f};
    positioned.minDistance = 290.0f;
    positioned.maxDistance = 999999.0f;
    EXPECT_EQ(inMemory->StartPositioned(2, set, &positioned) & 0xFF, 2u);
    // 1e7 lies above the maximum distance of 999999, so the range is upside down.
    positioned.minDistance = 1e7f;
    EXPECT_EQ(inMemory->StartPositioned(3, set, &positioned), 0u);

    // One call with 0 stops both running channels, 1 and 2. They go idle over the following
    // commits and passes, not at once.
    EXPECT_EQ(inMemory->StopChannels(0), 0);
    ASSERT_TRUE(PassUntil([&] {
        device->Update(0);
        zuno::InMemoryChannelStatus other{};
        return inMemory->GetChannelStatus(1, &status) == 0 && status.status == 0 &&
               inMemory->GetChannelStatus(2, &other) == 0 && other.status == 0;
    }));
    // The test's own reference on the set, given back once both channels are idle.
    set->Release();
}

}  // namespace
