/*
 * Exercises the display menu (44), the display page (45) and the graphics page (46), partly with
 * pad steps through the screen manager and partly by calling rows and pages directly. A row takes
 * its choice from SystemSettings when it is created, the pad then changes only the row, and the
 * array follows on commit, except for the preset, which is written as soon as it moves. The last
 * two fixtures skip the menus and run the apply itself against a headless device, the registry and
 * a fake automatic save. The array, the mode list and the scene state are globals, so values a
 * test needs are set before the rows are created, and teardown restores the array.
 */
#include "ui/menu/settings/settings_pages.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/application.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "platform/d3d9/d3d9_headless.h"
#include "app/system_settings.h"
#include "game/data/progress_record.h"
#include "flow/scene_state_manager.h"
#include "tests/support/spine_fixture.h"
#include "ui/menu/hub/auto_save_service.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"

namespace {

constexpr std::int32_t kSoundMove = 0;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundBack = 4;
constexpr CSystemSettings kDefaults = {{3, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 2}};

// The display menu and both pages registered over the sample tables, the array at its defaults and every
// display mode usable.
class SettingsPagesTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before the manager is used.
        if (HasFatalFailure()) return;
        // The array and the mode flags come before Register because the pages already exist once
        // it returns, and their rows copy the array when they are created.
        SystemSettings = kDefaults;
        for (SModeListEntry& mode : GetAppWindow().modeList) mode.supported = 1;
        Register({44, 45, 46});
    }
    void TearDown() override {
        SystemSettings = kDefaults;
        CMenuScreenFixture::TearDown();
    }
    template <class T>
    T* Page(std::int32_t id) {
        // Gives null when the screen under the id is of another type, so callers assert the
        // pointer before using it.
        return dynamic_cast<T*>(manager->GetScreen(id));
    }
    // Down the page to the row.
    void MoveTo(std::int32_t row) {
        // The count is relative to the cursor, so the row number is right only while the cursor is
        // on row 0. The move sounds are drained so that the next TakeSounds holds only what the
        // test itself causes.
        for (std::int32_t i = 0; i < row; ++i) Step(kPadLD);
        TakeSounds();
    }
};

TEST_F(SettingsPagesTest, RowsReadTheArrayAndShowChoiceZeroForAValueOutsideTheirChoices) {
    SystemSettings.values[kSettingVsync] = 7;
    SystemSettings.values[kSettingMovieMode] = 1;
    CDisplaySettingsPage page;
    ASSERT_EQ(page.Create(), 1);
    ASSERT_EQ(page.rowCount, 6);
    // The stored 7 is no vsync choice, so the row falls back to 0 while the array keeps the 7.
    EXPECT_EQ(page.vsync.current, 0);
    EXPECT_EQ(page.movieMode.current, 1);
    EXPECT_EQ(page.resolution.count, 11);
    EXPECT_EQ(page.apply.count, 0);
    EXPECT_EQ(page.defaults.helpId, 66);
    EXPECT_EQ(page.apply.helpId, 67);
    // Commit writes only a value inside the choices.
    page.vsync.current = 3;
    // Vsync has choices 0 to 2, so 3 is the first value past the end and the 7 must survive this
    // commit, whereas the 2 below replaces it.
    page.vsync.Commit();
    EXPECT_EQ(SystemSettings.values[kSettingVsync], 7u);
    page.vsync.current = 2;
    page.vsync.Commit();
    EXPECT_EQ(SystemSettings.values[kSettingVsync], 2u);
    page.Destroy();
}

TEST_F(SettingsPagesTest, RowsAreLaidOutSevenToAWindowWithTheButtonsBelow) {
    Enter(46);
    auto* page = Page<CGraphicsSettingsPage>(46);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->preset.x, 218 - 56);
    EXPECT_EQ(page->preset.y, 167);
    EXPECT_EQ(page->postEffect.y, 167 + 45 * 5);
    // Rows are 45 apart from 167, so a seventh would sit at 167 + 45 * 6 = 437. The buttons take
    // the next two places, 482 and 527, even though this page has fewer rows than the window
    // holds.
    EXPECT_EQ(page->defaults.y, 482);
    EXPECT_EQ(page->apply.y, 527);
    EXPECT_EQ(page->preset.ValueAreaWidth(), 552);
    // The preset writes itself to the array on each move, while a detail row such as dispUnit
    // waits for the apply.
    EXPECT_EQ(page->preset.applyAtOnce, 1);
    EXPECT_EQ(page->dispUnit.applyAtOnce, 0);
}

