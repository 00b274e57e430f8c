// The sample battle's mission as a player meets it: the battle state plays the sample content's mission file
// headless, and its counters, states and result tell when each of its events ran.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "game/data/battle_progress.h"
#include "game/battle/stage_setup.h"
#include "game/event/battle_message_generator.h"
#include "game/event/mission_event_group.h"
#include "game/roster/officer.h"
#include "game/roster/officer_handover.h"
#include "game/stage/gate_map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/placed_object_requests.h"
#include "online/online_flags.h"
#include "tools/content/sample_mission.h"
#include "ui/battle/hud_battle_log_window.h"
#include "ui/battle/hud_speech_window.h"
#include "tools/content/stage_layout_writer.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/map_window.h"

namespace {

class BattleMissionRunTest : public CBattlePlayFixture {
protected:
    // The value of counter `index` of the mission's first event group; -1 while it has none.
    static std::int32_t Counter(std::uint16_t index) {
        const CBattleMission* mission = GetBattleMission();
        if (mission == nullptr || mission->eventGroupCount == 0 || mission->eventGroups[0] == nullptr)
            return -1;
        const CGroupCounter* counter = mission->eventGroups[0]->GetCounter(index);
        return counter != nullptr ? counter->value : -1;
    }

    // The sample battle loaded with its units and squads placed.
    void LoadSampleBattle() {
        LoadBattle(1);
        if (HasFatalFailure()) return;
        ExpectSetUpPlayerSquads();
    }

    // The roster's part of the progress record's held mid-battle image; empty when none is held.
    static std::vector<std::uint8_t> HeldRosterPart() {
        const CProgressRecord* record = GetProgressRecord();
        SBattleImagePart parts[kBattleImageParts] = {};
        if (record->snapshotBuffer == nullptr ||
            SplitBattleImage(record->snapshot.head, record->snapshotBuffer, kSnapshotBufferSize, parts) == 0)
            return {};
        const SBattleImagePart& roster = parts[kBattleImageRosterPart];
        return {roster.bytes, roster.bytes + roster.size};
    }

    static COfficer* Officer(std::uint16_t index) { return GetBattleRoster()->GetOfficer(index); }

    // The stage's gate object on the east side of cell (0, 0), where the sample's gate site stands.
    static const CGateMapObject* SampleGate() {
        const CStageManager* stage = GetStageManager();
        return stage != nullptr && stage->mapObjects != nullptr
                   ? dynamic_cast<const CGateMapObject*>(stage->mapObjects->FindGateOnLink(0, 0, 0))
                   : nullptr;
    }
    // The x axis of the gate's swinging leaf: 0 closed, -0.8 open.
    static float SwingingLeaf(const CGateMapObject& gate) { return gate.parts[2].partWorldMatrix[0]; }

    // Group 0's keyed slot of the key; null when no record holds it.
    static const CGroupSlot* KeyedSlot(std::int32_t key) {
        const CMissionEventGroup* group = GetBattleMission()->eventGroups[0];
        for (std::uint32_t i = 0; i < CMissionEventGroup::kSlots; ++i) {
            const CGroupSlot* slot = group->GetSlot(i);
            if (slot != nullptr && slot->key == key) return slot;
        }
        return nullptr;
    }

    // The map's routes as (start officer, end officer) pairs, in list order.
    static std::vector<std::pair<std::int32_t, std::int32_t>> Routes(const CBattleMap& map) {
        std::vector<std::pair<std::int32_t, std::int32_t>> routes;
        for (std::int32_t i = 0; i < map.layers.routes.count; ++i) {
            const auto* route = At<CMapRouteLine>(map.layers.routes, i);
            routes.emplace_back(route->officer, route->other);
        }
        return routes;
    }

