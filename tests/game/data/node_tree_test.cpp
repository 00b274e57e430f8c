#include "game/data/node_tree.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct SNodeItem {
    STreeItem link;
    std::int32_t node;
};

// A tree with one item in every node's list, and a second one in node 0's.
class NodeTreeTest : public testing::Test {
protected:
    void Build(std::int32_t nodeCount) {
        tree.nodeCount = nodeCount;
        items.assign(static_cast<std::size_t>(nodeCount), {});
        lists.assign(static_cast<std::size_t>(nodeCount), nullptr);
        for (std::int32_t i = 0; i < nodeCount; ++i) {
            items[i] = {{nullptr}, i};
            lists[i] = &items[i].link;
        }
        extra = {{nullptr}, 100};
        items[0].link.next = &extra.link;
    }

    std::vector<std::int32_t> Visit(std::int32_t node) {
        std::vector<std::int32_t> seen;
        VisitTreeItems(
            &tree, node, lists.data(),
            [](STreeItem* item, void* user) {
                static_cast<std::vector<std::int32_t>*>(user)->push_back(
                    reinterpret_cast<SNodeItem*>(item)->node);
            },
            &seen);
        return seen;
    }

    SNodeTree tree = {};
    std::vector<SNodeItem> items;
    std::vector<STreeItem*> lists;
    SNodeItem extra = {};
};

TEST_F(NodeTreeTest, FromTheRootVisitsEveryNodeLevelByLevel) {
    Build(21);
    std::vector<std::int32_t> expected = {0, 100};
    for (std::int32_t i = 1; i < 21; ++i) expected.push_back(i);
    EXPECT_EQ(Visit(0), expected);
}

TEST_F(NodeTreeTest, VisitsTheNodeItsAncestorsAndTheWholeLevelsBelow) {
    struct SCase {
        std::int32_t nodeCount;
        std::int32_t node;
        std::vector<std::int32_t> expected;
    };
    const SCase cases[] = {
        {21, 6, {6, 1, 0, 100}},           // a leaf: its ancestors, nothing below
        {21, 1, {1, 0, 100, 5, 6, 7, 8}},  // its children, then a level that leaves the tree
        {85, 2, {2, 0, 100, 9, 10, 11, 12, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52}},
        {10, 0, {0, 100, 1, 2, 3, 4}},  // a level partly outside the tree is not visited
        {21, 21, {}},                   // outside the tree
        {21, -1, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.node << " of " << c.nodeCount);
        Build(c.nodeCount);
        EXPECT_EQ(Visit(c.node), c.expected);
    }
}

}  // namespace