TEST_F(SettingsPagesTest, LeftOnTheFirstChoiceWrapsToTheLast) {
    Enter(45);
    auto* page = Page<CDisplaySettingsPage>(45);
    ASSERT_NE(page, nullptr);
    // One step without buttons takes the page from its entry into the input state; a button
    // pressed before that would not reach the rows.
    Step();
    ASSERT_EQ(page->state, CSettingsPage::kStateInput);
    MoveTo(2);
    ASSERT_EQ(page->cursor, 2);
    // Vsync starts at 0, so left goes round to the last choice, 2, and the right press after it
    // comes back to 0.
    Step(kPadLL);
    EXPECT_EQ(page->vsync.current, 2);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundMove});
    Step(kPadLR);
    EXPECT_EQ(page->vsync.current, 0);
    EXPECT_EQ(SystemSettings.values[kSettingVsync], 0u) << "nothing is written before apply";
}

// One search over the mode list: usable holds the indexes marked as supported, from is where the
// row stands, and direction is +1 or -1. The name becomes the test's suffix, so it may hold only
// letters and digits and must be unique.
struct SSkipCase {
    const char* name;
    std::vector<std::int32_t> usable;
    std::int32_t from;
    std::int32_t direction;
    std::int32_t expected;
};

class ResolutionSkipTest : public SettingsPagesTest, public ::testing::WithParamInterface<SSkipCase> {};

TEST_P(ResolutionSkipTest, SkipsUnusableModesInTheHeldDirection) {
    // SetUp marked every mode usable, so all flags are cleared before the ones of this case are
    // set.
    for (SModeListEntry& mode : GetAppWindow().modeList) mode.supported = 0;
    for (const std::int32_t m : GetParam().usable) GetAppWindow().modeList[m].supported = 1;
    CResolutionRow row;
    ASSERT_EQ(row.Create(), 1);
    row.current = GetParam().from;
    row.SkipUnavailable(GetParam().direction);
    EXPECT_EQ(row.current, GetParam().expected);
    row.Destroy();
}

