// Screen 10, where a character grows: the player picks a slot on the character's growth pages and spends
// owned growth materials on it, one point per completed fly, until the slot is full; completing a tier's
// slots raises the tier. It writes the character's record (and its linked character's) and the owned
// material counts. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/paged_row_list_window.h"
#include "ui/scroll_arrows.h"
#include "ui/text_window.h"

class CProgressRecord;

// The chosen slot and the material being spent on it: the material's fly to the slot and the burst there.
class CSlotRaiseWindow final : public CMenuWindow {
public:
    static constexpr float kFlyFrames = 12.0f;
    static constexpr float kBurstFrames = 18.0f;
    static constexpr std::int32_t kListLength = 24;
    static constexpr std::uint32_t kNoMaterial = 0xFFFF;

    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    // Up and down choose the material once the fly has ended; the fly and the burst run.
    std::int32_t OnUpdate(float step) override;
    void OnDraw(std::int32_t layer) override;

    void Show(std::int32_t character, std::int32_t page, std::int32_t slot, std::int32_t slotPoints,
              std::int32_t slotMaximum);
    // Defined entries of the slot's material list (0 for a slot past the lists).
    std::int32_t GetMaterialCount() const;
    // The list entry at the choice; kNoMaterial for a slot past the lists.
    std::uint32_t GetChosenMaterial() const;
    bool IsFlying() const { return flyTimer < kFlyFrames; }

    std::int32_t characterIndex = 0;
    std::int32_t page = 0;
    std::int32_t visible = 0;
    std::int32_t slotId = -1;
    std::int32_t points = 0;
    std::int32_t maximum = 0;
    std::int32_t materialChoice = 0;
    float flyTimer = kFlyFrames;
    float burstTimer = kBurstFrames;
};

class CCharacterGrowthScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 10;
    static constexpr std::int32_t kChoose = 0;
    static constexpr std::int32_t kSpend = 1;
    static constexpr std::int32_t kNoPage = 9;
    static constexpr std::int32_t kPreBattleState = 36;
    static constexpr std::int32_t kHintEntry = 45;
    static constexpr std::int32_t kAskText = 176;

    CCharacterGrowthScreen() : CMenuScreen(kId) {}
    ~CCharacterGrowthScreen() override;

    // The pages, the raise window, the two arrow widgets and the text window.
    std::int32_t Create() override;
    void Destroy() override;
    // [0] the character's record index; [2] the player when [4] is set; [3] the player when 0 or 1.
    void OnEnter(const std::int32_t* words) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // The shown character's record; null outside the records.
    CCharacterProgress* Character() const;
    // One point of the material into the slot: the record recalculated, the linked character following,
    // the material used up unless it is a special item.
    void ApplyMaterial(std::int32_t pageKind, std::int32_t tier, std::int32_t slot, std::uint32_t material);
    // The next (direction 1) or previous available character in the growth key order; whether it changed.
    bool SwitchCharacter(std::int32_t direction);
    // The answer of the spend-all question (0: spend).
    void AnswerSpendAll(std::int32_t button);

    std::int32_t mode = kChoose;
    std::int32_t characterIndex = 0;
    std::int32_t player = 0;
    std::int32_t canSwitch = 1;
    std::int32_t busy = 0;
    std::int32_t flashPage = kNoPage;
    std::int32_t pulseAfterFlash = 0;
    CPagedRowListWindow pages;
    CSlotRaiseWindow raiseWindow;
    CScrollArrows switchArrows;
    CScrollArrows pageArrows;
    CTextWindow textWindow;

private:
    void UpdateChoose(float step);
    void UpdateSpend(float step);
    bool IsOwned(std::uint32_t material) const;
    bool SlotHasOwnedMaterial(std::uint32_t slot) const;
    void ShowCharacter();

    bool created = false;
};
