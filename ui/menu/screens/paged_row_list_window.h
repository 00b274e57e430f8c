// One character's growth as nine pages, one per growth track of its progress record (tracks 0 to 4, the extra
// counter, the two special entries and the twelve slot counters), each a row of slots showing the points
// reached against the slot's maximum. The growth screens pick and raise slots on it; a result page shows it.
// The window keeps its own copy of the record and one in each page, so that drawing never reads the live
// record; the owner refreshes the copies after every change. Main thread only.
#pragma once

#include <cstdint>

#include "game/data/character_progress.h"
#include "ui/menu_window.h"

class CGrowthPage final : public CMenuWindow {
public:
    static constexpr std::int32_t kKindCount = 9;
    static constexpr std::int32_t kNoKind = 9;
    static constexpr std::int32_t kExtraKind = 5;
    static constexpr std::int32_t kFirstSpecialKind = 6;
    static constexpr std::int32_t kSlotKind = 8;
    static constexpr std::int32_t kMostSlots = 12;
    static constexpr std::int32_t kSlotsPerRow = 6;
    static constexpr float kTierFlashFrames = 78.0f;
    static constexpr float kPulseFrames = 120.0f;
    // While the pulse is younger than this the previous tier shows.
    static constexpr float kPulseHoldFrames = 60.0f;
    // Styles: display, raise (colours show what can be raised), pick (cursor only).
    static constexpr std::int32_t kStyleDisplay = 0;
    static constexpr std::int32_t kStyleRaise = 1;
    static constexpr std::int32_t kStylePick = 2;

    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    // Defined slots (group not none) among the kind's first 3, 1 or 12.
    std::int32_t GetSlotCount() const;
    // 3 for track 3, 1 for kinds 5 to 8, else 5.
    std::int32_t GetTierCount() const;
    // The track's own tier: tracks 0 to 4 their current tier (the tier count when complete), the others 1
    // when complete, else 0.
    std::int32_t GetTrackTier() const;
    // The tier whose slots show: the track's tier clamped to the last, the previous one early in a pulse.
    std::int32_t GetCurrentTier() const;
    // Slot i of the shown tier: its item group (kNoGroup), points and maximum; past the kind's slots
    // kNoGroup, 0 and 0.
    std::uint32_t GetSlotId(std::int32_t slot) const;
    std::uint32_t GetSlotPoints(std::int32_t slot) const;
    std::uint32_t GetSlotMax(std::int32_t slot) const;
    // The number of special entries the character of the copy has (0 to 2).
    static std::int32_t CountSpecialEntries(const CCharacterProgress& record);

    std::int32_t pageKind = kNoKind;
    std::int32_t style = kStyleDisplay;
    CCharacterProgress progress = {};
    std::int32_t slotCursor = -1;
    std::int32_t scrollX = 0;
    std::int32_t scrollY = 0;
    float tierUpTimer = kTierFlashFrames;
    float pulseTimer = kPulseFrames;

private:
    void DrawSlots(std::int32_t px, std::int32_t py, float alpha, std::int32_t layer) const;
    bool CanRaise(std::int32_t slot) const;
};

class CPagedRowListWindow final : public CMenuWindow {
public:
    static constexpr std::int32_t kLayoutCount = 7;
    static constexpr std::uint32_t kLayoutMasks[kLayoutCount] = {511, 255, 480, 224, 31, 224, 256};
    // Page groups are this far apart in layouts 0 to 3 and scroll at this speed.
    static constexpr std::int32_t kGroupDistance = 720;
    static constexpr std::int32_t kScrollSpeed = 40;
    static constexpr std::int32_t kHeaderDrop = 42;
    // Navigation bits of the controlling player's repeating pad bits.
    static constexpr std::uint32_t kUp = 0x200000;
    static constexpr std::uint32_t kRight = 0x400000;
    static constexpr std::uint32_t kDown = 0x800000;
    static constexpr std::uint32_t kLeft = 0x1000000;

    CPagedRowListWindow() = default;
    ~CPagedRowListWindow() override;

    std::int32_t OnCreate() override;
    void OnDestroy() override;
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    void SetLayoutType(std::int32_t type);
    // Selects the first visible page with slots, its cursor at 0 and every other -1, and snaps the scroll;
    // whether pages moved.
    bool SelectFirstPage();
    // That page (cursor clamped) when it is visible and has slots, else the first such page.
    void SelectPage(std::int32_t kind);
    // Into the window's copy and all nine pages'.
    void SetProgress(const CCharacterProgress& record);
    void SetPageStyle(std::int32_t style);
    void ClampCursor();
    // The selected page's cursor slot: 0, kNoGroup, 0, 0 when nothing is selected.
    std::int32_t GetSelectedTier() const;
    std::uint32_t GetSelectedSlotId() const;
    std::uint32_t GetSelectedSlotPoints() const;
    std::uint32_t GetSelectedSlotMax() const;
    void StartTierFlash(std::int32_t kind);
    void StartPulse(std::int32_t kind);
    // Whether any page's flash or pulse runs; kind (may be null) names the first such page.
    bool IsTierFlashRunning(std::int32_t* kind) const;
    bool IsPulseRunning(std::int32_t* kind) const;
    // Its mask bit set and, for pages 6 and 7, the character with one or two special entries.
    bool IsPageVisible(std::int32_t kind) const;
    // One navigation step for the repeating pad bits given; whether the selection moved.
    bool Navigate(std::uint32_t repeat);
    // One scroll step of layouts 0 to 3 (at once when snap); whether anything moved.
    bool StepScroll(float step, bool snap);

    std::int32_t layoutType = 0;
    std::uint32_t pageMask = kLayoutMasks[0];
    std::int32_t headerOffset = 0;
    std::int32_t selectedPage = -1;
    std::int32_t lastPage = -1;
    std::int32_t scrolling = 0;
    CCharacterProgress progress = {};
    CGrowthPage* pages[CGrowthPage::kKindCount] = {};

private:
    void LayOut();
    bool HasSlots(std::int32_t kind) const;
    void DestroyPages();
};
