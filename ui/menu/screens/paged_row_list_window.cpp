/*
 * Shows a character's growth record as pages of slots and moves a cursor over them with the pad.
 * CPagedRowListWindow creates one CGrowthPage per kind, passes the record on through SetProgress,
 * and forwards its own update and draw to the pages. A page derives its slots from its kind, its
 * record and its pulse timer. LayOut places the pages, Navigate changes the selection, and
 * StepScroll brings the selected group into view, using lastPage so that the view holds when the
 * selection is cleared. The pages exist only after OnCreate, so a record, style or selection has
 * to be given after it.
 */
#include "ui/menu/screens/paged_row_list_window.h"

#include <algorithm>
#include <cstdlib>

#include "app/pad_state.h"
#include "draw2d/sprite_drawing.h"
#include "draw2d/text/text_context.h"
#include "draw2d/text/text_style.h"
#include "draw2d/texture_set.h"
#include "game/data/text_tables.h"
#include "game/sound/se_manager.h"
#include "ui/menu/screens/material_icons.h"
#include "ui/widgets/menu_draw_helpers.h"
#include "ui/widgets/status_gauges.h"

namespace {

// Offset of the first slot inside the panel, indexed by page kind; kNoKind is one past the end, so
// the kind must be checked before these two tables are read.
constexpr std::int32_t kSlotColumn[CGrowthPage::kKindCount] = {239, 239, 239, 239, 239, 408, 408, 408, 5};
constexpr std::int32_t kSlotRow[CGrowthPage::kKindCount] = {0, 0, 0, 0, 0, 43, 43, 43, 40};
constexpr std::int32_t kSlotSpacing = 90;
constexpr std::int32_t kSlotSpacingWide = 84;
constexpr std::int32_t kRowSpacing = 80;
// Distance between stacked pages: the 96 high track panel plus 2, and below it the 138 high panel
// plus 8.
constexpr std::int32_t kTrackPageHeight = 98;
constexpr std::int32_t kOtherPageHeight = 146;
constexpr std::int32_t kSlotPageShift = 82;
constexpr std::int32_t kMoveSound = 0;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGrey = 0xFF808080u;
// Titles: system texts and the atlas icons of tracks 0 to 2.
constexpr std::uint32_t kTrackTitles[5] = {0, 2, 3, 1, 203};
constexpr std::int32_t kTrackIcons[3] = {120, 121, 122};
constexpr std::uint32_t kSlotPageTitle = 343;
constexpr std::int32_t kBandEntry = 63;
constexpr std::int32_t kSlotBandEntry = 66;
constexpr std::int32_t kConnectorEntry = 62;
constexpr std::int32_t kFlashEntry = 187;
constexpr std::int32_t kStatCaps[3] = {4000, 400, 400};
constexpr std::int32_t kLiftedStatCaps[3] = {6000, 600, 600};

// Scales the colour's own alpha instead of replacing it: 0xFFFFFFFF at 0.5 gives 127, so
// 0x7FFFFFFF. Values outside 0 to 1 are clamped so the result can't spill out of the top byte.
std::uint32_t WithAlpha(std::uint32_t colour, float alpha) {
    const auto a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * static_cast<float>(colour >> 24));
    return (colour & 0x00FFFFFFu) | (a << 24);
}

void DrawEntry(const CTextureSet& set, std::int32_t entry, std::int32_t x, std::int32_t y, std::int32_t w,
               std::int32_t h, std::uint32_t colour, std::int32_t layer) {
    // A set without a texture draws nothing, and its entry isn't looked up either.
    if (set.texture == nullptr) return;
    const STextureSetEntry e = set.GetEntry(entry);
    DrawSpriteInRect(set.texture, {x, y, w, h}, {e.x, e.y, e.width, e.height}, &colour, layer, 0, 1);
}

void DrawTitle(std::int32_t x, std::int32_t y, const char* text, std::int32_t width, std::int32_t alpha,
               std::int32_t layer) {
    CTextDrawParams params;
    InitTextDrawParams(&params);
    params.glyphWidth = 24;
    params.glyphHeight = 24;
    params.colorIndex = 1;
    // Flags the three style fields set above; maxWidth, layer and alpha are passed without a flag
    // here.
    params.applyMask = CTextStyle::kApplyGlyphWidth | CTextStyle::kApplyGlyphHeight | CTextStyle::kApplyColorIndex;
    params.maxWidth = width;
    params.layer = layer;
    params.alpha = alpha;
    DrawText(x, y, text, &params);
}

