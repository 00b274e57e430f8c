// The staging actions: outcome requests, music, the event camera, event scenes, collection notices, the
// notice box and the players' controller events, each run on a mission with one event in group 0.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_request_service.h"
#include "game/event/event_action.h"
#include "game/roster/battle_player.h"
#include "game/roster/defeat_drops.h"
#include "game/roster/unit_controller.h"
#include "game/unit/unit.h"
#include "game/scene/event_scene.h"
#include "game/sound/bgm_player.h"
#include "game/sound/sound_system.h"
#include "tests/game/event/mission_action_fixture.h"

namespace {

// Records the requests it is given.
class CRecordingRequests final : public IBattleRequestService {
public:
    // Keeps the arguments in call order, so index 3 of a recorded request is the work-off flag
    // that the tests look at. It answers 1 to each request.
    int QueueBattleRequest(std::int32_t kind, std::int32_t value, std::int32_t extra, int workOff) override {
        requests.push_back({kind, value, extra, workOff});
        return 1;
    }
    std::vector<std::vector<std::int32_t>> requests;
};

// Records the notice box and the unlock notice.
class CNoticeHud final : public CQuietBattleHud {
public:
    void ShowNotice(const char* text, std::int32_t id, float displayTime) override {
        // The text is copied into a string, so the record does not depend on how long the caller
        // keeps its buffer.
        shown.push_back({text, id, displayTime});
    }
    void CloseNotice() override { ++closed; }
    void SetNoticeColours(std::uint32_t mask) override { masks.push_back(mask); }
    void ShowUnlockNotice(std::int32_t entry, std::int32_t kind) override {
        unlocked.push_back({entry, kind});
    }

    struct SShown {
        std::string text;
        std::int32_t id;
        float displayTime;
    };
    std::vector<SShown> shown;
    std::int32_t closed = 0;
    std::vector<std::uint32_t> masks;
    std::vector<std::vector<std::int32_t>> unlocked;
};

// Puts recording services in place of the HUD and the request queue and hangs one event in the
// mission's group, so that actions can be checked by what they asked for.
class StagingActionsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        SetBattleHudService(&notices);
        SetBattleRequestService(&requests);
        eventSlot = &event;
        // The group points at a member of this fixture. TearDown takes the event out again before
        // the base fixture does its own clean-up.
        group.events = &eventSlot;
        group.eventCount = 1;
    }
    void TearDown() override {
        SetBattleRequestService(nullptr);
        group.events = nullptr;
        group.eventCount = 0;
        CMissionActionFixture::TearDown();
    }
    CNoticeHud notices;
    CRecordingRequests requests;
    CMissionEvent event;
    CMissionEvent* eventSlot = nullptr;
};

TEST_F(StagingActionsTest, OutcomeRequestsCarryTheirKindAndFlagAndTheLastWorksTheQueueOff) {
    struct SCase {
        std::uint16_t type;
        std::uint16_t flag;
        std::vector<std::int32_t> request;
    };
    // Type 42 passes its flag on as it is with kind 0. Type 18 uses kind 1 and turns the flag
    // round, so flag 0 is sent as 1 and flag 1 as 0.
    const SCase cases[] = {
        {18, 0, {1, 5, 1, 0}},
        {18, 1, {1, 5, 0, 0}},
        {42, 0, {0, 5, 0, 0}},
        {42, 1, {0, 5, 1, 0}},
    };
    for (const SCase& c : cases) {
        requests.requests.clear();
        RunAction(c.type, {5, c.flag});
        ASSERT_EQ(requests.requests.size(), 1u) << c.type;
        EXPECT_EQ(requests.requests[0], c.request) << c.type << " flag " << c.flag;
    }

    // The event's requests: type 42 first, then type 18; only the last of them works the queue off.
    RunAction(42, {3, 0}, 1, true);
    RunAction(16, {0}, 1, true);
    RunAction(18, {4, 0}, 1, true);
    // The kept actions are listed in event order, since an action finds out from this list whether
    // another request follows it. Type 16 stands between the two and is not a request.
    CEventAction* actions[] = {kept[0], kept[1], kept[2]};
    event.actions = actions;
    event.actionCount = 3;
    // Drops what the three set-up runs recorded, so that the two Execute calls below give exactly
    // the requests counted.
    requests.requests.clear();
    actions[0]->Execute(1);
    actions[2]->Execute(1);
    ASSERT_EQ(requests.requests.size(), 2u);
    EXPECT_EQ(requests.requests[0][3], 0);
    EXPECT_EQ(requests.requests[1][3], 1);
    // The action list is a local array, so the event must let go of it before the test returns.
    event.actions = nullptr;
    event.actionCount = 0;
}

