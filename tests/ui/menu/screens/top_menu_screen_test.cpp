#include "ui/menu/screens/top_menu_screen.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "game/data/param_database.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/widgets/node_key_list.h"

namespace {

constexpr std::int32_t kSoundCursor = 1;
constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundCancel = 4;
constexpr std::int32_t kSoundPresent = 86;
constexpr std::uint8_t kOpen = 0x01;
constexpr std::uint8_t kPresented = 0x08;
constexpr std::uint8_t kOpenInMode1 = 0x20;

// The screen over sample tables whose stages are all closed and out of every chapter but those a test opens.
class TopMenuScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        database = GetParamDatabase();
        ASSERT_NE(database, nullptr);
        for (std::uint32_t s = 0; s < kStageRowCount; ++s) {
            database->battleRows[s].bytes0[0] = 0xFF;
            database->battleRows[s].bytes0[1] = 0;
            record->contentFlags.stageEntries[s][0] = 0;
        }
        for (SCollectionKey& bond : record->collections.keys) bond.points = 0;
        for (SCollectionOwned& companion : record->collections.owned) companion.flags = 0;
        record->setup.gameMode = 0;
    }

    // Stages `first` .. `first + count - 1` in the chapter, with these flags.
    void Open(std::uint32_t first, std::uint32_t count, std::uint8_t chapter, std::uint8_t flags) {
        for (std::uint32_t s = first; s < first + count; ++s) {
            database->battleRows[s].bytes0[0] = chapter;
            record->contentFlags.stageEntries[s][0] = flags;
        }
    }
    void RegisterTop() { Register({1, 2, 6, 12, 13, 21, 40, 47, 49}); }
    CTopMenuScreen* Top() { return dynamic_cast<CTopMenuScreen*>(manager->GetScreen(CTopMenuScreen::kId)); }
    // Forward into the screen, through its slide-in.
    void EnterTop() {
        Enter(CTopMenuScreen::kId);
        for (int i = 0; i < 30 && Top()->mode != CTopMenuScreen::kBrowse; ++i) Step();
        ASSERT_EQ(Top()->mode, CTopMenuScreen::kBrowse);
        TakeSounds();
    }

    CParamDatabase* database = nullptr;
};

// The column keeps its eight commands in key order but for the settings of the online variant, the
// companion bonds without a met companion and the companion records without a recorded one; the rest
// stand 52 px apart from (434, 170) on a panel 52 px shorter for each companion command removed.
TEST_F(TopMenuScreenTest, TheCommandColumnFollowsTheVariantAndTheCompanions) {
    struct SCase {
        std::int32_t variant;
        bool bond, companion;
        std::vector<std::int32_t> keys;
        std::int32_t panel;
    };
    const SCase cases[] = {
        {0, true, true, {0, 1, 2, 3, 4, 5, 6, 7}, 458}, {1, true, true, {0, 1, 2, 3, 4, 5, 6}, 406},
        {0, false, true, {0, 1, 2, 3, 5, 6, 7}, 406},   {0, true, false, {0, 1, 2, 4, 5, 6, 7}, 406},
        {0, false, false, {0, 1, 2, 5, 6, 7}, 354},     {1, false, false, {0, 1, 2, 5, 6}, 302},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variant << c.bond << c.companion);
        record->collections.keys[9].points = c.bond ? 1 : 0;
        record->collections.owned[20].flags = c.companion ? 0x02 : 0x04;
        CTopMenuScreen screen(c.variant);
        ASSERT_EQ(screen.Create(), 1);
        std::vector<std::int32_t> keys;
        for (std::int32_t key = 0; key < CTopMenuScreen::kCommandCount; ++key) {
            const CImageWindow* content = screen.commands.GetItemContent(key);
            if (content == nullptr) continue;
            EXPECT_EQ(content->GetScreenX(), 434);
            EXPECT_EQ(content->GetScreenY(), 170 + 52 * static_cast<std::int32_t>(keys.size()));
            keys.push_back(key);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(screen.CommandPanelHeight(), c.panel);
        screen.Destroy();
    }
}

// Confirming a stage opens the column; each command goes to its screen with its parameters, the first one
// after writing the chosen stage and the game mode's last stage.
TEST_F(TopMenuScreenTest, EachCommandGoesToItsScreen) {
    Open(0, 3, 0, kOpen | kPresented);
    // Stage 2 is the fifth completion board's.
    for (std::uint32_t board = 0; board < 4; ++board) {
        database->conditionGroups[board][0] = 0xFF;
        database->conditionGroups[board][1] = 0xFF;
    }
    database->conditionGroups[4][0] = 2;
    database->conditionGroups[4][1] = 0;
    record->collections.keys[0].points = 1;
    record->collections.owned[0].flags = 1;
    record->counters.lastOpenedStage = 2;
    RegisterTop();
    struct SCase {
        std::int32_t key;
        std::int32_t screen, p0, p1;
    };
    const SCase cases[] = {{1, 49, 4, 1}, {2, 21, 4, 1}, {3, 13, 1, 0}, {4, 12, 1, 0},
                           {5, 2, 1, 0},  {6, 47, 1, 0}, {7, 40, 0, 0}, {0, 6, 0, 0}};
    EnterTop();
    ASSERT_EQ(Top()->stageList.cursor, 2);
    Step(kConfirm);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Coming back the column stands open again.
        EXPECT_TRUE(Top()->IsCommandColumnOpen());
        ASSERT_EQ(Top()->commands.keyList->Select(c.key), 1);
        TakeSounds();
        record->setup.stageEntry = 0;
        Step(kConfirm);
        ASSERT_TRUE(manager->IsTransitionPending());
        EXPECT_EQ(manager->transition.words[0], c.p0);
        EXPECT_EQ(manager->transition.words[1], c.p1);
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
        EXPECT_EQ(record->setup.stageEntry, c.key == 0 ? 2 : 0);
        EXPECT_EQ(record->counters.lastOpenedStage, 2);
        Settle();
        EXPECT_EQ(manager->CurrentId(), c.screen);
        manager->Back(CTopMenuScreen::kId, 0, 0, 0, 0);
        Settle();
        ASSERT_EQ(manager->CurrentId(), CTopMenuScreen::kId);
    }
}

