/*
 * Tests the life of the UI system from start-up to shutdown, and its per-frame update and draw
 * passes. InitUiSystem goes through numbered steps and stops at the first that fails, leaving what
 * earlier steps made for ShutdownUiSystem to release; kStepProbes tells from global state how far
 * it got. Much of that state is process-wide, so the tests put back what they change or leave that
 * to the fixture's TearDown. The draw tests gather a frame through Finish and count or measure its
 * quads.
 */
#include "ui/ui_system.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/battle/battle_manager.h"
#include "game/battle/battle_mission.h"
#include "game/battle/stage_frame_driver.h"
#include "game/camera/effect_manager.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "online/online_flags.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui.h"
#include "tools/content/sample_ui_resources.h"
#include "tools/content/texture_writer.h"
#include "ui/battle/hud_draw_routines.h"
#include "draw2d/command_buffer_2d.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/texture_set.h"
#include "draw2d/texture_set_format.h"
#include "ui/image_window.h"
#include "ui/resources/character_icon_table.h"
#include "ui/resources/icon_availability_format.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/portrait_sheet.h"
#include "ui/resources/texture_request_queue.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_resource_set_format.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/screen_manager.h"
#include "draw2d/text/font.h"
#include "draw2d/text/font_format.h"
#include "ui/widgets/backdrop_format.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/loading_indicator.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"
#include "ui/widgets/portrait_plate.h"
#include "ui/widgets/screen_overlays.h"
#include "ui/widgets/title_bar.h"
#include "ui/widgets/title_bar_format.h"
#include "draw2d/text/ui_color_table.h"

