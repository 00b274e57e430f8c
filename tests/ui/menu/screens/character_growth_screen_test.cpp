#include "ui/menu/screens/character_growth_screen.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "flow/scene_state_manager.h"
#include "tests/support/dialog_answer.h"
#include "tests/ui/menu/screens/growth_fixture.h"
#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/menu/screens/material_list_screen.h"

namespace {

constexpr std::int32_t kRefuse = 5;
constexpr std::int32_t kConfirmSound = 2;
constexpr std::int32_t kBurst = 48;
constexpr std::int32_t kSpent = 44;

// Character 1's growth tables as the growth fixture sets them, with 2 of item 10, none of item 11, 5 of item
// 12 and 1 of the marked item 30 owned.
class GrowthScreenTest : public CMenuScreenFixture {
protected:
    static constexpr std::int32_t kCharacter = 1;

    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        SGrowthFixture::Apply(*GetParamDatabase(), kCharacter, 1);
        auto& items = record->collections.items;
        items[10].held = 2;
        items[11].held = 0;
        items[12].held = 5;
        items[30].held = 1;
        for (auto& item : items) item.obtained = 0;
        character = &record->characters[kCharacter];
        ASSERT_EQ(character->GetCharacter(), static_cast<std::uint32_t>(kCharacter));
        Register({CCharacterGrowthScreen::kId, CMaterialListScreen::kId});
    }
    void TearDown() override {
        GetSceneStateManager().currentId = kSceneStateNone;
        CMenuScreenFixture::TearDown();
    }
    CCharacterGrowthScreen& Growth() {
        Enter(CCharacterGrowthScreen::kId, kCharacter);
        return *static_cast<CCharacterGrowthScreen*>(manager->GetScreen(CCharacterGrowthScreen::kId));
    }
    // Frames without input until the screen's fly has ended; the sounds they played.
    std::vector<std::int32_t> Fly() {
        for (int frame = 0; frame < 13; ++frame) Step();
        return TakeSounds();
    }

    CCharacterProgress* character = nullptr;
};

// Confirm on a slot that can take points from an owned material spends; on a full slot or one without an
// owned material it is refused.
TEST_F(GrowthScreenTest, ConfirmSpendsOnlyOnASlotThatCanGrow) {
    struct SCase {
        std::uint8_t ownedFirst;
        std::uint8_t pointsFirst;
        std::int32_t mode;
        std::int32_t sound;
    };
    const SCase cases[] = {{2, 0, CCharacterGrowthScreen::kSpend, kConfirmSound},
                           {0, 0, CCharacterGrowthScreen::kChoose, kRefuse},
                           {2, 2, CCharacterGrowthScreen::kChoose, kRefuse}};
    for (const SCase& c : cases) {
        record->collections.items[10].held = c.ownedFirst;
        character->track0[0][0] = c.pointsFirst;
        CCharacterGrowthScreen& growth = Growth();
        ASSERT_EQ(growth.pages.selectedPage, 0);
        Step(kConfirm);
        EXPECT_EQ(growth.mode, c.mode) << int{c.ownedFirst} << " " << int{c.pointsFirst};
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{c.sound});
        Step(kCancel);
        Step(kCancel);
        Settle();
    }
}

// Each completed 12-frame fly adds exactly one point and uses up one material; presses during a fly do
// nothing more.
TEST_F(GrowthScreenTest, EachFlyAddsOnePoint) {
    CCharacterGrowthScreen& growth = Growth();
    Step(kConfirm);
    ASSERT_EQ(growth.mode, CCharacterGrowthScreen::kSpend);
    TakeSounds();
    Step(kConfirm);
    Step(kConfirm);
    Step(kConfirm);
    const auto sounds = Fly();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), kBurst), 1);
    EXPECT_EQ(character->track0[0][0], 1);
    EXPECT_EQ(record->collections.items[10].held, 1);
    // The second point fills the slot: back to choosing.
    Step(kConfirm);
    Fly();
    EXPECT_EQ(character->track0[0][0], 2);
    EXPECT_EQ(record->collections.items[10].held, 0);
    EXPECT_EQ(growth.mode, CCharacterGrowthScreen::kChoose);
}

// A marked material is never used up, however often it is spent.
TEST_F(GrowthScreenTest, MarkedMaterialsAreNotUsedUp) {
    CCharacterGrowthScreen& growth = Growth();
    growth.pages.SelectPage(CGrowthPage::kSlotKind);
    // The view scrolls to the slot page's group first.
    for (int frame = 0; frame < 40; ++frame) Step();
    for (std::int32_t slot = 0; slot < 3; ++slot) {
        growth.pages.pages[CGrowthPage::kSlotKind]->slotCursor = slot;
        Step(kConfirm);
        ASSERT_EQ(growth.mode, CCharacterGrowthScreen::kSpend) << slot;
        Step(kConfirm);
        Fly();
        EXPECT_EQ(character->slotCounters[slot], 1);
        EXPECT_EQ(growth.mode, CCharacterGrowthScreen::kChoose) << "a slot of maximum 1 is full";
    }
    EXPECT_EQ(record->collections.items[30].held, 1);
}