// The list has 11 modes, 0 to 10. With only 7 usable, going down from 5 passes 4 to 0, wraps to 10
// and stops at 7. Going up from 10 with only 1 usable wraps to 0 and stops at 1. With none usable
// the search ends on 0 instead of staying on 5.
INSTANTIATE_TEST_SUITE_P(
    Modes, ResolutionSkipTest,
    ::testing::Values(SSkipCase{"NoneUsableRestsOnZero", {}, 5, 1, 0},
                      SSkipCase{"UsableStays", {5}, 5, -1, 5},
                      SSkipCase{"OneUsableUp", {7}, 5, 1, 7},
                      SSkipCase{"OneUsableDownWraps", {7}, 5, -1, 7},
                      SSkipCase{"DownFindsTheLowerOne", {2, 9}, 5, -1, 2},
                      SSkipCase{"UpFindsTheHigherOne", {2, 9}, 5, 1, 9},
                      SSkipCase{"UpWrapsPastTheLast", {1}, 10, 1, 1}),
    [](const ::testing::TestParamInfo<SSkipCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsPagesTest, TheResolutionDefaultIsThreeOrTheNextUsableModeBelow) {
    for (SModeListEntry& mode : GetAppWindow().modeList) mode.supported = 0;
    GetAppWindow().modeList[1].supported = 1;
    GetAppWindow().modeList[6].supported = 1;
    CResolutionRow row;
    ASSERT_EQ(row.Create(), 1);
    row.ResetToDefault();
    // Mode 3 is unusable, so the search passes 2 and stops at 1. Having 6 usable as well shows
    // that the direction is down, since going up would have ended there.
    EXPECT_EQ(row.current, 1);
    // A stored mode the machine cannot show is shown as it is.
    SystemSettings.values[kSettingResolution] = 4;
    // A second row is needed because the first one took its value before the array changed.
    // Creation does not skip unusable modes; only the reset and a move do.
    CResolutionRow stored;
    ASSERT_EQ(stored.Create(), 1);
    EXPECT_EQ(stored.current, 4);
    stored.Destroy();
    row.Destroy();
}

// For a stored preset, detail is the choice expected on dispUnit, fog, mipLevel and texFilter
// alike; postEffect has its own column because it goes only up to 1 here.
struct SPresetCase {
    std::uint32_t preset;
    std::int32_t detail;
    std::int32_t postEffect;
};

class PresetSyncTest : public SettingsPagesTest, public ::testing::WithParamInterface<SPresetCase> {};

TEST_P(PresetSyncTest, DetailRowsFollowThePresetAndCustomKeepsThem) {
    CGraphicsSettingsPage page;
    ASSERT_EQ(page.Create(), 1);
    // The rows start at 2 and 1 so that presets 0 and 1 have to change them, while the custom
    // preset, 3, has to leave exactly these numbers behind.
    for (CSettingRow* row : {static_cast<CSettingRow*>(&page.dispUnit), static_cast<CSettingRow*>(&page.fog),
                             static_cast<CSettingRow*>(&page.mipLevel), static_cast<CSettingRow*>(&page.texFilter)})
        row->current = 2;
    page.postEffect.current = 1;
    SystemSettings.values[kSettingSetting] = GetParam().preset;
    // Each row takes the preset from the array and not from the preset row, so the array is set
    // first and the order of the rows does not matter.
    for (std::int32_t i = 0; i < page.rowCount; ++i) page.rows[i]->SyncFromPreset();
    EXPECT_EQ(page.dispUnit.current, GetParam().detail);
    EXPECT_EQ(page.fog.current, GetParam().detail);
    EXPECT_EQ(page.mipLevel.current, GetParam().detail);
    EXPECT_EQ(page.texFilter.current, GetParam().detail);
    EXPECT_EQ(page.postEffect.current, GetParam().postEffect);
    // Presets 0 to 3 are shown as they are; 9 is outside the choices and shows as 0, and the
    // detail rows then follow preset 0 as well.
    EXPECT_EQ(page.preset.current, GetParam().preset < 4 ? static_cast<std::int32_t>(GetParam().preset) : 0);
    page.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetSyncTest,
                         ::testing::Values(SPresetCase{0, 0, 0}, SPresetCase{1, 1, 0}, SPresetCase{2, 2, 1},
                                           SPresetCase{3, 2, 1}, SPresetCase{9, 0, 0}));

TEST_F(SettingsPagesTest, APresetIsWrittenAtOnceAndTouchingADetailTurnsItCustom) {
    Enter(46);
    auto* page = Page<CGraphicsSettingsPage>(46);
    ASSERT_NE(page, nullptr);
    Step();
    // The preset goes from its default 1 to 2, which raises fog to 2 and switches postEffect on
    // without any apply.
    Step(kPadLR);
    EXPECT_EQ(SystemSettings.values[kSettingSetting], 2u) << "the preset row applies at once";
    EXPECT_EQ(page->postEffect.current, 1);
    EXPECT_EQ(page->fog.current, 2);
    MoveTo(2);
    // Fog is row 2. Lowering it from 2 to 1 no longer matches preset 2, so the array gets the
    // custom preset at once and the other detail rows keep their values.
    Step(kPadLL);
    EXPECT_EQ(page->fog.current, 1);
    EXPECT_EQ(SystemSettings.values[kSettingSetting], CSettingRow::kCustomPreset);
    EXPECT_EQ(page->preset.current, 3) << "the preset row shows custom before anything is applied";
    EXPECT_EQ(page->postEffect.current, 1);
}

TEST_F(SettingsPagesTest, CancelWithoutAChangeLeavesAtOnce) {
    // The display menu is entered first so that the page has a screen to return to.
    Enter(44);
    Enter(45);
    Step();
    Step(kCancel);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundBack});
    Step();
    Settle();
    EXPECT_EQ(manager->CurrentId(), 44);
    EXPECT_EQ(manager->dialog.GetState(), CSystemDialog::kStateClosed);
}