namespace {

class UiSystemTest : public CUiFixture {
protected:
    // Runs after each test of the fixture, including those that never start the UI or make these
    // objects, so the calls have to accept that there is nothing to release. The base fixture's
    // teardown goes last.
    void TearDown() override {
        ShutdownUiSystem();
        ReleaseEffectManager();
        ReleaseStageFrameDriver();
        DestroyBattleMission();
        FreeBattleManager();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        // The scene state manager is reached by reference, so it is rebuilt where it stands; this
        // undoes the currentId that the corner text box test sets.
        std::destroy_at(&GetSceneStateManager());
        std::construct_at(&GetSceneStateManager());
        CUiFixture::TearDown();
    }
};

// Full at each period's start, empty half-way; too short a period is no pulse at all.
TEST(UiPulse, FollowsTheUiClockThroughEachPeriod) {
    struct SCase {
        float clock;
        float period;
        float pulse;
    };
    // The values fit |cos(pi * clock / period)|: a quarter period, 0.1 of 0.4, gives cos(45
    // degrees) = 0.7071. The last period is near zero and must give 0 instead of a very fast
    // pulse.
    const SCase cases[] = {{0.0f, 0.6667f, 1.0f},
                           {0.33335f, 0.6667f, 0.0f},
                           {0.6667f, 0.6667f, 1.0f},
                           {0.1f, 0.4f, 0.70710678f},
                           {5.0f, 0.00001f, 0.0f}};
    for (const SCase& c : cases) {
        UiClock = c.clock;
        EXPECT_NEAR(UiPulse(c.period), c.pulse, 0.001f) << c.clock << " of " << c.period;
    }
    UiClock = 0.0f;
}

TEST(GetUiClockPhase, CountsWholeMillisecondsOfTheOffsetAndTheClockWithinThePeriod) {
    struct SCase {
        float clock, period, offset, phase;
    };
    // The phase is in seconds, not a share of the period: 3000 ms modulo 666 ms is 336 ms, so
    // 0.336. A negative sum is lifted by one period, -200 + 1000 = 800 ms. A period that truncates
    // to 0 ms must not reach the modulo.
    const SCase cases[] = {
        {2.5f, 1.0f, 0.0f, 0.5f},
        {0.25f, 1.0f, 0.5f, 0.75f},
        {0.75f, 1.0f, 0.5f, 0.25f},
        // Truncated to milliseconds before the modulo.
        {1.0009f, 1.0f, 0.0f, 0.0f},
        {3.0f, 0.666f, 0.0f, 0.336f},
        // A negative offset stays inside the period; a period under a millisecond has no phase.
        {0.1f, 1.0f, -0.3f, 0.8f},
        {5.0f, 0.0f, 0.0f, 0.0f},
        {5.0f, 0.0005f, 0.0f, 0.0f},
    };
    for (const SCase& c : cases) {
        UiClock = c.clock;
        EXPECT_NEAR(GetUiClockPhase(c.period, c.offset), c.phase, 1e-6f) << c.clock << " " << c.period;
    }
    UiClock = 0.0f;
}

TEST_F(UiSystemTest, StartUpLoadsTheFontAndSetsAndShutdownGivesEverythingBack) {
    StartFilesWithUiResources();
    const std::int32_t poolBefore = GetPool(13)->BytesInUse();
    // Left over from an earlier run: the start-up empties the texture request queue.
    CTextureRequestQueue& requests = GetTextureRequestQueue();
    // Makes a queue that is visibly in use: node 5 is pending, no node is free, and busy and size
    // are set. The start-up has to rebuild the free list from node 0 and mark node 5 free.
    requests.requests = &requests.nodes[5];
    requests.nodes[5] = {CTextureRequestQueue::kKindFileId, 3563, nullptr, 0, nullptr};
    requests.freeList = nullptr;
    requests.busy = 1;
    requests.size = 77;
    ASSERT_EQ(InitUiSystem(), 1);
    EXPECT_EQ(requests.requests, nullptr);
    EXPECT_EQ(requests.freeList, &requests.nodes[0]);
    EXPECT_EQ(requests.nodes[5].kind, CTextureRequestQueue::kKindFree);
    EXPECT_EQ(requests.busy, 0);
    EXPECT_EQ(requests.size, 0u);
    EXPECT_NE(GetFont().texture, nullptr);
    for (CTextureSet* set : {&GetUiAtlas(), &GetUiSetB(), &GetUiSetC()}) EXPECT_EQ(set->loaded, 1);
    EXPECT_EQ(Get2DFillLevel(), 220);
    EXPECT_EQ(UiClock, 0.0f);
    EXPECT_NE(UiBackdropTexture, nullptr);
    EXPECT_EQ(UiColorTable[2][3], 0xFF);
    // The dialog buttons, each first of its list selected.
    ASSERT_NE(GetYesNoKeyList(), nullptr);
    ASSERT_NE(GetOkKeyList(), nullptr);
    EXPECT_EQ(GetYesButton()->style, CButtonWidget::kStyleYes);
    EXPECT_EQ(GetNoButton()->style, CButtonWidget::kStyleNo);
    EXPECT_EQ(GetYesNoKeyList()->GetSelectedKey(), 0);
    EXPECT_EQ(GetOkKeyList()->GetSelectedKey(), 2);
    // Each list keeps a selection of its own: choosing key 1 marks the No button, while OK in the
    // other list stays selected.
    EXPECT_EQ(GetYesNoKeyList()->Select(1), 1);
    EXPECT_EQ(GetNoButton()->selected, 1);
    EXPECT_EQ(GetOkButton()->selected, 1);
    EXPECT_NE(GetScreenManager(), nullptr);
    // The four shared overlays, made hidden; the title bar holds its sheet.
    ASSERT_NE(GetScreenTitleBar(), nullptr);
    EXPECT_NE(GetScreenTitleBar()->sheet, nullptr);
    ASSERT_NE(GetHelpBar(), nullptr);
    EXPECT_EQ(GetHelpBar()->currentLine, CHelpBar::kNoLine);
    ASSERT_NE(GetHubFrameWindow(), nullptr);
    ASSERT_NE(GetScreenCornerOverlay(), nullptr);
    EXPECT_EQ(GetScreenCornerOverlay()->flags & CMenuWindow::kFlagVisible, 0u);
    // The loading indicator, made after the help bar.
    EXPECT_NE(GetLoadingIndicator(), nullptr);
    // The process-wide portrait plate, created and showing nobody.
    ASSERT_NE(GetPortraitPlate(), nullptr);
    EXPECT_EQ(GetPortraitPlate()->created, 1);
    EXPECT_EQ(GetPortraitPlate()->loadingMode, 0);
    EXPECT_EQ(GetPortraitPlate()->row, CPortraitPlate::kNoCharacter);
    // The fifteen resource sets, allocated; the pack members hold their pack's count.
    for (std::int32_t member = 0; member < CUiResourceSet::kMemberCount; ++member)
        EXPECT_TRUE(GetUiResourceSet(member).IsAllocated()) << member;
    EXPECT_EQ(GetUiResourceSet(14).GetCount(), content::kSampleCharacterItems);
    EXPECT_EQ(GetUiResourceSet(6).GetCount(), 31u);
    // Built whole: the hub banner, the card back, the status frame and the character icons; nothing else.
    for (const std::int32_t member : {1, 4, 8}) EXPECT_NE(GetUiResourceSet(member).GetItem(0), nullptr) << member;
    EXPECT_NE(GetUiResourceSet(14).GetItem(content::kSampleCharacterItems - 1), nullptr);
    EXPECT_EQ(GetUiResourceSet(5).GetItem(0), nullptr);
    EXPECT_EQ(GetUiResourceSet(11).GetItem(0), nullptr);
    // Icon strip 0, the icon availability, the portrait sheet, the status indicator and the texture list's
    // allocator.
    EXPECT_NE(GetIconStripSet().GetIconTextureA(19), nullptr);
    EXPECT_NE(GetIconStripSet().GetSecondStrip(0), nullptr);
    EXPECT_EQ(GetIconStripSet().GetIconTextureA(20), nullptr);
    EXPECT_EQ(GetCharacterIconTable().available[149], 0x01);
    EXPECT_NE(GetPortraitSheet().texture, nullptr);
    EXPECT_NE(BattleManagerTable[kStatusIndicatorSlot], nullptr);
    EXPECT_EQ(GetUiTextureList().GetAllocator(), GetPool(13));
    EXPECT_EQ(GetUiTextureList().IsLoaded(), 0);

    // A second start-up without shutdown fails once it reaches the sets, which exist; what the first made
    // stays.
    CScreenManager* manager = GetScreenManager();
    // The resource sets are allocated by step 7 and the screen manager is made at step 11, so the
    // failing run never gets to it and the pointer must stay the same.
    EXPECT_EQ(InitUiSystem(), 0);
    EXPECT_EQ(GetScreenManager(), manager);
    EXPECT_NE(GetUiResourceSet(14).GetItem(0), nullptr);
    EXPECT_NE(GetYesNoKeyList(), nullptr);

    // The shutdown cancels a pending request.
    requests.requests = requests.freeList;
    // The head moves on before next is cleared below; in the other order the remaining free nodes
    // would be lost.
    requests.freeList = requests.freeList->next;
    requests.requests->next = nullptr;
    ShutdownUiSystem();
    EXPECT_EQ(GetPortraitPlate(), nullptr);
    EXPECT_EQ(GetLoadingIndicator(), nullptr);
    EXPECT_EQ(requests.requests, nullptr);
    EXPECT_EQ(requests.freeList, &requests.nodes[0]);
    EXPECT_EQ(GetScreenManager(), nullptr);
    EXPECT_EQ(GetScreenTitleBar(), nullptr);
    EXPECT_EQ(GetHelpBar(), nullptr);
    EXPECT_EQ(GetHubFrameWindow(), nullptr);
    EXPECT_EQ(GetScreenCornerOverlay(), nullptr);
    EXPECT_EQ(GetYesButton(), nullptr);
    EXPECT_EQ(UiBackdropTexture, nullptr);
    EXPECT_EQ(GetOkKeyList(), nullptr);
    EXPECT_EQ(GetFont().texture, nullptr);
    for (CTextureSet* set : {&GetUiAtlas(), &GetUiSetB(), &GetUiSetC()}) EXPECT_EQ(set->texture, nullptr);
    for (std::int32_t member = 0; member < CUiResourceSet::kMemberCount; ++member)
        EXPECT_FALSE(GetUiResourceSet(member).IsAllocated()) << member;
    EXPECT_EQ(GetIconStripSet().GetSecondStrip(0), nullptr);
    EXPECT_EQ(GetPortraitSheet().loaded, 0);
    EXPECT_EQ(BattleManagerTable[kStatusIndicatorSlot], nullptr);
    EXPECT_EQ(GetUiTextureList().GetAllocator(), nullptr);
    // Balances pool 13 over the first start-up, the refused second one and the shutdown, so a
    // block left behind by any of them shows here.
    EXPECT_EQ(GetPool(13)->BytesInUse(), poolBefore);
    // And again, as a new run in the same process would.
    EXPECT_EQ(InitUiSystem(), 1);
}

// What each start-up step made, by the step's number; a start-up that fails at step n made those before n only.
struct SStepProbe {
    int step;
    const char* what;
    // A plain function pointer is enough: the probes capture nothing and read global state, so one
    // table serves both start-up failure tests.
    bool (*made)();
};
// Ordered by step; some steps, such as 2 and 12, have no probe. Step 7 is probed by the set that
// is allocated last, so a pack that fails earlier in that step still shows as missing. Step 15 is
// read from a table that a shutdown does not clear, so the tests zero it before starting.
const SStepProbe kStepProbes[] = {
    {5, "the font", [] { return GetFont().texture != nullptr; }},
    {7, "the last resource set", [] { return GetUiResourceSet(6).IsAllocated(); }},
    {8, "the atlas", [] { return GetUiAtlas().loaded != 0; }},
    {9, "the portrait sheet", [] { return GetPortraitSheet().loaded != 0; }},
    {10, "set C", [] { return GetUiSetC().loaded != 0; }},
    {11, "the screen manager", [] { return GetScreenManager() != nullptr; }},
    {13, "the status frame", [] { return GetUiResourceSet(8).GetItem(0) != nullptr; }},
    {14, "icon strip 0", [] { return GetIconStripSet().GetSecondStrip(0) != nullptr; }},
    {15, "the icon availability", [] { return GetCharacterIconTable().available[0] != 0; }},
    {16, "the character icons", [] { return GetUiResourceSet(14).GetItem(0) != nullptr; }},
    {17, "the portrait plate", [] { return GetPortraitPlate() != nullptr; }},
    {19, "the key lists", [] { return GetOkKeyList() != nullptr; }},
};

TEST_F(UiSystemTest, StartUpStopsAtItsFirstFailingStepInOrder) {
    const std::vector<std::uint8_t> noTexture = content::WriteTextureFile("0600", {});
    std::vector<std::uint8_t> damagedPack = content::BuildSampleUiPack(2);
    // The count is stored low byte first, so 0x10 in its second byte turns 2 into 0x1002.
    damagedPack[1] = 0x10;  // 4,098 items, whose offset table passes the file
    struct SCase {
        const char* name;
        std::uint32_t id;
        std::vector<std::uint8_t> bytes;
        // The step that has to fail; 23 lies beyond every probed step and stands for a start-up
        // that succeeds.
        int failingStep;
    };
    // Each case replaces one file of the sample archive. Empty bytes act as a missing file, and a
    // file that is there but holds no texture has to stop at the same step. The last case puts in
    // a good backdrop, which shows that replacing a file is not itself what fails.
    const SCase cases[] = {{"no backdrop", kUiBackdropFileId, {}, 2},
                           {"a backdrop file without a texture", kUiBackdropFileId, noTexture, 2},
                           {"no font", kFontFileId, {}, 5},
                           {"a font file without a texture", kFontFileId, noTexture, 5},
                           {"no battle name pack", kBattleNamePacks[0], {}, 7},
                           {"a damaged character icon pack", kCharacterIconPacks[0], damagedPack, 7},
                           {"no atlas layout", kUiAtlasTextureBase + 1, {}, 8},
                           {"no set C texture", kUiSetCTextureBase, {}, 10},
                           {"no title bar sheet", kTitleBarSheetFileId, {}, 11},
                           {"a title bar sheet without a texture", kTitleBarSheetFileId, noTexture, 11},
                           {"no icon availability", kIconAvailabilityFileId, {}, 15},
                           {"nothing missing", kUiBackdropFileId, content::BuildSampleBackdropTexture(), 23}};
    for (const SCase& c : cases) {
        content::ArchiveContent entries;
        entries[c.id] = {c.bytes};
        StartFilesWithUiResources(entries);
        // The availability outlives a shutdown.
        std::fill(std::begin(GetCharacterIconTable().available), std::end(GetCharacterIconTable().available), 0);
        EXPECT_EQ(InitUiSystem(), c.failingStep == 23 ? 1 : 0) << c.name;
        // Checks both directions: what earlier steps made must still be there, and neither the
        // failing step nor a later one may have left its object. For the title bar sheet this
        // means that step 11 leaves no screen manager.
        for (const SStepProbe& probe : kStepProbes)
            EXPECT_EQ(probe.made(), probe.step < c.failingStep) << c.name << ": " << probe.what;
        // Without the title bar the later overlays are not made either.
        if (c.id == kTitleBarSheetFileId) {
            EXPECT_EQ(GetScreenTitleBar(), nullptr) << c.name;
            EXPECT_EQ(GetHelpBar(), nullptr) << c.name;
        }
        // Shutting down has to work from each of these partial states. The file manager goes too,
        // so that the next case opens its own archive.
        ShutdownUiSystem();
        ReleaseFileReadManager();
    }
}

TEST_F(UiSystemTest, StartUpFailsWhenTheTextureListHasAnAllocator) {
    StartFilesWithUiResources();
    std::fill(std::begin(GetCharacterIconTable().available), std::end(GetCharacterIconTable().available), 0);
    // Step 12 gives the list its allocator and refuses when it has one already. The probed steps
    // before it are therefore made, those after it are not, and the list keeps pool 1 instead of
    // getting pool 13.
    ASSERT_EQ(GetUiTextureList().SetAllocator(GetPool(1)), 1);
    EXPECT_EQ(InitUiSystem(), 0);
    for (const SStepProbe& probe : kStepProbes)
        EXPECT_EQ(probe.made(), probe.step < 12) << probe.what;
    EXPECT_EQ(GetUiTextureList().GetAllocator(), GetPool(1));
    GetUiTextureList().ClearAllocator();
}

TEST_F(UiSystemTest, TheScreenLayerIsUpdatedOnceAfterTheStageDriverRan) {
    CStageFrameDriver* driver = CreateStageFrameDriver(GetPool(1));
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(CreateEffectManager(GetPool(1)), nullptr);
    for (const std::uint32_t runs : {2u, 1u, 0u}) {
        driver->runCount = runs;
        // Cleared for each pass, because the case with no runs has to show that the update leaves
        // it at 0. Two runs still set it to 1 only, and the update uses up the driver's count.
        UiScreenLayerUpdated = 0;
        UpdateUiSystem(2.0f);
        EXPECT_EQ(UiScreenLayerUpdated, runs != 0 ? 1 : 0) << runs;
        EXPECT_EQ(driver->runCount, 0u);
    }
    UiScreenLayerUpdated = 0;
}

TEST_F(UiSystemTest, ScreenLayerFlagsComeFromTheBattleObjects) {
    CStageFrameDriver* driver = CreateStageFrameDriver(GetPool(1));
    ASSERT_NE(driver, nullptr);
    CBattleManager* manager = CreateBattleManager(GetPool(8), BattleCreateParams{GetPool(8)});
    CBattleMission* mission = CreateBattleMission(GetPool(1), GetPool(1));
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(mission, nullptr);
    // These inputs are zeroed before the change, so a bit in the result comes from that change
    // alone. The progress record is not among them, so hudMode is put back by hand at the end.
    const auto flagsAfter = [&](auto change) {
        manager->modeWord = 0;
        manager->viewFlags = 0;
        manager->screenWords[0] = manager->screenWords[1] = 0;
        mission->started = 0;
        driver->flagWord = 0;
        change();
        return ScreenLayerFlags(*driver);
    };
    EXPECT_EQ(flagsAfter([] {}), 0u);
    EXPECT_EQ(flagsAfter([&] {
                  manager->modeWord = CBattleManager::kSharedViewMode;
                  manager->viewFlags = 1;
              }),
              0x2u);
    // The view flag counts only in the shared view mode; alone it gives nothing. The driver's flag
    // word reaches the same bit 0x2 by another way.
    EXPECT_EQ(flagsAfter([&] { manager->viewFlags = 1; }), 0u);
    EXPECT_EQ(flagsAfter([&] { manager->screenWords[1] = 3; }), 0x40u);
    EXPECT_EQ(flagsAfter([&] { driver->flagWord = 8; }), 0x2u);
    EXPECT_EQ(flagsAfter([&] { mission->started = 1; }), 0x4u);
    // Any HUD mode but the full HUD's.
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    EXPECT_EQ(flagsAfter([] {}), 0u);
    EXPECT_EQ(flagsAfter([] { GetProgressRecord()->hudMode = 5; }), 0x1u);
    GetProgressRecord()->hudMode = 0;
}

TEST_F(UiSystemTest, TitleBarCaptionsOfTheTitleSetDrawFromSetC) {
    StartFilesWithUiResources();
    ASSERT_EQ(InitUiSystem(), 1);
    CScreenTitleBar* bar = GetScreenTitleBar();
    ASSERT_NE(bar, nullptr);
    bar->Open();
    for (int frame = 0; frame < 61; ++frame) bar->Update(1.0f);
    // The icon names entry 3 of set C and takes that entry's rectangle as its source, so exactly
    // one drawn quad must carry set C's texture.
    const STextureSetEntry cell = GetUiSetC().GetEntry(3);
    bar->iconB = {
        CScreenTitleBar::kIconTitleSet, 3, {127, 96, 64, 64}, {cell.x, cell.y, cell.width, cell.height}};
    bar->Draw(5);
    const std::vector<SQuad> quads = Quads(Finish());
    EXPECT_EQ(
        std::count_if(quads.begin(), quads.end(),
                      [](const SQuad& quad) { return quad.texture == D3DTextureOf(GetUiSetC().texture); }),
        1);
    // Shut down here to see the title icon pointer cleared along with set C; TearDown then runs
    // the shutdown a second time.
    ShutdownUiSystem();
    EXPECT_EQ(UiTitleIconSet, nullptr);
}

TEST_F(UiSystemTest, TheFramePassDrawsTheStatusIndicatorOnlyWhenShownAndAlwaysFlushes) {
    StartFilesWithUiResources();
    ASSERT_EQ(InitUiSystem(), 1);
    const std::uint32_t white = 0xFFFFFFFFu;
    // Draws one frame and returns its quads. The white rectangle is only queued here, so it comes
    // first in the result, and a size of 1 means that the pass added nothing.
    const auto frameWith = [&](StatusIndicator* indicator, std::int32_t number, std::int32_t busy) {
        if (indicator != nullptr) {
            indicator->textNumber = number;
            indicator->busy = busy;
        }
        // Something queued before the pass: the pass's flush draws it.
        FillRect2D({0, 0, 4, 4}, &white, k2DDefaultDepth, 9, 0);
        DrawUiFrame(device);
        EXPECT_EQ(Get2DFillLevel(), 220);
        return Quads(Finish());
    };
    EXPECT_EQ(frameWith(nullptr, 0, 0).size(), 1u);
    StatusIndicator* indicator = GetStatusIndicator();
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(GetStatusIndicator(), indicator);
    // Number 0 hides the indicator even when it is busy, and its frame counter stands still.
    EXPECT_EQ(frameWith(indicator, 0, 1).size(), 1u);
    EXPECT_EQ(indicator->frameCounter, 0);
    // The icon, and with the busy flag the plate under it: 232 wide, narrower than its two 128-pixel caps, it
    // shows the left cap and the end of the right one.
    std::vector<SQuad> quads = frameWith(indicator, 2, 0);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1].texture, D3DTextureOf(GetUiAtlas().texture));
    // The queued rectangle, two pieces of the plate and the icon make four. The counter then reads
    // 2 because only the two shown frames advanced it.
    EXPECT_EQ(frameWith(indicator, 2, 1).size(), 4u);
    EXPECT_EQ(indicator->frameCounter, 2);
}