// The last point of a tier returns to choosing with the page's flash, then its pulse; input waits for both.
TEST_F(GrowthScreenTest, CompletingATierFlashesThenPulsesAndBlocksInput) {
    character->track0[0][0] = 2;
    character->track0[0][1] = 2;
    CCharacterGrowthScreen& growth = Growth();
    growth.pages.pages[0]->slotCursor = 1;
    Step(kConfirm);
    Step(kConfirm);
    const auto sounds = Fly();
    EXPECT_EQ(character->GetTrack0Tier(), 1u);
    EXPECT_EQ(growth.mode, CCharacterGrowthScreen::kChoose);
    EXPECT_EQ(growth.flashPage, 0);
    int blocked = 0;
    while (blocked < 300) {
        Step(kConfirm);
        if (growth.mode == CCharacterGrowthScreen::kSpend) break;
        ++blocked;
    }
    EXPECT_GE(blocked, 78 + 120 - 2) << "the flash, then the pulse";
    EXPECT_LE(blocked, 78 + 120 + 2);
}

// RL asks dialog 176; "yes" spends every owned material that fits, with the spent sound: filling tier 0
// opens tier 1, which item 12 feeds as well.
TEST_F(GrowthScreenTest, TheSpendAllQuestionSpendsEveryFittingMaterial) {
    Growth();
    Step(kPadRL);
    ASSERT_NE(manager->dialog.GetState(), CSystemDialog::kStateClosed);
    TakeSounds();
    for (int i = 0; i < 200 && manager->dialog.GetState() != CSystemDialog::kStateClosed; ++i) {
        PressForDialog(manager->dialog, 0);
        manager->Update(1.0f);
    }
    ReleaseDialogPads();
    const auto sounds = TakeSounds();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), kSpent), 1);
    EXPECT_EQ(character->track0[0][0], 2);
    EXPECT_EQ(character->track0[0][1], 3);
    EXPECT_EQ(character->track0[1][0], 1);
    EXPECT_EQ(record->collections.items[12].held, 1);
}

// L1 and R1 step through the growth key order to available characters; not in the pre-battle menu.
TEST_F(GrowthScreenTest, ShoulderButtonsSwitchToAvailableCharacters) {
    for (auto& other : record->characters) other.modeFlags[1] = 0;
    record->characters[0].modeFlags[1] = 1;
    record->characters[kCharacter].modeFlags[1] = 1;
    record->characters[3].modeFlags[1] = 1;
    CCharacterGrowthScreen& growth = Growth();
    Step(kPadR1);
    EXPECT_EQ(growth.characterIndex, 3) << "character 2 is not available";
    Step(kPadR1);
    EXPECT_EQ(growth.characterIndex, 0) << "wrapping";
    Step(kPadL1);
    EXPECT_EQ(growth.characterIndex, 3);
    Step(kCancel);
    Settle();
    GetSceneStateManager().currentId = CCharacterGrowthScreen::kPreBattleState;
    CCharacterGrowthScreen& again = Growth();
    EXPECT_EQ(again.canSwitch, 0);
    Step(kPadR1);
    EXPECT_EQ(again.characterIndex, kCharacter);
}

// Screen 11 lists a slot's materials; a slot whose list starts empty shows no rows in a panel five rows
// shorter; cancel goes back to the same slot.
TEST_F(GrowthScreenTest, TheMaterialListShowsASlotsMaterials) {
    Enter(CMaterialListScreen::kId, kCharacter);
    auto& list = *static_cast<CMaterialListScreen*>(manager->GetScreen(CMaterialListScreen::kId));
    EXPECT_EQ(list.pages.layoutType, 2);
    ASSERT_EQ(list.pages.selectedPage, CGrowthPage::kFirstSpecialKind);
    Step(kConfirm);
    EXPECT_EQ(list.mode, CMaterialListScreen::kList);
    EXPECT_EQ(list.materialList.slotId, SGrowthFixture::kSpecialGroup);
    EXPECT_EQ(list.materialList.GetRowCount(), 1);
    EXPECT_EQ(list.materialList.MaterialOf(0), 31);
    Step(kCancel);
    EXPECT_EQ(list.mode, CMaterialListScreen::kChoose);
    EXPECT_EQ(list.pages.selectedPage, CGrowthPage::kFirstSpecialKind);
    std::fill(std::begin(GetParamDatabase()->file12854Table2[SGrowthFixture::kSpecialGroup]),
              std::end(GetParamDatabase()->file12854Table2[SGrowthFixture::kSpecialGroup]), std::int16_t{-1});
    list.materialList.SetSlot(0);
    Step(kConfirm);
    EXPECT_EQ(list.materialList.GetRowCount(), 0);
    EXPECT_EQ(list.materialList.PanelHeight(), 450 - 5 * 84);
}

}  // namespace