    // Whether player 0's map drew the route at its last update: a dotted line of arrows turned along it, the
    // first at its start, its head at its end (each within a dot's spacing on the screen).
    static bool DrewRoute(const CBattleMap& map, const CMapRouteLine& route) {
        constexpr std::int32_t kRotatedIcon = 1;
        constexpr std::int32_t kDotKind = 36;
        constexpr std::int32_t kHeadKind = 29;
        constexpr float kSpacing = 10.0f;
        const CMapWindow& window = map.window[0];
        const float ax = MapToScreenX(window, route.bounds[0]);
        const float ay = MapToScreenY(window, route.bounds[1]);
        const float bx = MapToScreenX(window, route.bounds[2]);
        const float by = MapToScreenY(window, route.bounds[3]);
        const float angle = std::atan2(route.bounds[3] - route.bounds[1], route.bounds[2] - route.bounds[0]) +
                            3.14159265f / 2.0f;
        const std::int32_t listed = GetBattleHud().drawSlot ^ 1;
        const MapOverlayCommand* first = map.layers.overlayBuffer[0] + listed * kMapOverlaysPerSlot;
        bool start = false;
        bool head = false;
        for (const MapOverlayCommand* c = first; c != first + map.layers.overlayCount[0][listed]; ++c) {
            if (c->type != kRotatedIcon || std::abs(c->angle - angle) > 1e-4f) continue;
            const float x = static_cast<float>(c->destination[0]) + static_cast<float>(c->destination[2]) / 2.0f;
            const float y = static_cast<float>(c->destination[1]) + static_cast<float>(c->destination[3]) / 2.0f;
            if (c->argument == kDotKind && std::hypot(x - ax, y - ay) <= kSpacing) start = true;
            if (c->argument == kHeadKind && std::hypot(x - bx, y - by) <= kSpacing) head = true;
        }
        return start && head;
    }