TEST_F(StagingActionsTest, MusicRestartsThePlayingTrackPlaysAnotherAndStopsOnlyWhenItCan) {
    // The music player is shared beyond this test, so its flags, track and requested track are
    // saved here and put back at the end.
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    const std::uint32_t savedFlags = music.flags;
    const std::int32_t savedTrack = music.currentTrack;
    const std::int32_t savedRequest = music.requestedTrack;
    record->battle.musicTrack = 9;

    // The last parameter asks for a stop. As it cannot be done here, the track recorded as 9 must
    // not be replaced by the 3 in the first parameter.
    RunAction(28, {3, 0, 0, 1});
    EXPECT_EQ(record->battle.musicTrack, 9) << "a stop that fails changes nothing";

    // Track 4 sounds: asked for again it starts over from its beginning.
    music.flags = 0;
    music.currentTrack = 4;
    RunAction(28, {4, 2, 0, 0});
    EXPECT_NE(music.flags & CBgmPlayer::kFlagStartPending, 0u);
    EXPECT_EQ(music.requestedTrack, 4);
    EXPECT_EQ(music.requestedSection, 2);

    // Another track with an override set: the override plays, the record keeps the asked track.
    music.flags = CBgmPlayer::kFlagStopped;
    music.currentTrack = CBgmPlayer::kNoTrack;
    record->battle.musicOverride = 12;
    // 30 frames are half a second, so the action stays in the running list until the update of 0.5
    // finishes it. Override 12 is what the player is asked for, while the record takes 6.
    RunAction(28, {6, 0, 30, 0}, 1, true);
    ASSERT_EQ(mission->runningActionCount, 1u) << "half a second's wait";
    mission->Update(0.5f);
    EXPECT_EQ(music.requestedTrack, 12);
    EXPECT_EQ(record->battle.musicTrack, 6);

    music.flags = savedFlags;
    music.currentTrack = savedTrack;
    music.requestedTrack = savedRequest;
    record->battle.musicOverride = 255;
}

TEST_F(StagingActionsTest, TheEventCameraHoldsPlayAndQuietensTheBattle) {
    struct SCase {
        const char* name;
        bool presentationOff;
        std::uint16_t keepSounds;
        std::uint16_t keepPlay;
        std::uint8_t paused;
        std::uint8_t active;
        std::uint8_t quiet;
    };
    const SCase cases[] = {
        {"presentation off", true, 0, 0, 0, 0, 0},
        {"holding, quiet", false, 0, 0, 1, 1, 1},
        {"play goes on, sounds kept", false, 1, 1, 0, 1, 0},
    };
    for (const SCase& c : cases) {
        // All three marks are cleared before each case, since the action that sets them does not
        // take them back within this test.
        mission->handlersPaused = 0;
        mission->eventCameraActive = 0;
        mission->quietSounds = 0;
        record->battle.progressFlags = c.presentationOff ? kProgressFlagLocked : 0;
        // The last two parameters keep sounds and keep play. Each spares one mark, quiet sounds
        // and paused handlers in that order, while the camera counts as active either way unless
        // presentation is off.
        RunAction(32, {100, 200, 300, 400, 500, 600, 0, 60, 60, 0, 0, c.keepSounds, c.keepPlay});
        EXPECT_EQ(mission->handlersPaused, c.paused) << c.name;
        EXPECT_EQ(mission->eventCameraActive, c.active) << c.name;
        EXPECT_EQ(mission->quietSounds, c.quiet) << c.name;
    }
}

TEST_F(StagingActionsTest, AnEventSceneStartsOnlyOutsideTwoPlayerPlay) {
    // 999 is a scene that no call here asks for, so finding 7 later shows that the request was
    // really filled in.
    EventSceneRequest.sceneId = 999;
    EventSceneRequested = 0;
    record->battle.progressFlags = kProgressFlagSecondPlayer;
    RunAction(46, {7, 0, 0});
    EXPECT_EQ(EventSceneRequested, 0);
    record->battle.progressFlags = 0;
    RunAction(46, {7, 0, 0});
    EXPECT_EQ(EventSceneRequested, 1);
    EXPECT_EQ(EventSceneRequest.sceneId, 7);
    EXPECT_EQ(EventSceneRequest.variant, 0) << "any variant";
    // The second word's low byte names the variant, kept 1-based in the request for the load to take.
    RunAction(46, {7, 2, 0});
    EXPECT_EQ(EventSceneRequest.variant, 3);
    // The request and its mark are globals that outlive the fixture, so they are reset for
    // whatever runs next.
    EventSceneRequest = SEventSceneRequest{};
    EventSceneRequested = 0;
}

