/*
 * Builds and runs menu lists: a list makes items, each item makes the content window that shows
 * it, and the key list refers to those contents by item index. Create has to run first, because
 * SetItemCount needs the key list; LayoutItems then places the contents. On each update a fully
 * active list reads the pad in MoveSelection and records the result in the key list, from which
 * the card effects and the balloon take the selected index. Lists nested in items use the pad too,
 * so SyncSelection decides which level may react.
 */
#include "ui/menu_list.h"

#include <algorithm>
#include <new>

#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/ui_system.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/node_key_list.h"

namespace {

// The description texts: kind 4, section 1 (135 entries).
constexpr int kDescriptionKind = 4;
constexpr int kDescriptionSection = 1;
// A balloon width below 1 means this one.
constexpr std::int32_t kFallbackBalloonWidth = 356;
constexpr std::int32_t kBalloonOffsetX = 28;
constexpr std::int32_t kBalloonOffsetY = 47;
constexpr std::int32_t kImageOffsetX = 36;
constexpr std::int32_t kImageOffsetY = -14;
constexpr std::int32_t kPlateHeight = 48;
constexpr std::int32_t kPlateEntries[2] = {114, 115};
constexpr std::int32_t kDoublePlateEntries[2] = {116, 117};
constexpr std::int32_t kDoublePlateFirstWidth = 224;
constexpr std::int32_t kCardCursorEntry = 10;
// The variants a panel draws: normal and selected.
constexpr int kDrawnVariants = 2;

// The alpha goes into the top byte above white: 0.5 gives 127 and so 0x7FFFFFFF. Clamping first
// matters, since a value above 1 would not fit the byte.
std::uint32_t WhiteAtAlpha(float alpha) {
    return 0x00FFFFFFu | static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24;
}

// A three-slice plate of an atlas entry per variant into the rectangle: caps of a third of the entry each.
void SetPlate(SImagePart* part, const std::int32_t (&entries)[2], SWindowRect destination) {
    InitImagePart(part);
    for (int v = 0; v < kDrawnVariants; ++v) {
        const STextureSetEntry entry = GetUiAtlas().GetEntry(entries[v]);
        // The middle slice takes what the division leaves, so the three widths add up to the
        // entry's: a width of 50 gives 16, 18 and 16.
        const auto cap = static_cast<std::uint16_t>(entry.width / 3);
        part->textures[v] = GetUiAtlas().texture;
        part->destinations[v] = destination;
        part->sources[v] = {entry.x, entry.y, entry.width, entry.height};
        part->sliceModes[v] = SImagePart::kSliceThree;
        part->sliceWidths[v][0] = cap;
        part->sliceWidths[v][1] = static_cast<std::uint16_t>(entry.width - 2 * cap);
        part->sliceWidths[v][2] = cap;
        for (std::uint16_t& height : part->sliceHeights[v]) height = static_cast<std::uint16_t>(entry.height);
    }
}

}  // namespace

// ---- items ----

std::int32_t CMenuListItem::OnCreate() {
    if (content != nullptr) return 0;
    content = CreateContent();
    if (content == nullptr) return 0;
    content->Create();
    AttachChild(content);
    return 1;
}

void CMenuListItem::OnDestroy() {
    DeleteMenuWindow(content);
}

std::int32_t CMenuListItem::OnUpdate(float step) {
    // The nested list gets a full Update, which steps its own timers too. The list above reaches
    // this in its child pass, after SyncSelection, so a suspension set there is already in force.
    if (visual != nullptr) visual->Update(step);
    return 0;
}

void CMenuListItem::OnDraw(std::int32_t drawLayer) {
    if (visual != nullptr) visual->Draw(drawLayer);
}

CImageWindow* CMenuListItem::CreateContent() {
    return NewUiObject<CImageWindow>();
}

CImageWindow* CPanelItem::CreateContent() {
    return NewUiObject<CImagePanel>();
}

CImageWindow* CCardItem::CreateContent() {
    return NewUiObject<CCardPanel>();
}

CImageWindow* CLiteCardItem::CreateContent() {
    return NewUiObject<CLiteCardPanel>();
}

// ---- the list ----

std::int32_t CMenuList::OnCreate() {
    if (keyList == nullptr) keyList = CreateNodeKeyList();
    return keyList != nullptr ? 1 : 0;
}

void CMenuList::OnDestroy() {
    for (CMenuListItem*& item : items) DeleteMenuWindow(item);
    DestroyNodeKeyList(keyList);
    keyList = nullptr;
}

std::int32_t CMenuList::OnUpdate(float step) {
    if (keyList != nullptr) keyList->UpdateAll(step);
    if (IsFullyActive()) SyncSelection();
    return 1;
}