    // One frame of the battle state, its card confirmed when it asks.
    static void ConfirmedFrame(const CStateBattle& state) {
        if ((state.flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        Frame();
        GetPadState(0).pressed = 0;
    }
};

TEST_F(BattleMissionRunTest, TheSampleMissionRunsItsEventsOnTheBattleClockToItsVictory) {
    LoadSampleBattle();
    if (HasFatalFailure()) return;
    CBattleMission* mission = GetBattleMission();
    // The set-up run of the battle's start set its counter; the others wait for the first pass.
    EXPECT_EQ(mission->state, CBattleMission::kStateStarting);
    EXPECT_EQ(Counter(content::kSampleSetupCounter), 1);
    EXPECT_EQ(Counter(content::kSampleImmediateCounter), 0);
    EXPECT_EQ(Counter(content::kSampleQueuedCounter), 0);

    EnterBattleState();
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the mission run");
    int runningFrame = -1;
    int immediateFrame = -1;
    int queuedFrame = -1;
    int wonFrame = -1;
    int endedFrame = -1;
    int turnedFrame = -1;
    int taggedFrame = -1;
    const COfficer* turned = Officer(content::kSampleTurnedOfficer);
    const COfficer* tagged = Officer(content::kSampleTaggedOfficer);
    ASSERT_EQ(turned->team, 1);
    ASSERT_NE(tagged->eventGroupA, content::kSampleOfficerTag);
    ASSERT_NE(tagged->gaugeLevel, content::kSampleOfficerLevel);
    float shownAtRunning = -1.0f;
    float shownAtWon = -1.0f;
    for (int frame = 1; endedFrame < 0 && frame <= 3 * kFrames; ++frame) {
        ConfirmedFrame(*state);
        if (mission->state == CBattleMission::kStateRunning && runningFrame < 0) {
            runningFrame = frame;
            // The HUD shows the battle clock, as a mission's timer action would ask for it.
            mission->timerShown = 1;
            mission->timerGroup = 0;
            mission->timerIndex = 0;
            const CGroupTimer* shown = mission->GetDisplayedTimer();
            ASSERT_NE(shown, nullptr);
            shownAtRunning = shown->value;
        }
        if (mission->state == CBattleMission::kStateWon && wonFrame < 0 &&
            mission->GetDisplayedTimer() != nullptr)
            shownAtWon = mission->GetDisplayedTimer()->value;
        if (Counter(content::kSampleImmediateCounter) == 1 && immediateFrame < 0) immediateFrame = frame;
        if (Counter(content::kSampleQueuedCounter) == 1 && queuedFrame < 0) queuedFrame = frame;
        if (mission->state == CBattleMission::kStateWon && wonFrame < 0) wonFrame = frame;
        if (turned->team == content::kSamplePlayersTeam && turnedFrame < 0) turnedFrame = frame;
        if (tagged->eventGroupA == content::kSampleOfficerTag && taggedFrame < 0) taggedFrame = frame;
        if (mission->state == CBattleMission::kStateEnded) endedFrame = frame;
    }
    ASSERT_GT(runningFrame, 0);
    // The first pass of the running mission triggers the immediate event; the battle clock, which starts
    // with the running state, triggers the queued event at 5 s and the victory at 10 s; the victory ends
    // the mission 3 s later, its queue empty and no banner asked for.
    EXPECT_LE(immediateFrame - runningFrame, 1);
    EXPECT_GE(immediateFrame, runningFrame);
    ExpectAbout(queuedFrame - runningFrame, content::kSampleQueuedSeconds);
    ExpectAbout(wonFrame - runningFrame, content::kSampleVictorySeconds);
    // The queued event turns an enemy officer to the players' team, which the victory also waits for, and
    // tags and raises another before its lines go to the battle log; the gauge leaves the level it was given.
    EXPECT_EQ(turnedFrame, queuedFrame);
    EXPECT_EQ(taggedFrame, queuedFrame);
    EXPECT_EQ(tagged->gaugeLevel, content::kSampleOfficerLevel);
    ExpectAbout(endedFrame - wonFrame, CBattleMission::kWonHoldSeconds);
    // The shown clock advanced with the frames.
    EXPECT_NEAR(shownAtWon - shownAtRunning, static_cast<float>(wonFrame - runningFrame) / 60.0f,
                2.0f / 60.0f);
    EXPECT_EQ(Counter(content::kSampleSetupCounter), 1);
    const CBattleProgress& battle = GetProgressRecord()->battle;
    EXPECT_EQ(battle.outcome, CBattleProgress::kWon);
    EXPECT_NE(battle.progressFlags & kProgressFlagWon, 0u);
}

// The battle's first-frame generator tells the opening: the speech window opens with a line of the players'
// team, the sample stage's class naming the line (line class 3, line 86 of the speaker's block), the speaker's
// portrait beside it, and closes after its 4.3 s.
TEST_F(BattleMissionRunTest, TheOpeningSpeaksALineOfThePlayersTeamInTheSpeechWindow) {
    LoadSampleBattle();
    if (HasFatalFailure()) return;
    // Game modes 0 and 1 (the story) tell no situation messages: the battle is played in mode 2.
    GetProgressRecord()->battle.setup.gameMode = 2;
    EnterBattleState();
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the opening line");
    int openedFrame = -1;
    int closedFrame = -1;
    SSpeechMessage shown = {};
    std::int32_t generatorStep = -1;
    for (int frame = 1; closedFrame < 0 && frame <= 2 * kFrames; ++frame) {
        ConfirmedFrame(*state);
        // The HUD is made when the battle starts to play.
        const CHudSpeechWindow* speech = GetHudSpeechWindow();
        if (speech == nullptr) continue;
        if (openedFrame < 0 && speech->state == CHudSpeechWindow::kStateOpening) {
            openedFrame = frame;
            shown = speech->message;
        }
        // A mid-battle image taken while the line shows holds the opening's generator, waiting on the window
        // to say its reply.
        if (openedFrame >= 0 && frame == openedFrame + 60) {
            const CBattleMission* mission = GetBattleMission();
            ASSERT_EQ(mission->generatorCount, 1u);
            generatorStep = mission->generators[0]->step;
            EXPECT_EQ(mission->generators[0]->GetKind(), 10u);
            ASSERT_EQ(GetProgressRecord()->CaptureSnapshot(), 1);
        }
        if (openedFrame >= 0 && speech->state == CHudSpeechWindow::kStateIdle) closedFrame = frame;
    }
    ASSERT_GE(openedFrame, 0) << "the opening was never spoken";
    ASSERT_NE(shown.officer, nullptr);
    EXPECT_EQ(shown.officer->team, 0);
    // Every sample entry row speaks the block of its own number.
    EXPECT_EQ(std::string(shown.text), "Line 86 of " + std::to_string(shown.officer->entryRow));
    EXPECT_EQ(shown.portraitCharacter, shown.officer->portrait);
    EXPECT_NE(shown.portraitCharacter, CHudSpeechWindow::kNoPortrait);
    ASSERT_GT(closedFrame, 0) << "the window never closed";
    const float shownSeconds = static_cast<float>(closedFrame - openedFrame) / 60.0f;
    EXPECT_GE(shownSeconds, 4.3f);
    EXPECT_LE(shownSeconds, 5.0f);

    // The resumed battle keeps the live generator at its step.
    EXPECT_EQ(generatorStep, 1);
    GetSceneStateManager().Teardown();
    GetGameSystemManager()->ReleaseSession();
    const char* failure = BeginSampleBattleSession(1, 1);
    ASSERT_EQ(failure, nullptr) << failure;
    for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
    const CBattleMission* resumed = GetBattleMission();
    ASSERT_NE(resumed, nullptr);
    ASSERT_EQ(resumed->generatorCount, 1u);
    EXPECT_EQ(resumed->generators[0]->GetKind(), 10u);
    EXPECT_EQ(resumed->generators[0]->step, generatorStep);
}

// The sample's queued event logs its message at 5 s; a mid-battle image taken at 7 s and resumed keeps the
// battle log, the event counters, the events still to come and the roster, and plays on to the victory.
TEST_F(BattleMissionRunTest, TheQueuedEventLogsItsMessageAndAResumedBattleKeepsTheLog) {
    LoadSampleBattle();
    if (HasFatalFailure()) return;
    EnterBattleState();
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    CBattleMission* mission = GetBattleMission();
    CWatchdog watchdog("the mission run to 7 s");
    // Until the queued event the sample gate stands closed, as its site set it.
    for (int frame = 1; frame <= 3 * kFrames && mission->GetBattleClock() < 4.5f; ++frame) ConfirmedFrame(*state);
    const CGateMapObject* gate = SampleGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->slot.phase, CMapObject::kGateClosed);
    EXPECT_NEAR(SwingingLeaf(*gate), 0.0f, 1e-5f);
    for (int frame = 1; frame <= 3 * kFrames && mission->GetBattleClock() < 7.0f; ++frame) ConfirmedFrame(*state);
    ASSERT_GE(mission->GetBattleClock(), 7.0f);
    // The queued event opened it: its leaves have moved, and the map blinks the cell beside its link.
    EXPECT_EQ(gate->slot.phase, CMapObject::kGateOpen);
    EXPECT_NEAR(SwingingLeaf(*gate), -0.8f, 1e-5f);
    const CBattleMap* map = GetBattleMap();
    ASSERT_NE(map, nullptr);
    bool gateCellBlinks = false;
    for (std::int32_t i = 0; i < map->layers.blinkIcons.count; ++i) {
        const auto* blink = static_cast<const CMapBlinkIcon*>(map->layers.blinkIcons.items[i]);
        gateCellBlinks = gateCellBlinks || (blink->kind == 14 && blink->type == CMapBlinkIcon::kPoint &&
                                            blink->bounds[0] == 2250.0f && blink->bounds[1] == 1250.0f);
    }
    EXPECT_TRUE(gateCellBlinks) << "the gate's alert blinks cell (4, 2) on the map";
    // The same event guides player 0's officer to the corner of the pinned cell and links the turned officer to
    // it: both stay past the routes' ten seconds (the officers are guided). The route is drawn as a dotted line
    // with its arrow head at the corner; the link follows both officers, who stand closer together than one
    // dot's spacing on the whole map, so it draws no dot.
    const std::vector<std::pair<std::int32_t, std::int32_t>> routes = {{content::kSampleGuidedOfficer, -1},
                                                                       {content::kSampleLinkedOfficer,
                                                                        content::kSampleGuidedOfficer}};
    ASSERT_EQ(Routes(*map), routes);
    const auto* toCell = At<CMapRouteLine>(map->layers.routes, 0);
    EXPECT_EQ(toCell->bounds[2], content::kSampleRouteCell[0] * 500.0f);
    EXPECT_EQ(toCell->bounds[3], content::kSampleRouteCell[1] * 500.0f);
    const auto* link = At<CMapRouteLine>(map->layers.routes, 1);
    EXPECT_EQ(link->bounds[2], Officer(content::kSampleGuidedOfficer)->pos[0]) << "the link follows its officer";
    EXPECT_EQ(link->bounds[3], Officer(content::kSampleGuidedOfficer)->pos[1]);
    EXPECT_TRUE(DrewRoute(*map, *toCell)) << "the route to the cell";
    // The objective the same event starts shows its line in the battle log window; the event's message
    // waits until that line has gone.
    const content::SMissionFileContent written = content::SampleMission();
    const std::string message = written.messages[content::kSampleQueuedMessage];
    const std::string objective = written.messages[content::kSampleObjectiveMessage];
    ASSERT_EQ(mission->battleLogCount, 1u);
    EXPECT_EQ(std::string(mission->battleLog[0].text), objective);
    EXPECT_NEAR(mission->battleLog[0].clock, static_cast<float>(content::kSampleQueuedSeconds), 0.05f);
    const CHudBattleLogWindow* log = GetHudBattleLogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::string(log->text), objective);
    EXPECT_EQ(IsHudMessageBusy(), 1);
    EXPECT_EQ(Counter(content::kSampleQueuedCounter), 1);
    // The queued event's keyed slot holds its cell and is active, and player 0's officer is told of it.
    const CGroupSlot* slot = KeyedSlot(content::kSampleSlotObjective);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->state, 1);
    ASSERT_EQ(slot->cellCount, 1);
    EXPECT_EQ(slot->cells[0].x, content::kSampleSlotCell[0]);
    EXPECT_EQ(slot->cells[0].z, content::kSampleSlotCell[1]);
    EXPECT_EQ(Officer(0)->noticeCode, kObjectiveNoticeNew);
    EXPECT_FLOAT_EQ(Officer(0)->noticeTime, kObjectiveNoticeSeconds);
    ASSERT_EQ(Officer(content::kSampleTaggedOfficer)->eventGroupA, content::kSampleOfficerTag);
    ASSERT_EQ(Officer(content::kSampleTaggedOfficer)->gaugeLevel, content::kSampleOfficerLevel);
    const std::uint32_t eventCount = mission->eventGroups[0]->eventCount;
    std::vector<std::uint8_t> eventFlags;
    for (std::uint32_t i = 0; i < eventCount; ++i) eventFlags.push_back(mission->eventGroups[0]->GetEvent(i)->flags);

