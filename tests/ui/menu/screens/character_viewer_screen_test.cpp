#include "ui/menu/screens/character_viewer_screen.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/back_read_mgr.h"
#include "game/data/param_database.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/menu/screens/variant_list_window.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/node_key_list.h"

namespace {

constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundCancel = 4;
constexpr std::int32_t kSoundLocked = 5;
constexpr std::uint8_t kUnlocked = 0x01;
constexpr std::uint8_t kNew = 0x04;

// A variant list of fixed items, standing in for the character choice windows' variant list.
class CFixedVariantList final : public IViewerVariantList {
public:
    class CWindow final : public CMenuWindow {
    public:
        std::int32_t OnCreate() override { return 1; }
        void OnDestroy() override {}
        std::int32_t OnUpdate(float /*step*/) override { return 0; }
        void OnDraw(std::int32_t /*layer*/) override {}
    };

    std::int32_t FillFromKeyRow(std::int32_t /*row*/) override { return Count(); }
    std::int32_t FillFromEntry(std::int32_t /*entry*/) override { return Count(); }
    std::int32_t GetItemCount() const override { return Count(); }
    std::int32_t GetCursor() const override { return cursor; }
    void SetCursor(std::int32_t item) override { cursor = item; }
    bool GetItem(std::int32_t item, SItem* out) const override {
        if (item < 0 || item >= Count()) return false;
        *out = items[static_cast<std::size_t>(item)];
        return true;
    }
    CMenuWindow& Window() override { return window; }

    std::vector<SItem> items;
    std::int32_t cursor = 0;
    CWindow window;

private:
    std::int32_t Count() const { return static_cast<std::int32_t>(items.size()); }
};

// The viewer under the collection's screens, its first rows naming entry rows 0 and 1.
class CharacterViewerScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        CParamDatabase* database = GetParamDatabase();
        for (std::int32_t row = 0; row < CCharacterViewerScreen::kRowCount; ++row) {
            auto& bytes = database->keyRewardRows[static_cast<std::size_t>(row)];
            std::fill(bytes.begin(), bytes.end(), 0xFF);
            bytes[9] = 0;
            record->contentFlags.keyRewards[row][0] = 0;
        }
        // Row 0: entry 0, one voice category and a detail screen; row 1: entry 1, nothing more.
        SetRow(0, 0, 0x13);
        SetRow(1, 1, 0x01);
        Register({13, 47, 48, 51, 56, 57, 61, 62});
        Viewer()->variantList = &variants;
    }
    void TearDown() override {
        if (CBackReadMgr* reader = GetBackReadMgr()) {
            reader->SelectAnyGroup();
            reader->WaitIdle(true);
            ReleaseBackReadMgr();
        }
        CMenuScreenFixture::TearDown();
    }

    void SetRow(std::int32_t row, std::uint8_t entryRow, std::uint8_t flags) {
        auto& bytes = GetParamDatabase()->keyRewardRows[static_cast<std::size_t>(row)];
        bytes[0] = entryRow;
        bytes[1] = 0;
        bytes[9] = flags;
    }
    CCharacterViewerScreen* Viewer() {
        return dynamic_cast<CCharacterViewerScreen*>(manager->GetScreen(CCharacterViewerScreen::kId));
    }
    void EnterViewer() {
        Enter(51);
        Enter(CCharacterViewerScreen::kId);
        Step();
        TakeSounds();
    }

    CFixedVariantList variants;
};

// A locked row buzzes and stays in the grid; an unlocked one opens the menu and stops being new.
TEST_F(CharacterViewerScreenTest, ALockedRowBuzzesAnUnlockedOneOpensTheMenu) {
    EnterViewer();
    CCharacterViewerScreen* viewer = Viewer();
    EXPECT_EQ(viewer->rowUnlocked, 0);
    Step(kConfirm);
    EXPECT_EQ(viewer->mode, CCharacterViewerScreen::kGrid);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundLocked});

    record->contentFlags.keyRewards[0][0] = kUnlocked | kNew;
    Step();
    ASSERT_EQ(viewer->rowUnlocked, 1);
    Step(kConfirm);
    EXPECT_EQ(viewer->mode, CCharacterViewerScreen::kMenu);
    EXPECT_EQ(record->contentFlags.keyRewards[0][0], kUnlocked);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
    Step(kCancel);
    EXPECT_EQ(viewer->mode, CCharacterViewerScreen::kGrid);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundCancel});
}

// The preview shows the model only for an unlocked row: entering clears its display mode, each update sets it
// to the row's unlocked state, and only an unlocked row asks for its character.
TEST_F(CharacterViewerScreenTest, ThePreviewShowsTheModelOnlyForAnUnlockedRow) {
    CCharacterPreview preview;
    preview.displayMode = 1;
    SetCurrentCharacterPreview(&preview, nullptr);
    Enter(51);
    Enter(CCharacterViewerScreen::kId);
    EXPECT_EQ(preview.displayMode, 0) << "cleared on entering";
    Step();
    EXPECT_EQ(preview.displayMode, 0);
    EXPECT_EQ(preview.requested.character, CCharacterPreview::kNoCharacter);

    record->contentFlags.keyRewards[0][0] = kUnlocked;
    Step();
    EXPECT_EQ(preview.displayMode, 1);
    EXPECT_EQ(preview.requested.character, 0);

    record->contentFlags.keyRewards[0][0] = 0;
    Step();
    EXPECT_EQ(preview.displayMode, 0) << "the model the preview holds is hidden again";
    SetCurrentCharacterPreview(nullptr, nullptr);
}

