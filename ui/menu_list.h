// Menu lists: the selection menus of the hub, pause, settings and collection screens. A list holds up to 64
// item windows, each owning a content window (an image panel or a card) that shows it; a key list over the
// contents keeps one of them selected, and two pad buttons move the selection past items that are not
// selectable. The cursor lists add a description balloon, the scrolling one shows a window of its items, and
// the card lists run the cards' open and selection effects. Screens fill the lists and react to the confirm
// button themselves. Lists, items and contents live on the UI allocator. Main thread only.
#pragma once

#include <cstdint>

#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "ui/image_window.h"

class CMenuList;
class CNodeKeyList;

class CMenuListItem : public CMenuWindow {
public:
    // Makes the content once; 0 when one already existed or it cannot be had.
    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // The visual window's update, when there is one.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    virtual CImageWindow* GetContent() const { return content; }
    // A new, uncreated content on the UI allocator; null when there is no room.
    virtual CImageWindow* CreateContent();

    CImageWindow* content = nullptr;
    // A nested list that the screen hangs on the item; the item updates and draws it.
    CMenuList* visual = nullptr;
    std::int32_t selectable = 1;
};

// An item shown by an image panel, with the description the cursor lists' balloon shows.
class CPanelItem : public CMenuListItem {
public:
    static constexpr std::int32_t kNoMessage = 135;
    static constexpr std::int32_t kNoText = 256;

    CImageWindow* CreateContent() override;

    // An entry of the description texts, else kNoMessage.
    std::int32_t descriptionMessage = kNoMessage;
    // A menu text, read when there is no message; kNoText: none.
    std::int32_t descriptionText = kNoText;
};

class CCardItem final : public CPanelItem {
public:
    CImageWindow* CreateContent() override;
};

class CLiteCardItem final : public CPanelItem {
public:
    CImageWindow* CreateContent() override;
};

class CMenuList : public CMenuWindow {
public:
    static constexpr std::int32_t kMaxItems = 64;
    // Orientations of LayoutItems; any other value lays nothing out.
    static constexpr std::int32_t kRow = 0;
    static constexpr std::int32_t kColumn = 1;

    // The key list; answers 1 (0 when it cannot be had).
    std::int32_t OnCreate() override;
    // Destroys the items and frees the key list.
    void OnDestroy() override;
    std::int32_t OnUpdate(float step) override;
    // The contents, then each item with the list's no-highlight flag copied into its content.
    void OnDraw(std::int32_t layer) override;
    std::int32_t ElementCount() const override { return 2; }

    // The content of item i; null when there is no such item.
    virtual CImageWindow* GetItemContent(std::int32_t i) const;
    // Null for an index outside 0..63 or an empty slot.
    virtual CMenuListItem* GetItem(std::int32_t i) const;
    // Empties key-list entry i and destroys item i.
    virtual void RemoveItem(std::int32_t i);
    // A new, uncreated item of the list's kind on the UI allocator; null when there is no room.
    virtual CMenuListItem* CreateItem();

    // n items keyed 0..n-1, the first selected; 0 (nothing made) above 64 items or when items exist.
    std::int32_t SetItemCount(std::int32_t n);
    // The list and every item's content are idle.
    bool IsIdle() const;
    bool IsAnyItemLocked() const;

    // Item images: each does nothing for an index outside the key list or without an image panel content.
    // Part 0 of every content becomes an empty part on the UI atlas.
    void ClearItemImages();
    // Part 0 becomes a plain sprite of the texture at (36, -14): sources[0] normal, sources[1] selected.
    void SetItemImage(std::int32_t i, const zuno::CDX9TexContext* texture, const S2DBox* sources);
    // The icon's first-family strip rectangle, as SetItemImage.
    void SetItemIcon(std::int32_t i, std::int32_t icon);
    // Part 0 becomes a three-slice plate of atlas entries 114 (normal) and 115 (selected), 48 high.
    void SetItemPlate(std::int32_t i, std::int32_t width);
    // Parts 0 and 1 become three-slice plates of atlas entries 116 (normal) and 117 (selected): the first
    // 224 wide, the second `secondWidth` wide beside it.
    void SetItemDoublePlate(std::int32_t i, std::int32_t width, std::int32_t secondWidth);

    // The card effects, through every content's image-panel hooks.
    void OpenCards();
    void CloseCards();
    void ShowSelection();

    // Contents placed n x spacing apart along the orientation, n counting existing items in index order.
    void LayoutItems();
    void RemoveItemAndLayout(std::int32_t i);
    // Suspends the nested lists of the items, moves the selection, and lets the selected item's nested list
    // take the input when nothing moved; then lifts this list's own suspension.
    void SyncSelection();
    // One selection step by the pad; 1 when it selected another item (or, with wrap, the same one after a
    // full cycle) and played the cursor sound.
    std::int32_t MoveSelection();

    // 0 freezes the selection.
    std::int32_t selectionEnabled = 1;
    std::uint32_t nextButton = kPadLD;
    std::uint32_t previousButton = kPadLU;
    std::int32_t repeat = 1;
    std::int32_t wrap = 1;
    // Bank x 128 + id.
    std::int32_t cursorSound = 0;
    CMenuListItem* items[kMaxItems] = {};
    CNodeKeyList* keyList = nullptr;
    // Copied into every content's no-highlight bit before it is drawn.
    std::int32_t noHighlight = 0;
    // Set by an owning list for one update: the selection does not move.
    std::int32_t inputSuspended = 0;
    // Set by OpenCards; the balloon shows only while it is set.
    std::int32_t open = 0;
    std::int32_t spacing = 0;
    std::int32_t orientation = kColumn;
};

// The key of the last key-list entry whose window is selected: the selected item's index; -1 when none.
std::int32_t GetLastActiveEntryId(const CMenuList* list);

// Panel items with a description balloon beside the selected item.
class CCursorList : public CMenuList {
public:
    static constexpr std::int32_t kDefaultBalloonWidth = 360;

    std::int32_t OnCreate() override;
    // The list, then the balloon.
    void OnDraw(std::int32_t layer) override;
    void RemoveItem(std::int32_t i) override { RemoveItemAndLayout(i); }
    CMenuListItem* CreateItem() override;

    // The selected item's description in a balloon, while the list is open and fully active.
    void DrawBalloon(std::int32_t layer);

    std::int32_t balloonWidth = kDefaultBalloonWidth;
    // Atlas pixels.
    S2DBox cursorImage = {0, 0, 0, 0};
};

// A cursor list that shows `visibleCount` items from `firstVisible` and scrolls itself to the selection.
class CScrollingCursorList final : public CCursorList {
public:
    std::int32_t OnUpdate(float step) override;
    // The visible items, and a scroll bar when more items exist than fit.
    void OnDraw(std::int32_t layer) override;

    std::int32_t visibleCount = 0;
    std::int32_t firstVisible = 0;
    std::int32_t scrollBarX = 0;
};

// A column of cards with open and selection effects (the pause menus).
class CCardList final : public CCursorList {
public:
    std::int32_t OnCreate() override;
    std::int32_t ElementCount() const override { return 3; }
    CMenuListItem* CreateItem() override;
};

class CLiteCardList final : public CCursorList {
public:
    CMenuListItem* CreateItem() override;
};