    CProgressRecord& record = *GetProgressRecord();
    ASSERT_EQ(record.CaptureSnapshot(), 1);
    const std::vector<std::uint8_t> savedRoster = HeldRosterPart();
    ASSERT_FALSE(savedRoster.empty());
    const std::int32_t savedControllers = GetBattleRoster()->activeControllers.count;
    GetSceneStateManager().Teardown();
    GetGameSystemManager()->ReleaseSession();
    const char* failure = BeginSampleBattleSession(1, 1);
    ASSERT_EQ(failure, nullptr) << failure;
    for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
    // The resumed roster is the saved one: a second save writes its part byte for byte.
    ASSERT_EQ(record.CaptureSnapshot(), 1);
    EXPECT_TRUE(HeldRosterPart() == savedRoster) << "the roster part differs after the resume";
    mission = GetBattleMission();
    ASSERT_NE(mission, nullptr);
    ASSERT_EQ(mission->battleLogCount, 1u);
    EXPECT_EQ(std::string(mission->battleLog[0].text), objective);
    const CGroupSlot* resumedSlot = KeyedSlot(content::kSampleSlotObjective);
    ASSERT_NE(resumedSlot, nullptr) << "the keyed slot comes back with the event state";
    EXPECT_EQ(resumedSlot->state, 1);
    const CGateMapObject* resumedGate = SampleGate();
    ASSERT_NE(resumedGate, nullptr);
    EXPECT_EQ(resumedGate->slot.phase, CMapObject::kGateOpen) << "the gate comes back open";
    ASSERT_NE(GetBattleMap(), nullptr);
    EXPECT_EQ(Routes(*GetBattleMap()), routes) << "the map's routes come back";
    EXPECT_EQ(Counter(content::kSampleQueuedCounter), 1);
    EXPECT_EQ(Counter(content::kSampleSetupCounter), 1);
    EXPECT_GE(mission->GetBattleClock(), 7.0f) << "the battle clock is a group timer and comes back";
    ASSERT_EQ(mission->eventGroups[0]->eventCount, eventCount);
    for (std::uint32_t i = 0; i < eventCount; ++i)
        EXPECT_EQ(mission->eventGroups[0]->GetEvent(i)->flags, eventFlags[i]) << i;