void CMenuList::OnDraw(std::int32_t drawLayer) {
    if (keyList != nullptr && keyList->entries != nullptr) {
        for (std::int32_t e = 0; e < keyList->capacity; ++e) {
            if (keyList->entries[e].window != nullptr) keyList->entries[e].window->Draw(drawLayer);
        }
    }
    for (CMenuListItem* item : items) {
        if (item == nullptr) continue;
        if (CImageWindow* content = item->GetContent()) {
            content->state = (content->state & ~CImageWindow::kStateNoHighlight) |
                             (noHighlight != 0 ? CImageWindow::kStateNoHighlight : 0u);
        }
        item->Draw(drawLayer);
    }
}

CImageWindow* CMenuList::GetItemContent(std::int32_t i) const {
    const CMenuListItem* item = GetItem(i);
    return item != nullptr ? item->GetContent() : nullptr;
}

// Accepts -1, the key GetLastActiveEntryId gives when nothing is selected, so callers can pass
// that key on and test only for null.
CMenuListItem* CMenuList::GetItem(std::int32_t i) const {
    return i >= 0 && i < kMaxItems ? items[i] : nullptr;
}

void CMenuList::RemoveItem(std::int32_t i) {
    if (i < 0 || i >= kMaxItems) return;
    // The entry holds a bare pointer to the content, so it is emptied before the item and its
    // content go. The slot then stays empty and the other items keep their indices and keys.
    if (keyList != nullptr && keyList->entries != nullptr && i < keyList->capacity)
        keyList->entries[i] = {nullptr, 0, 0};
    DeleteMenuWindow(items[i]);
}

CMenuListItem* CMenuList::CreateItem() {
    return NewUiObject<CMenuListItem>();
}

// The list must have been created and be empty. If making an item fails halfway, the items made so
// far stay and block another call until they are removed. Nothing is positioned here; LayoutItems
// does that once the spacing is set.
std::int32_t CMenuList::SetItemCount(std::int32_t n) {
    if (n > kMaxItems || keyList == nullptr) return 0;
    for (const CMenuListItem* item : items) {
        if (item != nullptr) return 0;
    }
    keyList->Reserve(n);
    for (std::int32_t j = 0; j < n; ++j) {
        CMenuListItem* item = CreateItem();
        if (item == nullptr) return 0;
        items[j] = item;
        item->Create();
        AttachChild(item);
        keyList->Add(item->GetContent(), j);
    }
    return 1;
}

bool CMenuList::IsIdle() const {
    if ((flags & kFlagIdle) == 0) return false;
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
        const CImageWindow* content = GetItemContent(i);
        if (content != nullptr && (content->flags & kFlagIdle) == 0) return false;
    }
    return true;
}

bool CMenuList::IsAnyItemLocked() const {
    if ((flags & kFlagLocked) != 0) return true;
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
        const CImageWindow* content = GetItemContent(i);
        if (content != nullptr && (content->flags & kFlagLocked) != 0) return true;
    }
    return false;
}

// ---- item images ----

namespace {

// The image panel of item i when i lies in the key list.
CImagePanel* PanelOf(const CMenuList& list, std::int32_t i) {
    // The key list's capacity may be smaller than the 64 slots, and an item past it is left alone
    // even if its slot is filled. The cast below answers null for a missing content too.
    if (list.keyList == nullptr || i < 0 || i >= list.keyList->capacity) return nullptr;
    return dynamic_cast<CImagePanel*>(list.GetItemContent(i));
}

}  // namespace

void CMenuList::ClearItemImages() {
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
        CImagePanel* panel = PanelOf(*this, i);
        if (panel == nullptr) continue;
        InitImagePart(&panel->parts[0]);
        for (const zuno::CDX9TexContext*& texture : panel->parts[0].textures) texture = GetUiAtlas().texture;
    }
}

void CMenuList::SetItemImage(std::int32_t i, const zuno::CDX9TexContext* texture, const S2DBox* sources) {
    CImagePanel* panel = PanelOf(*this, i);
    if (panel == nullptr) return;
    SImagePart& part = panel->parts[0];
    InitImagePart(&part);
    for (int v = 0; v < kDrawnVariants; ++v) {
        const S2DBox& source = sources[v];
        part.textures[v] = texture;
        part.sources[v] = {source.x, source.y, source.width, source.height};
        part.destinations[v] = {kImageOffsetX, kImageOffsetY, source.width, source.height};
    }
}

void CMenuList::SetItemIcon(std::int32_t i, std::int32_t icon) {
    const CIconStripSet& strips = GetIconStripSet();
    const S2DBox rect = strips.GetIconRectA(icon);
    const S2DBox sources[kDrawnVariants] = {rect, rect};
    SetItemImage(i, strips.GetIconTextureA(icon), sources);
}

void CMenuList::SetItemPlate(std::int32_t i, std::int32_t width) {
    if (CImagePanel* panel = PanelOf(*this, i))
        SetPlate(&panel->parts[0], kPlateEntries, {0, 0, width, kPlateHeight});
}

