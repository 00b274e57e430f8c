// The title state driven directly: which voice lines call the title, the opening movie once per run, the
// fade by the state that came before, and the press that leads to the profile selection once the voices
// are quiet.
#include "flow/state_title.h"

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "game/data/progress_record.h"
#include "game/data/text_tables.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "online/network_system.h"
#include "online/online_session.h"
#include "online/online_session_machine.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/fx/screen_fx.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/resources/localized_texture.h"
#include "ui/system_message_window.h"

namespace {

constexpr std::uint32_t kOptionTitleCall = 17;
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

// A box's text without the line breaks its wrapping put in.
std::string Unwrapped(const char* text) {
    std::string plain(text);
    std::erase(plain, '\n');
    return plain;
}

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
        for (CCharacterProgress& character : record->characters) character.modeFlags[0] = 0;
        CStateTitle::openingMovieCounter = 0;
        CStateTitle::callChosen = 0;
        ResetPadStates();
        SetVoiceState(CVoiceStreamPlayer::kPlayIdle);
        ResetMusic();
        ResetManager(kSceneStateNone);
        ResetOnline();
    }

    void TearDown() override {
        ResetOnline(false);
        ResetManager(kSceneStateNone);
        GetSeManager().GetRequestPool().StopAll();
        GetLocalizedTexture().Release();
        ResetMusic();
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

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

    static SRequest TakeRequest() {
        CSceneStateManager& manager = GetSceneStateManager();
        const SRequest request = {manager.currentId, manager.mode.load(), manager.enterArgs[0]};
        ResetManager(kSceneStateNone);
        return request;
    }

    // No session, machine or lobby, the system message window as at start, and an empty message pool unless
    // the test is over (the pool lives on the fixture's memory).
    static void ResetOnline(bool withPool = true) {
        SetOnlineSession(nullptr);
        CNetworkSystem& network = GetNetworkSystem();
        network.ReleaseMessagePool();
        network = CNetworkSystem{};
        if (withPool) network.InitMessagePool();
        std::destroy_at(&GetSystemMessageWindow());
        std::construct_at(&GetSystemMessageWindow());
    }

    static CStateTitle* MakeTitle() { return static_cast<CStateTitle*>(CreateSceneState(CStateTitle::kId)); }

    static std::int32_t FadeState() { return GetScreenFxManager()->fade1.state; }

    CProgressRecord* record = nullptr;
};

// The two voice lines by the heard flag, the title-call setting, the available characters and the story's
// completion.
TEST_F(StateTitleTest, TitleVoicesFollowTheSettingAndTheAvailableCharacters) {
    struct SCase {
        bool heard;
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
        for (CCharacterProgress& character : record->characters) character.modeFlags[0] = 0;
        if (c.available >= 0) record->characters[c.available].modeFlags[0] = kContentProvided;
        record->contentFlags.stageEntries[kLastStoryQuest][0] = c.completed ? 0x20 : 0;
        CStateTitle* title = MakeTitle();
        ASSERT_NE(title, nullptr);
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
    record->characters[1].modeFlags[0] = kContentObtained;
    record->characters[30].modeFlags[0] = kContentProvided;
    CStateTitle* title = MakeTitle();
    ASSERT_NE(title, nullptr);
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
    EXPECT_EQ(FadeState(), CScreenFx::kFull);
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), (SRequest{CStateTitle::kMovieId, CSceneStateManager::ModePush, 21}));
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), kNoRequest);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CBgmPlayer::kNoTrack);

    title->Suspend();
    ResetManager(CStateTitle::kMovieId);
    title->Resume(0, 0, 0, 0);
    EXPECT_EQ(title->phase, CStateTitle::kPhaseCall);
    EXPECT_EQ(FadeState(), CScreenFx::kReverse);
    EXPECT_EQ(title->callLines[0], 3208);
    // Both lines play while the channels are idle; then the call is over and the music starts.
    title->Update(1.0f);
    title->Update(1.0f);
    EXPECT_EQ(title->callIndex, 2);
    EXPECT_NE(record->FlagWord() & CStateTitle::kFlagCallHeard, 0u);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CBgmPlayer::kNoTrack);
    title->Update(1.0f);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CStateTitle::kTitleTrack);
    title->Leave();
    delete title;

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
    CStateTitle::openingMovieCounter = 2;
    struct SCase {
        std::int32_t previous;
        std::int32_t fade;
    };
    const SCase cases[] = {{2, CScreenFx::kIdle},  {4, CScreenFx::kIdle},     {19, CScreenFx::kIdle},
                           {23, CScreenFx::kIdle}, {29, CScreenFx::kReverse}, {0, CScreenFx::kReverse}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.previous);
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
    CStateTitle::callChosen = 1;
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    music.currentTrack = CStateTitle::kTitleTrack;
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
    SetVoiceState(CVoiceStreamPlayer::kPlaying);
    title->Update(1.0f);
    EXPECT_EQ(title->callIndex, 1);

    GetPadState(0).pressed = kPadRL;
    title->Update(1.0f);
    GetPadState(0).pressed = 0;
    EXPECT_EQ(title->phase, CStateTitle::kPhaseLeaving);
    EXPECT_EQ(title->callIndex, 2);
    EXPECT_EQ(GetLocalizedTexture().state, CLocalizedTexture::kStateFadingOut);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().requestedTrack, CStateTitle::kTitleTrack);
    EXPECT_EQ(TakeRequest(), kNoRequest);

    SetVoiceState(CVoiceStreamPlayer::kPlaying);
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), kNoRequest);
    SetVoiceState(CVoiceStreamPlayer::kPlayFinished);
    title->Update(1.0f);
    EXPECT_EQ(TakeRequest(), (SRequest{CStateTitle::kNextId, CSceneStateManager::ModeReplace, 0}));
    title->Leave();
    delete title;
}

