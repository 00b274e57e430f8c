#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/progress_record.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "platform/win32/win32_time.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/core/pavo_device_core.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_sound_banks.h"
#include "ui/menu/screens/main_menu_backdrop.h"
#include "ui/menu/screens/main_menu_guide.h"

namespace {

constexpr std::uint8_t kCleared = 0x20;

class MainMenuViewsTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        // The voice archive with the menus' voices holds the first guide's first line.
        content::ArchiveContent voices;
        content::AddSampleMenuVoices(voices);
        StartFilesAndSound(voices);
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
    }

    void TearDown() override {
        if (record != nullptr) record->Destroy();
        CUiFixture::TearDown();
    }

    void ClearStages(std::initializer_list<std::uint32_t> stages) {
        for (auto& entry : record->contentFlags.stageEntries) entry[0] = 0;
        for (const std::uint32_t stage : stages) record->contentFlags.stageEntries[stage][0] = kCleared;
    }

    // The voice the player was last asked for, -1 for none.
    static std::int32_t RequestedVoice() {
        CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
        for (std::int32_t c = 0; c < CVoiceStreamPlayer::kChannelCount; ++c) {
            const CVoiceStreamPlayer::SChannel& channel = voices.GetChannel(c);
            if (channel.requestedId >= 0) return channel.requestedId;
            if (channel.currentId >= 0) return channel.currentId;
        }
        return -1;
    }

    CProgressRecord* record = nullptr;
};

