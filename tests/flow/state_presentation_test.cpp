/*
 * Tests the scene states that run on top of another one and then return to it: event scene, event
 * queue, movie presentation, question dialog and presentation. A test usually calls Pushed to
 * build a stack with the state over kBelow, drives a separate local instance through Enter, Update
 * and Resume, and compares the committed transition with an expected id, mode and four arguments.
 * The stack therefore mainly decides where a pop leads. RunUntilTransition also steps the screen
 * effects for states that need many frames. The contexts, request queue, pads and menu background
 * are global, so Release, TearDown and some tests reset them.
 */
#include "flow/state_presentation.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "spine/game_system_manager.h"
#include "flow_fixture.h"
#include "game/battle/unit_overlays.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "flow/state_battle.h"
#include "flow/state_event_queue.h"
#include "flow/state_event_scene.h"
#include "flow/state_message_dialog.h"
#include "flow/state_movie_presentation.h"
#include "game/scene/event_scene.h"
#include "game/scene/event_scene_context.h"
#include "game/seams/seam_log.h"
#include "online/network_system.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu_window.h"
#include "ui/menu/battle_request_queue.h"
#include "ui/menu/screens/story_scene.h"
#include "ui/resources/menu_background.h"
#include "ui/system_message_window.h"

namespace {

using STransition = SCommittedTransition;
constexpr std::int32_t kPush = CSceneStateManager::ModePush;
constexpr std::int32_t kPop = CSceneStateManager::ModePop;
constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;
// The state the presentation states were pushed over; a pop goes back to it.
constexpr std::int32_t kBelow = 11;
// The fields are target id, mode and the four enter arguments. This is the value TakeTransition
// gives when no change was committed.
constexpr STransition kNothing = {kSceneStateNone, CSceneStateManager::ModeDone, 0, 0, 0, 0};
constexpr std::uint32_t kSkipButton = 0x800;

// Adds the progress record, screen effects and game system manager to the flow fixture, which
// supplies the manager and the stack helpers.
class PresentationStatesTest : public CFlowFixture {
protected:
    void SetUp() override {
        CFlowFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        record = GetProgressRecord();
        // The same sixtieth of a second that RunUntilTransition gives the screen effects.
        GetApplication().stepSeconds = 1.0f / 60.0f;
        OnlineModeFlag = 0;
        OnlineRequestWord = 0;
        GetMenuBackground().SetMode(0);
        // Also needed before a test: an event scene context left over from earlier would be taken
        // for a preloaded one.
        Release();
    }

    void TearDown() override {
        // Frees the event scene context and the story scene while the pools still exist.
        Release();
        // The question makes the dialog backdrop window in the pools that go with the fixture.
        ReleaseBackdropWindow();
        GetSystemMessageWindow().pendingError = 0;
        GetBattleRequestQueue().Reset();
        ReleaseGameSystemManager();
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CFlowFixture::TearDown();
    }

    static void Release() {
        ReleaseEventSceneContext();
        DestroyStoryScene();
        // A scene id the tests do not use, so the 40 checked after the queue test must have been
        // written by the queue.
        EventSceneRequest.sceneId = 999;
        EventSceneRequested = 0;
        GetPadState(0).Clear();
        GetPadState(1).Clear();
    }

    // The state sits on the stack over kBelow, as a push leaves it, and nothing is asked for yet.
    void Pushed(std::int32_t id) {
        // Bound by reference so that the stack slot itself is nulled. Tests call Pushed
        // repeatedly, and the states from the call before have to be deleted before new ones take
        // their slots.
        for (CSceneState*& slot : manager.stack) {
            delete slot;
            slot = nullptr;
        }
        StackFakes({kBelow, id});
        // Throws away whatever building the stack left in the manager, so the next transition read
        // comes from the state under test.
        TakeTransition();
    }

    // Frames of the state with the screen effects stepped after each, until a transition is committed (at most
    // ten seconds); the transition, or nothing.
    STransition RunUntilTransition(CSceneState& state) {
        for (int frame = 0; frame < 600; ++frame) {
            state.Update(1.0f);
            // A state that waits for a fade can go on only if the effects advance along with it.
            GetScreenFxManager()->Update(1.0f / 60.0f);
            // A press set before the call therefore reaches the first Update and no later one.
            GetPadState(0).Clear();
            // A mode other than done is the sign of a commit. Returning at once keeps a further
            // Update from acting after the state has asked to leave.
            if (manager.mode.load() != CSceneStateManager::ModeDone) return TakeTransition();
        }
        return kNothing;
    }

