// The actions on a group's objective records and keyed slot records: areas, officers and cells linked and
// unlinked, slot states, and what the players and the outcome queue are told.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/battle/battle_request_service.h"
#include "game/event/event_action.h"
#include "game/scene/event_scene.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tools/content/mission_file_writer.h"

namespace {

class CRecordingRequests final : public IBattleRequestService {
public:
    int QueueBattleRequest(std::int32_t kind, std::int32_t value, std::int32_t extra, int) override {
        requests.push_back({kind, value, extra});
        return 1;
    }
    std::vector<std::vector<std::int32_t>> requests;
};

class CAreaIconHud final : public CQuietBattleHud {
public:
    void RemoveMapIcon(std::int32_t kind, std::int32_t key) override { removed.push_back({kind, key}); }
    bool HasObjectiveHud() const override { return true; }
    std::int32_t AddObjectiveText(std::int32_t, std::int32_t objective, const char* text) override {
        panel.push_back({objective, text});
        return objective;
    }
    void RemoveObjectiveText(std::int32_t entry) override { removedEntries.push_back(entry); }
    void EnqueueCutIn(std::int32_t kind, std::int32_t character, std::int32_t portrait) override {
        cutIns.push_back({kind, character, portrait});
    }
    int FocusMapObjective(std::int32_t key, std::int32_t held) override {
        focus.push_back({key, held});
        return 1;
    }
    void PostBanner(std::int32_t slot, std::uint32_t kind, std::uint32_t) override {
        banners.push_back({slot, static_cast<std::int32_t>(kind)});
    }
    struct SLine {
        std::int32_t objective;
        std::string text;
    };
    std::vector<std::vector<std::int32_t>> removed;
    std::vector<SLine> panel;
    std::vector<std::int32_t> removedEntries;
    std::vector<std::vector<std::int32_t>> cutIns;
    std::vector<std::vector<std::int32_t>> banners;
    std::vector<std::vector<std::int32_t>> focus;
};

class ObjectiveSlotActionsTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        for (std::uint32_t i = 0; i < CMissionEventGroup::kObjectives; ++i) {
            objectives[i].Init(0, i);
            group.objectives[i] = &objectives[i];
            slots[i].Init(0, i);
            group.slots[i] = &slots[i];
        }
        group.objectiveCount = CMissionEventGroup::kObjectives;
        group.slotCount = CMissionEventGroup::kSlots;
        const std::vector<std::string> messages = {"", "Take the ford", "Hold the hill"};
        GiveGroupData(0, content::WriteMissionTextBlock(messages));
        SetBattleRequestService(&requests);
        SetBattleHudService(&icons);
    }
    void TearDown() override {
        SetBattleRequestService(nullptr);
        for (auto& o : group.objectives) o = nullptr;
        for (auto& s : group.slots) s = nullptr;
        group.objectiveCount = 0;
        group.slotCount = 0;
        CMissionActionFixture::TearDown();
    }
    // The slot's saved image as the event state writes it.
    static std::vector<std::uint8_t> Image(const CGroupSlot& slot) {
        std::vector<std::uint8_t> bytes(sizeof(SGroupSlotImage));
        std::memcpy(bytes.data(), static_cast<const SGroupSlotImage*>(&slot), bytes.size());
        return bytes;
    }
    CMissionObjective objectives[CMissionEventGroup::kObjectives];
    CGroupSlot slots[CMissionEventGroup::kSlots];
    CRecordingRequests requests;
    CAreaIconHud icons;
};

TEST_F(ObjectiveSlotActionsTest, SlotStateNeverGoesDownAndActivationTellsThePlayers) {
    Add(0);
    AddPlayers(1);
    COfficer& player = *roster->GetOfficer(0);
    RunAction(192, {5, 0});
    EXPECT_EQ(slots[0].key, 5);
    EXPECT_EQ(slots[0].state, 1);
    EXPECT_EQ(player.noticeCode, kObjectiveNoticeNew);
    EXPECT_FLOAT_EQ(player.noticeTime, 10.0f);
    RunAction(192, {5, 1});
    EXPECT_EQ(slots[0].state, 2);
    RunAction(192, {5, 0});
    EXPECT_EQ(slots[0].state, 2);
    slots[0].state = 3;
    RunAction(192, {5, 1});
    EXPECT_EQ(slots[0].state, 3);
    // A second key claims the next free record; key 190 and above claim nothing.
    RunAction(192, {7, 0});
    EXPECT_EQ(slots[1].key, 7);
    RunAction(192, {190, 0});
    RunAction(192, {4000, 1});
    EXPECT_EQ(slots[2].key, CGroupSlot::kFreeKey);
    // The map focuses the slot's key: held for an activation, briefly once done, whatever its state.
    EXPECT_EQ(icons.focus, (std::vector<std::vector<std::int32_t>>{{5, 1}, {5, 0}, {5, 1}, {5, 0}, {7, 1}}));
}

