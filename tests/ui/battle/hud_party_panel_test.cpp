/*
 * Steps the partner panel with chosen pad bits and roster data and checks the record an update
 * leaves: selected entry, slide, next cards, popups and experience arc. The panel reads shared
 * state such as the pad, the roster, the unit and the chosen partner, and writes back the partner,
 * a change flag and sounds. Tests set that state, call Step, then read the returned record or draw
 * slot ^ 1, the one just updated. Sounds from earlier steps have to be taken before an exact
 * comparison.
 */
#include "ui/battle/hud_party_panel.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/roster/battle_roster.h"
#include "spine/game_system_manager.h"
#include "tests/ui/battle/hud_player_fixture.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/hud_gauge.h"

namespace {

using SFrame = CHudPartyPanel::SFrame;

// Party member m plays entry id 10 + m, whose character row is 20 + m.
class HudPartyPanelTest : public CHudPlayerFixture {
protected:
    void SetUp() override {
        CHudPlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        CParamDatabase* db = GetParamDatabase();
        // Entry ids, character rows and the roster's own character numbers start at 10, 20 and 30,
        // so mixing them up gives a clearly different number.
        for (std::uint16_t m = 0; m < 4; ++m) db->entryRows[10 + m].character = static_cast<std::uint16_t>(20 + m);
        GetBattleHud().flagWord |= kHudShowPartyPanel;
        ASSERT_NE(CreateGameSystemManager(GetPool(1)), nullptr);
        panel = Make<CHudPartyPanel>();
    }
    void TearDown() override {
        GetBattleHud().flagWord = 0;
        GetPadState(0).pressed = 0;
        // After the fixture took its battle manager out of the table, which the session's release frees.
        CHudPlayerFixture::TearDown();
        ReleaseGameSystemManager();
    }

    // Members are reset before their fields are set, so flags or experience from an earlier call
    // do not carry over. Records past the new count stay as they were.
    void SetParty(std::int32_t members) {
        roster->partyCount = members;
        for (std::int32_t m = 0; m < members; ++m) {
            CBattleRoster::SPartyMember& member = roster->party[m];
            member = {};
            member.character = static_cast<std::uint8_t>(30 + m);
            member.position = static_cast<std::uint8_t>(m);
            member.entryId = static_cast<std::uint16_t>(10 + m);
            member.level = 1;
        }
    }

    // One update of `dt` with the pad bits pressed in it; the record it made.
    const SFrame& Step(float dt, std::uint32_t pressed = 0) {
        // The bits are set for this one update and cleared straight after, so the next step does
        // not see the press again. The reference returned points into the slot's record, which is
        // filled again two steps later, so it must be read before then.
        GetPadState(0).pressed = pressed;
        panel->Update(dt, slot);
        GetPadState(0).pressed = 0;
        const SFrame& r = *panel->FrameAt(slot);
        slot ^= 1;
        return r;
    }
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds; t += 0.05f) Step(0.05f);
    }

    CHudPartyPanel* panel = nullptr;
    std::int32_t slot = 0;
};

// With a single member there is nowhere to move: Down plays sound 5 and the index and slide stay
// at 0.
TEST_F(HudPartyPanelTest, OneEntryBuzzesAndNothingMoves) {
    SetParty(1);
    battle->chosenPartner[0] = 0;
    Step(0.05f);
    TakeSounds();
    const SFrame& r = Step(0.05f, CHudPartyPanel::kPadDown);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.slideDirection, 0);
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{5}));
}

TEST_F(HudPartyPanelTest, CyclingDownFromTheLastWrapsSlidesAndTheNextCardsGoAfterTheirTime) {
    SetParty(3);
    battle->chosenPartner[0] = 2;
    EXPECT_EQ(Step(0.05f).index, 2);
    TakeSounds();
    // Cleared first, so a 1 afterwards must come from this input.
    GetGameSystemManager()->partnerChanged = 0;
    const SFrame& r = Step(0.05f, CHudPartyPanel::kPadDown);
    EXPECT_EQ(r.index, 0) << "wrapped to the first";
    EXPECT_EQ(r.slideDirection, 2);
    EXPECT_EQ(r.active, 1);
    EXPECT_EQ(battle->chosenPartner[0], 0) << "the entry became the partner";
    EXPECT_EQ(GetGameSystemManager()->partnerChanged, 1);
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{0}));
    // These two steps fall on either side of the slide's end: 0.15 s after the input it still
    // runs, at 0.25 s it is over.
    EXPECT_NE(Step(0.15f).slideDirection, 0);
    EXPECT_EQ(Step(0.1f).slideDirection, 0) << "the slide lasts 0.2 s";
    // Counted from the input, the check after this comes at about 1.3 s, still within the 1.5 s;
    // the one after the next run comes at about 1.75 s.
    Run(1.0f);
    EXPECT_EQ(Step(0.05f).active, 1);
    Run(0.4f);
    EXPECT_EQ(Step(0.05f).active, 0) << "the next cards go 1.5 s after the input";
    // Up from the first goes back to the last.
    EXPECT_EQ(Step(0.05f, CHudPartyPanel::kPadUp).index, 2);
}

