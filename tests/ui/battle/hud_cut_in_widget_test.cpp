/*
 * Feeds the cut-in queue with roster changes and direct requests, then checks what starts, in
 * which order and what is drawn. The party found at the start makes no cut-in, so a test that
 * wants a join runs the queue before it changes the roster. Updates write the two record slots in
 * turn: after Run, slot is the next one to write and slot ^ 1 holds the newest record, which is
 * the one to read or draw.
 */
#include "ui/battle/hud_cut_in_widget.h"

#include <vector>

#include <gtest/gtest.h>

#include "game/roster/battle_roster.h"
#include "tests/ui/battle/hud_player_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_party_panel.h"

namespace {

using SRecord = CHudCutInWidget::SRecord;

// Party member m plays entry id 10 + m, whose character row is 20 + m and whose cut-ins show entry row 40 +
// m.
class HudCutInTest : public CHudPlayerFixture {
protected:
    void SetUp() override {
        CHudPlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        CParamDatabase* db = GetParamDatabase();
        for (std::uint16_t m = 0; m < 4; ++m) {
            db->entryRows[10 + m].character = static_cast<std::uint16_t>(20 + m);
            db->characterRows[20 + m].entryRow = static_cast<std::uint16_t>(40 + m);
        }
        queue = Make<CHudCutInWidget>();
    }

    // Replaces the whole party, clearing each used member first so nothing stays from the party
    // before. Member 1 gets entry id 11, which leads over character row 21 to entry row 41, the
    // number the tests expect.
    void SetParty(std::initializer_list<std::uint16_t> members) {
        roster->partyCount = 0;
        for (const std::uint16_t m : members) {
            CBattleRoster::SPartyMember& member = roster->party[roster->partyCount++];
            member = {};
            member.entryId = static_cast<std::uint16_t>(10 + m);
            member.portrait = static_cast<std::uint8_t>(m);
        }
    }

    // Updates for the seconds given in 0.05 s steps; the kind and entry row of every cut-in that started.
    std::vector<std::pair<std::int32_t, std::int32_t>> Run(float seconds) {
        std::vector<std::pair<std::int32_t, std::int32_t>> started;
        // The added half rounds to the nearest step, so a quotient just under a whole number does
        // not lose one: 2.9 s gives 58 steps.
        const int steps = static_cast<int>(seconds / 0.05f + 0.5f);
        for (int i = 0; i < steps; ++i) {
            queue->Update(0.05f, slot);
            const SRecord& r = *queue->RecordAt(slot);
            // A cut-in's first record has a time of exactly 0 and later ones add to it, so each
            // start is counted once.
            if (r.kind != CHudCutInWidget::kIdle && r.time == 0.0f) started.emplace_back(r.kind, r.entryRow);
            slot ^= 1;
        }
        return started;
    }