    // The battle's first frame puts the saved controllers' units back on the field, the players' leaders
    // under their players, instead of starting the roster afresh.
    CBattleRoster* roster = GetBattleRoster();
    EXPECT_EQ(roster->activeControllers.count, savedControllers);
    EnterSampleBattleState();
    Frame();
    for (std::uint32_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const CBattlePlayer* player = roster->GetPlayer(p);
        ASSERT_NE(player->controller, nullptr);
        const CUnit* unit = player->controller->unit;
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->IsPlayerControlled());
        EXPECT_EQ(unit->GetPlayerIndex(), static_cast<std::int32_t>(p));
    }
    // It plays on from where it was saved to the victory.
    state = BattleState();
    ASSERT_NE(state, nullptr);
    for (int frame = 0; frame < 3 * kFrames && mission->state != CBattleMission::kStateWon; ++frame)
        ConfirmedFrame(*state);
    EXPECT_EQ(mission->state, CBattleMission::kStateWon);
    EXPECT_NEAR(mission->GetBattleClock(), static_cast<float>(content::kSampleVictorySeconds), 0.1f);
    // The resumed event went on to its message once the objective's line had gone.
    ASSERT_EQ(mission->battleLogCount, 2u);
    EXPECT_EQ(std::string(mission->battleLog[1].text), message);
    EXPECT_EQ(Officer(content::kSampleTaggedOfficer)->eventGroupA, content::kSampleOfficerTag);
    EXPECT_EQ(Officer(content::kSampleTaggedOfficer)->gaugeLevel, content::kSampleOfficerLevel);
    EXPECT_EQ(Officer(content::kSampleTurnedOfficer)->team, content::kSamplePlayersTeam);
    GetSceneStateManager().Teardown();
    GetGameSystemManager()->ReleaseSession();
}

