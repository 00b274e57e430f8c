/*
 * Keeps a fixed table of window and key pairs whose selection is held in the selected flags of the
 * windows themselves. Reserve has to run before Add, which otherwise drops its window. Select and
 * GetSelectedKey then write and read those flags, so a flag changed elsewhere changes the list's
 * answer too.
 */
#include "ui/widgets/node_key_list.h"

#include <cstring>
#include <new>

#include "ui/image_window.h"
#include "ui/ui_system.h"

void CNodeKeyList::Reserve(std::int32_t n) {
    if (capacity != 0 || n <= 0) return;
    // Set before the allocation, so entries can be null while the capacity is above 0; the loops
    // over the table therefore test entries as well.
    capacity = n;
    void* block = AllocUiMemory(static_cast<std::int32_t>(sizeof(SEntry)) * n);
    if (block == nullptr) return;
    std::memset(block, 0, sizeof(SEntry) * static_cast<std::size_t>(n));
    entries = static_cast<SEntry*>(block);
}

void CNodeKeyList::Add(CImageWindow* window, std::int32_t key) {
    if (window == nullptr || entries == nullptr) return;
    std::int32_t used = 0;
    for (std::int32_t i = 0; i < capacity; ++i) used += entries[i].window != nullptr ? 1 : 0;
    if (used + 1 > capacity) return;
    for (std::int32_t i = 0; i < capacity; ++i) {
        if (entries[i].window != nullptr) continue;
        // With key -1 the third window added to a fresh list gets key 2.
        entries[i] = {window, key == -1 ? i : key, 0};
        break;
    }
    if (GetSelectedKey() == -1) window->selected = 1;
}

std::int32_t CNodeKeyList::GetSelectedKey() const {
    std::int32_t key = -1;
    if (entries == nullptr) return key;
    for (std::int32_t i = 0; i < capacity; ++i) {
        if (entries[i].window != nullptr && entries[i].window->selected == 1) key = entries[i].key;
    }
    return key;
}

std::int32_t CNodeKeyList::Select(std::int32_t key) {
    std::int32_t found = 0;
    if (entries == nullptr) return found;
    for (std::int32_t i = 0; i < capacity; ++i) {
        CImageWindow* window = entries[i].window;
        if (window == nullptr) continue;
        // A key that no entry has leaves the list without a selection.
        if (entries[i].key == key) {
            window->selected = 1;
            found = 1;
        } else if (window->selected == 1) {
            window->selected = 0;
        }
    }
    return found;
}

std::int32_t CNodeKeyList::UpdateAll(float step) {
    for (std::int32_t i = 0; entries != nullptr && i < capacity; ++i) {
        if (entries[i].window != nullptr) entries[i].window->Update(step);
    }
    return 1;
}

CNodeKeyList* CreateNodeKeyList() {
    return NewUiObject<CNodeKeyList>();
}

void DestroyNodeKeyList(CNodeKeyList* list) {
    if (list == nullptr) return;
    // Only the table is freed here; the registered windows are left alone.
    FreeUiMemory(list->entries);
    DeleteUiObject(list);
}
