/*
 * Plays pad input into menu lists one update at a time and checks the cursor, the sounds and the
 * quads that reach the frame. The fixture owns the lists: Make creates one with its items, Step
 * writes pad 0, runs an update and clears the pad, and AtlasQuads cuts a finished frame down to
 * the UI atlas. Pads and text tables are shared by the process, so tear-down puts them back. The
 * archive files must be complete before MenuListTest::SetUp runs, because it starts the file
 * system from them.
 */
#include "ui/menu_list.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/pad_state.h"
#include "game/data/text_tables.h"
#include "game/seams/seam_log.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_texts.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/widgets/node_key_list.h"

namespace {

using SQuad = CUiFixture::SQuad;

constexpr std::int32_t kCursorSound = 5;

// Lists made on the UI allocator's pools over the sample atlas, with the sound system listening.
class MenuListTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal assertion leaves just the function it stands in, so each stage is checked before
        // the next one relies on it.
        if (HasFatalFailure()) return;
        StartFilesAndSound(files);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        ResetPadStates();
    }
    void TearDown() override {
        ReleaseAllTextTables();
        // The lists hold memory from the UI allocator's pools, so they are destroyed before the
        // base class tears down.
        for (const std::unique_ptr<CMenuList>& list : lists) list->Destroy();
        lists.clear();
        ResetPadStates();
        TakeSeamCalls();
        CUiFixture::TearDown();
    }

    // A created list of n items, the ones listed not selectable, with the test's cursor sound; destroyed at
    // tear-down.
    template <class T = CMenuList>
    T& Make(std::int32_t n, const std::set<std::int32_t>& unselectable = {}) {
        // The vector may reallocate as more lists are made, but each list sits behind its own
        // unique_ptr, so references handed out earlier stay valid. The nested list test holds
        // three at once.
        lists.push_back(std::make_unique<T>());
        auto& list = static_cast<T&>(*lists.back());
        list.cursorSound = kCursorSound;
        // Make returns a value, which rules out the fatal ASSERT forms; a failed creation is
        // reported and the test runs on.
        EXPECT_EQ(list.Create(), 1);
        EXPECT_EQ(list.SetItemCount(n), 1);
        for (std::int32_t i : unselectable) list.GetItem(i)->selectable = 0;
        return list;
    }

    // One update of the list with these buttons pressed this frame, or only repeating.
    static void Step(CMenuList& list, std::uint32_t pressed, std::uint32_t repeating = 0) {
        CPadState& pad = GetPadState(0);
        // A repeating button appears in held and repeat but not in pressed, which is how the list
        // tells it from a new press: Step(list, 0, kPadLD) leaves pressed at 0.
        pad.pressed = pressed;
        pad.held = pressed | repeating;
        pad.repeat = pressed | repeating;
        list.Update(1.0f);
        // Cleared so that a later direct call of Update, as in the card test's twenty frames, sees
        // no buttons.
        pad.pressed = 0;
        pad.held = 0;
        pad.repeat = 0;
    }

    // The quads of the frame drawn from the UI atlas.
    std::vector<SQuad> AtlasQuads(const d3d9::CFrameLog& frame) const {
        std::vector<SQuad> atlas;
        for (const SQuad& quad : Quads(frame)) {
            if (quad.texture == D3DTextureOf(GetUiAtlas().texture)) atlas.push_back(quad);
        }
        return atlas;
    }

    // Written into the archives over the sample UI files.
    content::ArchiveContent files;
    std::vector<std::unique_ptr<CMenuList>> lists;
};

// The same with the sample texts loaded.
class MenuListTextTest : public MenuListTest {
protected:
    void SetUp() override {
        // The base SetUp starts the archives from files, so the texts have to be in it by then.
        content::AddSampleTexts(files);
        MenuListTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(LoadAllTextTables(), 1);
    }
};

