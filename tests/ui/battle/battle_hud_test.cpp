#include "ui/battle/battle_hud.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "engine/core/dx9_tex_context.h"
#include "game/battle/battle_mission.h"
#include "game/data/battle_progress.h"
#include "game/data/progress_record.h"
#include "game/event/mission_event_group.h"
#include "tests/support/hud_save_section.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui.h"
#include "tools/content/texture_writer.h"
#include "ui/battle/battle_hud_service.h"
#include "ui/battle/battle_map.h"
#include "ui/battle/hud_banner_widget.h"
#include "ui/battle/hud_notice_widget.h"
#include "game/roster/officer.h"
#include "ui/battle/map_alert_marker.h"
#include "ui/battle/map_blink_icon.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/hud_unit_icon_widget.h"
#include "ui/battle/hud_widget.h"
#include "ui/battle/map_preview_format.h"
#include "ui/battle/map_route_line.h"
#include "ui/battle/objective_panel.h"
#include "ui/ui_system.h"

namespace {

constexpr std::int32_t kMap = 5;

// A texture file of n 4 x 4 images.
std::vector<std::uint8_t> Pack(std::size_t images) {
    return content::WriteTextureFile(
        "0600", std::vector<content::STextureImage>(images, content::SolidBlockImage(2, 2, 0)));
}

// The four HUD packs of a map number with the textures the map and the widgets read.
content::ArchiveContent HudPacks(std::int32_t map) {
    content::ArchiveContent entries;
    entries[HudPackFileId(0, map)] = {Pack(6)};
    entries[HudPackFileId(1, map)] = {Pack(63)};
    entries[HudPackFileId(2, map)] = {Pack(1)};
    entries[HudPackFileId(3, map)] = {Pack(5)};
    return entries;
}

// Which frame slot each update and draw got.
struct SCalls {
    std::vector<std::int32_t> updates;
    std::vector<std::int32_t> draws;
};

// A widget of the slot's own type that records its calls instead of doing them.
template <class TWidget>
class CFake : public TWidget, public SCalls {
public:
    void Update(float, std::int32_t slot) override { updates.push_back(slot); }
    void Draw(std::int32_t slot) override { draws.push_back(slot); }
};

SCalls* PutFake(std::int32_t slot) {
    CHudWidget*& widget = GetBattleHud().slots[slot];
    switch (slot) {
        case kHudUnitIcons: {
            auto* fake = NewUiObject<CFake<CHudUnitIconWidget>>();
            widget = fake;
            return fake;
        }
        case kHudNotice: {
            auto* fake = NewUiObject<CFake<CHudNoticeWidget>>();
            widget = fake;
            return fake;
        }
        case kHudObjectivePanel: {
            auto* fake = NewUiObject<CFake<CHudObjectivePanelWidget>>();
            widget = fake;
            return fake;
        }
        default: {
            auto* fake = NewUiObject<CFake<CHudWidget>>();
            widget = fake;
            return fake;
        }
    }
}

using hud_test::HandBuiltSection;
using hud_test::kNoticeAt;
using hud_test::kPanelAt;
using hud_test::kSectionBytes;
using hud_test::PutWord;

class BattleHudTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        BattleHudWords = {};
        GetPadState(0).pressed = 0;
    }

    void TearDown() override {
        DestroyBattleHud();
        // A mission a test made lent it the test's own event groups.
        if (CBattleMission* mission = GetBattleMission()) {
            mission->eventGroups = nullptr;
            mission->eventGroupCount = 0;
            DestroyBattleMission();
        }
        ReleaseMapPreviewTexture();
        GetBattleHud() = {};
        GetPadState(0).pressed = 0;
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    static CProgressRecord& Record() { return *GetProgressRecord(); }

    // A HUD with its map, its objective panel with the state block, and its notice.
    void CreateWithSavedWidgets() {
        StartFiles(HudPacks(kMap));
        ASSERT_EQ(CreateBattleHud(kMap), 1);
        ASSERT_NE(GetBattleHud().slots[kHudObjectivePanel], nullptr);
        ASSERT_NE(GetBattleHud().objectiveState, nullptr);
        ASSERT_NE(GetHudNoticeWidget(), nullptr);
    }
    // The hand-built section comes from a HUD without player 0's milestone counter: its zero word ends it.
    void CreateWithoutMilestoneCounter() {
        CreateWithSavedWidgets();
        if (HasFatalFailure()) return;
        CHudWidget*& counter = GetBattleHud().slots[kHudMilestoneCounter];
        ASSERT_NE(counter, nullptr);
        counter->Release();
        DeleteUiObject(counter);
        counter = nullptr;
    }

    static const CHudObjectivePanelWidget& Panel() {
        return *static_cast<const CHudObjectivePanelWidget*>(GetBattleHud().slots[kHudObjectivePanel]);
    }

    // A fake widget in every widget slot a play of that kind fills; the HUD deletes them when destroyed.
    std::vector<SCalls*> FillSlots() {
        std::vector<SCalls*> fakes(kHudSlotCount, nullptr);
        const bool split = (Record().battle.progressFlags & kProgressFlagTwoViews) != 0;
        for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) {
            if (slot == kHudMessageFlag || slot == kHudObjectiveState || slot == kHudFlagWordSlot ||
                slot == kHudSpare)
                continue;
            const bool secondPlayer = slot == kHudAreaGauge + 1 || slot == kHudGrade + 1 ||
                                      slot == kHudButtonPrompt + 1 || slot == kHudMilestoneCounter + 1 ||
                                      slot == kHudTallyCounter + 1 || slot == kHudPlayerPanel + 1 ||
                                      slot == kHudPartyPanel + 1 || slot == kHudBanner + 1 ||
                                      slot == kHudBoostList + 1;
            if (secondPlayer && !split) continue;
            fakes[slot] = PutFake(slot);
        }
        GetBattleHud().messageFlag = 1;
        return fakes;
    }

    static std::set<std::int32_t> Drawn(const std::vector<SCalls*>& fakes) {
        std::set<std::int32_t> drawn;
        for (std::size_t slot = 0; slot < fakes.size(); ++slot) {
            if (fakes[slot] != nullptr && !fakes[slot]->draws.empty())
                drawn.insert(static_cast<std::int32_t>(slot));
        }
        return drawn;
    }
};