// A notice starts on the session's notice bit (fading in) and restarts on its reset bit (no fade); at the end
// the title call comes back with the session's notice word cleared.
TEST_F(StateTitleTest, OnlineNoticesInterruptTheTitleAndReturnToTheCall) {
    CStateTitle::openingMovieCounter = 2;
    COnlineSession session;
    SetOnlineSession(&session);
    ResetManager(23);
    CStateTitle* title = MakeTitle();
    ASSERT_NE(title, nullptr);
    title->Enter(0, 0, 0, 0);
    EXPECT_EQ(session.noticeWatch, 1);
    EXPECT_EQ(FadeState(), CScreenFx::kIdle);
    title->Update(1.0f);
    EXPECT_EQ(title->phase, CStateTitle::kPhaseCall);

    session.secondFlags = COnlineSession::kNoticeShow | COnlineSession::kNoticeRestart | COnlineSession::kNotice4;
    title->Update(1.0f);
    EXPECT_EQ(title->phase, CStateTitle::kPhaseNotice);
    EXPECT_EQ(title->noticePending, 1);
    EXPECT_EQ(session.secondFlags, COnlineSession::kNoticeShow);
    EXPECT_EQ(FadeState(), CScreenFx::kReverse);
    // No connection message and no online data: the message box.
    EXPECT_EQ(title->noticeStep, 2);
    title->Update(1.0f);
    EXPECT_EQ(title->noticeStep, 3);
    EXPECT_EQ(Unwrapped(title->messageBox.GetText()), GetDialogText(CStateTitle::kTextNoOnlineData));

    // The reset bit starts the notice over, without a fade; the notice bit alone does not.
    GetScreenFxManager()->ClearFade();
    session.secondFlags |= COnlineSession::kNoticeRestart;
    title->Update(1.0f);
    EXPECT_EQ(title->noticeStep, 2);
    EXPECT_EQ(session.secondFlags, COnlineSession::kNoticeShow);
    EXPECT_EQ(FadeState(), CScreenFx::kIdle);
    title->Update(1.0f);
    EXPECT_EQ(title->noticeStep, 3);
    title->Update(1.0f);
    EXPECT_EQ(title->noticeStep, 3);

    title->messageBox.state = CSystemDialog::kStateCloseRequested;
    for (int frame = 0; frame < 60 && title->noticeStep != 10; ++frame) title->Update(1.0f);
    ASSERT_EQ(title->noticeStep, 10);
    EXPECT_EQ(title->messageBox.GetState(), CSystemDialog::kStateClosed);
    title->Update(1.0f);
    EXPECT_EQ(title->phase, CStateTitle::kPhaseCall);
    EXPECT_EQ(title->noticePending, 0);
    EXPECT_EQ(title->noticeStep, CStateTitle::kNoticeIdle);
    EXPECT_EQ(session.secondFlags, 0u);
    EXPECT_EQ(CStateTitle::callChosen, 1);
    title->Draw();
    title->Leave();
    delete title;
}

