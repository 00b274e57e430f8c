// The battle HUD in a battle played on the sample content: the load steps make it for the sample stage's map,
// the battle state updates it once and draws it twice every frame, and the session's release takes it down.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/text/font.h"
#include "draw2d/texture_set.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "game/battle/battle_manager.h"
#include "game/data/param_database.h"
#include "game/data/param_file_format.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "game/unit/unit.h"
#include "tools/content/map_region_writer.h"
#include "tools/content/sample_hud.h"
#include "tools/content/sample_mission.h"
#include "ui/battle/battle_hud.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_officer_layer.h"
#include "ui/battle/hud_banner_widget.h"
#include "ui/battle/hud_gauge.h"
#include "ui/battle/hud_party_panel.h"
#include "ui/battle/hud_notice_widget.h"
#include "ui/battle/hud_player_panel.h"
#include "ui/battle/map_icon_layer.h"
#include "ui/battle/map_icon_layers.h"
#include "ui/battle/objective_panel.h"

namespace {

constexpr int kHudFrames = 120;

// The top-left and bottom-right corners of every quad the frame drew with the texture, in design units, and
// the texels of the top-left corner.
struct SPictureQuad {
    float x0, y0, x1, y1;
    float u0, v0;
};
std::vector<SPictureQuad> QuadsOf(const d3d9::CFrameLog& frame, const zuno::S_TEXTURE_RECORD& texture) {
    struct SVertex {
        float x, y, z, w;
        std::uint32_t color;
        float u, v;
    };
    const S2DBackBuffer back = Get2DBackBuffer();
    std::vector<SPictureQuad> quads;
    for (const d3d9::SDrawRecord& draw : frame.Draws()) {
        if (frame.Textures(draw).textures[0] != texture.texture) continue;
        const auto bytes = frame.StreamBytes(draw, 0);
        for (d3d9::UINT first = draw.firstVertex; first + 4 <= draw.firstVertex + draw.vertexCount;
             first += 4) {
            if (bytes.size() < (first + 4) * sizeof(SVertex)) break;
            SVertex v[4];
            std::memcpy(v, bytes.data() + first * sizeof(SVertex), sizeof(v));
            quads.push_back({v[0].x * kDesignWidth / back.width, v[0].y * kDesignHeight / back.height,
                             v[3].x * kDesignWidth / back.width, v[3].y * kDesignHeight / back.height,
                             v[0].u * texture.width, v[0].v * texture.height});
        }
    }
    return quads;
}

class BattleHudRunTest : public CBattlePlayFixture {};

TEST_F(BattleHudRunTest, TheHudStandsForTheStageRunsEveryFrameAndGoesWithTheSession) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    SBattleHud& hud = GetBattleHud();
    // The four packs of the sample stage's map, held here too so that their release can be seen.
    zuno::CDX9TexContext* packs[kHudPackCount] = {};
    for (std::int32_t pack = 0; pack < kHudPackCount; ++pack) {
        packs[pack] = GetHudTexturePack(pack);
        ASSERT_NE(packs[pack], nullptr) << pack;
        packs[pack]->AddRef();
    }
    CBattleMap* map = GetBattleMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->ready, 1);
    EXPECT_EQ(map->stage, content::kSampleMapNumber);
    EXPECT_EQ(hud.messageFlag, 1);
    // The widgets built so far, the single player's alone.
    const std::set<std::int32_t> built = {
        kHudAreaGauge, kHudGrade,     kHudButtonPrompt, kHudPlayerPanel,    kHudPartnerPanel, kHudTargetPanel,
        kHudUnitIcons, kHudBoostList, kHudTimer,        kHudObjectivePanel, kHudNotice,       kHudSpeechWindow,
        kHudMessagePair, kHudBattleLog, kHudBanner, kHudMilestoneCounter, kHudPartyPanel, kHudTallyCounter};
    for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) {
        EXPECT_EQ(hud.slots[slot] != nullptr, built.count(slot) == 1) << slot;
    }
    EXPECT_NE(hud.cutInQueue, nullptr);
    EXPECT_NE(hud.objectiveState, nullptr);
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    ASSERT_NE(BattleState(), nullptr);

    CWatchdog watchdog("the HUD run");
    // Each frame one update turns the update slot and the two draws turn the draw slot once. Through the
    // opening the mission holds the battle and the frame driver chooses HUD mode 3, whose word gates nothing;
    // in play it is mode 0, and the single player's map shows the whole map.
    CStateBattle* state = BattleState();
    int updates = 0;
    int draws = 0;
    int heldFrames = 0;
    int playFrames = 0;
    int frame = 0;
    for (; playFrames < kHudFrames && frame < 10 * kHudFrames; ++frame) {
        if ((state->flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        const std::int32_t updateSlot = hud.updateSlot;
        const std::int32_t drawSlot = hud.drawSlot;
        Frame();
        GetPadState(0).pressed = 0;
        ASSERT_EQ(VisibleStateId(), CStateBattle::kId) << "frame " << frame;
        if (hud.updateSlot != updateSlot) ++updates;
        if (hud.drawSlot != drawSlot) ++draws;
        EXPECT_EQ(map->mode[0][drawSlot], CBattleMap::kModeWholeMap) << "frame " << frame;
        const std::uint32_t mode = GetProgressRecord()->hudMode;
        if (mode == 3) {
            ++heldFrames;
            EXPECT_EQ(hud.flagWord, 0x80000u) << "frame " << frame;
        } else if (state->phase == CStateBattle::kPhasePlay) {
            ++playFrames;
            EXPECT_EQ(mode, 0u) << "frame " << frame;
            EXPECT_EQ(hud.flagWord, 0xFFFFFFFFu) << "frame " << frame;
        }
    }
    EXPECT_EQ(playFrames, kHudFrames);
    EXPECT_GT(heldFrames, 0);
    EXPECT_EQ(updates, frame);
    EXPECT_EQ(draws, frame);

    // The player's unit stands in the sample's first region: its normal group (regions 0 and 1) is explored
    // and shown, the exclusive region 2 is not. The whole map lays the picture of the last visible region
    // over the window under every icon.
    const CMapWindow& window = map->window[0];
    EXPECT_EQ(window.regionsLoaded, 1);
    EXPECT_EQ(window.groupCount, static_cast<std::int32_t>(content::SampleMapRegionGroups().size()));
    EXPECT_EQ(window.regionCount, content::SampleMapRegions().size());
    const std::uint8_t both = CMapWindow::kRegionExplored | CMapWindow::kRegionVisible;
    EXPECT_EQ(window.regionFlags[0], both);
    EXPECT_EQ(window.regionFlags[1], both);
    EXPECT_EQ(window.regionFlags[2], 0);
    SMapRect clip = {};
    SMapPictureRect picture = {};
    window.ClipVisibleRegion(&clip, &picture);
    EXPECT_GT(clip.width, 0.0f);
    const std::vector<SPictureQuad> quads = QuadsOf(LastFrame(), *map->backgroundSet->GetRecord(0));
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(quads[0].x0, MapToScreenX(window, clip.x), 1.0f);
    EXPECT_NEAR(quads[0].y0, MapToScreenY(window, clip.y), 1.0f);
    EXPECT_NEAR(quads[0].x1, MapToScreenX(window, clip.x + clip.width), 1.0f);
    EXPECT_NEAR(quads[0].y1, MapToScreenY(window, clip.y + clip.height), 1.0f);
    EXPECT_NEAR(quads[0].u0, static_cast<float>(picture.x), 1.0f);
    EXPECT_NEAR(quads[0].v0, static_cast<float>(picture.y), 1.0f);
    // The picture comes first in the icon list, the forces' icons after it.
    ASSERT_GE(map->layers.iconCount[0][hud.drawSlot ^ 1], 1u);
    EXPECT_GE(map->layers.iconBuffer[0][(hud.drawSlot ^ 1) * CMapIconLayers::kIconsPerSlot].kind,
              kMapIconFirstBackground);
    // Over the picture the two areas the sides hold, each in its owner's colour, and the player's view cone
    // at the unit.
    const std::int32_t listed = hud.drawSlot ^ 1;
    const MapIconCommand* icons = map->layers.iconBuffer[0] + listed * kMapIconsPerSlot;
    std::set<std::uint32_t> fills;
    for (std::uint32_t i = 1; i < map->layers.iconCount[0][listed]; ++i) {
        if (icons[i].kind == kMapIconFill && icons[i].layer == 2) fills.insert(icons[i].color & 0xFFFFFFu);
    }
    EXPECT_EQ(fills.count(MapPaletteColour(68) & 0xFFFFFFu), 1u) << "side 0's area";
    EXPECT_EQ(fills.count(MapPaletteColour(69) & 0xFFFFFFu), 1u) << "side 1's area";
    const CUnit* player = GetBattleManager()->playerUnit[0];
    ASSERT_NE(player, nullptr);
    const MapOverlayCommand* overlays = map->layers.overlayBuffer[0] + listed * kMapOverlaysPerSlot;
    const auto cone = std::find_if(overlays, overlays + map->layers.overlayCount[0][listed],
                                   [](const MapOverlayCommand& c) { return c.type == 0; });
    ASSERT_NE(cone, overlays + map->layers.overlayCount[0][listed]);
    EXPECT_NEAR(cone->destination[0] + cone->destination[2] / 2.0f, MapToScreenX(window, player->position.x), 1.0f);
    EXPECT_NEAR(cone->destination[1] + cone->destination[3] / 2.0f, MapToScreenY(window, player->position.z), 1.0f);

    // The player's panel in its corner: the portrait of the start entry's costume (the pack's white image
    // 1), the frame, the health gauge of the player's unit and its stock bars.
    const auto* panel = static_cast<const CHudPlayerPanel*>(hud.slots[kHudPlayerPanel]);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->vitals, nullptr);
    const zuno::CDX9TexContext* portrait = panel->vitals->Portrait();
    ASSERT_NE(portrait, nullptr);
    ASSERT_NE(portrait->GetRecord(0), nullptr);
    const std::vector<SPictureQuad> portraitQuads = QuadsOf(LastFrame(), *portrait->GetRecord(0));
    ASSERT_FALSE(portraitQuads.empty()) << "the portrait is drawn";
    for (const SPictureQuad& quad : portraitQuads)
        EXPECT_TRUE(quad.x0 >= 91.0f && quad.x0 < 91.0f + 420.0f && quad.y0 < 130.0f) << "in the panel's corner";
    // The costume lends the officer nothing but the portrait: the player's unit stays the sample kind.
    const COfficer* officer = GetBattleRoster()->GetPlayer(0)->controller->officer;
    ASSERT_NE(officer, nullptr);
    EXPECT_EQ(officer->variantByte1, 0);
    EXPECT_EQ(officer->variantByte2, 0);
    EXPECT_EQ(officer->appearance[0], 0);
    const std::int32_t shown = hud.drawSlot ^ 1;
    const CUnit* unit = GetBattleManager()->playerUnit[0];
    ASSERT_NE(unit, nullptr);
    const CHudGauge::SFrame* health = panel->vitals->HealthGauge()->FrameAt(shown);
    EXPECT_EQ(health->max, static_cast<float>(unit->status.maxHealth));
    EXPECT_GT(health->value, 0.0f);
    const std::int32_t stocks = panel->vitals->RecordAt(shown)->stockBars;
    EXPECT_EQ(stocks, std::min(unit->status.specialGaugeMax / 1000, 4));
    EXPECT_GT(stocks, 0);
    // The HUD set's quads in the panel's corner: the portrait frame, the health gauge and each stock bar.
    const std::vector<SPictureQuad> hudQuads = QuadsOf(LastFrame(), *GetUiSetB().texture->GetRecord(0));
    const auto inPanel = [](const SPictureQuad& q) {
        return q.x0 >= 91.0f && q.x0 < 91.0f + 420.0f && q.y0 < 130.0f;
    };
    EXPECT_GE(std::count_if(hudQuads.begin(), hudQuads.end(), inPanel), 1 + 3 + stocks);

    GetGameSystemManager()->ReleaseSession();
    EXPECT_EQ(GetBattleMap(), nullptr);
    EXPECT_EQ(hud.messageFlag, 0);
    for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) EXPECT_EQ(hud.slots[slot], nullptr) << slot;
    for (std::int32_t pack = 0; pack < kHudPackCount; ++pack) {
        EXPECT_EQ(GetHudTexturePack(pack), nullptr) << pack;
        EXPECT_EQ(packs[pack]->GetRefCount(), 1) << pack;
        packs[pack]->Release();
    }
}