// The sample mission played without the queued event's side change: the victory waits for the turned officer
// past its 10 s. The second player's entry is left as a one-player battle's spawn leaves it, withdrawn and no
// player's: the queued event's move order to it leaves it there.
TEST_F(BattleMissionRunTest, WithoutTheSideChangeTheVictoryWaitsAndAnEmptySecondEntryStaysOut) {
    LoadSampleBattle();
    if (HasFatalFailure()) return;
    CBattleMission* mission = GetBattleMission();
    CMissionEvent* queued = nullptr;
    for (std::uint32_t i = 0; i < mission->eventGroups[0]->eventCount; ++i) {
        CMissionEvent* event = mission->eventGroups[0]->GetEvent(i);
        for (std::uint32_t a = 0; a < event->actionCount; ++a)
            if (event->GetAction(a)->type == 22) queued = event;
    }
    ASSERT_NE(queued, nullptr);
    // The side change moves to the end of the list, past the count, and so never runs; the count comes back
    // before the mission is released.
    std::uint32_t side = queued->actionCount;
    for (std::uint32_t i = 0; i < queued->actionCount; ++i)
        if (queued->GetAction(i)->type == 3) side = i;
    ASSERT_LT(side, queued->actionCount);
    const std::uint32_t actionCount = queued->actionCount;
    std::rotate(queued->actions + side, queued->actions + side + 1, queued->actions + actionCount);
    queued->actionCount = actionCount - 1;

    EnterBattleState();
    COfficer* second = Officer(content::kSampleSecondPlayerEntry);
    second->state = (second->state & ~COfficer::kStatePlayerOfficer) | COfficer::kStateWithdrawn;
    const float at[2] = {second->pos[0], second->pos[1]};
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    CWatchdog watchdog("the mission run past 10 s");
    for (int frame = 1; frame <= 3 * kFrames && mission->GetBattleClock() < 12.0f; ++frame) ConfirmedFrame(*state);
    EXPECT_GE(mission->GetBattleClock(), 12.0f);
    EXPECT_EQ(mission->state, CBattleMission::kStateRunning);
    EXPECT_EQ(Counter(content::kSampleQueuedCounter), 1) << "the rest of the queued event ran";
    EXPECT_EQ(Officer(content::kSampleTaggedOfficer)->eventGroupA, content::kSampleOfficerTag);
    EXPECT_EQ(Officer(content::kSampleTurnedOfficer)->team, 1);
    EXPECT_NE(second->state & COfficer::kStateWithdrawn, 0u) << "not brought back by the move order";
    EXPECT_EQ(second->pos[0], at[0]);
    EXPECT_EQ(second->pos[1], at[1]);
    queued->actionCount = actionCount;
    GetSceneStateManager().Teardown();
    GetGameSystemManager()->ReleaseSession();
}