TEST_F(HudPartyPanelTest, APartnersLevelRiseRaisesItsPopupAndSound) {
    struct SCase {
        std::uint8_t from;
        std::uint8_t to;
        std::int32_t icon;
        std::int32_t sound;
    } cases[] = {{4, 5, 0, 79}, {2, 3, 4, 93}, {5, 6, -1, 79}};
    // Reaching level 5 gives icon 0 and level 3 gives icon 4 with its own sound, 93. Level 6 has
    // no icon, yet still sets the level-up flag and plays 79.
    for (const SCase& c : cases) {
        SetParty(2);
        roster->party[1].level = c.from;
        battle->chosenPartner[0] = 1;
        unit->readiness[0] = 0;
        unit->readiness[1] = 1;
        // Settled at the first level, its own popups gone.
        Run(3.5f);
        TakeSounds();
        roster->party[1].level = c.to;
        const SFrame& r = Step(0.05f);
        // The kind counts only while the flag is set, so a cleared flag is turned into -1 for the
        // comparison.
        EXPECT_EQ(r.iconFlag != 0 ? r.iconKind : -1, c.icon) << int{c.to};
        EXPECT_EQ(r.levelUpFlag, 1);
        EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{c.sound})) << int{c.to};
    }
}

TEST_F(HudPartyPanelTest, LowHealthRaisesItsPopupOnceUntilHealthRecovers) {
    SetParty(2);
    battle->chosenPartner[0] = 0;
    unit->readiness[1] = 1;
    Step(0.05f);
    // The limit lies between 499, which is low, and 500, which counts as recovered further down.
    unit->status.health = 499;
    EXPECT_EQ(Step(0.05f).iconKind, 2);
    Run(3.5f);
    EXPECT_EQ(Step(0.05f).iconFlag, 0) << "the popup went after 3 s";
    unit->status.health = 400;
    EXPECT_EQ(Step(0.05f).iconFlag, 0) << "still low: not raised again";
    unit->status.health = 500;
    // The panel has to see the recovered value in an update. Going from 400 straight to 300 would
    // look like the same low spell and raise nothing.
    Step(0.05f);
    unit->status.health = 300;
    const SFrame& r = Step(0.05f);
    EXPECT_EQ(r.iconFlag, 1);
    EXPECT_EQ(r.iconKind, 2);
}

TEST_F(HudPartyPanelTest, BadCountsAndLevelsAreBounded) {
    // Sixteen records are filled before the count is raised to 40, so the entries within the
    // bounded count hold real data.
    SetParty(16);
    roster->partyCount = 40;
    roster->party[3].level = 200;
    roster->party[3].flags = CHudPartyPanel::kFlagBonusLevel;
    battle->chosenPartner[0] = 3;
    const SFrame& r = Step(0.05f);
    EXPECT_EQ(r.count, 16);
    EXPECT_EQ(r.level[3], 6);
    const CHudGauge::SFrame* arc = panel->ArcGauge()->FrameAt(slot ^ 1);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->value, 1.0f);
    EXPECT_EQ(arc->max, 1.0f);
    // The drawing has no check of its own; it exercises the bounded count and level once more.
    panel->Draw(slot ^ 1);
    Finish();
}

TEST_F(HudPartyPanelTest, TheArcFollowsTheExperienceCurve) {
    float* curve = GetGameSystemManager()->experienceCurve;
    for (std::int32_t k = 0; k < CGameSystemManager::kExperienceRatios; ++k) curve[k] = 0.1f * static_cast<float>(k);
    // The entry after the ratios is the scale S that turns them into experience points.
    curve[CGameSystemManager::kExperienceRatios] = 1000.0f;
    SetParty(2);
    roster->party[1].level = 3;
    // Progress is measured from where the level starts: 250 - 200 = 50, out of the 100 points the
    // level spans.
    roster->party[1].experience = 250;
    battle->chosenPartner[0] = 1;
    Step(0.05f);
    const CHudGauge::SFrame* arc = panel->ArcGauge()->FrameAt(slot ^ 1);
    ASSERT_NE(arc, nullptr);
    // Level 3: from r[2] x S = 200 to r[3] x S = 300.
    EXPECT_FLOAT_EQ(arc->value, 50.0f);
    EXPECT_FLOAT_EQ(arc->max, 100.0f);
    std::fill(curve, curve + CGameSystemManager::kExperienceRatios + 1, 0.0f);
}

TEST_F(HudPartyPanelTest, TheNextCardsShowOnlyWhileChoosing) {
    SetParty(3);
    battle->chosenPartner[0] = 0;
    Step(0.05f);
    // Ends the frame so far, so the count below holds only what the panel draws.
    Finish();
    panel->Draw(slot ^ 1);
    const std::size_t idle = Quads(Finish()).size();
    EXPECT_GT(idle, 0u);
    Step(0.05f, CHudPartyPanel::kPadDown);
    // The slide of 0.2 s is over by now and the next cards have more than a second left, so the
    // count is of cards at rest.
    Run(0.3f);
    panel->Draw(slot ^ 1);
    const std::size_t choosing = Quads(Finish()).size();
    EXPECT_GT(choosing, idle);
    // About 1.8 s after the input the next cards are gone. The partner is another one now, yet the
    // number of quads is back to the idle one.
    Run(1.5f);
    panel->Draw(slot ^ 1);
    EXPECT_EQ(Quads(Finish()).size(), idle);
    // Nothing is chosen: nothing is drawn.
    battle->chosenPartner[0] = CBattleManager::kNoPartner;
    SetParty(2);
    Step(0.05f);
    panel->Draw(slot ^ 1);
    EXPECT_TRUE(Quads(Finish()).empty());
}

}  // namespace