// The gauge value is the stat computed from growth plus the character's base value. Tracks above 1
// fall to the third stat, so callers pass 0 to 2 only.
std::int32_t TrackStat(const CCharacterProgress& record, std::int32_t track) {
    switch (track) {
        case 0:
            return static_cast<std::int32_t>(record.ComputeStat0()) + record.baseValues[0];
        case 1:
            return static_cast<std::int32_t>(record.ComputeStat1()) + record.baseValues[1];
        default:
            return static_cast<std::int32_t>(record.ComputeStat2()) + record.baseValues[2];
    }
}

void PlayMove() {
    GetSeManager().PlaySe(0, kMoveSound, 1);
}

}  // namespace

// ---- CGrowthPage ----

std::int32_t CGrowthPage::OnCreate() {
    pageKind = kNoKind;
    progress = {};
    style = kStyleDisplay;
    slotCursor = -1;
    scrollX = 0;
    scrollY = 0;
    // Both timers count up and are idle at their full length, so a new page starts with no burst
    // and no slide.
    tierUpTimer = kTierFlashFrames;
    pulseTimer = kPulseFrames;
    return 1;
}

std::int32_t CGrowthPage::OnUpdate(float step) {
    tierUpTimer = std::min(tierUpTimer + step, kTierFlashFrames);
    // The cap makes a finished timer equal its length exactly, which the running checks compare
    // against.
    pulseTimer = std::min(pulseTimer + step, kPulseFrames);
    // A track just completed shows its last tier at once.
    if (pulseTimer < kPulseHoldFrames && GetTrackTier() >= GetTierCount()) pulseTimer = kPulseFrames;
    return 0;
}

std::int32_t CGrowthPage::GetTierCount() const {
    if (pageKind == 3) return 3;
    return pageKind >= kExtraKind ? 1 : 5;
}

// Counts completed tiers, so a finished track returns GetTierCount, one past its last tier index.
// Use GetCurrentTier wherever a tier index is needed.
std::int32_t CGrowthPage::GetTrackTier() const {
    switch (pageKind) {
        case 0:
            return static_cast<std::int32_t>(progress.GetTrack0Tier());
        case 1:
            return static_cast<std::int32_t>(progress.GetTrack1Tier());
        case 2:
            return static_cast<std::int32_t>(progress.GetTrack2Tier());
        case 3:
            return static_cast<std::int32_t>(progress.GetTrack3Tier());
        case 4:
            return static_cast<std::int32_t>(progress.GetTrack4Tier());
        case kExtraKind:
            return progress.IsExtraMaxed() != 0 ? 1 : 0;
        case kFirstSpecialKind:
        case kFirstSpecialKind + 1: {
            // A null flag means the character has no such entry, which counts as not complete;
            // otherwise bit 0 tells whether it was earned.
            const std::uint8_t* flag = progress.GetGrowthRewardFlag(static_cast<std::uint32_t>(pageKind - kFirstSpecialKind), nullptr);
            return flag != nullptr && (*flag & 1) != 0 ? 1 : 0;
        }
        case kSlotKind:
            return progress.AreAllSlotsMaxed() != 0 ? 1 : 0;
        default:
            return 0;
    }
}

// Example: a track that has just reached tier 2 shows tier 1 until the pulse is 60 frames old,
// then tier 2. A complete five-tier track gives 5, which is cut to index 4.
std::int32_t CGrowthPage::GetCurrentTier() const {
    std::int32_t tier = GetTrackTier();
    if (pulseTimer < kPulseHoldFrames && tier > 0) --tier;
    return std::min(tier, GetTierCount() - 1);
}

// Every other slot query depends on this one to reject bad slots and kinds. For tracks it reads
// the shown tier, so ids, points and maxima change together in the middle of a pulse.
std::uint32_t CGrowthPage::GetSlotId(std::int32_t slot) const {
    const auto s = static_cast<std::uint32_t>(slot);
    // A cleared cursor is -1 and arrives here through the selection getters.
    if (slot < 0) return CCharacterProgress::kNoGroup;
    if (pageKind >= 0 && pageKind < kExtraKind)
        return progress.GetTrackSlotGroup(static_cast<std::uint32_t>(pageKind), static_cast<std::uint32_t>(GetCurrentTier()), s);
    if (pageKind == kExtraKind) return s == 0 ? progress.GetLimitSlotGroup(CCharacterProgress::kExtraSlot) : CCharacterProgress::kNoGroup;
    if (pageKind == kFirstSpecialKind || pageKind == kFirstSpecialKind + 1) {
        std::uint32_t group = CCharacterProgress::kNoGroup;
        // The call both tests for the entry and writes its group, so group is only used when the
        // result isn't null.
        if (s != 0 || progress.GetGrowthRewardFlag(static_cast<std::uint32_t>(pageKind - kFirstSpecialKind), &group) == nullptr)
            return CCharacterProgress::kNoGroup;
        return group;
    }
    if (pageKind == kSlotKind) return s < CCharacterProgress::kSlotCounterCount ? progress.GetLimitSlotGroup(s) : CCharacterProgress::kNoGroup;
    return CCharacterProgress::kNoGroup;
}