// The sample mission's set-up as the battle loads it: slot 0 holds the lists of the sample layout, and list
// 2's two stage objects stand in the stage's run-time slots as request-backed map objects on their cell
// sides. A battle resumed from the mid-battle image places them again with the codes the image kept, and
// once its session is released the battle's pools hold what they held before the battle.
TEST_F(BattleMissionRunTest, TheSampleSetUpPlacesItsStageObjectsAndTheMidBattleImageKeepsThem) {
    const std::int32_t battlePoolAtStart = GetPool(kBattlePool)->BytesInUse();
    const std::int32_t unitPoolAtStart = GetPool(kUnitPool)->BytesInUse();
    // The set-up lives from the mission's creation in the first load-step list to the end of the load.
    BeginBattleSession(1);
    if (HasFatalFailure()) return;
    SelectStageSetupSlot(0);
    const CStageSetup* setup = StageSetup();
    ASSERT_NE(setup, nullptr);
    const content::SMissionSetupContent written = content::SampleMissionSetup();
    EXPECT_EQ(setup->officerCount, written.officers.size());
    EXPECT_EQ(setup->gateCount, written.gates.size());
    EXPECT_EQ(setup->objectCount, written.objects.size());
    EXPECT_EQ(setup->areaCount, written.areas.size());
    EXPECT_EQ(setup->teamObjectCount, written.teamObjects.size());
    EXPECT_EQ(setup->linkCount, content::SampleStageLayout().links.size());
    RunBattleStart();
    if (HasFatalFailure()) return;
    EXPECT_EQ(StageSetup(), nullptr);

    // The layout's objects at (12, 7) on side 0 and (27, 18) on side 2, in hundreds of units.
    struct SPlaced {
        float x, z;
        std::int32_t kindCode;
    };
    constexpr SPlaced kPlaced[2] = {{1080.0f, 750.0f, 1}, {2920.0f, 1750.0f, 3}};
    const auto placed = [](std::uint32_t i) {
        const CMapObjectTable* table = GetStageManager()->mapObjects;
        return table != nullptr && i < table->objectCount ? dynamic_cast<CPlacedMapObject*>(table->objects[i])
                                                          : nullptr;
    };
    ASSERT_EQ(GetStageManager()->mapObjects->runtimeCount, 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CPlacedMapObject* object = placed(i);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->requestIndex, i);
        EXPECT_EQ(object->kindCode, kPlaced[i].kindCode);
        EXPECT_EQ(object->ownerCode, kPlacedObjectOwnerNone);
        EXPECT_EQ(object->GetWorldPosition()[0], kPlaced[i].x);
        EXPECT_EQ(object->GetWorldPosition()[2], kPlaced[i].z);
    }

    // Mid-battle, the first object's state and owner change; the image keeps them.
    placed(0)->stateByte = 6;
    placed(0)->ownerCode = 0x85;
    CProgressRecord& record = *GetProgressRecord();
    ASSERT_EQ(record.CaptureSnapshot(), 1);
    GetGameSystemManager()->ReleaseSession();
    ASSERT_EQ(GetStageManager(), nullptr);

    const char* failure = BeginSampleBattleSession(1, 1);
    ASSERT_EQ(failure, nullptr) << failure;
    for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
    ASSERT_NE(GetStageManager(), nullptr);
    ASSERT_EQ(GetPlacedObjectRequestCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CPlacedMapObject* object = placed(i);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetWorldPosition()[0], kPlaced[i].x);
        EXPECT_EQ(object->GetWorldPosition()[2], kPlaced[i].z);
        EXPECT_EQ(object->kindCode, kPlaced[i].kindCode);
    }
    EXPECT_EQ(placed(0)->stateByte, 6);
    EXPECT_EQ(placed(0)->ownerCode, 0x85);
    EXPECT_EQ(GetPlacedObjectRequest(0)->state, 6) << "the image's codes go back into the request";
    EXPECT_EQ(GetPlacedObjectRequest(0)->owner, 0x85);
    EXPECT_EQ(placed(1)->stateByte, 0);

    GetGameSystemManager()->ReleaseSession();
    EXPECT_EQ(GetPool(kBattlePool)->BytesInUse(), battlePoolAtStart);
    EXPECT_EQ(GetPool(kUnitPool)->BytesInUse(), unitPoolAtStart);
}

TEST_F(BattleMissionRunTest, AComputerOfficerRisesAtSeventyPercentAndAGuestPostsNoMessage) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    CBattleRoster* roster = GetBattleRoster();
    // The players' officers came from their spawn records: team 0, bound to their players, at level 2.
    for (std::uint32_t p = 0; p < 2; ++p) {
        const COfficer* player = roster->GetPlayer(p)->officer;
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->team, 0);
        EXPECT_EQ(player->playerIndex, p);
        EXPECT_EQ(player->gaugeLevel, 2);
    }
    EnterBattleState();
    PlayUntilItPlays();
    if (HasFatalFailure()) return;

    // A computer officer of team 1 joins the field with a squad of its own at full strength.
    COfficer* officer = COfficer::Create(roster->allocator);
    ASSERT_NE(officer, nullptr);
    const auto spawnRecord =
        MakeSpawnRecord({.character = kSampleOfficerCharacter, .x = 40, .z = 40, .side = 3, .squads = 1});
    const auto index = static_cast<std::uint32_t>(roster->officerTable.count);
    ASSERT_EQ(officer->Spawn(index, spawnRecord.data(), 0), 1);
    ASSERT_TRUE(roster->officerTable.PushBack(officer));
    CSquad* squad = CSquad::Create(roster->allocator);
    ASSERT_NE(squad, nullptr);
    ASSERT_TRUE(roster->squadTable.PushBack(squad));
    squad->SetUp(static_cast<std::uint32_t>(roster->squadTable.count - 1), officer, 0);
    officer->AddSquad(squad);
    squad->leaderMax = squad->leaderStrength = squad->leaderPrevious = 1000;
    squad->poolMax = squad->poolStrength = 0;
    EXPECT_EQ(officer->team, 1);
    EXPECT_EQ(officer->gaugeLevel, 2);

    const auto runFrames = [](int count) {
        for (int frame = 0; frame < count; ++frame) Frame();
    };
    runFrames(10);
    EXPECT_EQ(officer->gaugeLevel, 2) << "at full strength";
    squad->leaderStrength = 700;
    runFrames(10);
    EXPECT_EQ(officer->gaugeLevel, 3) << "driven to 70 %";
    EXPECT_EQ(officer->moodClass, 3);

    // On an online guest's side the officer's 500th defeat posts no battle message; offline it does.
    CBattleMission* mission = GetBattleMission();
    // Every kind is told here: the kill counts are what this test posts.
    mission->messageKindMask = 0;
    CProgressRecord* record = GetProgressRecord();
    const std::uint32_t flags = record->RunWord(kRunOnlineFlags);
    const std::uint32_t generators = mission->generatorCount;
    const std::uint32_t logged = mission->battleLogCount;
    officer->kind = 1;
    record->SetRunWord(kRunOnlineFlags, SOnlineFlags::kPlaying);
    officer->AddKoCount(500);
    record->SetRunWord(kRunOnlineFlags, flags);
    EXPECT_EQ(officer->koCount, 500u);
    EXPECT_EQ(mission->generatorCount, generators);
    runFrames(5);
    EXPECT_EQ(mission->battleLogCount, logged);
    officer->AddKoCount(500);
    EXPECT_EQ(mission->generatorCount, generators + 1) << "the 1,000th is posted offline";
}