// The menu's voice item opens the voice list with (entry, row); an item the row has nothing for buzzes.
TEST_F(CharacterViewerScreenTest, TheMenuOpensTheVoiceListAndBuzzesOnAMissingDetail) {
    record->contentFlags.keyRewards[0][0] = kUnlocked;
    record->contentFlags.keyRewards[0][1] = kUnlocked;
    EnterViewer();
    Step(kConfirm);
    ASSERT_EQ(Viewer()->mode, CCharacterViewerScreen::kMenu);
    for (int i = 0; i < 10; ++i) Step();
    ASSERT_EQ(Viewer()->menu.keyList->Select(1), 1);
    TakeSounds();
    Step(kConfirm);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundLocked}) << "the detail's unlock byte is clear";
    ASSERT_EQ(Viewer()->menu.keyList->Select(0), 1);
    Step(kConfirm);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
    Settle();
    EXPECT_EQ(manager->CurrentId(), CCharacterViewerScreen::kVoiceScreen);
}

// [$RU] opens the variant list only with two or more variants; its confirm takes the variant shown.
TEST_F(CharacterViewerScreenTest, TheVariantListOpensOnlyWithTwoVariants) {
    record->contentFlags.keyRewards[0][0] = kUnlocked;
    variants.items = {{0, 0, 0}};
    EnterViewer();
    Step(kConfirm);
    for (int i = 0; i < 10; ++i) Step();
    ASSERT_EQ(Viewer()->mode, CCharacterViewerScreen::kMenu);
    EXPECT_EQ(Viewer()->variantCount, 1);
    Step(kPadRU);
    EXPECT_EQ(Viewer()->mode, CCharacterViewerScreen::kMenu);

    variants.items = {{0, 0, 0}, {0, 0, 3}};
    Step(kCancel);
    Viewer()->previousRow = -1;
    Step();
    ASSERT_EQ(Viewer()->variantCount, 2);
    Step(kConfirm);
    for (int i = 0; i < 10; ++i) Step();
    Step(kPadRU);
    ASSERT_EQ(Viewer()->mode, CCharacterViewerScreen::kVariants);
    variants.cursor = 1;
    Step();
    Step(kConfirm);
    EXPECT_EQ(Viewer()->mode, CCharacterViewerScreen::kMenu);
    EXPECT_EQ(Viewer()->variantOfEntry[0], 3);
}

// The viewer as the collection makes it opens the character choice windows' variant list: a row past the key
// rows lists its entry's usable variants (three in the sample tables), and the list's cursor picks the one shown.
TEST_F(CharacterViewerScreenTest, TheViewerMadeForTheCollectionOpensTheVariantListWindow) {
    CCharacterViewerScreen* viewer = Viewer();
    ASSERT_NE(viewer->ownVariantList, nullptr);
    viewer->variantList = viewer->ownVariantList;
    constexpr std::int32_t kEntryRow = CCharacterViewerScreen::kKeyRows;
    SetRow(kEntryRow, 0, 0x01);
    record->contentFlags.keyRewards[kEntryRow][0] = kUnlocked;
    viewer->grid.cursor = kEntryRow;
    EnterViewer();
    ASSERT_EQ(viewer->row, kEntryRow);
    ASSERT_EQ(viewer->variantCount, 3);
    Step(kConfirm);
    for (int i = 0; i < 10; ++i) Step();
    Step(kPadRU);
    ASSERT_EQ(viewer->mode, CCharacterViewerScreen::kVariants);
    auto* list = dynamic_cast<CVariantListWindow*>(&viewer->variantList->Window());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->source, CVariantListWindow::kFromEntry);
    EXPECT_EQ(list->itemCount, 3);
    EXPECT_EQ(list->cursor, 0);

    Step(kPadLD);
    EXPECT_EQ(list->cursor, 1);
    TakeSounds();
    Step(kConfirm);
    EXPECT_EQ(viewer->mode, CCharacterViewerScreen::kMenu);
    EXPECT_EQ(viewer->variantOfEntry[0], list->items[1].variant);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
}

// While the background reader has jobs the screen takes no input.
TEST_F(CharacterViewerScreenTest, InputWaitsWhileTheReaderHasJobs) {
    CBackReadMgr* reader = CreateBackReadMgr(GetPool(1));
    ASSERT_NE(reader, nullptr);
    constexpr std::uintptr_t kHeldKey = 5;
    constexpr std::uintptr_t kOtherGroup = 7;
    reader->SetGroupFilter(kOtherGroup);
    ASSERT_EQ(reader->AddJobSimple([](S_BACK_READ_ARGS*) { return 1; }, kHeldKey, 3), 1);
    ASSERT_TRUE(reader->HasJobs());
    EnterViewer();
    Step(kConfirm);
    Step(kCancel);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{});
    EXPECT_EQ(manager->CurrentId(), CCharacterViewerScreen::kId);
    reader->SelectAnyGroup();
    reader->WaitIdle(true);
    Step(kConfirm);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundLocked});
}

// The completion figure: 100 only with every counted flag unlocked, 0 only with none.
TEST_F(CharacterViewerScreenTest, TheCompletionPercentCountsTheRowsFlags) {
    // Rows 0 and 1 count flag bits 0, 1 and 4 and bit 0: four items.
    EXPECT_EQ(CCharacterViewerScreen::ComputeViewerPercent(), 0);
    record->contentFlags.keyRewards[0][0] = kUnlocked;
    EXPECT_EQ(CCharacterViewerScreen::ComputeViewerPercent(), 25);
    record->contentFlags.keyRewards[0][1] = kUnlocked;
    record->contentFlags.keyRewards[0][4] = kUnlocked;
    EXPECT_EQ(CCharacterViewerScreen::ComputeViewerPercent(), 75);
    record->contentFlags.keyRewards[1][0] = kUnlocked;
    EXPECT_EQ(CCharacterViewerScreen::ComputeViewerPercent(), 100);
}

}  // namespace