// Creation loads the four packs of the map, builds the map and the slots of the widgets that are made (player
// 0's alone in single play; the objective panel with its state block) and raises the message flag;
// destruction releases all of it, and a second one is harmless.
TEST_F(BattleHudTest, CreateBuildsMapAndSlotsAndDestroyReleasesThem) {
    StartFiles(HudPacks(kMap));

    ASSERT_EQ(CreateBattleHud(kMap), 1);
    SBattleHud& hud = GetBattleHud();
    for (std::int32_t pack = 0; pack < kHudPackCount; ++pack)
        EXPECT_NE(GetHudTexturePack(pack), nullptr) << pack;
    EXPECT_NE(GetBattleMap(), nullptr);
    EXPECT_EQ(hud.messageFlag, 1);
    const std::set<std::int32_t> made = {
        kHudAreaGauge, kHudGrade,     kHudButtonPrompt, kHudPlayerPanel,    kHudPartnerPanel, kHudTargetPanel,
        kHudBoostList, kHudUnitIcons, kHudTimer,        kHudObjectivePanel, kHudNotice,       kHudSpeechWindow,
        kHudMessagePair, kHudBattleLog, kHudBanner, kHudMilestoneCounter, kHudPartyPanel, kHudTallyCounter};
    for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot) {
        EXPECT_EQ(hud.slots[slot] != nullptr, made.count(slot) == 1) << slot;
    }
    ASSERT_NE(GetHudUnitIconWidget(), nullptr);
    EXPECT_EQ(GetHudUnitIconWidget()->slotCount, 2);
    ASSERT_NE(hud.objectiveState, nullptr);
    EXPECT_EQ(hud.objectiveState->currentIndex, SObjectiveRecord::kNoIndex);
    for (const std::int32_t slot : {kHudTimer, kHudObjectivePanel, kHudNotice, kHudBanner})
        EXPECT_EQ(hud.slots[slot]->slotCount, 2) << slot;
    EXPECT_EQ(GetHudBannerWidget(0), hud.slots[kHudBanner]);
    EXPECT_EQ(GetHudBannerWidget(1), nullptr) << "player 1's banner only in split screen";
    EXPECT_NE(hud.cutInQueue, nullptr);
    EXPECT_EQ(hud.updateSlot, 0);
    EXPECT_EQ(hud.drawSlot, 1);
    EXPECT_EQ(hud.popupRequest, kHudPopupNone);
    EXPECT_EQ(hud.popupId, 67);

    DestroyBattleHud();
    for (std::int32_t pack = 0; pack < kHudPackCount; ++pack)
        EXPECT_EQ(GetHudTexturePack(pack), nullptr) << pack;
    EXPECT_EQ(GetBattleMap(), nullptr);
    EXPECT_EQ(GetHudUnitIconWidget(), nullptr);
    EXPECT_EQ(GetHudNoticeWidget(), nullptr);
    EXPECT_EQ(hud.objectiveState, nullptr);
    EXPECT_EQ(hud.messageFlag, 0);
    DestroyBattleHud();
    EXPECT_EQ(hud.messageFlag, 0);
}

