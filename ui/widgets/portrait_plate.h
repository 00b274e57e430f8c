// The portrait plate: a popup that presents one character with its name plate, up to three pages of
// description text, a portrait picture on pages that have one, a page counter and left and right scroll
// arrows. One process-wide plate is opened from menus (OpenCharacterPortraitPopup); the loading screen embeds
// one in loading mode, which the player cannot close. Main thread only; a background portrait load runs on
// the background reader's thread.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"
#include "ui/scroll_arrows.h"

namespace zuno {
class CDX9TexContext;
}

class CPortraitPlate final : public CMenuWindow {
public:
    static constexpr std::int32_t kNoCharacter = 0x7FFFFFFF;
    static constexpr std::int32_t kStateOpening = 0;
    static constexpr std::int32_t kStateShown = 1;
    static constexpr std::int32_t kStateClosing = 2;
    // Before the first open.
    static constexpr std::int32_t kStateNone = 3;
    static constexpr std::int32_t kPageWithPortrait = 0;
    static constexpr std::int32_t kPageTextOnly = 1;
    static constexpr std::int32_t kNoPage = 2;
    static constexpr std::int32_t kPortraitNow = 0;
    static constexpr std::int32_t kPortraitInBackground = 1;
    static constexpr std::int32_t kPortraitNone = 2;
    static constexpr std::int32_t kPageCount = 3;
    // The background reader's key of portrait loads.
    static constexpr std::uintptr_t kPortraitJobKey = 4;
    // A portrait list is indexed by character row + this.
    static constexpr std::int32_t kPortraitListOffset = 19;

    explicit CPortraitPlate(std::int32_t loadingMode = 0);

    // Shows character `row` from page 0 (nothing unless created). Without a portrait list a page's portrait
    // is loaded now (mode 0), on the background reader (1) or not at all (2).
    void Open(std::int32_t row, std::int32_t mode, zuno::CDX9TexContext* const* portraitList);
    // Forgets the character and the portrait list.
    void Reset();
    // Pages that exist, from the first.
    std::int32_t ExistingPages() const;

    std::int32_t OnCreate() override;
    void OnDestroy() override;
    // 2 when the plate has nothing to show or its closing has ended; else 0. Step in nominal frames.
    std::int32_t OnUpdate(float step) override;
    // The dimming rectangle, then (unless closing) the plate.
    void OnDraw(std::int32_t layer) override;

    std::int32_t created = 0;
    std::int32_t state = kStateNone;
    // Seconds.
    float timer = 0.0f;
    std::int32_t page = 0;
    std::int32_t row = kNoCharacter;
    std::int32_t pageKinds[kPageCount] = {kNoPage, kNoPage, kNoPage};
    std::int32_t portraitMode = 3;
    zuno::CDX9TexContext* const* portraitList = nullptr;
    std::int32_t spareOpen = 0;
    std::int32_t spareReset = 0;
    const std::int32_t loadingMode;
    std::int32_t dim = 0;
    std::int32_t player = 0;
    CScrollArrows arrows;

private:
    std::uint32_t InputBits() const;
    // The help line of the plate's page count and mode.
    void SetHelpLine() const;
    void DrawDim(std::int32_t layer) const;
    void DrawPlate(std::int32_t layer) const;
};

// The portrait list menus share with the process-wide plate; its owner fills the pointer, null while absent.
inline zuno::CDX9TexContext* const* UiSharedPortraitList = nullptr;
// Three bytes of the popup's state: cleared when it opens, the first set again once it is open.
inline std::uint8_t PortraitPopupState[3] = {};

// UI start-up and shutdown: the process-wide plate (not in loading mode) on the UI allocator.
CPortraitPlate* CreatePortraitPlate();
void DestroyPortraitPlate();
CPortraitPlate* GetPortraitPlate();

// Opens the process-wide plate for a character row, dimmed, with the shared portrait list and its sound.
void OpenCharacterPortraitPopup(std::int32_t row);

// The process-wide portrait texture: the pictures of character `row` (rows outside 0..66 load row 0) in the
// interface language, replacing the last; 0 when the file cannot be read or makes no texture.
std::int32_t LoadPlatePortrait(std::int32_t row);
void ReleasePlatePortrait();
zuno::CDX9TexContext* GetPlatePortrait();

// The overlay request slots that popups clear as they open. No other operation reads them.
struct SOverlayRequest {
    std::int32_t id = -1;
    std::int32_t payload = 0;
    std::uint32_t stamp = 0;
};
struct SOverlayRequestBlock {
    static constexpr std::int32_t kSlotCount = 10;
    SOverlayRequest slots[kSlotCount];
    std::int32_t enabled[2] = {};
};
SOverlayRequestBlock& GetOverlayRequests();
// The first five slots: no id, payload and stamp cleared.
void ClearOverlayRequests();
// All ten slots so, and both enable words 1.
void ResetOverlayRequests();