TEST_F(ObjectiveSlotActionsTest, CellsAreaAndOfficersOfASlot) {
    for (std::uint16_t i = 0; i < 9; ++i) RunAction(191, {i, static_cast<std::uint16_t>(i + 1), 5, 0});
    EXPECT_EQ(slots[0].cellCount, 8);
    EXPECT_EQ(slots[0].cells[7].x, 7);
    RunAction(191, {40, 40, 5, 1});
    EXPECT_EQ(slots[0].cellCount, 8);
    RunAction(191, {2, 3, 5, 1});
    EXPECT_EQ(slots[0].cellCount, 7);
    EXPECT_EQ(slots[0].cells[2].x, 3);

    CBattleArea& area = AddArea(3);
    RunAction(190, {3, 4, 6, 0});  // value 4 adds nothing, the record is claimed
    EXPECT_EQ(slots[1].key, 6);
    EXPECT_EQ(slots[1].areaCount, 0);
    RunAction(190, {255, 1, 8, 0});  // the record stays claimed with the area missing
    EXPECT_EQ(slots[2].key, 8);
    RunAction(190, {3, 2, 6, 0});
    EXPECT_EQ(slots[1].areaCount, 1);
    EXPECT_EQ(slots[1].areas[0].area, area.id);
    EXPECT_EQ(slots[1].areas[0].value, 2);

    Add(1);
    Add(1);
    SGroupSlotImage expected = static_cast<const SGroupSlotImage&>(slots[1]);
    expected.officers[0] = {1, 1, 0};
    expected.officerCount = 1;
    RunAction(189, {1, 6, 1, 0});
    std::vector<std::uint8_t> want(sizeof(SGroupSlotImage));
    std::memcpy(want.data(), &expected, want.size());
    EXPECT_EQ(Image(slots[1]), want);
    RunAction(189, {1, 6, 0, 1});
    EXPECT_EQ(slots[1].officerCount, 0);
}

TEST_F(ObjectiveSlotActionsTest, AreasLinkToGroupObjectives) {
    CBattleArea& a = AddArea(2);
    a.owner = 1;
    CBattleArea& b = AddArea();
    b.owner = 1;
    CBattleArea& released = AddArea();
    released.owner = 1;
    released.flags = CBattleArea::kReleased;
    RunAction(135, {2, 3, 4, 0});
    EXPECT_EQ(objectives[4].areaCount, 1);
    EXPECT_EQ(a.flags2 & 0x200u, 0x200u);
    RunAction(135, {2, 0, 4, 1});
    EXPECT_EQ(objectives[4].areaCount, 0);
    EXPECT_EQ(a.flags2 & 0x200u, 0u);
    EXPECT_EQ(icons.removed, (std::vector<std::vector<std::int32_t>>{{37, 0}}));
    // Team 1's areas, the released one aside, with the team as their value.
    RunAction(173, {1, 2, 0});
    EXPECT_EQ(objectives[2].areaCount, 2);
    EXPECT_EQ(objectives[2].areas[1].area, b.id);
    EXPECT_EQ(objectives[2].areas[1].value, 1);
    // A value above 3 still flags the area; an objective past the ten does nothing.
    RunAction(135, {2, 9, 5, 0});
    EXPECT_EQ(objectives[5].areaCount, 0);
    a.flags2 = 0;
    RunAction(135, {2, 1, 10, 0});
    EXPECT_EQ(a.flags2, 0u);
}

TEST_F(ObjectiveSlotActionsTest, SlotCompletionTellsThePlayersAndQueuesTheObjective) {
    Add(0);
    AddPlayers(1);
    RunAction(153, {12});
    EXPECT_EQ(roster->GetOfficer(0)->noticeCode, kObjectiveNoticeOther);
    EXPECT_EQ(slots[0].key, CGroupSlot::kFreeKey);
    EXPECT_EQ(requests.requests, (std::vector<std::vector<std::int32_t>>{{2, 12, 0}}));
    // Ids of 190 or more are refused when the action is made.
    std::uint8_t entry[CEventAction::kEntryBytes] = {153, 0, 190, 0};
    EXPECT_EQ(CreateEventAction(GetPool(5), entry, 0, 0, 0, 0, 2), nullptr);
}

// An objective the progress record holds as reached completes its slot, which the map then focuses.
TEST_F(ObjectiveSlotActionsTest, AReachedObjectiveCompletesItsSlotAndFocusesTheMap) {
    Add(0);
    AddPlayers(1);
    std::uint8_t& flag = ProgressEntryFlag(12);
    const std::uint8_t before = flag;
    flag |= 0x20;
    RunAction(153, {12});
    flag = before;
    EXPECT_EQ(slots[0].key, 12);
    EXPECT_EQ(slots[0].state, 2);
    EXPECT_EQ(roster->GetOfficer(0)->noticeCode, kObjectiveNoticeDone);
    EXPECT_EQ(icons.focus, (std::vector<std::vector<std::int32_t>>{{12, 0}}));
}