// A pack that is missing, damaged or short of textures stops the creation before anything is built, and the
// packs loaded before it are given back.
TEST_F(BattleHudTest, BadPackBuildsNothing) {
    struct SCase {
        const char* what;
        std::int32_t pack;
        std::vector<std::uint8_t> bytes;
        bool present;
    };
    std::vector<std::uint8_t> truncated = Pack(63);
    truncated.resize(truncated.size() / 2);
    const SCase cases[] = {
        {"missing backgrounds", 0, {}, false}, {"missing icons", 1, {}, false},
        {"missing backdrop", 2, {}, false},    {"missing titles", 3, {}, false},
        {"too few icons", 1, Pack(62), true},  {"truncated icons", 1, truncated, true},
        {"too few titles", 3, Pack(4), true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        content::ArchiveContent entries = HudPacks(kMap);
        if (c.present) {
            entries[HudPackFileId(c.pack, kMap)] = {c.bytes};
        } else {
            entries.erase(HudPackFileId(c.pack, kMap));
        }
        // A manager of the case's own: a running one keeps the archives it read first.
        StartFiles(entries);
        EXPECT_EQ(CreateBattleHud(kMap), 0);
        EXPECT_EQ(GetBattleMap(), nullptr);
        for (std::int32_t slot = 0; slot < kHudSlotCount; ++slot)
            EXPECT_EQ(GetBattleHud().slots[slot], nullptr);
        EXPECT_EQ(GetBattleHud().messageFlag, 0);
        for (std::int32_t pack = 0; pack < kHudPackCount; ++pack) EXPECT_EQ(GetHudTexturePack(pack), nullptr);
        DestroyBattleHud();
        ReleaseFileReadManager();
    }
}

// Map numbers from 32 on share the first backdrop picture; the preview keeps its own file.
TEST_F(BattleHudTest, PackFilesFollowTheMapNumber) {
    struct SCase {
        std::int32_t pack;
        std::int32_t map;
        std::uint32_t file;
    };
    const SCase cases[] = {{0, 0, 4356}, {0, 40, 4356}, {1, 0, 4357},  {1, 5, 4362},   {1, 255, 4612},
                           {2, 0, 4724}, {2, 31, 4755}, {2, 32, 4724}, {2, 255, 4724}, {3, 0, 3582}};
    for (const SCase& c : cases) EXPECT_EQ(HudPackFileId(c.pack, c.map), c.file) << c.pack << " " << c.map;

    content::ArchiveContent entries;
    entries[kMapPreviewFileBase + 40] = {content::BuildSampleBackdropTexture()};
    StartFiles(entries);
    LoadMapPreviewTexture(40);
    EXPECT_NE(GetMapPreviewTexture(), nullptr);
}

// Each load replaces the preview; a map without its picture leaves none, and a release drops it.
TEST_F(BattleHudTest, MapPreviewIsTheMapsPictureOrNone) {
    content::ArchiveContent entries;
    entries[kMapPreviewFileBase + 3] = {content::BuildSampleBackdropTexture()};
    entries[kMapPreviewFileBase + 5] = {content::BuildSampleBackdropTexture()};
    StartFiles(entries);

    LoadMapPreviewTexture(3);
    EXPECT_NE(GetMapPreviewTexture(), nullptr);
    LoadMapPreviewTexture(5);
    EXPECT_NE(GetMapPreviewTexture(), nullptr);
    LoadMapPreviewTexture(4);
    EXPECT_EQ(GetMapPreviewTexture(), nullptr);
    LoadMapPreviewTexture(5);
    EXPECT_NE(GetMapPreviewTexture(), nullptr);
    ReleaseMapPreviewTexture();
    EXPECT_EQ(GetMapPreviewTexture(), nullptr);
}

// The HUD mode chooses the flag word, and the flag word the widgets drawn (single play, offline).
TEST_F(BattleHudTest, ModeChoosesTheWidgetsDrawn) {
    StartFiles();
    const std::set<std::int32_t> everything = {
        kHudAreaGauge,      kHudGrade,        kHudButtonPrompt, kHudMilestoneCounter, kHudTallyCounter,
        kHudPlayerPanel,    kHudPartyPanel,   kHudTimer,        kHudTargetPanel,      kHudUnitIcons,
        kHudObjectivePanel, kHudSpeechWindow, kHudMessagePair,  kHudBanner,           kHudBoostList,
        kHudBattleLog,      kHudNotice};
    const std::set<std::int32_t> messages = {kHudSpeechWindow, kHudMessagePair, kHudBattleLog};
    struct SCase {
        std::uint32_t mode;
        std::uint32_t word;
        std::set<std::int32_t> drawn;
    };
    std::set<std::int32_t> outcome = messages;
    outcome.insert({kHudBanner, kHudUnitIcons});
    const SCase cases[] = {
        {0, 0xFFFFFFFF, everything},
        {1, 0x120700, outcome},
        {2, 0x120700, outcome},
        {3, 0x80000, {}},
        {4, 0x1000, {}},
        {5, 0x68, {kHudMilestoneCounter, kHudTallyCounter}},
        {6, 0, {}},
        {7, 0x2000000, {kHudBoostList}},
        {8, 0x20068, {kHudBanner, kHudMilestoneCounter, kHudTallyCounter}},
        {9, 0x80700, messages},
        {10, 0x6A, {kHudPlayerPanel, kHudMilestoneCounter, kHudTallyCounter}},
        {11, 0, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::vector<SCalls*> fakes = FillSlots();
        Record().hudMode = c.mode;
        UpdateBattleHud(1.0f / 60.0f);
        EXPECT_EQ(GetBattleHud().flagWord, c.word);
        DrawBattleHud();
        EXPECT_EQ(Drawn(fakes), c.drawn);
        Finish();
        ReleaseHudWidgets();
    }
}

// Split screen updates and draws both players' widgets; the target panel and the notice are single play's.
TEST_F(BattleHudTest, SplitScreenDrawsBothPlayersButNoSinglePlayWidgets) {
    StartFiles();
    Record().battle.progressFlags |= kProgressFlagTwoViews;
    const std::vector<SCalls*> fakes = FillSlots();
    UpdateBattleHud(1.0f / 60.0f);
    DrawBattleHud();
    const std::set<std::int32_t> drawn = Drawn(fakes);
    for (const std::int32_t slot : {+kHudPlayerPanel, kHudPlayerPanel + 1, kHudBanner + 1, kHudBoostList + 1})
        EXPECT_TRUE(drawn.count(slot)) << slot;
    EXPECT_FALSE(drawn.count(kHudTargetPanel));
    EXPECT_FALSE(drawn.count(kHudNotice));
    EXPECT_TRUE(fakes[kHudTargetPanel]->updates.empty());
    EXPECT_TRUE(fakes[kHudNotice]->updates.empty());
    EXPECT_FALSE(fakes[kHudPlayerPanel + 1]->updates.empty());
    Finish();
}

// Updates write one frame slot while draws read the other; a skipped update keeps the draw slot in step.
TEST_F(BattleHudTest, FrameSlotsAlternate) {
    StartFiles();
    Record().hudMode = 0;
    const std::vector<SCalls*> fakes = FillSlots();
    SCalls& boost = *fakes[kHudBoostList];
    SCalls& panel = *fakes[kHudPlayerPanel];

    // Two ordinary frames: update into 0 then 1, draw from 1 then 0 (the boost list in both passes).
    for (int frame = 0; frame < 2; ++frame) {
        BattleHudWords.previousUpdate = BattleHudWords.updated;
        BattleHudWords.updated = 0;
        UpdateBattleHud(1.0f / 60.0f);
        EXPECT_EQ(BattleHudWords.updated, 1);
        DrawBattleHud();
        DrawBattleHudLate();
    }
    EXPECT_EQ(panel.updates, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(panel.draws, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(boost.draws, (std::vector<std::int32_t>{1, 1, 0, 0}));

    // A battle update without the HUD's: the next draws read the slot of the frame before.
    BattleHudWords.previousUpdate = 0;
    DrawBattleHud();
    DrawBattleHudLate();
    EXPECT_EQ(panel.draws.back(), 0);
    BattleHudWords.previousUpdate = 1;
    UpdateBattleHud(1.0f / 60.0f);
    EXPECT_EQ(panel.updates.back(), 0);
    DrawBattleHud();
    EXPECT_EQ(panel.draws.back(), 1);
    Finish();
}

// SELECT on a shown notice with an id asks for the portrait popup, only in single offline play; the
// request waits while the veto flag is set or the delay runs.
TEST_F(BattleHudTest, SelectOnANoticeAsksForThePopup) {
    StartFilesAndSound();
    struct SCase {
        const char* what;
        std::int32_t noticeState;
        std::int32_t noticeId;
        std::uint32_t progressFlags;
        bool asked;
    };
    const SCase cases[] = {
        {"shown notice", CHudNoticeWidget::kStateShown, 12, 0, true},
        {"notice without id", CHudNoticeWidget::kStateShown, -1, 0, false},
        {"opening notice", CHudNoticeWidget::kStateOpening, 12, 0, false},
        {"popup turned off", CHudNoticeWidget::kStateShown, 12, 0x80, false},
        {"split screen", CHudNoticeWidget::kStateShown, 12, kProgressFlagTwoViews, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto* notice = NewUiObject<CHudNoticeWidget>();
        notice->state = c.noticeState;
        notice->id = c.noticeId;
        SetHudNoticeWidget(notice);
        GetBattleHud().popupRequest = kHudPopupNone;
        GetBattleHud().popupId = 67;
        Record().battle.progressFlags = c.progressFlags;
        GetPadState(0).pressed = kPadSelect;
        UpdateBattleHud(1.0f / 60.0f);
        EXPECT_EQ(IsHudPopupRequestReady(), c.asked);
        EXPECT_EQ(GetBattleHud().popupId, c.asked ? c.noticeId : 67);
        // Turned off, SELECT plays the refusal.
        EXPECT_EQ(TakeSounds(),
                  c.progressFlags == 0x80 ? std::vector<std::int32_t>{5} : std::vector<std::int32_t>{});
        ReleaseHudWidgets();
    }

    GetBattleHud().popupRequest = kHudPopupPortrait;
    GetBattleHud().popupDelay = 1;
    Record().battle.progressFlags = 0;
    GetPadState(0).pressed = 0;
    EXPECT_FALSE(IsHudPopupRequestReady());
    UpdateBattleHud(1.0f / 60.0f);
    EXPECT_TRUE(IsHudPopupRequestReady());
    Record().battle.progressFlags = 0x4000;
    EXPECT_FALSE(IsHudPopupRequestReady());
}

// Without a map every entry point answers 0; with one, a null marker record still answers 1.
TEST_F(BattleHudTest, EntryPointsNeedTheMap) {
    EXPECT_EQ(BlinkMapCell(3, 4, 1), 0);
    EXPECT_EQ(BlinkMapCellBriefly(3, 4), 0);
    EXPECT_EQ(NotifyBattleMapOfArea(1, 2, 0), 0);
    EXPECT_EQ(AlertBattleMapAtMarker(nullptr, 0), 0);
    EXPECT_EQ(PostObjectiveText(0, 0, "text", 0, 206, 999, 0), -1);

    StartFiles(HudPacks(kMap));
    ASSERT_EQ(CreateBattleHud(kMap), 1);
    EXPECT_EQ(AlertBattleMapAtMarker(nullptr, 0), 1);
    EXPECT_EQ(BlinkMapCell(3, 4, 1), 1);
    EXPECT_EQ(BlinkMapCellBriefly(3, 4), 1);
    EXPECT_EQ(NotifyBattleMapOfArea(1, 2, 0), 1);
    EXPECT_EQ(NotifyBattleMapOfOfficer(nullptr, 3), 0);
    EXPECT_EQ(ShowOfficerRouteOnBattleMap(nullptr, 1.0f, 2.0f), 0);
}

// The game's per-frame map icons land in the map's blink list once, however often they are placed, and its
// removals go by the blink rules.
TEST_F(BattleHudTest, ServiceMapIconsAreBlinksPlacedOnce) {
    StartFiles(HudPacks(kMap));
    ASSERT_EQ(CreateBattleHud(kMap), 1);
    CBattleHudService service;
    const CPtrArray& blinks = GetBattleMap()->layers.blinkIcons;
    for (int frame = 0; frame < 3; ++frame) service.PlaceMapCellIcon(4, 5);
    ASSERT_EQ(blinks.count, 1);
    const CMapBlinkIcon& cell = *At<CMapBlinkIcon>(blinks, 0);
    EXPECT_EQ(cell.type, 13);
    EXPECT_EQ(cell.bounds[0], 10000.0f);
    EXPECT_EQ(cell.bounds[3], 15000.0f);
    service.PlaceMapCellIcon(5, 5);
    EXPECT_EQ(blinks.count, 2);
    service.RemoveMapIconAt(0, 12500.0f, 12500.0f);
    EXPECT_EQ(blinks.count, 1);
    DestroyBattleHud();
}

// A mission's guide reaches the map through the service: the officer's one route to a point or to another
// officer, with the officer's alert unless it keeps off the map's alerts.
TEST_F(BattleHudTest, ServiceGuidesAnOfficerByOneRouteAndAlertsUnlessItKeepsOffTheMap) {
    StartFiles(HudPacks(kMap));
    ASSERT_EQ(CreateBattleHud(kMap), 1);
    CBattleHudService service;
    const CMapIconLayers& layers = GetBattleMap()->layers;
    COfficer officer;
    officer.ownIndex = 3;
    officer.team = 1;
    officer.pos[0] = 12000.0f;
    officer.pos[1] = 13000.0f;
    COfficer quiet;
    quiet.ownIndex = 4;
    quiet.extB |= std::uint64_t{1} << COfficer::kExtNoMapAlert;

    service.ShowOfficerRouteOnMap(&officer, 20000.0f, 21000.0f);
    service.ShowOfficerRouteOnMap(&officer, 22000.0f, 23000.0f);
    ASSERT_EQ(layers.routes.count, 1);
    const CMapRouteLine& route = *At<CMapRouteLine>(layers.routes, 0);
    EXPECT_EQ(route.officer, 3);
    EXPECT_EQ(route.other, -1);
    EXPECT_EQ(route.bounds[2], 22000.0f);
    ASSERT_EQ(layers.alertMarkers.count, 1) << "one alert for the officer";
    EXPECT_EQ(At<CMapAlertMarker>(layers.alertMarkers, 0)->side, 1);

    service.ShowOfficerRouteOnMap(&quiet, 1000.0f, 1000.0f);
    EXPECT_EQ(layers.routes.count, 2);
    EXPECT_EQ(layers.alertMarkers.count, 1);

    service.LinkOfficersOnMap(&officer, &quiet);
    ASSERT_EQ(layers.routes.count, 2);
    EXPECT_EQ(At<CMapRouteLine>(layers.routes, 1)->other, 4);
    service.ShowOfficerRouteOnMap(nullptr, 1.0f, 1.0f);
    service.LinkOfficersOnMap(&officer, nullptr);
    EXPECT_EQ(layers.routes.count, 2);
    DestroyBattleHud();
    service.ShowOfficerRouteOnMap(&officer, 1.0f, 1.0f);
}

TEST_F(BattleHudTest, ServiceMapPointAndGateMarkerCell) {
    CBattleHudService service;
    std::int32_t x = -1;
    std::int32_t z = -1;
    service.SetMapPointMarker(3, 3);
    service.ReleaseMapPoint();
    EXPECT_EQ(service.FindGateMarkerCell(3, 4, 1, &x, &z), 0) << "no map";
    StartFiles(HudPacks(kMap));
    ASSERT_EQ(CreateBattleHud(kMap), 1);
    CBattleMap& map = *GetBattleMap();
    service.SetMapPointMarker(7, 8);
    EXPECT_EQ(map.layers.pulseLayer.active, 1);
    EXPECT_EQ(map.layers.pulseLayer.bounds[0], 3750.0f);
    EXPECT_EQ(map.layers.pulseLayer.finished, 0);
    service.ReleaseMapPoint();
    EXPECT_EQ(map.layers.pulseLayer.finished, 1);

    // A gate passage along the near side of block (3, 4) from sub-cell 1 to 4: its middle is cell (17, 20).
    auto* gate = CreateMapIconLayer<CMapGateMarker>();
    ASSERT_NE(gate, nullptr);
    gate->cellX = 3;
    gate->cellZ = 4;
    gate->edge = 1;
    gate->startOffset[0] = 1;
    gate->endOffset[0] = 4;
    ASSERT_TRUE(map.layers.gateMarkers.PushBack(gate));
    EXPECT_EQ(service.FindGateMarkerCell(3, 4, 1, &x, &z), 1);
    EXPECT_EQ(x, 17);
    EXPECT_EQ(z, 20);
    EXPECT_EQ(service.FindGateMarkerCell(3, 4, 2, &x, &z), 0);
    DestroyBattleHud();
}

// The mission events' zone, pointer, rectangle and cell icons and the objective focus, each only with a map.
TEST_F(BattleHudTest, ServiceZonePointerRectangleAndCellIconsAndTheObjectiveFocus) {
    CBattleHudService service;
    EXPECT_EQ(service.AddMapZoneIcon(1, 2, 3, 4), 0) << "no map";
    EXPECT_EQ(service.AddMapPointerIcon(1, -1, 4, 5, -1, 6, 7), 0);
    EXPECT_EQ(service.FocusMapObjective(5, 1), 0);
    StartFiles(HudPacks(kMap));
    ASSERT_EQ(CreateBattleHud(kMap), 1);
    CMapIconLayers& layers = GetBattleMap()->layers;
    ASSERT_EQ(service.AddMapZoneIcon(1, 2, 3, 4), 1);
    ASSERT_EQ(service.AddMapCellArrow(1, 2, 3, 4), 1);
    ASSERT_EQ(service.AddMapRectIcon(5, 6, 7, 8), 1);
    ASSERT_EQ(service.AddMapPointerIcon(1, -1, 4, 5, -1, 6, 7), 1);
    ASSERT_EQ(layers.blinkIcons.count, 4);
    // The zone icon is the arrow that starts again; the arrow of its removal plays once.
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 0)->type, CMapBlinkIcon::kArrow);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 0)->loop, 1);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 1)->loop, 0);
    EXPECT_EQ(At<CMapBlinkIcon>(layers.blinkIcons, 2)->type, CMapBlinkIcon::kRect);
    // The pointer runs from cell (4, 5) to cell (6, 7) in team 1's colour, a kind-62 line.
    const CMapBlinkIcon& pointer = *At<CMapBlinkIcon>(layers.blinkIcons, 3);
    EXPECT_EQ(pointer.type, CMapBlinkIcon::kLinkLine);
    EXPECT_EQ(pointer.kind, 62);
    EXPECT_EQ(pointer.bounds[0], 2250.0f);
    EXPECT_EQ(pointer.bounds[1], 2750.0f);
    EXPECT_EQ(pointer.endX, 3250);
    EXPECT_EQ(pointer.endZ, 3750);
    EXPECT_EQ(pointer.colour, 0xFF4740FFu);
    EXPECT_EQ(service.RemoveMapIconsOfType(CMapBlinkIcon::kArrow), 1);
    EXPECT_EQ(layers.blinkIcons.count, 2);
    service.RemoveMapIconAt(62, 2250.0f, 2750.0f);
    EXPECT_EQ(layers.blinkIcons.count, 1);

    ASSERT_EQ(service.AddMapCellMarker(9, 10), 1);
    const std::int32_t markers = layers.gimmickMarkers.count;
    EXPECT_GE(markers, 1);
    service.RemoveMapCellMarker(9, 10);
    EXPECT_EQ(layers.gimmickMarkers.count, markers - 1);

    // Held, the focus lasts 1.5 s without shrinking, so name plates are pulled toward the map.
    service.FocusMapObjective(5, 1);
    for (const CMapWindow& w : GetBattleMap()->window) {
        EXPECT_EQ(w.focusId, 5);
        EXPECT_FLOAT_EQ(w.focusTimer, 1.5f);
        EXPECT_EQ(w.focusFlag, 0);
    }
    service.FocusMapObjective(6, 0);
    EXPECT_EQ(GetBattleMap()->window[1].focusId, 6);
    EXPECT_FLOAT_EQ(GetBattleMap()->window[1].focusTimer, 0.5f);
    EXPECT_EQ(GetBattleMap()->window[1].focusFlag, 1);
    DestroyBattleHud();
}