    CProgressRecord* record = nullptr;
};

// ---- event scene (14) -------------------------------------------------------------------------------

TEST_F(PresentationStatesTest, AnEventSceneWithAPreloadedContextStartsAtOnceOtherwiseItLoadsTheContextFirst) {
    // A context that exists before Enter is what makes the scene count as preloaded.
    ASSERT_EQ(CreateEventSceneContext(0), 1);
    CStateEventScene preloaded;
    preloaded.Enter(3, 0, 0, 0);
    EXPECT_EQ(preloaded.step, CStateEventScene::kStepWaitFade);
    EXPECT_EQ(preloaded.loadedHere, 0);
    preloaded.Leave();

    // The second state must find no context, so that it has to start with the step that creates
    // one and note in loadedHere that it did.
    ReleaseEventSceneContext();
    CStateEventScene loading;
    loading.Enter(3, 0, 0, 0);
    EXPECT_EQ(loading.step, CStateEventScene::kStepCreateContext);
    EXPECT_EQ(loading.loadedHere, 1);
    // Without a reader to run the job the context never comes: the scene ends without playing.
    Pushed(CStateEventScene::kId);
    // The pop carries the same zero arguments as that of a scene that played through, so the state
    // below cannot tell the two apart by them.
    EXPECT_EQ(RunUntilTransition(loading), (STransition{kBelow, kPop, 0, 0, 0, 0}));
    loading.Leave();
}

TEST_F(PresentationStatesTest, ScenesFromTheCollectionAndScenes147To149ShowTheMenuBackground) {
    struct SCase {
        std::int32_t scene;
        std::int32_t previous;
        std::int32_t mode;
    };
    // 146 and 150 lie just outside the range 147 to 149, so both borders are checked. Scene 20 is
    // outside it as well and gets the background because the previous state is 24, the collection.
    const SCase cases[] = {{146, kBelow, 0}, {147, kBelow, 2}, {148, kBelow, 2},
                           {149, kBelow, 2}, {150, kBelow, 0}, {20, 24, 2}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.scene);
        ASSERT_EQ(CreateEventSceneContext(0), 1);
        // Must be set before Enter, which already chooses the background from it.
        manager.previousId = c.previous;
        CStateEventScene state;
        state.Enter(c.scene, 0, 0, 0);
        EXPECT_EQ(GetMenuBackground().mode, c.mode);
        state.Leave();
        EXPECT_EQ(GetMenuBackground().mode, 0);
    }
}

