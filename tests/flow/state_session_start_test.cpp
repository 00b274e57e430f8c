/*
 * Tests the state that plays the presentations around a battle and then hands over to the next
 * state. SetRow writes kind and argument pairs into the table row of the test entry, FillEntries
 * reads the half that belongs to the mode, and PreloadEntries loads what the list needs. Play then
 * updates the state, takes each transition it commits and answers each push with Resume until the
 * state replaces itself. Further tests cover Enter, a reset or failed load, the loading bar and
 * the wait for an online partner. The mode must be set before FillEntries, and the many globals
 * involved are put back between cases.
 */
#include "flow/state_session_start.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "spine/load_progress.h"
#include "app/memory_pools.h"
#include "app/system_settings.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "game/scene/event_scene_context.h"
#include "game/seams/seam_log.h"
#include "online/online_flags.h"
#include "online/online_session.h"
#include "platform/win32/win32_thread.h"
#include "tests/support/sample_database_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/fx/screen_fx_manager.h"
#include "ui/menu/screens/story_scene.h"
#include "ui/system_message_window.h"
#include "ui/widgets/loading_bar.h"
#include "ui/widgets/loading_indicator.h"

namespace {

// A transition the state committed: the id, push or replace, and the four arguments.
struct STransition {
    std::int32_t id;
    std::int32_t mode;
    std::int32_t a, b, c, d;
    // Whole lists of transitions can be compared in one EXPECT_EQ through this.
    bool operator==(const STransition&) const = default;
};

// Found by argument-dependent lookup, so it has to stay in the same namespace as STransition.
// Without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const STransition& t) {
    return out << "{" << t.id << " mode " << t.mode << " (" << t.a << ", " << t.b << ", " << t.c << ", " << t.d
               << ")}";
}

constexpr std::int32_t kPush = CSceneStateManager::ModePush;
constexpr std::int32_t kReplace = CSceneStateManager::ModeReplace;
constexpr std::uint32_t kEntry = 5;
constexpr std::uint8_t kNone = CStateSessionStart::kNoKind;

class SessionStartTest : public CSampleDatabaseFixture {
protected:
    SessionStartTest() : CSampleDatabaseFixture("ssn_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        record = GetProgressRecord();
        // Makes Enter read the same table row that SetRow writes.
        record->setup.stageEntry = kEntry;
        // The entry runs here as the main thread, so its loading screen ends at once.
        GetApplication().mainThreadId = win32::GetCurrentThreadId();
        ResetManager();
        // Throws away the calls logged during the setup, so a test sees only its own.
        TakeSeamCalls();
    }

    // Restores the globals that the tests change, as they outlive the fixture: movie mode, load
    // flags, manager flags and pending error would otherwise steer the next test.
    void TearDown() override {
        ResetManager();
        GetSceneStateManager().flags = 0;
        GetLoadProgress().flags.store(0);
        SystemSettings.values[kSettingMovieMode] = 0;
        // The tests use a session that is a local variable, so the global pointer must not be kept
        // once the test is over.
        SetOnlineSession(nullptr);
        GetSystemMessageWindow().pendingError = 0;
        DestroyStoryScene();
        ReleaseEventSceneContext();
        ReleaseMapPreviewTexture();
        ReleaseScreenFxManager();
        if (record != nullptr) record->Destroy();
        CSampleDatabaseFixture::TearDown();
    }

    static void ResetManager() {
        CSceneStateManager& manager = GetSceneStateManager();
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.mode = CSceneStateManager::ModeDone;
        manager.top = 0;
        // The arguments are cleared too, so that words left by one transition cannot pass for
        // those of the next.
        for (std::int32_t& word : manager.enterArgs) word = 0;
    }

    // The transition the last update committed, if any; the manager is ready for the next one.
    static bool TakeTransition(STransition* out) {
        CSceneStateManager& manager = GetSceneStateManager();
        // ResetManager leaves kSceneStateNone here, so another id means that something was
        // committed since then. When nothing was, the output is left untouched.
        if (manager.currentId == kSceneStateNone) return false;
        const std::int32_t* args = manager.enterArgs;
        *out = {manager.currentId, manager.mode.load(), args[0], args[1], args[2], args[3]};
        // Comes after the copy, because it clears the id and the arguments just read.
        ResetManager();
        return true;
    }