TEST_F(SettingsPagesTest, DiscardingRevertsEveryRowAndTheWrittenPresetThenLeavesAfterThirtyUnits) {
    Enter(44);
    Enter(46);
    auto* page = Page<CGraphicsSettingsPage>(46);
    ASSERT_NE(page, nullptr);
    Step();
    Step(kPadLR);
    ASSERT_EQ(SystemSettings.values[kSettingSetting], 2u);
    // The new preset is already in the array, yet it still counts as a change, because rows are
    // compared with the values remembered on entry and not with the array.
    Step(kCancel);
    EXPECT_NE(manager->dialog.GetState(), CSystemDialog::kStateClosed) << "a change asks first";
    EXPECT_EQ(manager->dialog.chosen, 1) << "the question defaults to no";
    // Yes: the first button.
    for (int i = 0; i < 60 && manager->dialog.GetState() != CSystemDialog::kStateOpen; ++i) Step();
    // The answer is set only once the dialog is fully open. Both loops stop after 60 steps, so a
    // dialog that never opens or closes fails the test instead of hanging it.
    manager->dialog.chosen = 0;
    for (int i = 0; i < 60 && page->leavePending == 0; ++i) Step(kConfirm);
    ASSERT_EQ(page->leavePending, 1);
    EXPECT_EQ(page->preset.current, 1);
    EXPECT_EQ(page->postEffect.current, 0);
    EXPECT_EQ(SystemSettings.values[kSettingSetting], 1u) << "the preset written at once is taken back";
    std::int32_t steps = 0;
    // The page stays in its input state while the leave is pending, so this counts the frames of
    // the wait; the limit of 100 ends the loop if the page never leaves.
    while (page->state == CSettingsPage::kStateInput && steps < 100) {
        Step();
        ++steps;
    }
    // The dialog's closing frame, then 31 units of waiting.
    EXPECT_GE(steps, 31);
    EXPECT_LE(steps, 33);
    Step();
    Settle();
    EXPECT_EQ(manager->CurrentId(), 44);
}

TEST_F(SettingsPagesTest, ApplyWithoutAChangeLeavesTheArrayAndTheDeviceAlone) {
    Enter(44);
    Enter(45);
    auto* page = Page<CDisplaySettingsPage>(45);
    ASSERT_NE(page, nullptr);
    Step();
    // The page has six rows, 0 to 5, with the apply button last and the defaults button just above
    // it.
    MoveTo(5);
    ASSERT_EQ(page->cursor, 5);
    const std::int32_t width = GetAppWindow().width;
    Step(kConfirm);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
    // Apply enters the commit state even when nothing changed; the comparison with the remembered
    // values happens there.
    EXPECT_EQ(page->state, CSettingsPage::kStateCommit);
    Step();
    Step();
    Settle();
    EXPECT_EQ(manager->CurrentId(), 44);
    EXPECT_EQ(GetAppWindow().width, width);
    std::uint32_t stored = 0;
    // A return of 0 means the value could not be read, so the registry holds no resolution at all.
    EXPECT_EQ(ReadRegistryDword("Resolution", kSettingsSubKey, &stored), 0) << "nothing written";
}

