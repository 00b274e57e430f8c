// The title state driven directly: which voice lines call the title, the opening movie once per run, the
// fade by the state that came before, and the press that leads to the profile selection once the voices
// are quiet.
#include "game/flow/state_title.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "game/flow/scene_state_factory.h"
#include "game/flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/fx/screen_fx.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/localized_texture.h"

namespace {

// Index into the record's options. The value stored there picks a character's lines from 0 to 36,
// or any available character with 37.
constexpr std::uint32_t kOptionTitleCall = 17;
// The stage entry whose 0x20 bit the title reads as the story being completed.
constexpr std::uint32_t kLastStoryQuest = 21;

struct SRequest {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t argument;
    bool operator==(const SRequest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SRequest& request) {
    return out << "{" << request.id << ", mode " << request.mode << ", " << request.argument << "}";
}

// What TakeRequest reads when nothing was requested since the last reset.
constexpr SRequest kNoRequest = {kSceneStateNone, CSceneStateManager::ModeDone, 0};

class StateTitleTest : public CSampleDatabaseFixture {
protected:
    StateTitleTest() : CSampleDatabaseFixture("title_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        record = GetProgressRecord();
        // Every character starts unavailable, so a test decides by itself who can be drawn for the
        // title call.
        for (CCharacterProgress& character : record->characters) character.modeFlags[0] = 0;
        // Both are static members that outlive a title, so without this a test would inherit the
        // movie and the call of the one before. At 0 the next title counts as the first of the
        // run.
        CStateTitle::openingMovieCounter = 0;
        CStateTitle::callChosen = 0;
        ResetPadStates();
        // The title waits on the voice channels, so idle ones let the call run on with each
        // update.
        SetVoiceState(CVoiceStreamPlayer::kPlayIdle);
        ResetMusic();
        ResetManager(kSceneStateNone);
    }

