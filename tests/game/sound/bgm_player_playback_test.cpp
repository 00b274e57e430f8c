// The background music on its real threads and the device's own stream players, over the sample link file:
// what the captured master holds while a plain track loops, then while a section graph is stepped through
// its sections. The mixer is stepped by hand, one 10 ms pass at a time, and keeps in step with the threads
// that feed it as a sound device whose threads are never starved does.
#include "game/sound/bgm_player.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "game/sound/music/at_stream_engine.h"
#include "game/sound/music/at_stream_player.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "sound/engine/sound_device.h"
#include "sound/engine/sound_stream_player.h"
#include "sound/stream/pavo_stream_player.h"
#include "tests/support/sample_database_fixture.h"
#include "tools/content/sample_music.h"

namespace {

constexpr zuno::SoundDeviceDesc kDeviceDesc = {nullptr, 0, 0, 2, 0, nullptr};
constexpr double kMixRate = 48000.0;
constexpr std::int32_t kPlainTrack = 0;
constexpr std::int32_t kGraphTrack = static_cast<std::int32_t>(content::kSampleGraphTrack);
// The sample streams' tones: the plain Ogg stream's, then the graph's three segments in section order.
constexpr double kPlainHertz = 294.0;
const std::vector<double> kGraphHertz = {220.0, 330.0, 440.0};
// Windows for finding a gap (2 ms, slid by 0.5 ms) and for telling the tones apart (50 ms).
constexpr std::size_t kGapWindow = 96;
constexpr std::size_t kGapStep = 24;
constexpr std::size_t kToneWindow = 2400;
constexpr std::uint32_t kStreamBufferSize = 0x80000;
// A stream player's state bits.
constexpr std::uint32_t kPlaying = 0x1;
constexpr std::uint32_t kBusy = 0x2;  // preparing its stream
constexpr std::uint32_t kPaused = 0x8;
constexpr int kSettleLimitMs = 5000;

class BgmPlayerPlaybackTest : public CSampleDatabaseFixture {
protected:
    BgmPlayerPlaybackTest() : CSampleDatabaseFixture("bgm_player_playback_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(content::AddSampleMusic(folder.string()));
        xaudio2::SetManualPasses(true);
        device = zuno::CSoundDevice::Create(&kDeviceDesc, GetPool(4));
        ASSERT_NE(device, nullptr);
        // The player as the music player makes it, over two of the device's players.
        device->SetStreamBufferSize(kStreamBufferSize);
        for (int i = 0; i < 2; ++i) {
            made[i] = device->CreateStreamPlayer();
            ASSERT_NE(made[i], nullptr);
            library[i].Attach(made[i]);
            players[i] = &library[i];
        }
        ATStreamPlayerCreateInfo info{
            device, 0x10000, 2, kStreamBufferSize, kStreamBufferSize, {2, kStreamBufferSize}, 6, 0};
        info.players = players;
        ASSERT_EQ(music.InitWithPlayer(info), 1);
    }

    void TearDown() override {
        music.Shutdown();
        if (device != nullptr) device->Release();
        xaudio2::SetManualPasses(false);
        CSampleDatabaseFixture::TearDown();
    }

    // One mixer pass, whose left channel is kept, then a frame of the music as the sound system runs it.
    // The pause stands for the 10 ms the pass plays for. Around it the test waits for what a device whose
    // threads are never starved has done by the next pass, however busy the machine running the test is:
    // each voice that played has published its new position, the music engine's thread has finished two
    // passes since (the second began after the first had decided on those positions), and no player is
    // preparing a segment or still has a command on its way to the voice.
    void Pass() {
        std::uint64_t playedBefore[2] = {};
        bool playing[2] = {};
        for (int i = 0; i < 2; ++i) playing[i] = Played(i, &playedBefore[i]);
        xaudio2::IXAudio2* engine = device->GetDeviceCore()->GetEngine();
        xaudio2::RunPasses(engine, 1);
        const std::vector<float> out = xaudio2::TakeOutput(engine);
        engine->Release();
        for (std::size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
        WaitUntil([&] {
            for (int i = 0; i < 2; ++i) {
                std::uint64_t played = 0;
                if (playing[i] && Played(i, &played) && played == playedBefore[i]) return false;
            }
            return true;
        });
        music.Update(1.0f);
        device->Update(0);
        music.RefreshStatus();
        win32::Sleep(10);
        const ATStreamEngine* feeder = music.streamPlayer->GetEngine();
        const std::uint32_t feederPasses = feeder->GetThreadPasses();
        WaitUntil([&] {
            if (feeder->GetThreadPasses() - feederPasses < 2) return false;
            for (zuno::CSoundStreamPlayer* player : made) {
                if ((player->GetPlayer()->GetStatus() & kBusy) != 0) return false;
                if (player->GetPlayer()->HasCommandInFlight()) return false;
            }
            return true;
        });
    }

    // Whether player i's voice is playing (not paused), with the samples it has published as played.
    bool Played(int i, std::uint64_t* samples) {
        PavoStreamInfo info{};
        if (made[i]->GetPlayer()->GetBufferInfo(&info) != 0) return false;
        *samples = (std::uint64_t{info.status.samplesPlayedHigh} << 32) | info.status.samplesPlayedLow;
        return (info.status.state & kPlaying) != 0 && (info.status.state & kPaused) == 0;
    }

    // The bound only keeps a broken build from hanging; a settled device takes a few milliseconds.
    static void WaitUntil(const std::function<bool()>& done) {
        for (int wait = 0; wait < kSettleLimitMs && !done(); ++wait) win32::Sleep(1);
    }

    void Passes(int count) {
        for (int i = 0; i < count; ++i) Pass();
    }

    // Passes until done holds, at most limit of them; whether it held.
    bool PassesUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) Pass();
        return done();
    }