TEST_F(UiSystemTest, TheCornerTextBoxNeedsItsFlagAndAStateThatDrawsIt) {
    StartFilesWithUiResources();
    ASSERT_EQ(InitUiSystem(), 1);
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    struct SCase {
        std::uint32_t flags;
        std::int32_t state;
        // The panel's left edge in design units; 0: nothing drawn.
        float left;
    };
    // The battle menu (state 36) moves the box left.
    const SCase cases[] = {{SOnlineFlags::kPlaying, 2, 882.0f},
                           {SOnlineFlags::kPlaying, 36, 476.0f},
                           {SOnlineFlags::kPlaying, 11, 0.0f},
                           {SOnlineFlags::kPlaying | SOnlineFlags::kOffline, 2, 0.0f}};
    // States 2 and 36 draw the box at different places, state 11 does not draw it, and the offline
    // flag suppresses it even in state 2.
    for (const SCase& c : cases) {
        GetProgressRecord()->SetRunWord(kRunOnlineFlags, c.flags);
        GetSceneStateManager().currentId = c.state;
        DrawUiFrame(device);
        const std::vector<SQuad> quads = Quads(Finish());
        if (c.left == 0.0f) {
            EXPECT_TRUE(quads.empty()) << c.state;
            continue;
        }
        ASSERT_FALSE(quads.empty()) << c.state;
        // The first quad is the panel, and its left edge is scaled from a design width of 1280: on
        // a target 1920 wide, 882 would lie at 1323. A difference of one pixel is allowed.
        EXPECT_NEAR(quads[0].corners[0].x, c.left * kWidth / 1280.0f, 1.0f) << c.state;
    }
}

}  // namespace