// A hand-built section restores the objective, its state block and the notice, and saving writes it again
// byte for byte.
TEST_F(BattleHudTest, SaveSectionRoundTripsAHandBuiltOne) {
    CreateWithoutMilestoneCounter();
    if (HasFatalFailure()) return;
    const std::vector<std::uint8_t> image = HandBuiltSection();

    EXPECT_EQ(RestoreHudState(image.data(), image.data() + image.size()), image.data() + kSectionBytes);
    EXPECT_EQ(Panel().GetCurrentIndex(), 1);
    EXPECT_STREQ(Panel().GetRecord().currentText, "Hold the gate");
    EXPECT_EQ(GetBattleHud().objectiveState->entries[1].group, 3);
    EXPECT_EQ(GetBattleHud().objectiveState->currentIndex, 1);
    ASSERT_NE(GetHudNoticeWidget(), nullptr);
    EXPECT_EQ(GetHudNoticeWidget()->id, 12);
    EXPECT_STREQ(GetHudNoticeWidget()->text, "Press SELECT");

    std::vector<std::uint8_t> saved(8192, 0xAA);
    std::uint8_t* end = SaveHudState(saved.data(), saved.data() + saved.size());
    ASSERT_NE(end, nullptr);
    saved.resize(static_cast<std::size_t>(end - saved.data()));
    EXPECT_EQ(saved, image);
    // A position without room for the section writes nothing.
    std::vector<std::uint8_t> small(kSectionBytes, 0);
    EXPECT_EQ(SaveHudState(small.data(), small.data() + small.size()), nullptr);
}