void CMenuList::SetItemDoublePlate(std::int32_t i, std::int32_t width, std::int32_t secondWidth) {
    CImagePanel* panel = PanelOf(*this, i);
    if (panel == nullptr) return;
    // The first plate is cut at 224 and the second begins there whatever the first one's width:
    // 300 and 100 give plates over 0 to 224 and 224 to 324.
    SetPlate(&panel->parts[0], kDoublePlateEntries,
             {0, 0, std::min(width, kDoublePlateFirstWidth), kPlateHeight});
    SetPlate(&panel->parts[1], kDoublePlateEntries, {kDoublePlateFirstWidth, 0, secondWidth, kPlateHeight});
}

// ---- card effects ----

void CMenuList::OpenCards() {
    open = 1;
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
        if (auto* panel = dynamic_cast<CImagePanel*>(GetItemContent(i))) panel->OpenCards();
    }
}

void CMenuList::CloseCards() {
    if (open == 0) return;
    open = 0;
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
        if (auto* panel = dynamic_cast<CImagePanel*>(GetItemContent(i))) panel->CloseCards();
    }
}

void CMenuList::ShowSelection() {
    // Hides the description balloon and also makes a later CloseCards do nothing until the cards
    // are opened again.
    open = 0;
    const std::int32_t selected = GetLastActiveEntryId(this);
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
        auto* panel = dynamic_cast<CImagePanel*>(GetItemContent(i));
        if (panel == nullptr) continue;
        if (i == selected) {
            panel->ShowSelected();
        } else {
            panel->ShowUnselected();
        }
    }
}

// ---- layout and selection ----

void CMenuList::LayoutItems() {
    if (orientation != kRow && orientation != kColumn) return;
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
        // Gaps take no room: with items 0 and 2 left and a spacing of 48, the contents stand at 0
        // and 48. An item without a content still uses up a place.
        if (items[i] == nullptr) continue;
        if (CImageWindow* content = items[i]->GetContent()) {
            content->x = orientation == kRow ? n * spacing : 0;
            content->y = orientation == kColumn ? n * spacing : 0;
        }
        ++n;
    }
}

void CMenuList::RemoveItemAndLayout(std::int32_t i) {
    // The class name is needed: CCursorList::RemoveItem calls this method, so a virtual call would
    // recurse without end.
    CMenuList::RemoveItem(i);
    LayoutItems();
}

// The nested lists are updated after this, from their items, so the flags set here hold for the
// same update. All are suspended first, and the selected item's is released only if this list did
// not move; otherwise one press could move both levels.
void CMenuList::SyncSelection() {
    if (inputSuspended == 0) {
        for (CMenuListItem* item : items) {
            if (item != nullptr && item->visual != nullptr) item->visual->inputSuspended = 1;
        }
        if (MoveSelection() == 0) {
            const CMenuListItem* selected = GetItem(GetLastActiveEntryId(this));
            if (selected != nullptr && selected->visual != nullptr) selected->visual->inputSuspended = 0;
        }
    }
    // A suspension lasts for one pass, so an owning list has to set it again on each update.
    inputSuspended = 0;
}

std::int32_t CMenuList::MoveSelection() {
    if (selectionEnabled == 0 || !IsIdle() || keyList == nullptr || keyList->capacity <= 0) return 0;
    const std::int32_t last = keyList->capacity - 1;
    std::int32_t value = keyList->GetSelectedKey();
    // A full cycle ends the search: with wrap and no selectable item it would never end.
    for (std::int32_t steps = 0; steps < keyList->capacity; ++steps) {
        // Each turn carries the value on from where the last one left it, until it meets a
        // selectable item: going down from 0 with item 1 not selectable, the first turn gives 1
        // and the second 2. An answer of 0 ends the search.
        if (ClampCursorByPad(&value, 0, last, player, previousButton, nextButton, repeat, wrap, 1) == 0)
            break;
        const CMenuListItem* item = GetItem(value);
        if (item != nullptr && item->selectable != 0) {
            keyList->Select(value);
            // A cursorSound of 300 plays id 44 of bank 2, as 300 is 2 x 128 + 44.
            GetSeManager().PlaySe(cursorSound / 128, cursorSound % 128, 1);
            return 1;
        }
    }
    keyList->Select(keyList->GetSelectedKey());
    return 0;
}

std::int32_t GetLastActiveEntryId(const CMenuList* list) {
    return list != nullptr && list->keyList != nullptr ? list->keyList->GetSelectedKey() : -1;
}

// ---- cursor lists ----

std::int32_t CCursorList::OnCreate() {
    if (keyList == nullptr) keyList = CreateNodeKeyList();
    open = 0;
    return keyList != nullptr ? 1 : 0;
}