TEST_F(MenuListTest, SetItemCountMakesUpToSixtyFourItemsOnce) {
    // Make(0) has already set a count of 0, which succeeds. 65 is one past the limit and is
    // refused as a whole: no items, capacity 0, and -1 for the active entry.
    CMenuList& tooMany = Make(0);
    EXPECT_EQ(tooMany.SetItemCount(65), 0);
    EXPECT_EQ(tooMany.GetItem(0), nullptr);
    EXPECT_EQ(tooMany.keyList->capacity, 0);
    EXPECT_EQ(GetLastActiveEntryId(&tooMany), -1);

    CMenuList& list = Make(5);
    EXPECT_EQ(list.SetItemCount(3), 0) << "items exist";
    EXPECT_EQ(list.keyList->capacity, 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        ASSERT_NE(list.GetItem(i), nullptr);
        EXPECT_EQ(list.GetItem(i)->owner, &list);
        EXPECT_EQ(list.GetItemContent(i)->owner, list.GetItem(i));
        EXPECT_EQ(list.keyList->entries[i].window, list.GetItemContent(i));
        EXPECT_EQ(list.keyList->entries[i].key, i);
    }
    // 5 is the first index past the items and 64 the first past the limit; both give null.
    EXPECT_EQ(list.GetItem(5), nullptr);
    EXPECT_EQ(list.GetItem(64), nullptr);
    EXPECT_EQ(GetLastActiveEntryId(&list), 0) << "the first item starts selected";
    EXPECT_EQ(GetLastActiveEntryId(nullptr), -1);

    list.RemoveItem(3);
    EXPECT_EQ(list.GetItem(3), nullptr);
    // The key list entry has to be cleared with the item, or it would go on pointing to the
    // removed item's content.
    EXPECT_EQ(list.keyList->entries[3].window, nullptr);
}