    // The presentation row of the test entry: the first four pairs before a battle, the last four after it.
    void SetRow(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after) {
        // The row holds sixteen bytes, eight for each half. Filling it with kNone first ends a
        // short list: {3, 11} becomes 3, 11 and then end markers. Neither list may be longer than
        // eight bytes, as std::copy does not check the room.
        auto& row = database->file12862Table3[kEntry];
        row.fill(kNone);
        std::copy(before.begin(), before.end(), row.begin());
        std::copy(after.begin(), after.end(), row.begin() + 8);
    }

    // The caller owns the state and deletes it. ASSERT_NE cannot be used in a function that
    // returns a value, so callers test the pointer again.
    CStateSessionStart* Make() {
        auto* state = static_cast<CStateSessionStart*>(CreateSceneState(CStateSessionStart::kId));
        EXPECT_NE(state, nullptr);
        return state;
    }

    // An online game's state over an empty list, with `session` current: it waits for the partner.
    CStateSessionStart* MakeWaitingForPartner(COnlineSession& session) {
        SetOnlineSession(&session);
        record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
        SetRow({}, {});
        CStateSessionStart* state = Make();
        if (state != nullptr) {
            // Set before FillEntries, which picks the half of the row by the mode.
            state->mode = 0;
            state->FillEntries(kEntry);
        }
        return state;
    }

    // Plays the list as the entry steps do once the screen is closed: each push pops back with the result
    // of `pop` (non-zero second argument only for state 15), until the state replaces itself.
    std::vector<STransition> Play(CStateSessionStart* state, std::int32_t popValue = 0, std::int32_t popKind = 0) {
        // Sixteen frames bound the loop if the state never replaces itself; the list is then
        // returned without its final replace and the comparison fails. With the pairs {3, 11} in
        // mode 2 it returns two transitions, the push of 2 and the replace by 29.
        std::vector<STransition> transitions;
        for (int frame = 0; frame < 16; ++frame) {
            state->Update(1.0f);
            STransition t{};
            // An update may commit nothing, for instance while the state is between two steps; the
            // next frame tries again.
            if (!TakeTransition(&t)) continue;
            transitions.push_back(t);
            if (t.mode != kPush) break;
            // Resume is what the manager would call after a pop. Only 15 passes on the values
            // under test; the other states come back with zeros.
            state->Resume(t.id == 15 ? popValue : 0, t.id == 15 ? popKind : 0, 0, 0);
        }
        return transitions;
    }

    // Taking the calls empties the log, so the names are fetched once and then searched as often
    // as needed.
    static std::vector<std::string> SeamNames() {
        std::vector<std::string> names;
        for (const SSeamCall& call : TakeSeamCalls()) names.emplace_back(call.name);
        return names;
    }

    static bool Called(const std::vector<std::string>& names, const char* name) {
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    }

    CProgressRecord* record = nullptr;
};

struct SListCase {
    const char* what;
    std::int32_t mode;
    // Decides the end of a list in mode 0: 18 when non-zero, otherwise 36.
    std::int32_t toBattle;
    std::uint8_t gameMode;
    std::uint32_t movieMode;
    std::vector<std::uint8_t> pairs;  // the mode's half of the row
    std::vector<STransition> expected;
    const char* music;  // the story or presentation music of a skipped last entry, or null
};