// A battle's HUD with two objectives posted by the mission and a shown notice: its section restores into a
// new HUD and saves again byte for byte.
TEST_F(BattleHudTest, SaveSectionOfPostedObjectivesAndANoticeRoundTrips) {
    CreateWithSavedWidgets();
    if (HasFatalFailure()) return;
    ASSERT_NE(CreateBattleMission(GetPool(5), GetPool(6)), nullptr);
    CMissionObjective objectives[CMissionEventGroup::kObjectives];
    CMissionEventGroup group;
    for (std::uint32_t i = 0; i < CMissionEventGroup::kObjectives; ++i) {
        objectives[i].Init(0, i);
        group.objectives[i] = &objectives[i];
    }
    group.objectiveCount = CMissionEventGroup::kObjectives;
    CMissionEventGroup* groups[] = {&group};
    GetBattleMission()->eventGroups = groups;
    GetBattleMission()->eventGroupCount = 1;
    objectives[2].AddOfficer(4, 1);

    EXPECT_EQ(PostObjectiveText(0, 1, "Hold the gate", 0, 206, 999, 1), 0);
    EXPECT_EQ(PostObjectiveText(0, 2, "Defeat the guard", 0, 206, 999, 1), 1);
    EXPECT_EQ(PostObjectiveText(5, 2, "No such group", 0, 206, 999, 1), -1);
    GetHudNoticeWidget()->ShowNotice("Press SELECT", 12, 0.0f);
    for (int frame = 0; frame < 40; ++frame) UpdateBattleHud(0.05f);
    EXPECT_EQ(GetBattleHud().objectiveState->currentIndex, 1);
    EXPECT_EQ(GetBattleHud().objectiveState->officerSelfSlots[4], 0x2);
    ASSERT_EQ(GetHudNoticeWidget()->state, CHudNoticeWidget::kStateShown);

    std::vector<std::uint8_t> saved(8192, 0xAA);
    std::uint8_t* end = SaveHudState(saved.data(), saved.data() + saved.size());
    ASSERT_NE(end, nullptr);
    saved.resize(static_cast<std::size_t>(end - saved.data()));

    DestroyBattleHud();
    ASSERT_EQ(CreateBattleHud(kMap), 1);
    EXPECT_EQ(RestoreHudState(saved.data(), saved.data() + saved.size()), saved.data() + saved.size());
    EXPECT_STREQ(Panel().GetRecord().currentText, "Defeat the guard");
    EXPECT_STREQ(Panel().GetRecord().texts[0], "Hold the gate");
    EXPECT_EQ(GetBattleHud().objectiveState->entries[1].entry, 2);
    EXPECT_STREQ(GetHudNoticeWidget()->text, "Press SELECT");
    EXPECT_EQ(GetHudNoticeWidget()->id, 12);
    std::vector<std::uint8_t> again(8192, 0x55);
    end = SaveHudState(again.data(), again.data() + again.size());
    ASSERT_NE(end, nullptr);
    again.resize(static_cast<std::size_t>(end - again.data()));
    EXPECT_EQ(again, saved);
}