    double Rms(std::size_t from, std::size_t count) const {
        double sum = 0.0;
        for (std::size_t i = from; i < from + count; ++i) sum += double(heard[i]) * heard[i];
        return std::sqrt(sum / static_cast<double>(count));
    }

    // The strength of a frequency in a stretch of what was heard (Goertzel).
    double Strength(std::size_t from, std::size_t count, double hertz) const {
        const double w = 2.0 * 3.14159265358979 * hertz / kMixRate;
        double s1 = 0.0;
        double s2 = 0.0;
        for (std::size_t i = from; i < from + count; ++i) {
            const double s0 = heard[i] + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return std::sqrt(s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2);
    }

    // The first sample from `from` on that is not silence; heard.size() when there is none.
    std::size_t FirstSound(std::size_t from) const {
        while (from < heard.size() && std::fabs(heard[from]) < 1e-3f) ++from;
        return from;
    }

    // Where, between from and to, the sound drops out for 2 ms or more: the starts of the windows whose
    // level falls below a fifth of the stretch's.
    std::vector<std::size_t> Gaps(std::size_t from, std::size_t to) const {
        std::vector<std::size_t> gaps;
        if (to < from + kGapWindow) return gaps;
        const double floor = 0.2 * Rms(from, to - from);
        for (std::size_t at = from; at + kGapWindow <= to; at += kGapStep) {
            if (Rms(at, kGapWindow) < floor) gaps.push_back(at);
        }
        return gaps;
    }

    // The strongest of the tones in each 50 ms window between from and to, repeats folded: the order in
    // which the tones were heard. A window across a change holds one of the two neighbours.
    std::vector<double> ToneOrder(std::size_t from, std::size_t to, const std::vector<double>& tones,
                                  std::vector<int>* windows) const {
        std::vector<double> order;
        for (std::size_t at = from; at + kToneWindow <= to; at += kToneWindow) {
            std::size_t best = 0;
            for (std::size_t t = 1; t < tones.size(); ++t) {
                if (Strength(at, kToneWindow, tones[t]) > Strength(at, kToneWindow, tones[best])) best = t;
            }
            if (order.empty() || order.back() != tones[best]) {
                order.push_back(tones[best]);
                windows->push_back(0);
            }
            ++windows->back();
        }
        return order;
    }

    zuno::CSoundDevice* device = nullptr;
    zuno::CSoundStreamPlayer* made[2] = {};
    CLibrarySlotPlayer library[2];
    IStreamSlotPlayer* players[2] = {};
    CBgmPlayer music;
    std::vector<float> heard;  // the master's left channel at 48,000 Hz
};

TEST_F(BgmPlayerPlaybackTest, APlainTrackThenAGraphSteppedThroughItsSectionsPlayWithoutAGap) {
    // The plain track: a one-second stream that loops, heard through more than two of its loops.
    music.Play(kPlainTrack, 0);
    ASSERT_TRUE(PassesUntil([this] { return music.currentTrack == kPlainTrack; }, 50));
    ASSERT_TRUE(PassesUntil([this] { return FirstSound(0) < heard.size(); }, 100));
    const std::size_t plainStart = FirstSound(0);
    Passes(250);
    const std::size_t plainEnd = heard.size();
    const std::vector<std::size_t> plainGaps = Gaps(plainStart, plainEnd);
    EXPECT_TRUE(plainGaps.empty()) << "the plain track drops out at sample " << plainGaps.front();
    std::vector<int> plainWindows;
    EXPECT_EQ(ToneOrder(plainStart, plainEnd, {kPlainHertz, 220.0, 440.0}, &plainWindows),
              std::vector<double>{kPlainHertz});

    // The graph: once the old track has faded out it walks from section 0 into section 1, which repeats until
    // section 2 is asked for.
    music.PlayImmediate(kGraphTrack, 0);
    ASSERT_TRUE(PassesUntil([this] { return music.currentTrack == kGraphTrack; }, 400));
    const std::size_t graphRequested = heard.size();
    ASSERT_TRUE(PassesUntil([&] { return FirstSound(graphRequested) < heard.size(); }, 100));
    Passes(80);
    music.PlayImmediate(kGraphTrack, 2);
    EXPECT_EQ(music.currentSection, 2);
    Passes(250);
    const std::size_t graphStart = FirstSound(graphRequested);
    const std::size_t graphEnd = heard.size();
    ASSERT_LT(graphStart, graphEnd);
    const std::vector<std::size_t> graphGaps = Gaps(graphStart, graphEnd);
    EXPECT_TRUE(graphGaps.empty()) << "the graph drops out at sample " << graphGaps.front() << " of "
                                   << graphStart << " to " << graphEnd;
    std::vector<int> graphWindows;
    EXPECT_EQ(ToneOrder(graphStart, graphEnd, kGraphHertz, &graphWindows), kGraphHertz);
    ASSERT_EQ(graphWindows.size(), kGraphHertz.size());
    // Section 0's segment is half a second: ten windows, give or take the one across the change.
    EXPECT_GE(graphWindows[0], 9);
    EXPECT_LE(graphWindows[0], 11);
    // The last section repeats its segment: more than two of them are heard.
    EXPECT_GE(graphWindows[2], 21);
}

}  // namespace