std::uint32_t CGrowthPage::GetSlotPoints(std::int32_t slot) const {
    // This also rejects kNoKind and negative kinds, so the comparisons below can treat anything
    // under kExtraKind as a valid track.
    if (GetSlotId(slot) == CCharacterProgress::kNoGroup) return 0;
    const auto s = static_cast<std::uint32_t>(slot);
    if (pageKind < kExtraKind)
        return progress.GetTrackSlotPoints(static_cast<std::uint32_t>(pageKind), static_cast<std::uint32_t>(GetCurrentTier()), s);
    if (pageKind == kExtraKind) return progress.GetLimitSlotPoints(CCharacterProgress::kExtraSlot);
    if (pageKind == kSlotKind) return progress.GetLimitSlotPoints(s);
    // The special pages have no points of their own: they show 0 or 1 out of a maximum of 1.
    return GetTrackTier();
}

std::uint32_t CGrowthPage::GetSlotMax(std::int32_t slot) const {
    if (GetSlotId(slot) == CCharacterProgress::kNoGroup) return 0;
    const auto s = static_cast<std::uint32_t>(slot);
    if (pageKind < kExtraKind)
        return progress.GetTrackSlotMaximum(static_cast<std::uint32_t>(pageKind), static_cast<std::uint32_t>(GetCurrentTier()), s);
    if (pageKind == kExtraKind) return progress.GetLimitSlotMaximum(CCharacterProgress::kExtraSlot);
    if (pageKind == kSlotKind) return progress.GetLimitSlotMaximum(s);
    return 1;
}

// Drawing and navigation use indices 0 to count - 1, so they rely on the defined slots coming
// first, without gaps.
std::int32_t CGrowthPage::GetSlotCount() const {
    const std::int32_t capacity = pageKind < kExtraKind ? 3 : pageKind == kSlotKind ? kMostSlots : 1;
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < capacity; ++i) {
        if (GetSlotId(i) != CCharacterProgress::kNoGroup) ++count;
    }
    return count;
}

// Stops at the first missing entry, so a second entry without a first would count as 0.
std::int32_t CGrowthPage::CountSpecialEntries(const CCharacterProgress& record) {
    std::int32_t count = 0;
    while (count < 2 && record.GetGrowthRewardFlag(static_cast<std::uint32_t>(count), nullptr) != nullptr) ++count;
    return count;
}

// Decides which slots stay white in the raise style. A full slot passes at once; one that still
// has room needs an item group with a frame kind and the item icon set to be present.
bool CGrowthPage::CanRaise(std::int32_t slot) const {
    if (GetSlotPoints(slot) >= GetSlotMax(slot)) return true;
    return GetSlotFrameKind(static_cast<std::int32_t>(GetSlotId(slot))) >= 0 && UiItemIconSet != nullptr;
}