// Standing by and handing over are the roster's own officers, not the set-up's: the sample battle's fresh
// set-up gives team 1 its three standby groups (one state bit each) and its reserves their hand-over slots,
// while the officers of the set-up records carry none of those bits.
TEST_F(BattleMissionRunTest, TheSampleBattlesTeam1StandsByInThreeGroupsWithItsReservesHandOverSlots) {
    LoadSampleBattle();
    if (HasFatalFailure()) return;
    const CBattleRoster* roster = GetBattleRoster();
    ASSERT_NE(roster, nullptr);
    const auto officerAt = [roster](std::int32_t i) {
        return static_cast<const COfficer*>(roster->officerTable.items[i]);
    };
    constexpr std::uint64_t kStandby[3] = {COfficer::kStateStandby1, COfficer::kStateStandby2,
                                           COfficer::kStateStandby3};
    constexpr std::uint64_t kStandbyOrReserve =
        kStandby[0] | kStandby[1] | kStandby[2] | COfficer::kStateReserve;
    const auto recorded = static_cast<std::int32_t>(content::SampleMissionSetup().officers.size());
    ASSERT_GT(roster->officerTable.count, recorded);
    for (std::int32_t i = 0; i < recorded; ++i) EXPECT_EQ(officerAt(i)->state & kStandbyOrReserve, 0u) << i;

    // Team 1's officers of each group: 9, 4 and 9, off the field under the group's name and behaviour.
    constexpr std::int32_t kGroupSize[3] = {9, 4, 9};
    for (std::uint32_t g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
            const COfficer* officer = officerAt(i);
            if (officer->team != 1 || officer->HasState(kStandby[g]) == 0) continue;
            ++count;
            EXPECT_EQ(officer->state & (kStandbyOrReserve & ~kStandby[g]), 0u) << i;
            EXPECT_NE(officer->HasState(COfficer::kStateWithdrawn), 0) << i;
            EXPECT_EQ(officer->behaviour, 7 + g) << i;
            EXPECT_EQ(officer->nameIndex, 250 + g) << i;
        }
        EXPECT_EQ(count, kGroupSize[g]);
    }

    // Team 1's reserves hold slots 6 to 11, each named by its idle hand-over record.
    std::int32_t reserves = 0;
    for (std::int32_t i = 0; i < roster->officerTable.count; ++i) {
        const COfficer* officer = officerAt(i);
        if (officer->team != 1 || officer->HasState(COfficer::kStateReserve) == 0) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(officer->handoverSlot, 6 + reserves);
        ++reserves;
        ASSERT_GE(officer->handoverSlot, 0);
        ASSERT_LT(officer->handoverSlot, roster->handoverTable.count);
        const auto* record =
            static_cast<const COfficerHandover*>(roster->handoverTable.items[officer->handoverSlot]);
        EXPECT_EQ(record->team, 1);
        EXPECT_EQ(record->officerB, officer->ownIndex);
        EXPECT_EQ(record->officerA, COfficerHandover::kNoOfficer);
        EXPECT_EQ(record->IsActive(), 0);
    }
    EXPECT_EQ(reserves, 6);
    GetGameSystemManager()->ReleaseSession();
}

}  // namespace