TEST_F(SessionStartTest, EntriesPlayByKindModeGameModeAndMovieMode) {
    // Kind 0 pushes 37, kind 1 pushes 14, kind 2 pushes 15 and kind 3 pushes 2, the last three
    // with the pair's second byte as first argument. The final replace goes to 36 or 18 in mode 0,
    // to 27 in mode 1 and to 29 in mode 2. Being last is judged after the list is cut: in {0, 5,
    // 0, 6} the second presentation is dropped, so the first is pushed with 1.
    const SListCase cases[] = {
        {"every kind before a battle", 0, 0, 0, 0, {0, 5, 1, 7, 2, 9, 3, 11},
         {{37, kPush, 0, 0, 0, 0}, {14, kPush, 7, 0, 0, 0}, {15, kPush, 9, 0, 1, 0}, {2, kPush, 11, 0, 1, 0},
          {36, kReplace, 0, 0, 0, 0}},
         nullptr},
        {"the last entry before a battle is told so; to the battle start", 0, 1, 0, 0, {3, 4, 0, 5},
         {{2, kPush, 4, 0, 1, 0}, {37, kPush, 1, 0, 0, 0}, {18, kReplace, 0, 0, 0, 0}}, nullptr},
        {"a last comic before a battle", 0, 0, 0, 0, {2, 9},
         {{15, kPush, 9, 1, 1, 0}, {36, kReplace, 0, 0, 0, 0}}, nullptr},
        {"a second presentation is not preloaded and ends the list", 0, 0, 0, 0, {0, 5, 0, 6},
         {{37, kPush, 1, 0, 0, 0}, {36, kReplace, 0, 0, 0, 0}}, nullptr},
        {"a presentation that fails to load ends the list", 0, 0, 0, 0, {0, 40, 3, 11},
         {{36, kReplace, 0, 0, 0, 0}}, nullptr},
        {"an unknown kind ends the list", 0, 0, 0, 0, {7, 1, 3, 11}, {{36, kReplace, 0, 0, 0, 0}}, nullptr},
        {"after a battle", 1, 0, 0, 0, {2, 9, 3, 11},
         {{15, kPush, 9, 0, 1, 0}, {2, kPush, 11, 0, 1, 0}, {27, kReplace, 0, 0, 0, 0}}, nullptr},
        {"any other mode ends in the menu loader", 2, 0, 0, 0, {3, 11},
         {{2, kPush, 11, 0, 1, 0}, {29, kReplace, 23, 0, 0, 0}}, nullptr},
        {"game mode 1 plays presentations before a battle only", 0, 0, 1, 0, {0, 5, 1, 7},
         {{37, kPush, 0, 0, 0, 0}, {36, kReplace, 0, 0, 0, 0}}, "ApplyPresentationMusic"},
        {"game mode 1 after a battle plays nothing", 1, 0, 1, 0, {0, 5, 3, 11, 2, 9},
         {{27, kReplace, 0, 0, 0, 0}}, nullptr},
        {"game mode 1 with a last presentation after a battle", 1, 0, 1, 0, {3, 11, 0, 5},
         {{27, kReplace, 0, 0, 0, 0}}, "PlayStoryScriptMusic"},
        {"movie mode 1 never plays a comic", 0, 0, 0, 1, {2, 9, 3, 11, 2, 10},
         {{2, kPush, 11, 0, 1, 0}, {36, kReplace, 0, 0, 0, 0}}, nullptr},
        {"movie mode 2 plays comics", 0, 0, 0, 2, {2, 9}, {{15, kPush, 9, 1, 1, 0}, {36, kReplace, 0, 0, 0, 0}},
         nullptr},
    };
    for (const SListCase& c : cases) {
        SCOPED_TRACE(c.what);
        SystemSettings.values[kSettingMovieMode] = c.movieMode;
        record->setup.gameMode = c.gameMode;
        // Only mode 1 reads the second half of the row. The other half is left empty, so a state
        // that read the wrong one would play nothing and fail.
        if (c.mode == 1) {
            SetRow({}, c.pairs);
        } else {
            SetRow(c.pairs, {});
        }
        CStateSessionStart* state = Make();
        ASSERT_NE(state, nullptr);
        state->mode = c.mode;
        // Set by hand, together with the mode, because these cases do not go through Enter.
        state->hasList = 1;
        state->toBattle = c.toBattle;
        state->FillEntries(kEntry);
        // Has to follow FillEntries, since it works on the entries found there. It also shortens
        // the list: when the presentation in {0, 40, 3, 11} cannot be loaded, the 3 behind it is
        // not played either.
        state->PreloadEntries();
        // Calls made while loading are dropped, so that the music check covers only the playing.
        TakeSeamCalls();
        EXPECT_EQ(Play(state), c.expected);
        const std::vector<std::string> seams = SeamNames();
        // A skipped comic's music is the comic player's, tested with it.
        for (const char* music : {"PlayStoryScriptMusic", "ApplyPresentationMusic"}) {
            // Both names are checked in each row, so music that should not start is noticed as
            // well as music that is missing.
            const bool expected = c.music != nullptr && std::string(c.music) == music;
            EXPECT_EQ(Called(seams, music), expected) << music;
        }
        delete state;
        // The preloaded scenes are global. Without the release, the next row would find those of
        // this one.
        DestroyStoryScene();
        ReleaseEventSceneContext();
    }
}