TEST_F(PresentationStatesTest, APlayedSceneMarksItselfSeenAndPopsOrGoesBackToTheCollection) {
    struct SCase {
        const char* what;
        std::int32_t previous;
        STransition expected;
    };
    const SCase cases[] = {
        {"pushed by the session start", kBelow, {kBelow, kPop, 0, 0, 0, 0}},
        {"from the collection", 24, {24, kReplace, 7, 9, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew on each pass, because Leave deletes the context even when the state did not
        // create it.
        ASSERT_EQ(CreateEventSceneContext(0), 1);
        ASSERT_EQ(GetEventSceneContext()->Load(5), 1);
        // Starts with a bit that the expected 0x25 does not contain (0x25 is 0x20, 0x04 and 0x01),
        // so marking the scene must clear 0x08 and not merely add bits. Enter does this before
        // anything has played.
        record->contentFlags.galleryColumn3[5] = 0x08;
        Pushed(CStateEventScene::kId);
        manager.previousId = c.previous;
        CStateEventScene state;
        // The 7 and 9 are handed back as the first two arguments when the scene returns to the
        // collection. The pop in the other case drops them and passes zeros.
        state.Enter(5, 0, 7, 9);
        EXPECT_EQ(record->contentFlags.galleryColumn3[5], 0x25);
        EXPECT_EQ(RunUntilTransition(state), c.expected);
        // The scene hid the name plates over the units; they come back with the battle.
        GetUnitOverlays().hidden = 1;
        state.Leave();
        EXPECT_EQ(GetEventSceneContext(), nullptr);
        EXPECT_EQ(GetUnitOverlays().hidden, 0);
    }
}

TEST_F(PresentationStatesTest, TheSkipButtonAsksTheQuestionOfflineAndAYesSkipsTheScene) {
    ASSERT_EQ(CreateEventSceneContext(0), 1);
    CEventSceneContext& context = *GetEventSceneContext();
    Pushed(CStateEventScene::kId);
    CStateEventScene state;
    state.Enter(5, 0, 0, 0);
    // Jumps straight to the playing step, so no fade has to run before the button is tried.
    state.step = CStateEventScene::kStepPlaying;
    context.skippable = 1;
    GetPadState(0).pressed = kSkipButton;
    state.Update(1.0f);
    // The second argument is the dialog's mode, here 1, and the third is its background switch,
    // here off.
    EXPECT_EQ(TakeTransition(), (STransition{CStateMessageDialog::kId, kPush, 0, 1, 0, 0}));
    // Stands for the dialog popping with the answer yes, which arrives as the first argument.
    state.Resume(1, 0, 0, 0);
    EXPECT_EQ(context.skip, 1);
    // Cleared together with the skip, so the button cannot raise the question a second time.
    EXPECT_EQ(context.skippable, 0);
    Pushed(CStateEventScene::kId);
    // Resume merely records the skip in the context; the step changes on the Update after it.
    state.Update(1.0f);
    EXPECT_EQ(state.step, CStateEventScene::kStepSkipped);
    state.Leave();
}

// ---- event queue (39) -------------------------------------------------------------------------------

TEST_F(PresentationStatesTest, TheEventQueuePlaysEachEntryByItsKindThenPopsWithTheLastKind) {
    struct SCase {
        const char* what;
        std::vector<CBattleRequestQueue::SEntry> entries;
        std::int32_t resumeFlag;
        std::vector<STransition> expected;
    };
    // Kind 0 pushes state 12 without arguments, kind 1 pushes state 2 with the entry's second
    // value first and its third value third, and kind 2 pushes state 14 with the second value and
    // a 1. The pop's fourth argument is the last kind played, or 3 if nothing was. The resume flag
    // comes back as the pop's second argument.
    const SCase cases[] = {
        {"empty", {}, 0, {{kBelow, kPop, 0, 0, 0, 3}}},
        {"empty after a resume with the flag", {}, 1, {{kBelow, kPop, 0, 1, 0, 3}}},
        {"a driver scene", {{0, 40, 2}}, 0, {{12, kPush, 0, 0, 0, 0}, {kBelow, kPop, 0, 0, 0, 0}}},
        {"a movie", {{1, 17, 1}}, 0, {{2, kPush, 17, 0, 1, 0}, {kBelow, kPop, 0, 0, 0, 1}}},
        {"an event scene", {{2, 33, 5}}, 0, {{14, kPush, 33, 1, 0, 0}, {kBelow, kPop, 0, 0, 0, 2}}},
        {"a movie, then a scene",
         {{1, 17, 0}, {2, 33, 0}},
         0,
         {{2, kPush, 17, 0, 0, 0}, {14, kPush, 33, 1, 0, 0}, {kBelow, kPop, 0, 0, 0, 2}}},
        {"a consumed entry plays nothing", {{3, 9, 9}}, 0, {kNothing, {kBelow, kPop, 0, 0, 0, 3}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CBattleRequestQueue& queue = GetBattleRequestQueue();
        queue.Reset();
        for (const CBattleRequestQueue::SEntry& entry : c.entries) queue.entries[queue.count++] = entry;
        CStateEventQueue state;
        state.Enter(0, 0, 0, 0);
        std::vector<STransition> seen;
        // One Update for each expected transition. The movie and scene case takes three: push
        // state 2, push state 14, then pop with kind 2. An already consumed entry also uses up an
        // Update, which commits nothing.
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            Pushed(CStateEventQueue::kId);
            // Later passes resume the state as the return from a pushed scene would. The first
            // pass resumes only in the case that tests the flag.
            if (i > 0 || c.resumeFlag != 0) state.Resume(0, c.resumeFlag, 0, 0);
            state.Update(1.0f);
            seen.push_back(TakeTransition());
        }
        EXPECT_EQ(seen, c.expected);
    }
    // The driver's scene was recorded for it.
    EXPECT_EQ(EventSceneRequest.sceneId, 40);
    EXPECT_EQ(EventSceneArgument, 2);
}

TEST_F(PresentationStatesTest, AResetEmptiesTheEventQueueAndTheStatePops) {
    CBattleRequestQueue& queue = GetBattleRequestQueue();
    queue.entries[0] = {1, 17, 0};
    queue.entries[1] = {2, 33, 0};
    queue.count = 2;
    CStateEventQueue state;
    state.Enter(0, 0, 0, 0);
    Pushed(CStateEventQueue::kId);
    manager.flags |= CSceneStateManager::kFlagResetRequested;
    state.Update(1.0f);
    // Cleared by hand so that the reset request does not reach anything that runs afterwards.
    manager.flags &= ~CSceneStateManager::kFlagResetRequested;
    // The last argument is 3, as for an empty queue, because neither entry was played.
    EXPECT_EQ(TakeTransition(), (STransition{kBelow, kPop, 0, 0, 0, 3}));
    EXPECT_EQ(queue.count, 0);
    // The reset marks the entries as consumed besides setting the count to 0, including this one,
    // which was never reached.
    EXPECT_EQ(queue.entries[1].kind, CBattleRequestQueue::kKindConsumed);
}

// ---- movie presentation (30) ------------------------------------------------------------------------

TEST_F(PresentationStatesTest, TheMoviePresentationPushesMovie18OnceAndPopsAfterIt) {
    struct SCase {
        const char* what;
        std::uint8_t movieFlags;
        std::int32_t skipLocked;
    };
    // Bit 0x20 in the movie's gallery flags marks it as seen. Without it, the fourth argument of
    // the push locks skipping.
    const SCase cases[] = {{"not seen: no skipping", 0x00, 1}, {"seen", 0x20, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        record->contentFlags.galleryColumn0[18] = c.movieFlags;
        CStateMoviePresentation state;
        state.Enter(0, 0, 0, 0);
        Pushed(CStateMoviePresentation::kId);
        state.Update(1.0f);
        EXPECT_EQ(TakeTransition(), (STransition{2, kPush, 18, 0, 1, c.skipLocked}));
        // Stands for the return from the movie. From here on the state pops and must not push the
        // movie again.
        state.Resume(0, 0, 0, 0);
        Pushed(CStateMoviePresentation::kId);
        EXPECT_EQ(RunUntilTransition(state), (STransition{kBelow, kPop, 0, 0, 0, 0}));
        // Later resumes do nothing.
        state.Resume(0, 0, 0, 0);
        state.Update(1.0f);
        EXPECT_EQ(TakeTransition(), kNothing);
    }
    CStateMoviePresentation idle;
    // A first argument other than 0 turns the state idle: the Update neither pushes the movie nor
    // pops.
    idle.Enter(1, 0, 0, 0);
    idle.Update(1.0f);
    EXPECT_EQ(TakeTransition(), kNothing);
}

// ---- message dialog (22) ----------------------------------------------------------------------------

TEST_F(PresentationStatesTest, TheQuestionAnswersOneOnAResetAndTheMenuBackgroundFollowsItsSwitch) {
    struct SCase {
        std::int32_t mode;
        std::int32_t backgroundSwitch;
        std::int32_t backgroundMode;
    };
    // The switch matters in modes 0 and 1, where 1 shows the background and 0 does not. Modes 2
    // and 3 show none even with the switch on.
    const SCase cases[] = {{0, 1, 2}, {1, 1, 2}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        CStateMessageDialog state;
        state.Enter(1, c.mode, c.backgroundSwitch, 0);
        EXPECT_EQ(GetMenuBackground().mode, c.backgroundMode);
        EXPECT_EQ(state.question.GetState(), CSystemDialog::kStateOpening);
        Pushed(CStateMessageDialog::kId);
        // Stays set for the entire run, since closing the dialog takes several frames. No button
        // is pressed, so the answer can come from the reset alone.
        manager.flags |= CSceneStateManager::kFlagResetRequested;
        const STransition popped = RunUntilTransition(state);
        manager.flags &= ~CSceneStateManager::kFlagResetRequested;
        // The first argument is 1, the value an event scene's Resume takes as yes, so a reset
        // during the question also skips the scene.
        EXPECT_EQ(popped, (STransition{kBelow, kPop, 1, 0, 0, 0}));
        state.Leave();
        EXPECT_EQ(GetMenuBackground().mode, 0);
    }
}

// Asked over a battle (mode 2), the question holds the battle's pending event-scene skip back while it is
// open and gives it back when it pops; other modes and a battle with nothing pending are left alone.
TEST_F(PresentationStatesTest, TheQuestionHoldsTheBattlesPendingSkipWhileItIsOpen) {
    struct SCase {
        std::int32_t mode;
        std::uint32_t pending;
        std::uint32_t whileOpen;
    };
    // The last case guards the way back: with nothing pending on entry, Leave must not set the
    // flag. The card flag is set throughout to show that other bits are left alone.
    const SCase cases[] = {
        {2, CStateBattle::kFlagSkipEventScene, 0},
        {1, CStateBattle::kFlagSkipEventScene, CStateBattle::kFlagSkipEventScene},
        {2, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pending " << c.pending);
        Pushed(CStateMessageDialog::kId);
        // The fake that Pushed put in the lower slot makes way for a real battle state, whose
        // flags the question reads and changes.
        delete manager.stack[0];
        // Taken from the scene state allocator because the battle is later deleted through its
        // stack slot, like the other states there.
        void* memory = AllocSceneState(sizeof(CStateBattle));
        ASSERT_NE(memory, nullptr);
        auto* battle = ::new (memory) CStateBattle;
        manager.stack[0] = battle;
        battle->flags = c.pending | CStateBattle::kFlagCardShown;
        CStateMessageDialog state;
        state.Enter(0, c.mode, 0, 0);
        EXPECT_EQ(battle->flags, c.whileOpen | CStateBattle::kFlagCardShown);
        // The flag comes back in Leave itself; no pop is run here.
        state.Leave();
        EXPECT_EQ(battle->flags, c.pending | CStateBattle::kFlagCardShown);
    }
}

// ---- presentation (37) ------------------------------------------------------------------------------

TEST_F(PresentationStatesTest, APresentationPlaysToItsEndAndPops) {
    // The story scene has to exist and be started before the state is entered. Leave then destroys
    // it, as the last check shows.
    ASSERT_EQ(CreateStoryScene(GetPool(15)), 1);
    ASSERT_EQ(GetStoryScene()->Start(4), 1);
    Pushed(CStatePresentation::kId);
    CStatePresentation state;
    state.Enter(0, 0, 0, 0);
    EXPECT_EQ(RunUntilTransition(state), (STransition{kBelow, kPop, 0, 0, 0, 0}));
    state.Leave();
    EXPECT_EQ(GetStoryScene(), nullptr);
}

TEST_F(PresentationStatesTest, APresentationSkipsOnTheSkipButtonOrALostConnectionAndAsksOffline) {
    struct SCase {
        const char* what;
        bool online;
        bool connectionLost;
        std::uint32_t pad0;
        std::int32_t step;
        STransition pushed;
    };
    // Offline, the button pushes the dialog with mode 3 and the presentation goes on playing
    // meanwhile. A lost connection skips with no button pressed, and online a press on the first
    // pad skips without a question.
    const SCase cases[] = {
        {"offline: the question", false, false, kSkipButton, CStatePresentation::kStepPlaying,
         {CStateMessageDialog::kId, kPush, 0, 3, 0, 0}},
        {"lost connection", false, true, 0, CStatePresentation::kStepSkipped, kNothing},
        {"online, first pad", true, false, kSkipButton, CStatePresentation::kStepSkipped, kNothing},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        TakeSeamCalls();
        ASSERT_EQ(CreateStoryScene(GetPool(15)), 1);
        ASSERT_EQ(GetStoryScene()->Start(4), 1);
        // A lost connection is made of two parts, the offline flag in the run word and the
        // matching pending error, so both are set or cleared together.
        record->SetRunWord(kRunOnlineFlags, c.connectionLost ? SOnlineFlags::kOffline : 0);
        GetSystemMessageWindow().pendingError = c.connectionLost ? CSystemMessageWindow::kErrorConnectionLost : 0;
        COnlineSession session;
        if (c.online) {
            // The online case needs this switch as well as a session. The record outlives the
            // pass, so the switch is turned off again at the end.
            record->setup.bonusSwitch = 1;
            SetOnlineSession(&session);
        }
        CStatePresentation state;
        state.Enter(0, 0, 0, 0);
        // The first Update brings the state to the playing step. The button is pressed after that,
        // so the second Update is the one that reacts to it.
        state.Update(1.0f);
        ASSERT_EQ(state.step, CStatePresentation::kStepPlaying);
        Pushed(CStatePresentation::kId);
        GetPadState(0).pressed = c.pad0;
        state.Update(1.0f);
        EXPECT_EQ(state.step, c.step);
        EXPECT_EQ(TakeTransition(), c.pushed);
        state.Leave();
        // The session is local to this pass, so the global pointer is cleared before the object
        // goes out of scope.
        SetOnlineSession(nullptr);
        record->setup.bonusSwitch = 0;
        GetPadState(0).Clear();
    }
}

}  // namespace
