// Key lists pair windows with integer keys and keep at most one of them selected: the menu lists register
// their items, the dialogs their buttons (yes 0 and no 1; OK 2), and screens move the selection by key. The
// selection is the selected flag of the registered windows. Lists and their entries live on the UI
// allocator. Main thread only.
#pragma once

#include <cstdint>

class CImageWindow;

class CNodeKeyList {
public:
    struct SEntry {
        // Null: a free slot.
        CImageWindow* window;
        std::int32_t key;
        std::int32_t word;
    };

    virtual ~CNodeKeyList() = default;

    // Only while the capacity is 0: n zeroed entries (none when there is no room; the capacity stays n).
    void Reserve(std::int32_t n);
    // The first free entry takes the window and the key (-1: the entry's index); nothing for a null window or
    // a full list. The first window of a list without a selection becomes selected.
    void Add(CImageWindow* window, std::int32_t key);
    // The key of the last selected entry; -1 when none.
    std::int32_t GetSelectedKey() const;
    // Selects the windows of the key and unselects the others; 0 when no entry has the key.
    std::int32_t Select(std::int32_t key);
    // Runs Update of every registered window; answers 1.
    std::int32_t UpdateAll(float step);

    SEntry* entries = nullptr;
    std::int32_t capacity = 0;
};

// On the UI allocator; null when there is no room.
CNodeKeyList* CreateNodeKeyList();
// The entries, then the list; nothing for null.
void DestroyNodeKeyList(CNodeKeyList* list);