// The story's pictures, shuffled by 100 swaps of the game's generator from a known seed.
TEST_F(MainMenuViewsTest, TheBackdropShufflesTheStoryPicturesWithTheGameGenerator) {
    struct SCase {
        std::vector<std::uint32_t> cleared;
        std::vector<std::int32_t> pictures;
    };
    const SCase cases[] = {
        {{}, {0}},
        {{0, 2, 3, 4, 6, 11, 13}, {3, 7, 2, 1, 4, 5, 6, 8, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.cleared.size());
        for (auto& entry : record->contentFlags.stageEntries) entry[0] = 0;
        for (const std::uint32_t stage : c.cleared) record->contentFlags.stageEntries[stage][0] = kCleared;
        RandomState = kRandomStart;
        CMainMenuBackdrop backdrop;
        backdrop.BuildPictureList(record);
        EXPECT_EQ(std::vector<std::int32_t>(backdrop.pictures, backdrop.pictures + backdrop.pictureCount),
                  c.pictures);
        // One picture leaves the generator alone.
        if (c.cleared.empty()) {
            EXPECT_EQ(RandomState.load(), kRandomStart);
        }
    }
}

// The two layers' alphas at the breakpoints 0/60/120/480/540/600 and between them.
TEST_F(MainMenuViewsTest, TheFadeCurveFollowsItsBreakpoints) {
    const struct {
        float t;
        int a;
        int b;
    } cases[] = {{0.0f, 0, 0},       {30.0f, 127, 0},    {60.0f, 255, 0},    {90.0f, 255, 127},
                 {120.0f, 255, 255}, {479.0f, 255, 255}, {510.0f, 255, 128}, {540.0f, 255, 0},
                 {570.0f, 128, 0},   {600.0f, 0, 0},     {700.0f, 0, 0}};
    for (const auto& c : cases) {
        std::uint8_t a = 1;
        std::uint8_t b = 1;
        CMainMenuBackdrop::ComputeFade(c.t, &a, &b);
        EXPECT_EQ(a, c.a) << c.t;
        EXPECT_EQ(b, c.b) << c.t;
    }
}

// With picture 0 only, the next picture is always the shown one: slot B stays empty and the display timer
// holds at 480. A fade-out then runs the slideshow to its end.
TEST_F(MainMenuViewsTest, ASinglePictureHoldsAndAFadeOutEndsTheShow) {
    ClearStages({});
    CMainMenuBackdrop backdrop;
    ASSERT_EQ(backdrop.Create(), 1);
    backdrop.Update(1.0f);
    EXPECT_EQ(backdrop.slots[0].loaded, 1);
    EXPECT_EQ(backdrop.slots[0].picture, 0);
    zuno::CDX9TexContext* picture = MakeTexture(4, 4);
    picture->AddRef();
    backdrop.slots[0].texture.store(picture);
    for (int frame = 0; frame < 700; ++frame) backdrop.Update(1.0f);
    EXPECT_EQ(backdrop.displayTimer, 480.0f);
    EXPECT_EQ(backdrop.slots[1].loaded, 0);
    backdrop.StartFadeOut();
    EXPECT_EQ(backdrop.alphaA, 255);
    for (int frame = 0; frame < 200 && backdrop.done == 0; ++frame) backdrop.Update(1.0f);
    EXPECT_EQ(backdrop.done, 1);
    backdrop.Destroy();
    EXPECT_EQ(backdrop.slots[0].texture.load(), nullptr);
}

// The guide of the first uncleared key stage; with every key stage cleared, the late pair or, after the last
// stage, any guide.
TEST_F(MainMenuViewsTest, TheGuideFollowsTheFirstUnclearedKeyStage) {
    struct SCase {
        std::vector<std::uint32_t> cleared;
        std::vector<std::int32_t> allowed;
    };
    const SCase cases[] = {
        {{}, {0}},
        {{4}, {5}},
        {{4, 5}, {1}},
        {{4, 5, 8}, {6}},
        {{4, 5, 8, 9}, {3, 7}},
        {{4, 5, 8, 9, 13}, {8, 9, 10}},
        {{4, 5, 8, 9, 13, 17}, {2, 11}},
        {{4, 5, 8, 9, 13, 17, 21}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.cleared.size());
        for (auto& entry : record->contentFlags.stageEntries) entry[0] = 0;
        for (const std::uint32_t stage : c.cleared) record->contentFlags.stageEntries[stage][0] = kCleared;
        std::vector<bool> seen(CMainMenuGuide::kGuideCount, false);
        for (int draw = 0; draw < 200; ++draw) {
            const std::int32_t guide = CMainMenuGuide::ChooseGuide(record);
            ASSERT_NE(std::find(c.allowed.begin(), c.allowed.end(), guide), c.allowed.end()) << guide;
            seen[static_cast<std::size_t>(guide)] = true;
        }
        for (const std::int32_t guide : c.allowed)
            EXPECT_TRUE(seen[static_cast<std::size_t>(guide)]) << guide;
    }
    EXPECT_EQ(CMainMenuGuide::ChooseGuide(nullptr), 0);
}

// The voice of a guide at a position: base + the position's offset, none at position 5 or from 22333 on.
TEST_F(MainMenuViewsTest, GuideVoicesTakeThePositionsOffset) {
    const struct {
        std::int32_t guide;
        std::int32_t position;
        std::int32_t voice;
    } cases[] = {{4, 0, 3490},  {0, 3, 3467}, {0, 5, -1}, {0, 6, 3465},
                 {11, 4, 3543}, {12, 0, -1},  {0, 7, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CMainMenuGuide::VoiceOf(c.guide, c.position), c.voice) << c.guide << " " << c.position;
}

// Staying on an entry plays its voice after 72 frames; moving stops it and starts the wait again; position
// 5 stays silent.
TEST_F(MainMenuViewsTest, TheGuideSpeaksAfterSeventyTwoFrames) {
    CMainMenuGuide guide;
    ASSERT_EQ(guide.Create(), 1);
    guide.guide = 4;
    guide.Update(1.0f);
    for (int frame = 0; frame < 72; ++frame) guide.Update(1.0f);
    EXPECT_EQ(RequestedVoice(), -1);
    EXPECT_EQ(guide.timer, CMainMenuGuide::kVoiceFrame);
    guide.Update(1.0f);
    EXPECT_EQ(RequestedVoice(), 3490);
    guide.position = 5;
    guide.Update(1.0f);
    EXPECT_EQ(RequestedVoice(), -1);
    for (int frame = 0; frame < 200; ++frame) guide.Update(1.0f);
    EXPECT_EQ(RequestedVoice(), -1);
    EXPECT_EQ(guide.timer, CMainMenuGuide::kSpeechFrames);
    guide.Destroy();
}

// The guide's line is not among the preloaded voices: the voice player's updates load it and it is heard.
TEST_F(MainMenuViewsTest, TheGuidesLineIsLoadedAndHeard) {
    CMainMenuGuide guide;
    ASSERT_EQ(guide.Create(), 1);
    guide.guide = 0;
    for (int frame = 0; frame <= 73; ++frame) guide.Update(1.0f);
    ASSERT_EQ(RequestedVoice(), content::kSampleGuideVoice);
    const CVoiceStreamPlayer::SChannel& channel = CSoundSystem::GetVoiceStreamPlayer().GetChannel(0);
    // The line loads on a reading thread: the bound only keeps a broken build from hanging, however slow the
    // machine is.
    for (int frame = 0; frame < 5000 && channel.playState != CVoiceStreamPlayer::kPlaying; ++frame) {
        CSoundSystem::Update(1.0f);
        xaudio2::IXAudio2* engine = CSoundSystem::GetDeviceCore()->GetEngine();
        xaudio2::RunPasses(engine, 1);
        xaudio2::TakeOutput(engine);
        engine->Release();
        guide.Update(1.0f);
        win32::Sleep(1);
    }
    EXPECT_EQ(channel.playState, CVoiceStreamPlayer::kPlaying);
    EXPECT_EQ(channel.currentId, content::kSampleGuideVoice);
    // Once the line sounds the guide's speech timer runs on.
    EXPECT_EQ(guide.voiceStarted, 0);
    guide.Destroy();
}

}  // namespace