TEST_F(SettingsPagesTest, RestoreDefaultsPutsEveryRowBack) {
    SystemSettings.values[kSettingWindowMode] = 1;
    SystemSettings.values[kSettingResolution] = 9;
    auto* page = Page<CDisplaySettingsPage>(45);
    ASSERT_NE(page, nullptr);
    // The rows read the array when their page is made, as the settings state makes it.
    page->Destroy();
    ASSERT_EQ(page->Create(), 1);
    Enter(45);
    ASSERT_EQ(page->resolution.current, 9);
    Step();
    // Row 4 is the defaults button. It moves the resolution row from 9 to 3, which is usable
    // because SetUp enabled every mode, and leaves the 9 in the array.
    MoveTo(4);
    Step(kConfirm);
    EXPECT_EQ(page->windowMode.current, 0);
    EXPECT_EQ(page->resolution.current, 3);
    EXPECT_EQ(SystemSettings.values[kSettingResolution], 9u) << "defaults are shown, not applied";
}

TEST_F(SettingsPagesTest, TheGraphicsItemAsksFirstWhileABattleIsSuspended) {
    record->snapshot.holdsSnapshot = 1;
    Enter(44);
    auto* menu = Page<CDisplayMenuScreen>(44);
    ASSERT_NE(menu, nullptr);
    Step(kPadLD);
    ASSERT_EQ(GetLastActiveEntryId(&menu->menu), 1);
    TakeSounds();
    // With a snapshot held, confirming item 1 opens the warning in place of page 46, and the menu
    // is still current after everything has settled.
    Step(kConfirm);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
    EXPECT_NE(menu->warning.GetState(), CSystemDialog::kStateClosed);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 44);
}

TEST_F(SettingsPagesTest, TheDisplayMenuShowsTheNoticeAfterTheSuspendedBattleWasDropped) {
    Enter(44);
    auto* menu = Page<CDisplayMenuScreen>(44);
    ASSERT_NE(menu, nullptr);
    // The first argument is the page just left, which selects its item, and the 1 after it asks
    // for the notice. The temporary vector lives only until the end of this statement, so the
    // pointer is good for the call alone.
    menu->OnEnter(std::vector<std::int32_t>{46, 1, 0, 0, 0}.data());
    EXPECT_NE(menu->notice.GetState(), CSystemDialog::kStateClosed);
    EXPECT_STREQ(menu->notice.GetText(), GetMenuText(CDisplayMenuScreen::kNoticeText));
    EXPECT_EQ(GetLastActiveEntryId(&menu->menu), 1);
}

TEST_F(SettingsPagesTest, ComingBackFromTheGraphicsPageSelectsItsItem) {
    Enter(44);
    auto* menu = Page<CDisplayMenuScreen>(44);
    ASSERT_NE(menu, nullptr);
    Step(kPadLD);
    Step(kConfirm);
    Settle();
    ASSERT_EQ(manager->CurrentId(), 46);
    // The page needs this idle step to reach its input state before it can take the cancel.
    Step();
    Step(kCancel);
    Step();
    Settle();
    ASSERT_EQ(manager->CurrentId(), 44);
    EXPECT_EQ(GetLastActiveEntryId(&menu->menu), 1);
}

}  // namespace

namespace {

// The display page's apply over the real window and the headless device: the settings shell of start-up
// without the rest of the game.
class DisplayApplyTest : public CSpineFixture {
protected:
    void SetUp() override {
        CSpineFixture::SetUp();
        if (HasFatalFailure()) return;
        StartShell();
        if (HasFatalFailure()) return;
        // The rows are menu windows on the UI allocator.
        ASSERT_EQ(CarveMemoryPools(), 1);
        poolsCarved = true;
        ASSERT_EQ(page.Create(), 1);
        ASSERT_EQ(page.rowCount, 6);
        // Remember fixes the baseline against which later edits count as changes; the tests change
        // rows only after it.
        for (std::int32_t i = 0; i < page.rowCount; ++i) page.rows[i]->Remember();
    }
    void TearDown() override {
        page.Destroy();
        // The page goes first because its rows live in the pools. Teardown runs even after a
        // failed SetUp, so the flag keeps pools that were never carved from being freed.
        if (poolsCarved) FreeMemoryPools();
        SystemSettings = kDefaults;
        CSpineFixture::TearDown();
    }
    static std::uint32_t Stored(const char* name) {
        // Marks a value that could not be read, so that a missing entry cannot pass for one of the
        // small numbers the tests expect.
        std::uint32_t value = 0xDEADBEEF;
        return ReadRegistryDword(name, kSettingsSubKey, &value) != 0 ? value : 0xDEADBEEF;
    }