// Cancel with the column open only closes it; with it closed the screen goes back (here past itself).
TEST_F(TopMenuScreenTest, CancelClosesTheColumnElseGoesBack) {
    Open(0, 2, 0, kOpen | kPresented);
    RegisterTop();
    EnterTop();
    Step(kConfirm);
    ASSERT_TRUE(Top()->IsCommandColumnOpen());
    Step(kCancel);
    EXPECT_FALSE(Top()->IsCommandColumnOpen());
    EXPECT_FALSE(manager->IsTransitionPending());
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{kSoundConfirm, kSoundCancel}));
    Step(kCancel);
    Settle();
    EXPECT_EQ(manager->CurrentId(), CScreenManager::kNoScreen);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundCancel});
}

// Two stages opened since the last visit are presented one by one: the first with its sound and its
// presented bit, the cursor one step on after 60 frames, the second once the dial's animations are over.
TEST_F(TopMenuScreenTest, NewlyOpenedStagesArePresentedOneByOne) {
    Open(0, 2, 0, kOpen | kPresented);
    Open(2, 2, 0, kOpen);
    RegisterTop();
    Enter(CTopMenuScreen::kId);
    EXPECT_EQ(Top()->stageList.cursor, 1) << "one before the first new stage";
    std::vector<std::int32_t> sounds;
    std::vector<std::int32_t> cursorAtPresent;
    for (int frame = 0; frame < 400 && Top()->mode != CTopMenuScreen::kBrowse; ++frame) {
        Step();
        for (const std::int32_t sound : TakeSounds()) {
            sounds.push_back(sound);
            if (sound == kSoundPresent) cursorAtPresent.push_back(Top()->stageList.cursor);
        }
    }
    EXPECT_EQ(Top()->mode, CTopMenuScreen::kBrowse);
    EXPECT_EQ(sounds, (std::vector<std::int32_t>{kSoundPresent, kSoundCursor, kSoundPresent, kSoundCursor}));
    EXPECT_EQ(cursorAtPresent, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Top()->stageList.cursor, 3);
    EXPECT_NE(record->contentFlags.stageEntries[2][0] & kPresented, 0);
    EXPECT_NE(record->contentFlags.stageEntries[3][0] & kPresented, 0);
}

// No presentation in game mode 1, whose list counts only the stages open there too.
TEST_F(TopMenuScreenTest, GameMode1PresentsNothing) {
    Open(0, 2, 0, kOpen | kOpenInMode1);
    Open(2, 1, 0, kOpen);
    record->setup.gameMode = 1;
    RegisterTop();
    Enter(CTopMenuScreen::kId);
    EXPECT_EQ(Top()->FindFirstUnpresentedStage(), CTopMenuScreen::kNoStage);
    EXPECT_EQ(Top()->stageList.rows, 2);
    for (int frame = 0; frame < 40; ++frame) Step();
    EXPECT_EQ(Top()->mode, CTopMenuScreen::kBrowse);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{});
    EXPECT_EQ(record->contentFlags.stageEntries[2][0] & kPresented, 0);
}

// What the files and the record say is checked: a stage without a chapter or a sixth stage in a chapter
// changes nothing on the dial, and a remembered stage past the table leaves the cursor on the last row.
TEST_F(TopMenuScreenTest, BadStageDataChangesNothing) {
    Open(0, 5, 0, kOpen | kPresented);
    Open(5, 6, 1, kOpen | kPresented);
    Open(11, 1, 0xFF, kOpen | kPresented);
    record->counters.lastOpenedStage = 600;
    CTopMenuScreen screen(0);
    ASSERT_EQ(screen.Create(), 1);
    EXPECT_EQ(screen.stageList.rows, 12);
    EXPECT_EQ(screen.stageList.cursor, 11);
    CChapterDialView& dial = screen.chapterDial;
    ASSERT_EQ(dial.SelectStage(3, true), 1);
    EXPECT_EQ(dial.memberCount, 5);
    EXPECT_EQ(dial.position, 3);
    EXPECT_EQ(dial.SelectStage(11, true), 0) << "no chapter";
    EXPECT_EQ(dial.SelectStage(6, true), 0) << "six stages in chapter 1";
    EXPECT_EQ(dial.SelectStage(CTopMenuScreen::kNoStage, true), 0);
    EXPECT_EQ(dial.chapter, 0u);
    EXPECT_EQ(dial.memberCount, 5);
    EXPECT_EQ(dial.position, 3);
    screen.Destroy();
}

}  // namespace