// px already includes the pulse slide, so band, connectors and slots move and fade together while
// the panel stays. The caller must have checked pageKind, which indexes the offset tables.
void CGrowthPage::DrawSlots(std::int32_t px, std::int32_t py, float alpha, std::int32_t layer) const {
    const bool wide = pageKind == kSlotKind;
    const std::int32_t spacing = wide ? kSlotSpacingWide : kSlotSpacing;
    const std::int32_t count = GetSlotCount();
    const std::int32_t left = px + kSlotColumn[pageKind];
    const std::int32_t top = py + kSlotRow[pageKind];
    const CTextureSet& setB = GetUiSetB();
    if (pageKind < kExtraKind)
        DrawEntry(setB, kBandEntry + pageKind, px + 243, py + 14, count * spacing - 2, 65, WithAlpha(kWhite, alpha), layer);
    // The band is 65 high for one row and 145 for two, the difference being kRowSpacing. Six slots
    // make it 6 * 84 + 4 = 508 wide.
    if (wide)
        DrawEntry(setB, kSlotBandEntry, px + 9, py + 54, std::min(count, kSlotsPerRow) * spacing + 4,
                  count > kSlotsPerRow ? 145 : 65, WithAlpha(kWhite, alpha), layer);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t sx = left + (i % kSlotsPerRow) * spacing;
        const std::int32_t sy = top + (i / kSlotsPerRow) * kRowSpacing;
        // Joins a slot to its right neighbour, centred on the boundary between them; the last slot
        // of a row has none. Pages 0 to 2 draw no connectors.
        if ((pageKind == 3 || pageKind == 4 || wide) && i + 1 < count && (i % kSlotsPerRow) != kSlotsPerRow - 1)
            DrawEntry(setB, kConnectorEntry, sx + spacing - 16, sy + 32, 32, 32, WithAlpha(kWhite, alpha), layer);
        // Joins a slot to the one below it, so with 8 slots only the first two columns get this
        // link.
        if (wide && i + kSlotsPerRow < count)
            DrawEntry(setB, kConnectorEntry, sx + 32, sy + kRowSpacing - 16, 32, 32, WithAlpha(kWhite, alpha), layer);
        std::uint32_t colour = kWhite;
        std::int32_t glow = i == slotCursor ? 1 : 0;
        if (style == kStyleRaise && !CanRaise(i)) colour = kGrey;
        // Picking marks the cursor by brightness alone: the other slots go grey and the glow is
        // turned off.
        if (style == kStylePick) {
            colour = i == slotCursor ? kWhite : kGrey;
            glow = 0;
        }
        DrawSlotWithPoints(static_cast<std::int32_t>(GetSlotId(i)), static_cast<std::int32_t>(GetSlotPoints(i)),
                           static_cast<std::int32_t>(GetSlotMax(i)), sx, sy, 1.0f, WithAlpha(colour, alpha), layer, glow);
    }
}

void CGrowthPage::OnDraw(std::int32_t layer) {
    // An unassigned page has kind 9, which would read past the end of the per-kind tables.
    if (pageKind < 0 || pageKind >= kKindCount) return;
    const std::int32_t px = GetScreenX() + scrollX;
    const std::int32_t py = GetScreenY() + scrollY;
    // In the pick style a page without the cursor is greyed as a whole, so the page being picked
    // from stands out.
    const std::uint32_t panel = style == kStylePick && slotCursor < 0 ? kGrey : kWhite;
    // 1. Frame.
    if (pageKind < kExtraKind) {
        DrawPanel(px, py, 526, 96, &panel, layer, 0);
    } else if (pageKind == kSlotKind) {
        DrawPanel(px, py, 526, 216, &panel, layer, 0);
    } else {
        DrawPanel(px, py, 510, 138, &panel, layer, 0);
        DrawStyledPanel(px + 9, py + 9, 492, 52, &panel, layer, 0, 0);
        DrawStyledPanel(px + 9, py + 49, 396, 80, &panel, layer, 0, 0);
    }
    // 2. Title.
    if (pageKind <= 2) {
        // The icon table covers these three tracks only; the title starts further right and is
        // narrower to make room.
        DrawEntry(GetUiAtlas(), kTrackIcons[pageKind], px + 17, py + 15, 32, 32, kWhite, layer);
        DrawTitle(px + 53, py + 19, GetSystemText(kTrackTitles[pageKind]), 184, 255, layer);
    } else if (pageKind <= 4) {
        DrawTitle(px + 17, py + 19, GetSystemText(kTrackTitles[pageKind]), 224, 255, layer);
    } else if (pageKind == kSlotKind) {
        DrawTitle(px + 27, py + 23, GetSystemText(kSlotPageTitle), 448, 255, layer);
    } else {
        // The extra page and the special pages are titled with a text of the character, found by
        // the record's entryRow, instead of a system text.
        DrawTitle(px + 27, py + 23, GetCharacterNameText(progress.entryRow, 1, 0), 448, 255, layer);
    }
    // 3. Body: the stat gauges of tracks 0 to 2.
    if (pageKind <= 2) {
        // The lifted caps change the scale of the gauge only; the stat itself isn't clamped here.
        const std::int32_t cap = (progress.IsCapLifted() ? kLiftedStatCaps : kStatCaps)[pageKind];
        // Gauge kinds 0, 2 and 3 serve tracks 0, 1 and 2; kind 1 is skipped.
        DrawStatusGauge(pageKind == 0 ? 0 : pageKind + 1, 0, px + 17, py + 49, 224, TrackStat(progress, pageKind), cap,
                        255, layer, 0, 0, 0, 0, 0);
    }
    // 4.-6. Slots and their band, sliding with the pulse.
    float alpha = 1.0f;
    std::int32_t slide = 0;
    // The old row leaves to the right while fading, then the new one comes in from the left. At
    // frame 30 the slide is 100 with alpha 0.5, at 60 it jumps to -200 with alpha 0, and at 90 it
    // is -100 with alpha 0.5. The jump falls on the frame where GetCurrentTier changes tier, so
    // the swap is hidden. This needs kPulseFrames to stay twice kPulseHoldFrames.
    if (pulseTimer < kPulseFrames) {
        const float half = kPulseHoldFrames;
        if (pulseTimer < half) {
            slide = static_cast<std::int32_t>(200.0f * pulseTimer / half);
            alpha = 1.0f - pulseTimer / half;
        } else {
            slide = -static_cast<std::int32_t>(200.0f * (kPulseFrames - pulseTimer) / half);
            alpha = (pulseTimer - half) / half;
        }
    }
    DrawSlots(px + slide, py, alpha, layer);
    // 7. The tier-up burst.
    if (tierUpTimer < kTierFlashFrames) {
        // The burst starts at three times its size, is 448 by 128 at frame 24, reaches 224 by 64
        // at frame 48 and holds that until frame 78.
        const float shrink = tierUpTimer < 48.0f ? 3.0f - 2.0f * tierUpTimer / 48.0f : 1.0f;
        const std::int32_t count = std::max(GetSlotCount(), 1);
        // Centred on the first row of slots: three slots put it 135 right of the slot column. It
        // uses px without the slide, so a pulse running at the same time doesn't move it.
        const std::int32_t cx = px + kSlotColumn[pageKind] + std::min(count, kSlotsPerRow) * kSlotSpacing / 2;
        const std::int32_t cy = py + kSlotRow[pageKind] + 48;
        const auto w = static_cast<std::int32_t>(224.0f * shrink);
        const auto h = static_cast<std::int32_t>(64.0f * shrink);
        DrawEntry(GetUiAtlas(), kFlashEntry, cx - w / 2, cy - h / 2, w, h, kWhite, layer + 1);
    }
}