    CDisplaySettingsPage page;
    bool poolsCarved = false;
};

TEST_F(DisplayApplyTest, ANewModeIsAppliedAndWrittenBack) {
    ASSERT_EQ(GetAppWindow().windowed, 0);
    // Choice 9 is the mode 1920 wide, and vsync choice 1 also switches the application to 30
    // frames a second, so one apply has to reach the array, the registry, the device and the frame
    // rate.
    page.resolution.current = 9;
    page.vsync.current = 1;
    page.ApplyDisplaySettings();
    EXPECT_EQ(SystemSettings.values[kSettingResolution], 9u);
    EXPECT_EQ(Stored("Resolution"), 9u);
    EXPECT_EQ(Stored("Vsync"), 1u);
    EXPECT_EQ(GetApplication().frameRateMode, CApplication::kFrameRate30);
    EXPECT_EQ(zuno::CDX9GraphicsDevice::GetDevice()->GetDisplayParam().width, 1920);
    EXPECT_EQ(GetAppWindow().windowed, 0) << "the toggle ends on the row's full screen";
}

TEST_F(DisplayApplyTest, AFailedResetBringsBackTheShownModeAndSavesTheRest) {
    // The adapter lists the row at another refresh rate: the full-screen reset is refused.
    const d3d9::D3DDISPLAYMODE mode = {1920, 1080, 75, d3d9::D3DFMT_X8R8G8B8};
    d3d9::SetDisplayModesForTest(&mode, 1);
    // Taken before the apply, because this is the value that the array, the row and the registry
    // must all hold again after the refusal.
    const std::uint32_t shown = SystemSettings.values[kSettingResolution];
    page.resolution.current = 9;
    page.movieMode.current = 1;
    page.ApplyDisplaySettings();
    EXPECT_EQ(SystemSettings.values[kSettingResolution], shown);
    EXPECT_EQ(page.resolution.current, static_cast<std::int32_t>(shown));
    EXPECT_EQ(page.windowMode.current, 0);
    EXPECT_EQ(Stored("Resolution"), shown);
    EXPECT_EQ(Stored("MovieMode"), 1u) << "what else was committed stays";
}

// An automatic save that runs for a number of polls and then answers its result.
class CFakeAutoSave final : public IAutoSaveService {
public:
    bool IsSavingEnabled() override { return enabled; }
    std::int32_t StartAutoSave() override {
        ++starts;
        return 1;
    }
    std::int32_t PollAutoSave(std::int32_t* result) override {
        ++polls;
        // Earlier polls answer 0 and leave the result untouched. With pollsToFinish at 10, nine
        // polls answer 0 and the tenth hands over the answer.
        if (polls < pollsToFinish) return 0;
        *result = answer;
        return 1;
    }

    bool enabled = true;
    std::int32_t starts = 0;
    std::int32_t polls = 0;
    std::int32_t pollsToFinish = 1;
    std::int32_t answer = 0;
};

// Runs only the commit phase of the graphics page: SetUp puts the page straight into kStateCommit
// with a suspended battle in the record, a test edits a row, and RunCommit updates until the page
// leaves. The fake save decides how long the save takes and how it ends.
class GraphicsApplyTest : public CSpineFixture {
protected:
    void SetUp() override {
        CSpineFixture::SetUp();
        if (HasFatalFailure()) return;
        StartShell();
        if (HasFatalFailure()) return;
        ASSERT_EQ(CarveMemoryPools(), 1);
        poolsCarved = true;
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(page.Create(), 1);
        for (std::int32_t i = 0; i < page.rowCount; ++i) page.rows[i]->Remember();
        SetAutoSaveService(&save);
        // The commit delay is measured in seconds, so a fixed step of 1/60 s is what makes the
        // frame counts below predictable.
        GetApplication().stepSeconds = 1.0f / 60.0f;
        GetProgressRecord()->snapshot.holdsSnapshot = 1;
        page.state = CSettingsPage::kStateCommit;
    }
    void TearDown() override {
        // The service is a member of this fixture, so the global pointer is cleared before the
        // fixture is destroyed.
        SetAutoSaveService(nullptr);
        page.Destroy();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        if (poolsCarved) FreeMemoryPools();
        SystemSettings = kDefaults;
        // The failed save enters a scene state through the global manager, which would otherwise
        // carry over into later tests.
        GetSceneStateManager().requestedId = kSceneStateNone;
        GetSceneStateManager().currentId = kSceneStateNone;
        CSpineFixture::TearDown();
    }
    // Commit updates until the page leaves; their count.
    std::int32_t RunCommit() {
        std::int32_t frames = 0;
        while (page.state == CSettingsPage::kStateCommit && frames < 1000) {
            page.UpdateCommit(1.0f);
            ++frames;
        }
        return frames;
    }

