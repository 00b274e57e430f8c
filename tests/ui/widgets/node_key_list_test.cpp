/*
 * Drives a keyed list of windows through adding, selecting, reading the selected key back and
 * stepping. The fixture creates the list before each test and destroys it afterwards, comparing
 * pool 13's usage around that span, so memory the list keeps fails the test in teardown. The
 * windows are fixture members and outlive the list.
 */
#include "ui/widgets/node_key_list.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"
#include "ui/image_window.h"

namespace {

class CCountingWindow final : public CImageWindow {
public:
    std::int32_t OnUpdate(float step) override {
        stepped += step;
        return 0;
    }
    float stepped = 0.0f;
};

class NodeKeyListTest : public CArchiveFixture {
protected:
    NodeKeyListTest() : CArchiveFixture("node_key_list_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // Read before the list exists, so the list's own memory counts as growth if it is not
        // given back.
        poolAtStart = GetPool(13)->BytesInUse();
        list = CreateNodeKeyList();
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        DestroyNodeKeyList(list);
        EXPECT_EQ(GetPool(13)->BytesInUse(), poolAtStart);
        CArchiveFixture::TearDown();
    }

    CNodeKeyList* list = nullptr;
    std::int32_t poolAtStart = 0;
    CCountingWindow a, b, c;
};

TEST_F(NodeKeyListTest, TheFirstAddIsSelectedAndAFullListIgnoresAdds) {
    EXPECT_EQ(list->GetSelectedKey(), -1);
    list->Reserve(2);
    list->Add(nullptr, 7);
    // The null window took no slot, so a becomes entry 0 and gets the selection, b fills entry 1
    // and c finds the list full.
    list->Add(&a, 0);
    list->Add(&b, 1);
    list->Add(&c, 2);
    EXPECT_EQ(a.selected, 1);
    EXPECT_EQ(b.selected, 0);
    EXPECT_EQ(c.selected, 0);
    EXPECT_EQ(list->entries[1].window, &b);
    EXPECT_EQ(list->GetSelectedKey(), 0);
    // A second Reserve changes nothing.
    list->Reserve(5);
    EXPECT_EQ(list->capacity, 2);
}

TEST_F(NodeKeyListTest, KeyMinusOneIsTheEntrysIndex) {
    list->Reserve(3);
    list->Add(&a, 5);
    list->Add(&b, -1);
    EXPECT_EQ(list->entries[1].key, 1);
    EXPECT_EQ(list->Select(1), 1);
    EXPECT_EQ(list->GetSelectedKey(), 1);
    EXPECT_EQ(a.selected, 0);
}

TEST_F(NodeKeyListTest, SelectingAnUnknownKeyClearsTheSelection) {
    list->Reserve(2);
    list->Add(&a, 0);
    list->Add(&b, 1);
    EXPECT_EQ(list->Select(9), 0);
    EXPECT_EQ(a.selected, 0);
    EXPECT_EQ(b.selected, 0);
    EXPECT_EQ(list->GetSelectedKey(), -1);
}

TEST_F(NodeKeyListTest, WithTwoSelectedTheLaterOneAnswers) {
    list->Reserve(2);
    list->Add(&a, 4);
    list->Add(&b, 8);
    // Set on the window directly, past Select, which would have cleared a. Both are now selected,
    // and key 8 wins over key 4.
    b.selected = 1;
    EXPECT_EQ(list->GetSelectedKey(), 8);
}

TEST_F(NodeKeyListTest, UpdateAllStepsEveryRegisteredWindow) {
    list->Reserve(3);
    list->Add(&a, 0);
    list->Add(&b, 1);
    EXPECT_EQ(list->UpdateAll(2.0f), 1);
    EXPECT_EQ(a.stepped, 2.0f);
    EXPECT_EQ(b.stepped, 2.0f);
    EXPECT_EQ(c.stepped, 0.0f);
}

}  // namespace