// ---- CPagedRowListWindow ----

CPagedRowListWindow::~CPagedRowListWindow() {
    DestroyPages();
}

void CPagedRowListWindow::DestroyPages() {
    // Empty entries are skipped, so this also clears a set that OnCreate left half built.
    for (CGrowthPage*& page : pages) {
        if (page == nullptr) continue;
        page->Destroy();
        DeleteUiObject(page);
    }
}

std::int32_t CPagedRowListWindow::OnCreate() {
    selectedPage = -1;
    lastPage = -1;
    progress = {};
    // Frees the pages of an earlier creation before their pointers are overwritten below.
    DestroyPages();
    for (std::int32_t kind = 0; kind < CGrowthPage::kKindCount; ++kind) {
        CGrowthPage* page = NewUiObject<CGrowthPage>();
        // One failed page fails the whole window: the page at hand is deleted first because it
        // isn't in pages yet, then those already stored are destroyed.
        if (page == nullptr || page->Create() == 0) {
            DeleteUiObject(page);
            DestroyPages();
            return 0;
        }
        // The page's OnCreate resets its kind to kNoKind, so the kind has to be given once
        // creation is over.
        page->pageKind = kind;
        pages[kind] = page;
    }
    SetLayoutType(0);
    return 1;
}

void CPagedRowListWindow::OnDestroy() {
    selectedPage = -1;
    DestroyPages();
}

void CPagedRowListWindow::SetLayoutType(std::int32_t type) {
    // Out of range types go to the nearest layout, -1 to 0 and 9 to 6, which keeps the mask lookup
    // in bounds. The selection isn't touched, even when its page becomes hidden.
    layoutType = std::clamp(type, 0, kLayoutCount - 1);
    pageMask = kLayoutMasks[layoutType];
    LayOut();
}

bool CPagedRowListWindow::IsPageVisible(std::int32_t kind) const {
    if (kind < 0 || kind >= CGrowthPage::kKindCount || (pageMask & (1u << kind)) == 0) return false;
    // With one special entry page 6 shows (1 > 0) and page 7 doesn't (1 > 1).
    if (kind >= CGrowthPage::kFirstSpecialKind && kind < CGrowthPage::kSlotKind)
        return CGrowthPage::CountSpecialEntries(progress) > kind - CGrowthPage::kFirstSpecialKind;
    return true;
}