    void TearDown() override {
        ResetManager(kSceneStateNone);
        GetSeManager().GetRequestPool().StopAll();
        GetLocalizedTexture().Release();
        ResetMusic();
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    // Sets every channel alike, because the title leaves only when all of them are quiet.
    static void SetVoiceState(std::int32_t state) {
        for (std::int32_t c = 0; c < CVoiceStreamPlayer::kChannelCount; ++c)
            CSoundSystem::GetVoiceStreamPlayer().GetChannel(c).playState = state;
    }

    static void ResetMusic() {
        CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
        music.currentTrack = CBgmPlayer::kNoTrack;
        music.requestedTrack = CBgmPlayer::kNoTrack;
        music.flags = CBgmPlayer::kFlagStopped;
    }

    // Nothing requested; previous is the state that was there before the one under test.
    static void ResetManager(std::int32_t previous) {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.previousId = previous;
        manager.currentId = kSceneStateNone;
        manager.enterArgs[0] = 0;
        manager.mode = CSceneStateManager::ModeDone;
    }

    // The reset also clears the previous id, so a test that depends on it must set it again before
    // the next Enter or Resume.
    static SRequest TakeRequest() {
        CSceneStateManager& manager = GetSceneStateManager();
        const SRequest request = {manager.currentId, manager.mode.load(), manager.enterArgs[0]};
        ResetManager(kSceneStateNone);
        return request;
    }

    // Only creates the title: the test calls Enter itself, checks the pointer and deletes the
    // title.
    static CStateTitle* MakeTitle() { return static_cast<CStateTitle*>(CreateSceneState(CStateTitle::kId)); }

    static std::int32_t FadeState() { return GetScreenFxManager()->fade1.state; }

    CProgressRecord* record = nullptr;
};

// The two voice lines by the heard flag, the title-call setting, the available characters and the story's
// completion.
TEST_F(StateTitleTest, TitleVoicesFollowTheSettingAndTheAvailableCharacters) {
    struct SCase {
        bool heard;
        // Signed so that a case can hold a negative setting; the record stores it as a byte, -3 as
        // 253.
        std::int8_t setting;
        std::int32_t available;  // the one available character, -1 none
        bool completed;
        std::int32_t line1;
        std::int32_t line2;
    };
    const SCase cases[] = {
        // Never heard: the first character whatever the setting.
        {false, 5, -1, false, 3208, 3209},
        {false, 37, 4, true, 3208, 3209},
        // A character's own block.
        {true, 5, -1, false, 3243, 3244},
        {true, 36, -1, true, 3460, 3461},
        // Any: the only available character, none gives the first block; the completion line leads.
        {true, 37, 4, false, 3236, 3237},
        {true, 37, -1, false, 3208, 3209},
        {true, 37, 4, true, 3202, 3237},
        // Out of range, above or negative: the first block.
        {true, 38, 4, false, 3208, 3209},
        {true, -3, 4, false, 3208, 3209},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "heard " << c.heard << " setting " << int{c.setting}
                                        << " available " << c.available << " completed " << c.completed);
        record->FlagWord() = c.heard ? CStateTitle::kFlagCallHeard : 0;
        record->options[kOptionTitleCall] = static_cast<std::uint8_t>(c.setting);
        // The record is shared by all the cases, so the character made available by the previous
        // one is cleared first.
        for (CCharacterProgress& character : record->characters) character.modeFlags[0] = 0;
        if (c.available >= 0) record->characters[c.available].modeFlags[0] = kContentProvided;
        record->contentFlags.stageEntries[kLastStoryQuest][0] = c.completed ? 0x20 : 0;
        CStateTitle* title = MakeTitle();
        ASSERT_NE(title, nullptr);
        // Called without Enter, so neither the movie nor the fade plays a part. It chooses again
        // on each call, even though callChosen stays 1 after the first case.
        title->ChooseCallLines();
        EXPECT_EQ(title->callLines[0], c.line1);
        EXPECT_EQ(title->callLines[1], c.line2);
        EXPECT_EQ(CStateTitle::callChosen, 1);
        delete title;
    }
}

TEST_F(StateTitleTest, AnyCharacterDrawsAmongTheAvailableOnes) {
    record->FlagWord() = CStateTitle::kFlagCallHeard;
    record->options[kOptionTitleCall] = 37;
    // Obtained and provided content both make a character available, so one of each is used.
    record->characters[1].modeFlags[0] = kContentObtained;
    record->characters[30].modeFlags[0] = kContentProvided;
    CStateTitle* title = MakeTitle();
    ASSERT_NE(title, nullptr);
    // The draw is random, so each result is only required to belong to one of the two characters:
    // 3216 for character 1 or 3419 for character 30. The test does not require that both turn up.
    for (int draw = 0; draw < 20; ++draw) {
        title->ChooseCallLines();
        EXPECT_TRUE(title->callLines[1] == 3203 + 7 * 1 + 6 || title->callLines[1] == 3203 + 7 * 30 + 6)
            << title->callLines[1];
    }
    delete title;
}

// First title of the run: covered, the opening movie pushed once; back from it the call starts with the
// title music and the fade-in. A second title goes straight to the call.
TEST_F(StateTitleTest, TheOpeningMovieComesOncePerRunBeforeTheCallAndTheMusic) {
    ResetManager(29);
    CStateTitle* title = MakeTitle();
    ASSERT_NE(title, nullptr);
    title->Enter(0, 0, 0, 0);
    EXPECT_EQ(title->phase, CStateTitle::kPhaseMovie);
    // The screen stays covered while the movie is due, so the title does not show before it.
    EXPECT_EQ(FadeState(), CScreenFx::kFull);
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), (SRequest{CStateTitle::kMovieId, CSceneStateManager::ModePush, 21}));
    // The second update must not push the movie again while the title still waits to be suspended.
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), kNoRequest);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CBgmPlayer::kNoTrack);

    // Plays the manager's part around a pushed state: suspend, then resume with the movie as the
    // previous state. TakeRequest had reset the previous id, so it is set here.
    title->Suspend();
    ResetManager(CStateTitle::kMovieId);
    title->Resume(0, 0, 0, 0);
    EXPECT_EQ(title->phase, CStateTitle::kPhaseCall);
    EXPECT_EQ(FadeState(), CScreenFx::kReverse);
    EXPECT_EQ(title->callLines[0], 3208);
    // Both lines play while the channels are idle; then the call is over and the music starts.
    title->Update(1.0f);
    // With the channels idle each update starts one line, so two updates bring callIndex to 2. The
    // music is not requested yet at that point; it takes the third update, which finds the call
    // finished.
    title->Update(1.0f);
    EXPECT_EQ(title->callIndex, 2);
    EXPECT_NE(record->FlagWord() & CStateTitle::kFlagCallHeard, 0u);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CBgmPlayer::kNoTrack);
    title->Update(1.0f);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CStateTitle::kTitleTrack);
    title->Leave();
    delete title;

    // Clears the track requested by the first title, so the one checked below comes from the
    // second title's Enter. The static members are left as they are, which is what makes this a
    // later title of the same run.
    ResetMusic();
    ResetManager(29);
    title = MakeTitle();
    ASSERT_NE(title, nullptr);
    title->Enter(0, 0, 0, 0);
    EXPECT_EQ(title->phase, CStateTitle::kPhaseCall);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CStateTitle::kTitleTrack);
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), kNoRequest);
    title->Leave();
    delete title;
}