TEST_F(MenuListTest, PadSequencesMoveTheCursorPastUnselectableItems) {
    struct SStep {
        std::uint32_t pressed;
        std::uint32_t repeating;
        std::int32_t cursor;
        std::vector<std::int32_t> sounds;
    };
    struct SCase {
        const char* name;
        std::int32_t items;
        std::set<std::int32_t> unselectable;
        std::int32_t wrap;
        std::int32_t start;
        std::vector<SStep> steps;
    };
    const std::vector<std::int32_t> sound = {kCursorSound};
    // With item 2 unselectable, down from 1 lands on 3 with one sound, so a skipped item is
    // silent. With wrap on and item 4 unselectable, up from 0 passes 4 and lands on 3. The sound
    // marks a target found, not a changed cursor: a lone selectable item is returned to and
    // sounds, while a held end or a list with nothing selectable stays silent.
    const SCase cases[] = {
        {"down skips an unselectable item", 5, {2}, 1, 1, {{kPadLD, 0, 3, sound}}},
        {"down and up in turn",
         5,
         {2},
         1,
         0,
         {{kPadLD, 0, 1, sound},
          {kPadLD, 0, 3, sound},
          {kPadLD, 0, 4, sound},
          {kPadLU, 0, 3, sound},
          {kPadLU, 0, 1, sound}}},
        {"up from the first wraps to the last selectable", 5, {4}, 1, 0, {{kPadLU, 0, 3, sound}}},
        {"down from the last selectable wraps past the unselectable end",
         5,
         {4},
         1,
         3,
         {{kPadLD, 0, 0, sound}}},
        {"without wrap the ends hold, silently", 5, {}, 0, 0, {{kPadLU, 0, 0, {}}}},
        {"without wrap an unselectable last item holds the cursor", 5, {4}, 0, 3, {{kPadLD, 0, 3, {}}}},
        {"repeating steps but never wraps", 3, {}, 1, 1, {{0, kPadLD, 2, sound}, {0, kPadLD, 2, {}}}},
        {"a lone selectable item is stepped back to and sounds",
         4,
         {0, 1, 3},
         1,
         2,
         {{kPadLD, 0, 2, sound}, {kPadLU, 0, 2, sound}}},
        {"no selectable item: one cycle, the selection kept, silent",
         4,
         {0, 1, 2, 3},
         1,
         0,
         {{kPadLD, 0, 0, {}}, {kPadLU, 0, 0, {}}}},
        {"no buttons, no move", 3, {}, 1, 1, {{0, 0, 1, {}}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMenuList& list = Make(c.items, c.unselectable);
        list.wrap = c.wrap;
        // Selecting through the key list bypasses the selectable check, so a case can begin on an
        // unselectable item.
        list.keyList->Select(c.start);
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE(s);
            Step(list, c.steps[s].pressed, c.steps[s].repeating);
            EXPECT_EQ(GetLastActiveEntryId(&list), c.steps[s].cursor);
            // Taking the sounds also empties them, so each step is compared with its own sounds
            // alone.
            EXPECT_EQ(TakeSounds(), c.steps[s].sounds);
        }
    }
}

TEST_F(MenuListTest, NothingMovesWhileAContentOpensOrTheListIsHeld) {
    struct SCase {
        const char* name;
        void (*hold)(CMenuList&);
    };
    const SCase cases[] = {
        {"a content opening",
         [](CMenuList& l) {
             // Item 2 is neither selected nor the target of a step down from 0, so this shows that
             // one busy content holds the whole list.
             l.GetItemContent(2)->flags =
                 (l.GetItemContent(2)->flags & ~CMenuWindow::kFlagIdle) | CMenuWindow::kFlagOpening;
         }},
        {"a content closing", [](CMenuList& l) { l.GetItemContent(0)->flags &= ~CMenuWindow::kFlagIdle; }},
        {"the selection switched off", [](CMenuList& l) { l.selectionEnabled = 0; }},
        {"the list locked", [](CMenuList& l) { l.flags |= CMenuWindow::kFlagLocked; }},
        {"the input suspended by an owner", [](CMenuList& l) { l.inputSuspended = 1; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMenuList& list = Make(3);
        c.hold(list);
        // On an unheld list this press would move the cursor from 0 to 1 and sound.
        Step(list, kPadLD);
        EXPECT_EQ(GetLastActiveEntryId(&list), 0);
        EXPECT_TRUE(TakeSounds().empty());
    }
}

TEST_F(MenuListTest, TheSelectedItemsNestedListTakesTheInputTheOuterListLeaves) {
    CMenuList& outer = Make(2);
    // Without wrap the outer list has an end at which it cannot use the press. With wrap it would
    // go back to item 0 and leave nothing for the nested list.
    outer.wrap = 0;
    CMenuList* inner[2];
    for (int i = 0; i < 2; ++i) {
        inner[i] = &Make(3);
        inner[i]->wrap = 0;
        outer.GetItem(i)->visual = inner[i];
    }
    // The outer list moves: the nested lists stay.
    Step(outer, kPadLD);
    // One press must not move two cursors, so while the outer list uses it the nested lists are
    // held.
    EXPECT_EQ(GetLastActiveEntryId(&outer), 1);
    EXPECT_EQ(GetLastActiveEntryId(inner[0]), 0);
    EXPECT_EQ(GetLastActiveEntryId(inner[1]), 0);
    // At its end it cannot: the selected item's nested list moves, the other stays.
    Step(outer, kPadLD);
    EXPECT_EQ(GetLastActiveEntryId(&outer), 1);
    EXPECT_EQ(GetLastActiveEntryId(inner[0]), 0);
    EXPECT_EQ(GetLastActiveEntryId(inner[1]), 1);
    // The second sound comes from the nested list, which Make gave the same cursor sound.
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{kCursorSound, kCursorSound}));
    EXPECT_EQ(inner[0]->inputSuspended, 0) << "a suspension lasts one update";
}

TEST_F(MenuListTest, AScrollingListFollowsTheSelectionBySpacings) {
    auto& list = Make<CScrollingCursorList>(6);
    list.x = 100;
    list.y = 200;
    list.spacing = 40;
    list.visibleCount = 3;
    list.LayoutItems();
    struct SStep {
        std::uint32_t pressed;
        std::int32_t cursor, first, y;
    };
    // In these steps y is 200 - first x 40, and the list scrolls when the cursor leaves the three
    // visible items. Cursor 3 lies past items 0 to 2, so first becomes 1 and y 160. On the way
    // back 3 and 2 are still among items 2 to 4, so nothing scrolls until 1. Up from 0 wraps to 5,
    // where first is 6 - 3 = 3 and y is 200 - 120 = 80.
    const SStep steps[] = {
        {kPadLD, 1, 0, 200}, {kPadLD, 2, 0, 200}, {kPadLD, 3, 1, 160},
        {kPadLD, 4, 2, 120}, {kPadLU, 3, 2, 120}, {kPadLU, 2, 2, 120},
        {kPadLU, 1, 1, 160}, {kPadLU, 0, 0, 200}, {kPadLU, 5, 3, 80},  // wrapped to the end
    };
    for (std::size_t s = 0; s < std::size(steps); ++s) {
        SCOPED_TRACE(s);
        Step(list, steps[s].pressed);
        EXPECT_EQ(GetLastActiveEntryId(&list), steps[s].cursor);
        EXPECT_EQ(list.firstVisible, steps[s].first);
        EXPECT_EQ(list.y, steps[s].y);
        EXPECT_EQ(list.x, 100);
    }
    // The selected item stays on screen: its content lies at y + index x spacing.
    EXPECT_EQ(list.GetItemContent(5)->GetScreenY(), 80 + 5 * 40);
}

TEST_F(MenuListTest, AScrollingListDrawsItsVisibleItemsAndABarWhenMoreExist) {
    struct SCase {
        std::int32_t items, first;
        std::set<int> drawn;
        bool bar;
    };
    // The bar depends on the item count against the three visible places, not on the scroll
    // position: 6 items need it, exactly 3 do not.
    const SCase cases[] = {
        {6, 0, {0, 1, 2}, true},
        {6, 2, {2, 3, 4}, true},
        {3, 0, {0, 1, 2}, false},
        {2, 0, {0, 1}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.items << " from " << c.first);
        auto& list = Make<CScrollingCursorList>(c.items);
        list.spacing = 40;
        list.visibleCount = 3;
        list.firstVisible = c.first;
        list.scrollBarX = 900;
        list.LayoutItems();
        // Item i shows atlas entry i (the top row of the sample atlas).
        for (std::int32_t i = 0; i < c.items; ++i) {
            // An item has a plain and a selected source box. Making them equal lets the selected
            // item show its own entry too.
            const S2DBox sources[2] = {{i * 32, 0, 32, 28}, {i * 32, 0, 32, 28}};
            list.SetItemImage(i, GetUiAtlas().texture, sources);
        }
        list.Draw(5);
        std::set<int> drawn;
        bool bar = false;
        for (const SQuad& quad : AtlasQuads(Finish())) {
            if (quad.corners[0].v == 0.0f) {
                // u x 512 is the pixel column in the atlas, and the added half rounds it before
                // the division by the entry width. For item 4, u is 128 / 512 = 0.25, which gives
                // 128 and then entry 4.
                drawn.insert(static_cast<int>(quad.corners[0].u * 512.0f + 0.5f) / 32);
            } else {
                // Quads lie at 1.5 times the UI coordinates, less half a pixel: a bar at 900
                // starts at 1349.5, and adding 0.5 gives 1350.
                bar = bar || quad.corners[0].x + 0.5f == 900.0f * 1.5f;
            }
        }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(bar, c.bar);
    }
}

TEST_F(MenuListTest, TheBalloonShowsForAnOpenListWithADescription) {
    struct SCase {
        const char* name;
        std::int32_t message, text, open;
        std::uint32_t extraFlags;
        bool balloon;
    };
    // Message 135 together with text 256 means no description, and either one replaced is enough
    // for a balloon. Message 200 is not taken as none although it has no text, so the balloon is
    // drawn empty.
    const SCase cases[] = {
        {"no message and no text", 135, 256, 1, 0, false},
        {"a description message", 3, 256, 1, 0, true},
        {"a menu text", 135, 7, 1, 0, true},
        {"a message beyond the section shows the empty text", 200, 256, 1, 0, true},
        {"the list not open", 3, 256, 0, 0, false},
        {"the list locked", 3, 256, 1, CMenuWindow::kFlagLocked, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto& list = Make<CCursorList>(2);
        auto* item = static_cast<CPanelItem*>(list.GetItem(0));
        item->descriptionMessage = c.message;
        item->descriptionText = c.text;
        list.open = c.open;
        list.flags |= c.extraFlags;
        list.Draw(5);
        // The items have no images here, so any atlas quad belongs to the balloon.
        EXPECT_EQ(!AtlasQuads(Finish()).empty(), c.balloon);
    }
}

TEST_F(MenuListTextTest, TheBalloonReadsTheDescriptionOrElseTheMenuText) {
    // The glyphs of the balloon's text: the quads not drawn from the atlas.
    const auto glyphs = [this](std::int32_t message, std::int32_t text) {
        auto& list = Make<CCursorList>(1);
        auto* item = static_cast<CPanelItem*>(list.GetItem(0));
        item->descriptionMessage = message;
        item->descriptionText = text;
        list.open = 1;
        list.Draw(5);
        std::size_t count = 0;
        for (const SQuad& quad : Quads(Finish()))
            count += quad.texture != D3DTextureOf(GetUiAtlas().texture) ? 1 : 0;
        return count;
    };
    // The counts tell which text was drawn without reading the glyphs, because the description is
    // the longer of the two.
    const std::size_t description = glyphs(134, 256);  // "English description 134"
    const std::size_t menuText = glyphs(135, 1);       // "This game autosaves."
    EXPECT_GT(description, menuText);
    EXPECT_GT(menuText, 0u);
    EXPECT_EQ(glyphs(134, 1), description) << "the message wins over the text";
    EXPECT_EQ(glyphs(136, 1), 0u) << "a message id past the section is the empty text";
    EXPECT_EQ(glyphs(135, 300), 0u) << "a text id past the menu texts is the empty text";
}

TEST_F(MenuListTest, ItemImagesAndPlatesDrawThroughTheContentsAndIconsFindNoStripYet) {
    auto& list = Make<CCursorList>(3);
    list.orientation = CMenuList::kRow;
    list.spacing = 100;
    list.LayoutItems();
    const S2DBox sources[2] = {{32, 0, 32, 28}, {64, 0, 32, 28}};
    list.SetItemImage(0, GetUiAtlas().texture, sources);
    list.SetItemImage(7, GetUiAtlas().texture, sources);  // outside the key list: nothing
    list.SetItemPlate(1, 200);
    // Icon 5 lies in strip 0, which no load has filled here.
    ASSERT_EQ(GetIconStripSet().GetIconTextureA(5), nullptr);
    list.SetItemIcon(2, 5);

    list.Draw(5);
    const std::vector<SQuad> quads = AtlasQuads(Finish());
    // Item 0's selected image at (36, -14), 32 x 28, drawn with its content and again with its item; item
    // 1's plate of three slices twice; item 2's icon nothing.
    ASSERT_EQ(quads.size(), 2u + 6u);
    // The contents draw first, so quad 0 is the image and quads 1 to 3 are the plate's slices.
    // Corner 0 is the top left and corner 3 lies on the right edge, at 36 + 32 = 68. Item 0 starts
    // selected, so u comes from the second source box.
    EXPECT_FLOAT_EQ(quads[0].corners[0].x + 0.5f, 36.0f * 1.5f);
    EXPECT_FLOAT_EQ(quads[0].corners[0].y + 0.5f, -14.0f * 1.5f);
    EXPECT_FLOAT_EQ(quads[0].corners[3].x + 0.5f, 68.0f * 1.5f);
    EXPECT_FLOAT_EQ(quads[0].corners[0].u, 64.0f / 512.0f);
    // The plate spans 200 pixels from the second item's place.
    EXPECT_FLOAT_EQ(quads[1].corners[0].x + 0.5f, 100.0f * 1.5f);
    EXPECT_FLOAT_EQ(quads[3].corners[3].x + 0.5f, 300.0f * 1.5f);

    // Cleared, the images are empty parts of the atlas.
    list.ClearItemImages();
    list.Draw(5);
    // Equal left and right edges mean zero width. The loop takes in all atlas quads, so item 1's
    // plate has to be gone or empty as well.
    for (const SQuad& quad : AtlasQuads(Finish())) EXPECT_FLOAT_EQ(quad.corners[0].x, quad.corners[3].x);
}

TEST_F(MenuListTest, CardListsRunTheCardEffectsOnTheirContents) {
    auto& list = Make<CCardList>(3);
    EXPECT_EQ(list.orientation, CMenuList::kColumn);
    EXPECT_EQ(list.cursorImage.width, 32);
    EXPECT_EQ(list.cursorImage.height, 28);
    list.OpenCards();
    EXPECT_EQ(list.open, 1);
    EXPECT_FALSE(list.IsIdle());
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_NE(list.GetItemContent(i)->flags & CMenuWindow::kFlagOpening, 0u);
    // Opening cards hold the selection.
    Step(list, kPadLD);
    EXPECT_EQ(GetLastActiveEntryId(&list), 0);
    // Twenty updates without buttons are enough for the opening effects to run out, after which
    // the same press moves the cursor.
    for (int frame = 0; frame < 20; ++frame) list.Update(1.0f);
    EXPECT_TRUE(list.IsIdle());
    Step(list, kPadLD);
    EXPECT_EQ(GetLastActiveEntryId(&list), 1);

    // This clears the open flag at once and starts different elements on the contents: 3 on the
    // selected card, 4 on the unselected card 0. The CloseCards call below therefore finds the
    // list no longer open and must not start element 2.
    list.ShowSelection();
    EXPECT_EQ(list.open, 0);
    EXPECT_TRUE(list.GetItemContent(1)->IsElementRunning(3)) << "the selected card pulses";
    EXPECT_TRUE(list.GetItemContent(0)->IsElementRunning(4));
    EXPECT_TRUE(list.IsAnyItemLocked());
    list.CloseCards();
    EXPECT_FALSE(list.GetItemContent(0)->IsElementRunning(2)) << "closing needs the open flag";
}

}  // namespace