bool CPagedRowListWindow::HasSlots(std::int32_t kind) const {
    return IsPageVisible(kind) && pages[kind] != nullptr && pages[kind]->GetSlotCount() > 0;
}

// Sets the resting positions; scroll offsets are added when a page draws. It has to run again
// whenever the mask, the record or headerOffset changes, and a changed headerOffset waits for the
// next SetLayoutType or SetProgress.
void CPagedRowListWindow::LayOut() {
    const std::int32_t drop = headerOffset != 0 ? kHeaderDrop : 0;
    std::int32_t tracks = 0;
    std::int32_t others = 0;
    std::int32_t stacked = 0;
    for (std::int32_t kind = 0; kind < CGrowthPage::kKindCount; ++kind) {
        CGrowthPage* page = pages[kind];
        if (page == nullptr) continue;
        page->x = x;
        if (!IsPageVisible(kind)) {
            // Hidden pages are parked at the window's origin and don't advance the counters, so
            // they leave no gap in the stack.
            page->y = y;
            continue;
        }
        if (layoutType <= 3) {
            if (kind < CGrowthPage::kExtraKind) {
                // Layouts 0 to 3 put tracks, other pages and the slot page into groups 720 apart.
                // Track 3 rests 3 * 98 = 294 below the first track, and the slot page 1440 below
                // the top. StepScroll uses the same distance, so the two must change together.
                page->y = y + drop + kTrackPageHeight * tracks++;
            } else if (kind < CGrowthPage::kSlotKind) {
                page->y = y + drop + kGroupDistance + kOtherPageHeight * others++;
            } else {
                page->y = y + drop + 2 * kGroupDistance;
            }
        } else if (layoutType == 6) {
            page->x = x - kSlotPageShift;
            page->y = y;
        } else {
            // Layouts 4 and 5 stack their pages directly, without header drop or groups.
            page->y = y + stacked;
            stacked += kind < CGrowthPage::kExtraKind ? kTrackPageHeight : kOtherPageHeight;
        }
    }
}

bool CPagedRowListWindow::SelectFirstPage() {
    std::int32_t first = -1;
    for (std::int32_t kind = 0; kind < CGrowthPage::kKindCount && first < 0; ++kind) {
        if (HasSlots(kind)) first = kind;
    }
    // All cursors are cleared even when no page qualifies; selectedPage and lastPage then keep
    // their values.
    for (CGrowthPage* page : pages) {
        if (page != nullptr) page->slotCursor = -1;
    }
    if (first < 0) return false;
    selectedPage = first;
    lastPage = first;
    pages[first]->slotCursor = 0;
    // False can also mean that the view was already in place, so it doesn't tell whether a page
    // was selected.
    return StepScroll(0.0f, true);
}

void CPagedRowListWindow::SelectPage(std::int32_t kind) {
    if (!HasSlots(kind)) {
        SelectFirstPage();
        return;
    }
    // Read before the cursors are cleared, so the new page can keep the same slot index. Going
    // from slot 8 of the slot page to a three-slot track ends on slot 2.
    const std::int32_t column = selectedPage >= 0 && pages[selectedPage] != nullptr ? pages[selectedPage]->slotCursor : 0;
    for (CGrowthPage* page : pages) {
        if (page != nullptr) page->slotCursor = -1;
    }
    // Nothing is scrolled here; later updates glide to the page's group.
    selectedPage = kind;
    lastPage = kind;
    pages[kind]->slotCursor = std::clamp(column, 0, pages[kind]->GetSlotCount() - 1);
}

void CPagedRowListWindow::SetProgress(const CCharacterProgress& record) {
    progress.CopyFrom(record);
    for (CGrowthPage* page : pages) {
        if (page != nullptr) page->progress.CopyFrom(record);
    }
    // The record decides whether pages 6 and 7 are visible, so the positions are redone. The
    // cursor isn't adjusted; ClampCursor does that when the new record may show fewer slots.
    LayOut();
}

void CPagedRowListWindow::SetPageStyle(std::int32_t style) {
    for (CGrowthPage* page : pages) {
        if (page != nullptr) page->style = style;
    }
}

void CPagedRowListWindow::ClampCursor() {
    if (selectedPage < 0 || pages[selectedPage] == nullptr) return;
    CGrowthPage& page = *pages[selectedPage];
    // On a page left without slots the cursor becomes -1, for which the getters return kNoGroup
    // and 0.
    page.slotCursor = std::min(page.slotCursor, page.GetSlotCount() - 1);
}