    CGraphicsSettingsPage page;
    CFakeAutoSave save;
    bool poolsCarved = false;
};

TEST_F(GraphicsApplyTest, AChangeDropsTheSuspendedBattleAndSavesInTheDarkForAtLeastTheDelay) {
    page.fog.current = 2;
    save.pollsToFinish = 10;
    const std::int32_t frames = RunCommit();
    EXPECT_EQ(GetProgressRecord()->snapshot.holdsSnapshot, 0u);
    EXPECT_EQ(page.noticeFlag, 1);
    EXPECT_EQ(page.state, CSettingsPage::kStateLeaveWithNotice);
    EXPECT_EQ(save.starts, 1);
    // The save is over after 10 polls, so the delay decides the length: 1.2 * 60 = 72. One frame
    // of tolerance covers the rounding of 1/60 as it adds up.
    EXPECT_NEAR(frames, 72, 1) << "1.2 s at 60 frames a second";
    EXPECT_EQ(SystemSettings.values[kSettingFog], 2u);
}

TEST_F(GraphicsApplyTest, ASlowSaveHoldsThePageUntilItIsOver) {
    page.fog.current = 2;
    // 150 polls outlast the 72 frames of the delay, so here the save decides the length; the exact
    // poll count also shows that polling stops once the save has answered.
    save.pollsToFinish = 150;
    const std::int32_t frames = RunCommit();
    EXPECT_GE(frames, 150);
    EXPECT_EQ(save.polls, 150);
    EXPECT_EQ(page.state, CSettingsPage::kStateLeaveWithNotice);
}

TEST_F(GraphicsApplyTest, AFailedSaveHandsOverToTheSaveDataState) {
    page.fog.current = 2;
    save.answer = 2;
    RunCommit();
    // A result other than 0 enters scene state 3 with 2 as its first argument, the same entry the
    // settings menu uses to save again.
    EXPECT_EQ(GetSceneStateManager().currentId, 3);
    EXPECT_EQ(GetSceneStateManager().enterArgs[0], 2);
}

TEST_F(GraphicsApplyTest, WithoutAChangeTheSuspendedBattleStays) {
    // With no row changed, the first update already leaves: no delay, no save, and the snapshot is
    // kept.
    EXPECT_EQ(RunCommit(), 1);
    EXPECT_EQ(GetProgressRecord()->snapshot.holdsSnapshot, 1u);
    EXPECT_EQ(page.state, CSettingsPage::kStateLeave);
    EXPECT_EQ(save.starts, 0);
}

TEST_F(GraphicsApplyTest, WithSavingOffTheSettingsApplyAfterTheDelayWithoutASave) {
    // The value must differ from the remembered fog; otherwise the commit would end after a single
    // update as in the test above.
    page.fog.current = 0;
    save.enabled = false;
    EXPECT_NEAR(RunCommit(), 72, 1);
    EXPECT_EQ(save.starts, 0);
    EXPECT_EQ(SystemSettings.values[kSettingFog], 0u);
}

}  // namespace