// A comic that movie mode 1 skips, or that follows a pop from 15 with (non-zero, 2), counts as seen.
TEST_F(SessionStartTest, SkippedComicsAreMarkedSeen) {
    struct SCase {
        std::uint32_t movieMode;
        std::int32_t popValue;
        std::vector<std::uint8_t> pairs;
        std::vector<std::int32_t> pushed;
        std::vector<std::uint8_t> seen;
    };
    // In the third row comic 9 is pushed and pops with (1, 2), so 10 and 12 are skipped and
    // marked, and the 3 behind them still pushes 2. In the fourth row that pop from 2 lies between
    // the comics, so 12 is played again. The first two rows differ by position: under movie mode 1
    // the comic behind another entry is marked, the one at the head of the list is not.
    const SCase cases[] = {
        {1, 0, {3, 11, 2, 9}, {2}, {9}},
        {1, 0, {2, 9, 3, 11}, {2}, {}},
        {0, 1, {2, 9, 2, 10, 2, 12, 3, 11}, {15, 2}, {10, 12}},
        // The movie's pop clears the request.
        {0, 1, {2, 9, 3, 11, 2, 12}, {15, 2, 15}, {}},
        {0, 0, {2, 9, 2, 10}, {15, 15}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "movie mode " << c.movieMode << " pop " << c.popValue);
        SystemSettings.values[kSettingMovieMode] = c.movieMode;
        // Marks made by an earlier row would otherwise count for this one.
        std::fill(std::begin(record->contentFlags.galleryColumn2), std::end(record->contentFlags.galleryColumn2), 0);
        SetRow(c.pairs, {});
        CStateSessionStart* state = Make();
        ASSERT_NE(state, nullptr);
        state->mode = 0;
        state->hasList = 1;
        state->FillEntries(kEntry);
        state->PreloadEntries();
        std::vector<std::int32_t> pushed;
        for (const STransition& t : Play(state, c.popValue, 2))
            if (t.mode == kPush) pushed.push_back(t.id);
        EXPECT_EQ(pushed, c.pushed);
        // 11 is the argument of a kind 3 entry and not a comic, so it must stay unmarked in all
        // rows.
        for (std::uint8_t comic : {9, 10, 11, 12}) {
            const bool seen = std::find(c.seen.begin(), c.seen.end(), comic) != c.seen.end();
            // Only bit 0x20 is the mark checked here; other bits in the byte do not matter.
            EXPECT_EQ((record->contentFlags.galleryColumn2[comic] & 0x20) != 0, seen) << "comic " << int(comic);
        }
        delete state;
    }
}

// A presentation row or a stage beyond its table gives no entries and no picture.
TEST_F(SessionStartTest, RowOrStageBeyondItsTableGivesNothing) {
    SetRow({}, {3, 11});
    // One entry inside the table, the first index behind it, and the largest value that the 16-bit
    // field can hold.
    for (const std::uint32_t entry : {kEntry, std::uint32_t{kStageRowCount}, std::uint32_t{0xFFFF}}) {
        SCOPED_TRACE(entry);
        record->setup.stageEntry = static_cast<std::uint16_t>(entry);
        record->battle.setup.byte37 = entry == kEntry ? 0 : 200;
        CStateSessionStart* state = Make();
        ASSERT_NE(state, nullptr);
        // The leading 1 selects the half after the battle, where SetRow put the pair. Enter fills
        // the entries itself, so FillEntries is not called here.
        state->Enter(1, 1, 0, 0);
        EXPECT_EQ(GetMapPreviewTexture(), nullptr);
        const std::uint8_t expectedKind = entry == kEntry ? 3 : kNone;
        // The valid entry must yield its kind 3 followed by the end marker. The two indexes beyond
        // the table must yield the end marker at once.
        EXPECT_EQ(state->entries[0].kind, expectedKind);
        EXPECT_EQ(state->entries[1].kind, kNone);
        delete state;
    }
}