// Gives the tier on show, so it lags behind the record in the first half of a pulse and stays at
// the last index once the track is complete.
std::int32_t CPagedRowListWindow::GetSelectedTier() const {
    return selectedPage >= 0 && pages[selectedPage] != nullptr ? pages[selectedPage]->GetCurrentTier() : 0;
}

std::uint32_t CPagedRowListWindow::GetSelectedSlotId() const {
    if (selectedPage < 0 || pages[selectedPage] == nullptr) return CCharacterProgress::kNoGroup;
    return pages[selectedPage]->GetSlotId(pages[selectedPage]->slotCursor);
}

std::uint32_t CPagedRowListWindow::GetSelectedSlotPoints() const {
    if (selectedPage < 0 || pages[selectedPage] == nullptr) return 0;
    return pages[selectedPage]->GetSlotPoints(pages[selectedPage]->slotCursor);
}

std::uint32_t CPagedRowListWindow::GetSelectedSlotMax() const {
    if (selectedPage < 0 || pages[selectedPage] == nullptr) return 0;
    return pages[selectedPage]->GetSlotMax(pages[selectedPage]->slotCursor);
}

// Setting the timer to 0 starts the burst, or restarts one that is running; kinds out of range are
// ignored.
void CPagedRowListWindow::StartTierFlash(std::int32_t kind) {
    if (kind >= 0 && kind < CGrowthPage::kKindCount && pages[kind] != nullptr) pages[kind]->tierUpTimer = 0.0f;
}

void CPagedRowListWindow::StartPulse(std::int32_t kind) {
    if (kind >= 0 && kind < CGrowthPage::kKindCount && pages[kind] != nullptr) pages[kind]->pulseTimer = 0.0f;
}

bool CPagedRowListWindow::IsTierFlashRunning(std::int32_t* kind) const {
    for (std::int32_t k = 0; k < CGrowthPage::kKindCount; ++k) {
        if (pages[k] != nullptr && pages[k]->tierUpTimer < CGrowthPage::kTierFlashFrames) {
            if (kind != nullptr) *kind = k;
            return true;
        }
    }
    return false;
}

bool CPagedRowListWindow::IsPulseRunning(std::int32_t* kind) const {
    for (std::int32_t k = 0; k < CGrowthPage::kKindCount; ++k) {
        if (pages[k] != nullptr && pages[k]->pulseTimer < CGrowthPage::kPulseFrames) {
            if (kind != nullptr) *kind = k;
            return true;
        }
    }
    return false;
}

// Handles one direction per call, with up before down, left and right. Up and down change pages
// except between the two rows of the slot page; left and right wrap within a row.
bool CPagedRowListWindow::Navigate(std::uint32_t repeat) {
    if (selectedPage < 0 || pages[selectedPage] == nullptr) return false;
    CGrowthPage& page = *pages[selectedPage];
    const std::int32_t count = page.GetSlotCount();
    const std::int32_t cursor = page.slotCursor;
    const bool slotPage = selectedPage == CGrowthPage::kSlotKind;
    const std::int32_t perRow = CGrowthPage::kSlotsPerRow;
    const std::int32_t last = count - 1;
    const auto movePage = [this, &page, cursor](std::int32_t direction) {
        for (std::int32_t n = 1; n < CGrowthPage::kKindCount; ++n) {
            // Adding kKindCount keeps the value from going negative: from page 0 going up, n = 1
            // gives 8. The loop stops at eight tries, so the current page is never chosen again.
            const std::int32_t kind = (selectedPage + direction * n + CGrowthPage::kKindCount) % CGrowthPage::kKindCount;
            if (!HasSlots(kind)) continue;
            page.slotCursor = -1;
            selectedPage = kind;
            // Only the column is carried over, so slot 8 becomes column 2 and the slot page is
            // always entered on its first row.
            pages[kind]->slotCursor = std::clamp(cursor % CGrowthPage::kSlotsPerRow, 0, pages[kind]->GetSlotCount() - 1);
            return true;
        }
        return false;
    };
    bool moved = false;
    if ((repeat & kUp) != 0) {
        if (slotPage && cursor >= perRow) {
            page.slotCursor = cursor - perRow;
            moved = true;
        } else {
            moved = movePage(-1);
        }
    } else if ((repeat & kDown) != 0) {
        if (slotPage && count > perRow && cursor < perRow) {
            // A short second row catches the cursor at its end: with 8 slots, down from slot 4
            // lands on slot 7.
            const std::int32_t target = std::min(cursor + perRow, last);
            if (target != cursor) {
                page.slotCursor = target;
                moved = true;
            }
        } else {
            moved = movePage(1);
        }
    } else if ((repeat & kLeft) != 0 && count > 1) {
        if (slotPage) {
            // Wraps inside the row: with 8 slots, left from 0 goes to 5 and left from 6 goes to 7.
            if (cursor == 0) page.slotCursor = std::min(last, perRow - 1);
            else if (cursor == perRow) page.slotCursor = last;
            else page.slotCursor = cursor - 1;
        } else {
            page.slotCursor = cursor == 0 ? last : cursor - 1;
        }
        moved = page.slotCursor != cursor;
    } else if ((repeat & kRight) != 0 && count > 1) {
        if (slotPage) {
            // The mirror case: with 8 slots, right from 5 goes to 0 and right from 7 goes to 6.
            if (cursor == perRow - 1) page.slotCursor = 0;
            else if (cursor == last) page.slotCursor = cursor >= perRow ? perRow : 0;
            else page.slotCursor = cursor + 1;
        } else {
            page.slotCursor = cursor == last ? 0 : cursor + 1;
        }
        moved = page.slotCursor != cursor;
    }
    if (moved) PlayMove();
    return moved;
}