void CCursorList::OnDraw(std::int32_t drawLayer) {
    CMenuList::OnDraw(drawLayer);
    DrawBalloon(drawLayer);
}

// DrawBalloon casts the items to CPanelItem unchecked, so an override must make that class or one
// derived from it.
CMenuListItem* CCursorList::CreateItem() {
    return NewUiObject<CPanelItem>();
}

void CCursorList::DrawBalloon(std::int32_t drawLayer) {
    if (!IsFullyActive() || open == 0) return;
    // The cursor-list family makes panel items only.
    const auto* item = static_cast<const CPanelItem*>(GetItem(GetLastActiveEntryId(this)));
    if (item == nullptr) return;
    if (item->descriptionMessage == CPanelItem::kNoMessage && item->descriptionText == CPanelItem::kNoText)
        return;
    const std::int32_t width = balloonWidth < 1 ? kFallbackBalloonWidth : balloonWidth;
    const std::uint32_t colour = WhiteAtAlpha(GetAccumulatedScale());
    // The message wins when both are set; the menu text is read only in its absence.
    const char* text = item->descriptionMessage != CPanelItem::kNoMessage
                           ? GetTableText(kDescriptionKind, kDescriptionSection,
                                          static_cast<std::uint32_t>(item->descriptionMessage))
                           : GetMenuText(static_cast<std::uint32_t>(item->descriptionText));
    const auto* panel = dynamic_cast<const CImagePanel*>(item->GetContent());
    std::int32_t x = kBalloonOffsetX;
    std::int32_t y = kBalloonOffsetY;
    if (panel != nullptr) {
        // The balloon follows the panel's first image: with an item image at (36, -14) it stands
        // at (64, 33) inside the content before the screen offset is added.
        x += panel->parts[0].destinations[0].x;
        y += panel->parts[0].destinations[0].y;
        panel->OffsetToScreen(&x, &y);
    }
    // The balloon only ever shrinks a text wider than the bound, so the text's own width adds nothing to it.
    DrawTextBalloon(x, y, text, &colour, drawLayer, 1, width);
}

std::int32_t CScrollingCursorList::OnUpdate(float step) {
    CMenuList::OnUpdate(step);
    const std::int32_t selected = GetLastActiveEntryId(this);
    if (selected < 0 || visibleCount <= 0) return 1;
    if (selected >= firstVisible && selected < firstVisible + visibleCount) return 1;
    // Scrolls by as little as brings the selection into view. With 5 visible from 0, selecting 5
    // gives 5 + 1 - 5 = 1; selecting an item above the window makes that item the first.
    const std::int32_t first = selected < firstVisible ? selected : selected + 1 - visibleCount;
    if (first == firstVisible) return 1;
    // The list moves by whole spacings, so the visible items stay where the first ones stood.
    y -= (first - firstVisible) * spacing;
    firstVisible = first;
    LayoutItems();
    return 1;
}

void CScrollingCursorList::OnDraw(std::int32_t drawLayer) {
    std::int32_t count = 0;
    for (const CMenuListItem* item : items) count += item != nullptr ? 1 : 0;
    const std::int32_t end = std::min(firstVisible + visibleCount, kMaxItems);
    for (std::int32_t i = std::max(firstVisible, 0); i < end; ++i) {
        CMenuListItem* item = items[i];
        if (item == nullptr) continue;
        if (CImageWindow* content = item->GetContent()) {
            content->Draw(drawLayer);
            content->state = (content->state & ~CImageWindow::kStateNoHighlight) |
                             (noHighlight != 0 ? CImageWindow::kStateNoHighlight : 0u);
        }
        item->Draw(drawLayer);
    }
    if (count > visibleCount) {
        // Adding back the scrolled distance keeps the bar still while y changes: scrolled by 1
        // with a spacing of 40, a list moved from 100 to 60 gives 60 + 40 = 100.
        DrawScrollBar(scrollBarX, GetScreenY() + spacing * firstVisible, visibleCount * spacing, firstVisible,
                      visibleCount, count, nullptr, drawLayer);
    }
}

std::int32_t CCardList::OnCreate() {
    if (keyList == nullptr) keyList = CreateNodeKeyList();
    open = 0;
    // Overwrites whatever a screen set before Create, so other buttons or another orientation have
    // to be set after it.
    orientation = kColumn;
    nextButton = kPadLD;
    previousButton = kPadLU;
    LayoutItems();
    const STextureSetEntry entry = GetUiAtlas().GetEntry(kCardCursorEntry);
    cursorImage = {0, 0, entry.width, entry.height};
    return keyList != nullptr ? 1 : 0;
}

CMenuListItem* CCardList::CreateItem() {
    return NewUiObject<CCardItem>();
}

CMenuListItem* CLiteCardList::CreateItem() {
    return NewUiObject<CLiteCardItem>();
}