TEST_F(StagingActionsTest, ACollectionEntryIsAnnouncedOnceAfterItsDelay) {
    std::uint8_t& flags = ProgressEntryFlag(40);
    // Starts with 0x8 alone. The announcement drops that bit and leaves 0x20, 0x4 and 0x1, and
    // 0x20 is then what keeps the second run silent.
    flags = 0x8;
    RunAction(55, {40, 60}, 1, true);
    EXPECT_TRUE(notices.unlocked.empty()) << "it waits a second";
    mission->Update(1.0f);
    ASSERT_EQ(notices.unlocked.size(), 1u);
    EXPECT_EQ(notices.unlocked[0], (std::vector<std::int32_t>{40, UnlockCollectionEntry::kUnlockNoticeKind}));
    EXPECT_EQ(flags, 0x20 | 0x4 | 0x1) << "seen, new instead of old, opened";
    RunAction(55, {40, 0});
    EXPECT_EQ(notices.unlocked.size(), 1u) << "an entry already seen is not announced again";

    flags = 0;
    record->battle.progressFlags = kProgressFlagLocked;
    // With presentation off the entry must not be marked either; otherwise it would count as seen
    // without having been shown.
    RunAction(55, {40, 0});
    EXPECT_TRUE(notices.unlocked.size() == 1u && flags == 0) << "presentation off";
    record->battle.progressFlags = 0;
    flags = 0;
}

TEST_F(StagingActionsTest, TheNoticeBoxShowsClosesAndTellsOfAnEntryOnce) {
    std::uint8_t& flags = ProgressEntryFlag(41);
    flags = 0x2;
    // 120 frames become 2 seconds. The 1 after it turns on the entry mode, in which entry 41 is
    // both the notice's id and the flag that allows it once. The 1 after the entry is the colour
    // mode.
    RunAction(66, {3, 1, 120, 1, 41, 1, 2, 5});
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].id, 41);
    EXPECT_EQ(notices.shown[0].displayTime, 2.0f);
    EXPECT_EQ(flags, 0x20 | 0x2 | 0x1) << "an owned entry keeps its state bits";
    EXPECT_EQ(notices.masks.size(), 1u) << "colour mode 1 sets the colours";
    RunAction(66, {3, 1, 120, 1, 41, 0, 0, 0});
    EXPECT_EQ(notices.shown.size(), 1u) << "once per entry";

    // Without the entry mode the 41 is ignored: the id is -1 and the seen flag does not hold the
    // box back. A time of 0 is passed on as -1.
    RunAction(66, {4, 1, 0, 0, 41, 0, 0, 0});
    ASSERT_EQ(notices.shown.size(), 2u) << "without the entry mode it shows every time";
    EXPECT_EQ(notices.shown[1].id, -1);
    EXPECT_EQ(notices.shown[1].displayTime, -1.0f) << "no time limit";
    // The second parameter chooses between showing and closing, and 0 closes without adding to the
    // shown list.
    RunAction(66, {4, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(notices.closed, 1);

    record->battle.setup.playMode = 1;
    RunAction(66, {4, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(notices.shown.size(), 2u) << "silent in mode 1";
    record->battle.setup.playMode = 0;
    flags = 0;
}

TEST_F(StagingActionsTest, ControllerEventsReachOnlyPlayersWhoseOfficerIsDefeated) {
    COfficer& first = Add(0);
    COfficer& second = Add(0);
    CUnit units[2];
    CUnitController controllers[2] = {CUnitController(1), CUnitController(2)};
    CBattlePlayer players[2];
    COfficer* officers[2] = {&first, &second};
    // Player i gets controller i, which leads to unit i and officer i. The action needs this whole
    // chain to get from a player to the officer whose defeat it tests.
    for (std::uint32_t i = 0; i < 2; ++i) {
        controllers[i].unit = &units[i];
        controllers[i].officer = officers[i];
        players[i].controller = &controllers[i];
        ASSERT_TRUE(roster->playerTable.PushBack(&players[i]));
    }
    struct SCase {
        const char* name;
        std::uint16_t event;
        bool firstDefeated;
        bool twoPlayers;
        std::int32_t raised;
    };
    // The second officer is defeated in every row, so whether its player is reached depends on the
    // two-player flag alone: one raise without it, two with it.
    const SCase cases[] = {
        {"event 4 is never raised", 4, true, true, 0},
        {"a defeated first player", 2, true, false, 1},
        {"the second player only with two players", 2, false, false, 0},
        {"both defeated, two players", 2, true, true, 2},
    };
    for (const SCase& c : cases) {
        first.state = COfficer::kStateExists | (c.firstDefeated ? COfficer::kStateDefeated : 0);
        second.state = COfficer::kStateExists | COfficer::kStateDefeated;
        record->battle.progressFlags = c.twoPlayers ? kProgressFlagSecondPlayer : 0;
        // Counts add up across calls, so they start from zero for each case.
        ClearControllerEventCounts();
        RunAction(92, {c.event, 0});
        EXPECT_EQ(GetControllerEventCount(c.event), c.raised) << c.name;
    }
    record->battle.progressFlags = 0;
    // The players are on this stack, so the table is emptied before they go out of scope.
    roster->playerTable.count = 0;
}

}  // namespace