bool CPagedRowListWindow::StepScroll(float step, bool snap) {
    if (layoutType > 3) return false;
    // The target follows lastPage, not selectedPage, so clearing the selection doesn't scroll the
    // view back to the tracks.
    const std::int32_t target = lastPage >= CGrowthPage::kSlotKind ? -2 * kGroupDistance
                                : lastPage >= CGrowthPage::kExtraKind ? -kGroupDistance
                                                                      : 0;
    // At a step of 1 a page moves 40, so one group of 720 takes 18 updates.
    const auto limit = static_cast<std::int32_t>(static_cast<float>(kScrollSpeed) * step);
    bool moved = false;
    const auto approach = [&](std::int32_t& value, std::int32_t goal) {
        if (value == goal) return;
        const std::int32_t delta = goal - value;
        // A remainder within the limit goes straight to the goal, so the offset can't overshoot
        // and swing around it.
        value = snap || std::abs(delta) <= limit ? goal : value + (delta > 0 ? limit : -limit);
        // The arriving step also counts as movement, so OnUpdate reads the pad again only after
        // one further update in which nothing moved.
        moved = true;
    };
    for (CGrowthPage* page : pages) {
        if (page == nullptr) continue;
        approach(page->scrollX, 0);
        approach(page->scrollY, target);
    }
    return moved;
}

std::int32_t CPagedRowListWindow::OnUpdate(float step) {
    // scrolling still holds the previous update's result here, which blocks input while the view
    // glides.
    if (selectedPage >= 0 && scrolling == 0 && IsFullyActive()) Navigate(GetPadState(player).repeat);
    // Must come before StepScroll: Navigate changes only selectedPage, and the scroll target is
    // taken from lastPage.
    if (selectedPage >= 0) lastPage = selectedPage;
    scrolling = StepScroll(step, false) ? 1 : 0;
    for (CGrowthPage* page : pages) {
        if (page != nullptr) page->OnUpdate(step);
    }
    return 0;
}

void CPagedRowListWindow::OnDraw(std::int32_t layer) {
    for (std::int32_t kind = 0; kind < CGrowthPage::kKindCount; ++kind) {
        if (IsPageVisible(kind) && pages[kind] != nullptr) pages[kind]->OnDraw(layer);
    }
    // Layout 3 shows a single group and layouts 4 to 6 don't scroll, so none of them has a bar.
    if (layoutType > 2) return;
    // The group in view: three groups in layout 0, two in layouts 1 and 2.
    const std::int32_t groups = layoutType == 0 ? 3 : 2;
    std::int32_t group = lastPage >= CGrowthPage::kSlotKind ? 2 : lastPage >= CGrowthPage::kExtraKind ? 1 : 0;
    // Layout 2 has no track group, so groups 1 and 2 become bar positions 0 and 1; the lower bound
    // covers the time before a page has been selected.
    if (layoutType == 2) group = std::max(group - 1, 0);
    DrawScrollBar(x - 16, y + 45 - (headerOffset != 0 ? 0 : kHeaderDrop), 475, group, 1, groups, nullptr, layer);
}