// Each notice step by what the system message window reports, the record's online data and the answers.
TEST_F(StateTitleTest, NoticeStepsFollowTheWindowTheRecordAndTheAnswers) {
    enum EBox { kNoBox, kMessage, kQuestion };
    struct SCase {
        std::int32_t step;
        std::int32_t event;   // what the window reports this frame: 0 nothing, else 1, 2, 5 or a failure 16
        std::int32_t answer;  // the answer given to the box the step waits on; -1 none
        std::uint8_t onlineData;
        std::uint32_t pending;
        std::int32_t shown;  // the connection notice was shown before
        std::int32_t expectedStep;
        EBox box;  // the box that opens
        std::uint32_t text;
        std::int32_t windowMode;  // -1: not read
        std::uint32_t pendingAfter;
        std::int32_t shownAfter;
    };
    using Window = CSystemMessageWindow;
    const SCase cases[] = {
        // 0: the connection message first when one waits.
        {0, 0, -1, 0, 0, 0, 2, kNoBox, 0, Window::kModeIdle, 0, 0},
        {0, 16, -1, 0, 0, 0, 1, kNoBox, 0, Window::kModeLeave, 0, 0},
        // 1: until the window has closed; then the notice ends when the connection notice was shown.
        {1, 0, -1, 0, 0, 0, 1, kNoBox, 0, -1, 0, 0},
        {1, 16, -1, 0, 0, 0, 1, kNoBox, 0, Window::kModeLeave, 0, 1},
        {1, 2, -1, 0, 0, 0, 2, kNoBox, 0, -1, 0, 0},
        {1, 2, -1, 0, 0, 1, 10, kNoBox, 0, -1, 0, 1},
        // 2: online data (either bit) goes on to the pending word; none says so.
        {2, 0, -1, 1, 0, 0, 4, kNoBox, 0, -1, 0, 0},
        {2, 0, -1, 2, 0, 0, 4, kNoBox, 0, -1, 0, 0},
        {2, 0, -1, 4, 0, 0, 3, kMessage, CStateTitle::kTextNoOnlineData, -1, 0, 0},
        {3, 0, 0, 0, 0, 0, 10, kNoBox, 0, -1, 0, 0},
        // 4..6: the pending word asked twice.
        {4, 0, -1, 1, 0, 0, 7, kNoBox, 0, -1, 0, 0},
        {4, 0, -1, 1, 9, 0, 5, kQuestion, CStateTitle::kTextPendingOnline, -1, 9, 0},
        {5, 0, 0, 1, 9, 0, 4, kNoBox, 0, -1, 0, 0},
        {5, 0, 1, 1, 9, 0, 6, kQuestion, CStateTitle::kTextPendingOnlineAgain, -1, 9, 0},
        {6, 0, 0, 1, 9, 0, 10, kNoBox, 0, -1, 9, 0},
        {6, 0, 1, 1, 9, 0, 4, kNoBox, 0, -1, 9, 0},
        // 7..9: the online report; ready asks for the follow-up, joined waits for the close.
        {7, 0, -1, 1, 0, 0, 8, kNoBox, 0, Window::kModeStart, 0, 0},
        {8, 1, -1, 1, 0, 0, 8, kNoBox, 0, 8, 0, 0},
        {8, 2, -1, 1, 0, 0, 10, kNoBox, 0, -1, 0, 0},
        {8, 5, -1, 1, 0, 0, 9, kNoBox, 0, -1, 0, 0},
        {8, 16, -1, 1, 0, 0, 8, kNoBox, 0, Window::kModeLeave, 0, 1},
        {9, 5, -1, 1, 0, 0, 9, kNoBox, 0, -1, 0, 0},
        {9, 2, -1, 1, 0, 0, 10, kNoBox, 0, -1, 0, 0},
    };
    CStateTitle::openingMovieCounter = 2;
    CStateTitle::callChosen = 1;
    COnlineSession session;
    // The channel a transport would have made, its endpoint A connected.
    COnlineEndpoint joinedEndpoint{};
    joinedEndpoint.connected = 1;
    COnlineChannel joinedChannel;
    joinedChannel.endpointA = &joinedEndpoint;
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " event " << c.event << " answer " << c.answer
                                        << " data " << int{c.onlineData} << " pending " << c.pending);
        ResetOnline();
        CNetworkSystem& network = GetNetworkSystem();
        session.status = COnlineSession::kStatusReady;
        SetOnlineSession(&session);
        Window& window = GetSystemMessageWindow();
        switch (c.event) {
            case 1:  // the flow gets ready
                network.readyWord = 1;
                window.active = 1;
                window.mode = 1;
                break;
            case 2:  // the leave flow ends
                window.active = 1;
                window.mode = 37;
                break;
            case 5: {  // the session is joined
                window.active = 1;
                window.ready = 1;
                window.mode = 11;
                COnlineSessionMachine* machine = network.CreateSessionMachine();
                ASSERT_NE(machine, nullptr);
                machine->state = COnlineSessionMachine::kStateEstablished;
                network.channel = &joinedChannel;
                session.status = COnlineSession::kStatusEstablished;
                break;
            }
            case 16:  // a failure that stays
                window.active = 1;
                window.mode = Window::kModeReady;
                window.answer = 16;
                break;
            default:
                break;
        }
        record->perRunState[kRunOnlineData] = c.onlineData;
        record->SetRunWord(kRunPendingOnline, c.pending);
        record->SetRunWord(kRunPlayerIds, 0xBEEF);
        CStateTitle* title = MakeTitle();
        ASSERT_NE(title, nullptr);
        title->phase = CStateTitle::kPhaseNotice;
        title->noticePending = 1;
        title->noticeStep = c.step;
        title->connectionShown = c.shown;
        if (c.answer >= 0) {
            CSystemDialog& box = c.step == 3 ? static_cast<CSystemDialog&>(title->messageBox) : title->questionBox;
            title->questionBox.LayoutYesNo(0, 0);
            box.Open();
            box.state = CSystemDialog::kStateCloseRequested;
            title->questionBox.chosen = c.answer;
            for (int frame = 0; frame < 60 && title->noticeStep == c.step; ++frame) title->Update(1.0f);
        } else {
            title->Update(1.0f);
        }
        EXPECT_EQ(title->noticeStep, c.expectedStep);
        EXPECT_EQ(title->phase, CStateTitle::kPhaseNotice);
        EXPECT_EQ(title->connectionShown, c.shownAfter);
        EXPECT_EQ(record->PendingOnline(), c.pendingAfter);
        if (c.windowMode >= 0) {
            EXPECT_EQ(window.mode, c.windowMode);
        }
        if (c.box == kMessage) {
            EXPECT_EQ(title->messageBox.GetState(), CSystemDialog::kStateOpening);
            EXPECT_EQ(Unwrapped(title->messageBox.GetText()), GetDialogText(c.text));
        } else if (c.box == kQuestion) {
            EXPECT_EQ(title->questionBox.GetState(), CSystemDialog::kStateOpening);
            EXPECT_EQ(Unwrapped(title->questionBox.GetText()), GetDialogText(c.text));
        }
        if (c.step == 8 && c.event == 1) {
            // Ready: the online block is reset and the follow-up message goes out.
            EXPECT_EQ(record->RunWord(kRunPlayerIds), 0u);
            EXPECT_NE(window.secondFlags & Window::kSecondFlagSession, 0u);
            EXPECT_EQ(window.busyBox.GetState(), CSystemDialog::kStateOpening);
        }
        title->Draw();
        delete title;
        network.ReleaseSessionMachine();
        network.channel = nullptr;
    }
    SetOnlineSession(nullptr);
}

}  // namespace