TEST_F(StateTitleTest, TheFadeDependsOnTheStateBefore) {
    // A counter past the movie sends Enter straight to the call phase.
    CStateTitle::openingMovieCounter = 2;
    struct SCase {
        std::int32_t previous;
        std::int32_t fade;
    };
    // After states 2, 4, 19 and 23 the cover is dropped at once; after 29, and after 0, it fades
    // out.
    const SCase cases[] = {{2, CScreenFx::kIdle},  {4, CScreenFx::kIdle},     {19, CScreenFx::kIdle},
                           {23, CScreenFx::kIdle}, {29, CScreenFx::kReverse}, {0, CScreenFx::kReverse}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.previous);
        // Covered again for each case, so the fade state read below is the work of this Enter and
        // not left from the case before.
        GetScreenFxManager()->SetCovered();
        ResetManager(c.previous);
        CStateTitle* title = MakeTitle();
        ASSERT_NE(title, nullptr);
        title->Enter(0, 0, 0, 0);
        EXPECT_EQ(FadeState(), c.fade);
        title->Leave();
        delete title;
    }
}

TEST_F(StateTitleTest, TheTitleMusicIsNotRestartedWhenItIsCurrent) {
    CStateTitle::openingMovieCounter = 2;
    // With the call already made, Enter would ask for the music at once, as the second title of a
    // run does. That makes a missing request meaningful here.
    CStateTitle::callChosen = 1;
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    music.currentTrack = CStateTitle::kTitleTrack;
    // Clears the stopped flag, so the title track counts as playing and not merely as the last one
    // set.
    music.flags = 0;
    CStateTitle* title = MakeTitle();
    ASSERT_NE(title, nullptr);
    title->Enter(0, 0, 0, 0);
    EXPECT_EQ(music.requestedTrack, CBgmPlayer::kNoTrack);
    title->Leave();
    delete title;
}

// A press during the first line stops the call; the profile selection follows once every channel is idle.
TEST_F(StateTitleTest, APressStopsTheCallAndLeadsToTheProfileSelectionOnceTheVoicesAreIdle) {
    CStateTitle::openingMovieCounter = 2;
    ResetManager(29);
    CStateTitle* title = MakeTitle();
    ASSERT_NE(title, nullptr);
    title->Enter(0, 0, 0, 0);
    title->Update(1.0f);
    EXPECT_EQ(title->callIndex, 1);
    // The channel states are set by hand. While they say playing, the update must not move on to
    // the second line.
    SetVoiceState(CVoiceStreamPlayer::kPlaying);
    title->Update(1.0f);
    EXPECT_EQ(title->callIndex, 1);

    // The press lasts for a single update, as a newly pressed button would.
    GetPadState(0).pressed = kPadRL;
    title->Update(1.0f);
    GetPadState(0).pressed = 0;
    EXPECT_EQ(title->phase, CStateTitle::kPhaseLeaving);
    // The index jumps from 1 to 2, so the second line is skipped and the call counts as finished;
    // the music is requested in the same update.
    EXPECT_EQ(title->callIndex, 2);
    EXPECT_EQ(GetLocalizedTexture().state, CLocalizedTexture::kStateFadingOut);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CStateTitle::kTitleTrack);
    EXPECT_EQ(TakeRequest(), kNoRequest);

    // Set to playing again, so that the wait is tested whatever stopping the call did to the
    // channels.
    SetVoiceState(CVoiceStreamPlayer::kPlaying);
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), kNoRequest);
    // A finished channel counts as quiet just like an idle one, so this update asks for the
    // profile selection.
    SetVoiceState(CVoiceStreamPlayer::kPlayFinished);
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), (SRequest{CStateTitle::kNextId, CSceneStateManager::ModeReplace, 0}));
    title->Leave();
    delete title;
}

}  // namespace
