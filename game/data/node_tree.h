// The items of an array-stored quadtree: node i has the children 4i + 1 to 4i + 4 and the parent
// (i - 1) / 4, and each node heads a list of items.
#pragma once

#include <cstdint>

// The link at the start of every item that a node's list holds.
struct STreeItem {
    STreeItem* next;
};

struct SNodeTree {
    std::int32_t nodeCount;
};

using TreeItemVisitor = void (*)(STreeItem* item, void* user);

// Calls visit for the items of node, then of its ancestors up to the root, then of its descendants level
// by level, up to the last level that lies wholly inside the tree. lists holds one head per node. Nothing
// for a node outside the tree.
void VisitTreeItems(const SNodeTree* tree, std::int32_t node, STreeItem* const* lists, TreeItemVisitor visit,
                    void* user);