// Type 187: the first officer leads its team on the objective when it may (P2 == 1), else the second does
// (P4 == 1); a leader is tagged as a target.
TEST_F(ObjectiveSlotActionsTest, OfficersBecomeTheirTeamsLeaderOnAGroupObjective) {
    COfficer& first = Add(1);
    COfficer& second = Add(2);
    RunAction(187, {3, 1, 0, 1, 1});
    EXPECT_EQ(objectives[3].leaders[1], first.ownIndex);
    EXPECT_EQ(objectives[3].leaders[2], SMissionObjectiveImage::kNoLeader);
    EXPECT_NE(first.gaugeFlags & COfficer::kGaugeTargetTag, 0u);
    // Without P2 the first is not tried; a withdrawn first lets the second take it.
    RunAction(187, {4, 0, 0, 1, 1});
    EXPECT_EQ(objectives[4].leaders[1], SMissionObjectiveImage::kNoLeader);
    EXPECT_EQ(objectives[4].leaders[2], second.ownIndex);
    first.state |= 0x20;
    RunAction(187, {5, 1, 0, 0, 1});
    EXPECT_EQ(objectives[5].leaders[1], SMissionObjectiveImage::kNoLeader);
    // Officers of class 3, or kept from objectives, and objectives past the ten take no leader.
    second.kind = 3;
    RunAction(187, {6, 1, 1, 0, 0});
    second.kind = 0;
    second.gaugeFlags |= COfficer::kGaugeObjectiveSkip;
    RunAction(187, {6, 1, 1, 0, 0});
    EXPECT_EQ(objectives[6].leaders[2], SMissionObjectiveImage::kNoLeader);
    second.gaugeFlags = 0;
    RunAction(187, {10, 1, 1, 0, 0});
}

TEST_F(ObjectiveSlotActionsTest, ObjectiveStatesWithAMessage) {
    mission->messageBudget = 5;
    RunAction(205, {1, 3, 1});
    EXPECT_EQ(objectives[3].state, 1);
    EXPECT_TRUE(icons.cutIns.empty()) << "an objective without a leader introduces nobody";
    ASSERT_EQ(icons.panel.size(), 1u);
    EXPECT_EQ(icons.panel[0].text, "Take the ford");
    EXPECT_EQ(mission->battleLogCount, 1u);
    EXPECT_EQ(mission->messageBudget, 3);
    EXPECT_EQ(icons.banners, (std::vector<std::vector<std::int32_t>>{{0, 2}}));
    // Removing formats the text but posts nothing.
    RunAction(205, {1, 3, 4});
    EXPECT_EQ(objectives[3].state, 4);
    EXPECT_EQ(mission->battleLogCount, 1u);
    EXPECT_EQ(icons.removedEntries, (std::vector<std::int32_t>{3}));
    // Achieving closes it whatever its state, and counts it.
    RunAction(205, {1, 3, 2});
    EXPECT_EQ(objectives[3].state, 2);
    EXPECT_EQ(mission->eventCounterA, 1);
    EXPECT_EQ(mission->actionTimer, 2.0f);
    // Another operation only becomes the state; an objective past the ten does nothing.
    RunAction(205, {1, 3, 7});
    EXPECT_EQ(objectives[3].state, 7);
    RunAction(205, {1, 12, 1});
    EXPECT_EQ(mission->battleLogCount, 1u);
    EXPECT_EQ(mission->messageBudget, 0);
}

// Started without an announcer, an objective with a leader queues a cut-in of the leader's character and portrait.
TEST_F(ObjectiveSlotActionsTest, AStartedObjectiveQueuesItsLeadersCutIn) {
    COfficer& leader = Add(1);
    leader.characterId = 12;
    leader.portrait = 7;
    objectives[3].leaders[0] = static_cast<std::uint16_t>(leader.ownIndex);
    RunAction(205, {1, 3, 1});
    EXPECT_EQ(icons.cutIns, (std::vector<std::vector<std::int32_t>>{{1, 12, 7}}));
    RunAction(205, {1, 3, 2});
    EXPECT_EQ(icons.cutIns.size(), 1u) << "only a start introduces it";
}

TEST_F(ObjectiveSlotActionsTest, AReplacedObjectiveIsRetiredOnlyWhileOpen) {
    Add(1);
    objectives[1].state = 1;
    objectives[1].leaders[0] = 0;
    objectives[1].AddOfficer(0, 0);
    RunAction(165, {2, 1, 2});
    EXPECT_EQ(objectives[2].state, 1);
    EXPECT_EQ(icons.panel.back().text, "Hold the hill");
    EXPECT_EQ(icons.banners.back(), (std::vector<std::int32_t>{0, 5}));
    // The new objective takes over the leaders; the retired one is replaced and its links cleared.
    EXPECT_EQ(objectives[2].leaders[0], 0);
    EXPECT_EQ(objectives[1].state, 5);
    EXPECT_EQ(objectives[1].officerCount, 0);
    // A retired objective already achieved or failed keeps its state.
    objectives[4].state = 3;
    RunAction(165, {2, 4, 5});
    EXPECT_EQ(objectives[4].state, 3);
    EXPECT_EQ(objectives[5].state, 1);
    EXPECT_EQ(objectives[5].leaders[0], SMissionObjectiveImage::kNoLeader);
}

}  // namespace
