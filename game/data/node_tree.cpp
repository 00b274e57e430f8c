/*
 * Walks the item lists of one quadtree node, its ancestors and its descendants using index
 * arithmetic alone, handing each item to the visitor.
 */
#include "game/data/node_tree.h"

namespace {

void VisitList(STreeItem* item, TreeItemVisitor visit, void* user) {
    while (item != nullptr) {
        // The visitor may unlink the item it is given.
        STreeItem* next = item->next;
        visit(item, user);
        item = next;
    }
}

}  // namespace

void VisitTreeItems(const SNodeTree* tree, std::int32_t node, STreeItem* const* lists, TreeItemVisitor visit,
                    void* user) {
    const std::int64_t count = tree->nodeCount;
    if (node < 0 || node >= count) return;
    VisitList(lists[node], visit, user);
    for (std::int32_t ancestor = node; ancestor > 0;) {
        ancestor = (ancestor - 1) / 4;
        VisitList(lists[ancestor], visit, user);
    }
    // Node 1 gives 5 to 8, then 21 to 36; a tree of 30 nodes stops after 8, since 36 lies outside
    // it.
    for (std::int64_t first = 4 * std::int64_t{node} + 1, last = first + 3; last < count;
         first = 4 * first + 1, last = 4 * last + 4) {
        for (std::int64_t index = first; index <= last; ++index) VisitList(lists[index], visit, user);
    }
}