    CHudCutInWidget* queue = nullptr;
    std::int32_t slot = 0;
};

TEST_F(HudCutInTest, TheStartingPartyMakesNoCutInsAndTwoJoinsShowOneAfterTheOther) {
    SetParty({0});
    EXPECT_TRUE(Run(1.0f).empty());
    SetParty({0, 1, 2});
    using Started = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // 58 steps stay short of the 60 that a 3 s cut-in takes, so the second join must still be
    // waiting here.
    EXPECT_EQ(Run(2.9f), (Started{{2, 41}}));
    EXPECT_EQ(Run(3.2f), (Started{{2, 42}})) << "the second after the first's 3 s";
    SetParty({0, 2});
    EXPECT_EQ(Run(1.0f), (Started{{3, 41}})) << "a member who left";
}

TEST_F(HudCutInTest, AnObjectivesCutInWaitsForTheRunningOneAndAFullQueueDrops) {
    Run(0.1f);
    SetParty({1});
    Run(0.5f);
    ASSERT_EQ(queue->RecordAt(slot ^ 1)->kind, CHudCutInWidget::kKindJoined);
    // The running cut-in has already left the queue, so rows 50 to 54 fill entries 0 to 4 and the
    // sixth request, row 55, is dropped.
    for (std::int32_t i = 0; i < 6; ++i) queue->Enqueue(CHudCutInWidget::kKindObjective, 50 + i, 7);
    EXPECT_EQ(queue->queue[4].entryRow, 54);
    EXPECT_EQ(queue->queue[5].kind, 0) << "the stop entry stays";
    using Started = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // The join started within the 0.5 s run, so its 3 s end inside these 2.8 s, while the
    // objective's own cut-in is still running when they are over.
    const Started started = Run(2.8f);
    EXPECT_EQ(started, (Started{{1, 50}})) << "kind 1 after kind 2's 3 s";
}

TEST_F(HudCutInTest, ARunningCutInTellsThePartyPanelAndSplitScreenQueuesNothing) {
    auto* panel = NewUiObject<CHudPartyPanel>();
    ASSERT_NE(panel, nullptr);
    panel->Init(2, 0);
    GetBattleHud().slots[kHudPartyPanel] = panel;
    SetParty({0});
    Run(0.1f);
    EXPECT_EQ(panel->cutInRunning, 0);
    queue->Enqueue(CHudCutInWidget::kKindSpeech, 3, 1);
    Run(0.1f);
    EXPECT_EQ(queue->RecordAt(slot ^ 1)->kind, CHudCutInWidget::kKindSpeech);
    EXPECT_EQ(panel->cutInRunning, 1);
    // The panel is taken out of the HUD before it is deleted, so the HUD keeps no pointer to it.
    GetBattleHud().slots[kHudPartyPanel] = nullptr;
    panel->Release();
    DeleteUiObject(panel);
    EXPECT_FLOAT_EQ(CHudCutInWidget::EndTime(CHudCutInWidget::kKindSpeech), 4.0f);
    EXPECT_FLOAT_EQ(CHudCutInWidget::EndTime(CHudCutInWidget::kKindLeft), 3.0f);

    // EnqueueCutIn reaches the queue through the HUD, unlike the direct calls above. Entry 0 is
    // free again because the speech cut-in was taken out when it started.
    GetBattleHud().cutInQueue = queue;
    GetProgressRecord()->battle.progressFlags |= kProgressFlagTwoViews;
    EnqueueCutIn(CHudCutInWidget::kKindObjective, 9, 1);
    EXPECT_EQ(queue->queue[0].kind, CHudCutInWidget::kIdle);
    GetProgressRecord()->battle.progressFlags &= ~kProgressFlagTwoViews;
    EnqueueCutIn(CHudCutInWidget::kKindObjective, 9, 1);
    EXPECT_EQ(queue->queue[0].entryRow, 9);
    GetBattleHud().cutInQueue = nullptr;
}

TEST_F(HudCutInTest, APortraitSlidesInAndItsPlateShowsWhileHeld) {
    queue->Enqueue(CHudCutInWidget::kKindJoined, 41, 1);
    queue->Update(0.1f, 0);
    queue->Update(0.1f, 1);
    queue->Draw(1);
    const std::vector<SQuad> entering = Quads(Finish());
    // Continues the same cut-in from 0.1 s to about 1.1 s, well inside its 3 s, so the second draw
    // shows it held.
    Run(1.0f);
    queue->Draw(slot ^ 1);
    const std::vector<SQuad> held = Quads(Finish());
    // The HUD set's frame, plate and marker while held; the frame alone while entering.
    auto hudQuads = [](const std::vector<SQuad>& quads) {
        int n = 0;
        for (const SQuad& q : quads) n += q.texture == D3DTextureOf(GetUiSetB().texture);
        return n;
    };
    EXPECT_EQ(hudQuads(entering), 1);
    EXPECT_GT(hudQuads(held), 2);
    ASSERT_FALSE(entering.empty());
    EXPECT_LT(entering.back().corners[0].x, 0.0f) << "still sliding in from the left";
}

}  // namespace
