#include "ui/menu/screens/collection_top_screen.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/menu/screens/menu_screen_fixture.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/help_bar.h"
#include "ui/widgets/node_key_list.h"

namespace {

constexpr std::int32_t kSoundConfirm = 2;
constexpr std::int32_t kSoundCancel = 4;

class CollectionTopScreenTest : public CMenuScreenFixture {
protected:
    void SetUp() override {
        CMenuScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        Register({13, 47, 48, 51, 52, 53, 54, 55, 56, 57, 59});
    }

    CCollectionMenuScreenBase* Screen(std::int32_t id) {
        return dynamic_cast<CCollectionMenuScreenBase*>(manager->GetScreen(id));
    }
    void Select(std::int32_t id, std::int32_t item) {
        ASSERT_NE(Screen(id)->menu.keyList, nullptr);
        ASSERT_EQ(Screen(id)->menu.keyList->Select(item), 1);
    }
};

// Each item of either screen opens its own screen with the confirm sound; the top screen's [$RU] opens
// the list screen.
TEST_F(CollectionTopScreenTest, EachItemOpensItsScreen) {
    struct SCase {
        std::int32_t screen;
        std::int32_t item;
        std::uint32_t button;
        std::int32_t opens;
    };
    const SCase cases[] = {
        {51, 0, kConfirm, 52}, {51, 1, kConfirm, 53}, {51, 2, kConfirm, 54}, {51, 3, kConfirm, 55},
        {51, 4, kConfirm, 56}, {51, 5, kConfirm, 57}, {51, 6, kConfirm, 48}, {51, 0, kPadRU, 47},
        {56, 0, kConfirm, 59}, {56, 1, kConfirm, 13},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << " item " << c.item);
        Enter(c.screen);
        Select(c.screen, c.item);
        Step(c.button);
        Settle();
        EXPECT_EQ(manager->CurrentId(), c.opens);
        EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundConfirm});
        EXPECT_EQ(Screen(c.screen)->openedChild, c.button == kConfirm ? 1 : 0);
    }
}

// Cancel goes back to the screen before.
TEST_F(CollectionTopScreenTest, CancelGoesBack) {
    Enter(51);
    Enter(56, 1);
    Step(kCancel);
    Settle();
    EXPECT_EQ(manager->CurrentId(), 51);
    EXPECT_EQ(TakeSounds(), std::vector<std::int32_t>{kSoundCancel});
}

// Entering sets the help line and, on the top screen, the still backdrop in place of the preview; screen 56
// entered forward selects its first item.
TEST_F(CollectionTopScreenTest, EnteringSetsHelpLineBackdropAndFirstItem) {
    CollectionBackdropShown = 0;
    Enter(51);
    EXPECT_EQ(CollectionBackdropShown, 1);
    EXPECT_EQ(GetHelpBar()->currentLine, 88);
    Select(51, 4);
    Step(kConfirm);
    Settle();
    ASSERT_EQ(manager->CurrentId(), 56);
    EXPECT_EQ(GetHelpBar()->currentLine, 105);
    EXPECT_EQ(GetLastActiveEntryId(&Screen(56)->menu), 0);
}

// The top screen draws the completion box with the record's completion percent.
TEST_F(CollectionTopScreenTest, TheTopScreenDrawsTheCompletionBox) {
    Enter(51);
    Finish();
    manager->Draw(0, 0);
    const std::vector<SQuad> quads = Quads(Finish());
    bool panel = false;
    for (const SQuad& quad : quads) {
        const float x = (quad.corners[0].x + 0.5f) / 1.5f;
        const float y = (quad.corners[0].y + 0.5f) / 1.5f;
        panel = panel || (x == 707.0f && y == 50.0f);
    }
    EXPECT_TRUE(panel) << "the box's panel at (707, 50)";
}

}  // namespace