// A section without the magic word comes back unchanged; one that ends early, or an image with a wrong
// marker, leaves that part as built and the rest is read.
TEST_F(BattleHudTest, DamagedSaveSectionKeepsTheBuiltState) {
    CreateWithoutMilestoneCounter();
    if (HasFatalFailure()) return;
    struct SCase {
        const char* what;
        std::size_t magicWord;
        std::size_t panelMarker;
        std::size_t length;
        std::size_t answer;
        bool objective;
        bool notice;
    };
    const SCase cases[] = {
        {"no magic", 0x12345678, CHudObjectivePanelWidget::kSaveMarker, kSectionBytes, 0, false, false},
        {"ends in the map block", kHudSaveMagic, CHudObjectivePanelWidget::kSaveMarker, 100, 100, false,
         false},
        {"ends in the panel", kHudSaveMagic, CHudObjectivePanelWidget::kSaveMarker, kPanelAt + 1000,
         kPanelAt + 1000, false, false},
        {"wrong panel marker", kHudSaveMagic, 0x11223345, kSectionBytes, kSectionBytes, false, true},
        {"ends in the notice", kHudSaveMagic, CHudObjectivePanelWidget::kSaveMarker, kNoticeAt + 100,
         kNoticeAt + 100, true, false},
        {"ends in the counter's zero word", kHudSaveMagic, CHudObjectivePanelWidget::kSaveMarker,
         kSectionBytes - 1, kSectionBytes - 1, true, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto* panel = static_cast<CHudObjectivePanelWidget*>(GetBattleHud().slots[kHudObjectivePanel]);
        panel->Release();
        ASSERT_EQ(panel->Init(2, 0), 1);
        GetHudNoticeWidget()->Init(2, 0);
        std::vector<std::uint8_t> image = HandBuiltSection();
        PutWord(image, 0, static_cast<std::uint32_t>(c.magicWord));
        PutWord(image, kPanelAt, static_cast<std::uint32_t>(c.panelMarker));
        image.resize(c.length);
        EXPECT_EQ(RestoreHudState(image.data(), image.data() + image.size()), image.data() + c.answer);
        EXPECT_EQ(Panel().GetCurrentIndex(), c.objective ? 1 : SObjectiveRecord::kNoIndex);
        EXPECT_EQ(GetHudNoticeWidget()->id, c.notice ? 12 : CHudNoticeWidget::kNoId);
    }
    EXPECT_EQ(RestoreHudState(nullptr, nullptr), nullptr);
}

// Without a map or the saved widgets each part is a zero word, and so is player 0's missing counter.
TEST_F(BattleHudTest, SaveSectionOfAnEmptyHudIsZeroWords) {
    std::vector<std::uint8_t> saved(8192, 0xAA);
    std::uint8_t* end = SaveHudState(saved.data(), saved.data() + saved.size());
    ASSERT_EQ(end, saved.data() + 20);
    saved.resize(20);
    std::vector<std::uint8_t> expected(20, 0);
    PutWord(expected, 0, kHudSaveMagic);
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(RestoreHudState(saved.data(), saved.data() + saved.size()), saved.data() + 20);
    // Cut inside any of its zero words, the walk stops at the end of what there is.
    for (std::size_t length : {6, 8, 13, 19}) {
        const std::vector<std::uint8_t> cut(saved.data(), saved.data() + length);
        EXPECT_EQ(RestoreHudState(cut.data(), cut.data() + cut.size()), cut.data() + length) << length;
    }
}

}  // namespace