// Whether the frame drew a quad of the texture with its top-left corner near (x, y) in design units.
bool DrewAt(const d3d9::CFrameLog& frame, const zuno::CDX9TexContext* texture, float x, float y) {
    if (texture == nullptr || texture->GetRecord(0) == nullptr) return false;
    for (const SPictureQuad& quad : QuadsOf(frame, *texture->GetRecord(0))) {
        if (std::abs(quad.x0 - x) <= 1.0f && std::abs(quad.y0 - y) <= 1.0f) return true;
    }
    return false;
}

// Whether the frame drew glyphs in the band of rows from y to y + height.
bool DrewTextIn(const d3d9::CFrameLog& frame, float y, float height) {
    const zuno::CDX9TexContext* font = GetFont().texture;
    if (font == nullptr || font->GetRecord(0) == nullptr) return false;
    for (const SPictureQuad& quad : QuadsOf(frame, *font->GetRecord(0))) {
        if (quad.y0 >= y - 1.0f && quad.y1 <= y + height + 1.0f) return true;
    }
    return false;
}

// As a player sees it: the battle timer from the start (the sample stage allows ten minutes), a tutorial
// notice, and the objective the sample mission starts at 5 s sliding in; a mid-battle save resumes with the
// same objective and notice.
TEST_F(BattleHudRunTest, TheTimerTheMissionsObjectiveAndANoticeShowAndComeBackAfterAResume) {
    constexpr std::uint8_t kTipEntry = 5;
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    GetProgressRecord()->requests.pendingNotice = kTipEntry;
    EnterBattleState();
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    CBattleMission* mission = GetBattleMission();
    SBattleHud& hud = GetBattleHud();
    const auto* panel = static_cast<const CHudObjectivePanelWidget*>(hud.slots[kHudObjectivePanel]);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(GetHudNoticeWidget(), nullptr);

    CWatchdog watchdog("the HUD run to the objective");
    const float shownAt = static_cast<float>(content::kSampleQueuedSeconds) + 1.0f;
    bool timerSeen = false;
    bool objectiveSliding = false;
    for (int frame = 0; frame < 3 * kFrames && mission->GetBattleClock() < shownAt; ++frame) {
        if ((state->flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        Frame();
        GetPadState(0).pressed = 0;
        if (state->phase == CStateBattle::kPhasePlay && DrewTextIn(LastFrame(), 108.0f, 24.0f))
            timerSeen = true;
        if (panel->GetRecord().state == SObjectiveRecord::kStateOpening && panel->GetRecord().slide > 0)
            objectiveSliding = true;
    }
    ASSERT_GE(mission->GetBattleClock(), shownAt);
    EXPECT_TRUE(timerSeen) << "ten minutes or less are left from the start";
    EXPECT_TRUE(objectiveSliding);
    const std::string objective = content::SampleMission().messages[content::kSampleObjectiveMessage];
    EXPECT_EQ(panel->GetRecord().state, SObjectiveRecord::kStateShown);
    EXPECT_EQ(std::string(panel->GetRecord().currentText), objective);
    EXPECT_EQ(hud.objectiveState->currentIndex, 0);
    const CHudNoticeWidget& notice = *GetHudNoticeWidget();
    EXPECT_EQ(notice.state, CHudNoticeWidget::kStateShown);
    EXPECT_EQ(notice.id, kTipEntry);

    // The frame holds the objective's strip at (876, 433), the notice's panel at (70, 288) and the timer.
    const d3d9::CFrameLog& frame = LastFrame();
    EXPECT_TRUE(DrewAt(frame, GetUiSetB().texture, 876.0f, 433.0f)) << "the objective strip";
    EXPECT_TRUE(DrewAt(frame, GetUiSetB().texture, 70.0f, 288.0f)) << "the notice panel";
    EXPECT_TRUE(DrewTextIn(frame, 108.0f, 24.0f)) << "the timer";

    // Saved in the middle of the battle and resumed: the same objective and notice.
    const std::string noticeText = notice.text;
    CProgressRecord& record = *GetProgressRecord();
    ASSERT_EQ(record.CaptureSnapshot(), 1);
    GetSceneStateManager().Teardown();
    GetGameSystemManager()->ReleaseSession();
    const char* failure = BeginSampleBattleSession(1, 1);
    ASSERT_EQ(failure, nullptr) << failure;
    for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
    const auto* resumed = static_cast<const CHudObjectivePanelWidget*>(hud.slots[kHudObjectivePanel]);
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(std::string(resumed->GetRecord().currentText), objective);
    EXPECT_EQ(resumed->GetCurrentIndex(), 0);
    EXPECT_EQ(std::string(resumed->GetRecord().texts[0]), objective);
    ASSERT_NE(hud.objectiveState, nullptr);
    EXPECT_EQ(hud.objectiveState->entries[0].used, 1);
    ASSERT_NE(GetHudNoticeWidget(), nullptr);
    EXPECT_EQ(std::string(GetHudNoticeWidget()->text), noticeText);
    EXPECT_EQ(GetHudNoticeWidget()->id, kTipEntry);
    EXPECT_EQ(GetHudNoticeWidget()->state, CHudNoticeWidget::kStateShown);
}

// The icon records of player 0's list that the last update filled.
std::vector<MapIconCommand> ShownIcons(const CBattleMap& map) {
    const std::int32_t slot = GetBattleHud().drawSlot ^ 1;
    const MapIconCommand* first = map.layers.iconBuffer[0] + slot * CMapIconLayers::kIconsPerSlot;
    return {first, first + map.layers.iconCount[0][slot]};
}

bool IsForcesKind(std::int32_t kind) {
    return (kind >= 2 && kind <= 10) || (kind >= 20 && kind <= 28) || (kind >= 42 && kind <= 47) || kind == 53;
}

// The screen point of a squad that stands where the icon's centre is, within a pixel; -1 for none.
std::int32_t SquadUnder(const CBattleMap& map, const MapIconCommand& icon) {
    const CBattleRoster* roster = GetBattleRoster();
    const float cx = icon.destination[0] + 0.5f * icon.destination[2];
    const float cy = icon.destination[1] + 0.5f * icon.destination[3];
    for (std::int32_t i = 0; roster != nullptr && i < roster->squadTable.count; ++i) {
        float x = 0.0f;
        float z = 0.0f;
        if (!GetSquadMapPosition(At<CSquad>(roster->squadTable, i), &x, &z)) continue;
        if (std::abs(MapToScreenX(map.window[0], x) - cx) <= 1.0f &&
            std::abs(MapToScreenY(map.window[0], z) - cy) <= 1.0f)
            return i;
    }
    return -1;
}

// As a player sees the map: every officer icon stands on its squad, and the cell the mission pins at 5 s
// grows again and again; a mid-battle save resumes with the same pinned cell.
TEST_F(BattleHudRunTest, TheMapShowsThePinnedCellGrowingAndKeepsItThroughAResume) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    EnterBattleState();
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    CBattleMission* mission = GetBattleMission();
    CBattleMap* map = GetBattleMap();
    ASSERT_NE(map, nullptr);

    CWatchdog watchdog("the map run to the pinned cell");
    const float pinnedFrom = static_cast<float>(content::kSampleQueuedSeconds) + 0.1f;
    const float pinnedX = (static_cast<float>(content::kSamplePinnedCell[0]) + 0.5f) * 500.0f;
    const float pinnedZ = (static_cast<float>(content::kSamplePinnedCell[1]) + 0.5f) * 500.0f;
    std::vector<float> pinWidths;
    int iconsOnSquads = 0;
    for (int frame = 0; frame < 3 * kFrames && mission->GetBattleClock() < pinnedFrom + 3.0f; ++frame) {
        if ((state->flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        Frame();
        GetPadState(0).pressed = 0;
        if (state->phase != CStateBattle::kPhasePlay) continue;
        for (const MapIconCommand& icon : ShownIcons(*map)) {
            if (icon.kind == 38) pinWidths.push_back(icon.destination[2]);
            // The squads show as icons where they stand (the units near the player show at their own places).
            if (IsForcesKind(icon.kind) && icon.layer != 6 && SquadUnder(*map, icon) >= 0) ++iconsOnSquads;
        }
    }
    ASSERT_GE(mission->GetBattleClock(), pinnedFrom + 3.0f);
    EXPECT_GT(iconsOnSquads, 0) << "no squad icon stands on its squad";
    // The pinned cell grows to 80 x 0.6 pixels and starts again each second.
    ASSERT_FALSE(pinWidths.empty());
    EXPECT_LE(*std::max_element(pinWidths.begin(), pinWidths.end()), 48.0f);
    EXPECT_GT(*std::max_element(pinWidths.begin(), pinWidths.end()), 40.0f);
    int restarts = 0;
    for (std::size_t i = 1; i < pinWidths.size(); ++i) restarts += pinWidths[i] < pinWidths[i - 1] ? 1 : 0;
    EXPECT_GE(restarts, 2);

    const auto pins = [](const CBattleMap& m) {
        std::vector<std::pair<float, float>> points;
        for (std::int32_t i = 0; i < m.layers.blinkIcons.count; ++i) {
            const auto* b = At<CMapBlinkIcon>(m.layers.blinkIcons, i);
            if (b->kind == 38 && b->type == CMapBlinkIcon::kPoint) points.emplace_back(b->bounds[0], b->bounds[1]);
        }
        return points;
    };
    const std::vector<std::pair<float, float>> before = pins(*map);
    ASSERT_EQ(before, (std::vector<std::pair<float, float>>{{pinnedX, pinnedZ}}));

    CProgressRecord& record = *GetProgressRecord();
    ASSERT_EQ(record.CaptureSnapshot(), 1);
    GetSceneStateManager().Teardown();
    GetGameSystemManager()->ReleaseSession();
    const char* failure = BeginSampleBattleSession(1, 1);
    ASSERT_EQ(failure, nullptr) << failure;
    for (int list = 0; list < kLoadStepListCount; ++list) ASSERT_EQ(RunLoadSteps(list, 1), 1) << list;
    ASSERT_NE(GetBattleMap(), nullptr);
    EXPECT_EQ(pins(*GetBattleMap()), before);
}

// As a player sees it: the stick's up cycles the party's cards and the next cards vanish 1.5 s after the last
// input; the sample mission's victory at 10 s brings the outcome banner. No part of the game fills the
// roster's party list yet, so the test lists two members itself.
TEST_F(BattleHudRunTest, ThePartyCardsCycleAndTheVictoryShowsTheOutcomeBanner) {
    LoadBattle(1);
    if (HasFatalFailure()) return;
    ExpectSetUpPlayerSquads();
    if (HasFatalFailure()) return;
    CBattleRoster* roster = GetBattleRoster();
    roster->partyCount = 2;
    for (std::uint8_t m = 0; m < 2; ++m) {
        roster->party[m] = {};
        roster->party[m].character = static_cast<std::uint8_t>(1 + m);
        roster->party[m].position = m;
        roster->party[m].level = 1;
    }
    // The sample stage's battle row asks for no outcome banner; this run asks for it.
    const std::uint32_t stage = GetProgressRecord()->battle.setup.stageEntry;
    ASSERT_LT(stage, std::size(GetParamDatabase()->battleRows));
    GetParamDatabase()->battleRows[stage].bytes22[SBattleRowLayout::kResultBanner - 22] = 1;
    EnterBattleState();
    CStateBattle* state = BattleState();
    ASSERT_NE(state, nullptr);
    GetBattleManager()->chosenPartner[0] = 0;
    CBattleMission* mission = GetBattleMission();
    SBattleHud& hud = GetBattleHud();
    ASSERT_NE(hud.slots[kHudPartyPanel], nullptr);
    ASSERT_NE(GetHudBannerWidget(0), nullptr);

    CWatchdog watchdog("the HUD run to the victory");
    int playFrames = 0;
    int cycledFrame = -1;
    int vanishedFrame = -1;
    int wonFrame = -1;
    int bannerFrame = -1;
    bool chose = false;
    for (int frame = 0; frame < 3 * kFrames && (bannerFrame < 0 || vanishedFrame < 0); ++frame) {
        if ((state->flags & CStateBattle::kFlagCardShown) != 0) {
            GetPadState(0).pressed = static_cast<std::uint32_t>(ConfirmButtonSetting);
        }
        if (state->phase == CStateBattle::kPhasePlay && ++playFrames == 30) {
            GetPadState(0).pressed = CHudPartyPanel::kPadUp;
            cycledFrame = frame;
        }
        Frame();
        GetPadState(0).pressed = 0;
        const auto* party = static_cast<const CHudPartyPanel*>(hud.slots[kHudPartyPanel]);
        CHudBannerWidget* banner = GetHudBannerWidget(0);
        if (party == nullptr || banner == nullptr) break;
        // The slot the update just wrote.
        const CHudPartyPanel::SFrame* shown = party->FrameAt(hud.updateSlot ^ 1);
        ASSERT_NE(shown, nullptr);
        if (frame == cycledFrame) {
            EXPECT_EQ(shown->active, 1);
            EXPECT_EQ(shown->index, 1) << "up from the first wraps to the last";
            chose = GetBattleManager()->chosenPartner[0] == 1;
        }
        if (cycledFrame >= 0 && frame > cycledFrame && vanishedFrame < 0 && shown->active == 0)
            vanishedFrame = frame;
        if (mission->state == CBattleMission::kStateWon && wonFrame < 0) wonFrame = frame;
        const CHudBannerWidget::SRecord* r = banner->RecordAt(hud.updateSlot ^ 1);
        if (r != nullptr && r->kind == CHudBannerWidget::kKindVictory && banner->latched != 0 && bannerFrame < 0)
            bannerFrame = frame;
    }
    EXPECT_TRUE(chose) << "the entry became the partner";
    ASSERT_GE(cycledFrame, 0);
    ASSERT_GE(vanishedFrame, 0);
    EXPECT_NEAR(static_cast<float>(vanishedFrame - cycledFrame) / 60.0f, CHudPartyPanel::kActiveSeconds, 0.1f);
    ASSERT_GE(wonFrame, 0);
    ASSERT_GE(bannerFrame, 0);
    EXPECT_LE(bannerFrame - wonFrame, 2) << "the victory posts the outcome banner";
}

}  // namespace