// Entry after a battle: kinds 2 and 3 play at once; a presentation or an event scene first closes the
// screen with the fade layer. The threaded entry ends its loading screen.
TEST_F(SessionStartTest, EntryAfterBattleClosesTheScreenOnlyForLoadedScenes) {
    struct SCase {
        std::vector<std::uint8_t> pairs;
        std::int32_t step;
    };
    // The step is the one expected right after Enter: 0 plays the list, 1 still has to close the
    // screen.
    for (const SCase& c : {SCase{{2, 9, 3, 11}, 0}, SCase{{0, 5}, 1}, SCase{{1, 7}, 1}}) {
        SetRow({}, c.pairs);
        CSceneStateManager& manager = GetSceneStateManager();
        CStateSessionStart* state = Make();
        ASSERT_NE(state, nullptr);
        // Creating the state already installs the callback, before Enter runs; Enter must remove
        // it again together with the threaded entry flag.
        EXPECT_EQ(manager.loadingCallback, &DrawLoadingIndicatorStep);
        state->Enter(1, 1, 0, 0);
        EXPECT_EQ(state->step, c.step);
        EXPECT_EQ(state->panelClose, 0);
        EXPECT_EQ(manager.flags & CSceneStateManager::kFlagThreadedEntry, 0);
        EXPECT_EQ(manager.loadingCallback, nullptr);
        if (c.step == 1) {
            state->Update(1.0f);
            EXPECT_EQ(state->step, 2);
            EXPECT_TRUE(GetScreenFxManager()->IsSlotBusy(CScreenFxManager::kFade1));
            // A second update with the fade still running must not move on, because the state
            // waits for the slot to become free.
            state->Update(1.0f);
            EXPECT_EQ(state->step, 2);
            // Only the effects are advanced, by one second in sixty steps. The state's next update
            // then finds the fade finished and goes to step 0.
            for (int frame = 0; frame < 60; ++frame) GetScreenFxManager()->Update(1.0f / 60.0f);
            state->Update(1.0f);
            EXPECT_EQ(state->step, 0);
        }
        STransition t{};
        // Reaching step 0 only opens the way to the list; the first entry is left to a later
        // update.
        EXPECT_FALSE(TakeTransition(&t));
        delete state;
        DestroyStoryScene();
        ReleaseEventSceneContext();
    }
}

TEST_F(SessionStartTest, ResetOrFailedLoadGoesToTheMenuLoader) {
    // Cause 0 is a requested reset and cause 1 a failed load. Both must win over the entry that is
    // waiting in the list, so the first update already goes to 29.
    for (const int cause : {0, 1}) {
        SCOPED_TRACE(cause);
        SetRow({3, 11}, {});
        CStateSessionStart* state = Make();
        ASSERT_NE(state, nullptr);
        state->mode = 0;
        state->hasList = 1;
        state->FillEntries(kEntry);
        state->PreloadEntries();
        if (cause == 0) {
            GetSceneStateManager().flags |= CSceneStateManager::kFlagResetRequested;
        } else {
            GetLoadProgress().SetFlags(CLoadProgress::kFlagFailed);
        }
        state->Update(1.0f);
        STransition t{};
        ASSERT_TRUE(TakeTransition(&t));
        EXPECT_EQ(t, (STransition{29, kReplace, 23, 0, 0, 0}));
        delete state;
        // Both causes are cleared, so that the second pass tests the failed load alone.
        GetSceneStateManager().flags = 0;
        GetLoadProgress().flags.store(0);
    }
}

struct SBarCase {
    const char* what;
    std::int32_t toBattle;
    std::uint32_t loadFlags;
    std::int32_t loadStep;
    std::uint8_t bar;
};

// The list is left empty, so Play goes straight to the final transition, the point where the bar
// is taken over or left alone.
TEST_F(SessionStartTest, TheBattleStartTakesOverTheBarWhereTheLoadListHasGot) {
    // Differs from both 21 and 90, so an untouched bar can be told from one that was set.
    constexpr std::uint8_t kBefore = 5;
    // With step 7 a running list puts the bar at 21, but once all its steps are done it stands at
    // 90 with the same step. The bar keeps its 5 when no list is active, and also on the way to
    // 36, even with a list running.
    const SBarCase cases[] = {
        {"a running list", 1, CLoadProgress::kFlagActive, 7, 21},
        {"a list whose steps are all done", 1, CLoadProgress::kFlagActive | CLoadProgress::kFlagAllDone, 7, 90},
        {"no list running", 1, 0, 7, kBefore},
        {"to the pre-battle menu", 0, CLoadProgress::kFlagActive, 7, kBefore},
    };
    for (const SBarCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetRow({}, {});
        CStateSessionStart* state = Make();
        ASSERT_NE(state, nullptr);
        state->mode = 0;
        state->hasList = 1;
        state->toBattle = c.toBattle;
        state->FillEntries(kEntry);
        GetLoadProgress().flags.store(c.loadFlags);
        GetLoadProgress().step.store(c.loadStep);
        GetLoadingBar().progress = kBefore;
        const std::vector<STransition> transitions = Play(state);
        ASSERT_FALSE(transitions.empty());
        EXPECT_EQ(transitions.back().id, c.toBattle != 0 ? 18 : 36);
        EXPECT_EQ(GetLoadingBar().progress, c.bar);
        delete state;
        // The load progress is global, and an active flag left set would move the bar in the next
        // row.
        GetLoadProgress().flags.store(0);
        GetLoadProgress().step.store(0);
    }
    GetLoadingBar().progress = 0;
}

TEST_F(SessionStartTest, OnlinePartnerWaitTimesOutAfterTenSeconds) {
    COnlineSession session;
    CStateSessionStart* state = MakeWaitingForPartner(session);
    ASSERT_NE(state, nullptr);
    CSystemMessageWindow& messages = GetSystemMessageWindow();
    messages.answer = 0;
    messages.pendingError = 0;
    // 40 steps of 15 frames are ten seconds, not more.
    for (int frame = 0; frame < 40; ++frame) state->Update(15.0f);
    EXPECT_EQ(messages.pendingError, 0u);
    EXPECT_EQ(state->timedOut, 0);
    state->Update(15.0f);
    EXPECT_EQ(state->timedOut, 1);
    EXPECT_EQ(messages.pendingError, CSystemMessageWindow::kErrorFlowFailed);
    STransition t{};
    // The update that reports the timeout does not move on as well; the transition waits for a
    // later one.
    EXPECT_FALSE(TakeTransition(&t));
    // Now the wait is over: the empty list goes on to the pre-battle menu.
    messages.pendingError = 0;
    state->Update(1.0f);
    ASSERT_TRUE(TakeTransition(&t));
    EXPECT_EQ(t, (STransition{36, kReplace, 0, 0, 0, 0}));
    delete state;
}

TEST_F(SessionStartTest, PartnerSignalEndsTheWait) {
    COnlineSession session;
    CStateSessionStart* state = MakeWaitingForPartner(session);
    ASSERT_NE(state, nullptr);
    GetSystemMessageWindow().answer = 0;
    // Playing online without the partner's signal is not enough.
    EXPECT_EQ(state->IsPartnerReady(), 0);
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying | SOnlineFlags::kSkipRelayed);
    EXPECT_EQ(state->IsPartnerReady(), 1);
    // Asking also uses up the signal: kSkipRelayed is gone after the successful answer and
    // kPlaying stays. A second question would therefore need a new signal.
    EXPECT_EQ(record->OnlineFlags(), SOnlineFlags::kPlaying);
    delete state;
}

}  // namespace
