// Screen 7: edits a character's equipment slots. Mode 0 moves through the slots (the first button empties
// one, confirm opens the entry list on it); mode 1 chooses the entry, previewing it in the slot while the
// cursor rests on it. The screen works on a copy of the character's record: only leaving writes it back,
// with the linked character following. Main thread only.
#pragma once

#include <cstdint>

#include "game/data/character_progress.h"
#include "ui/menu/menu_screen.h"
#include "ui/menu/screens/entry_detail_window.h"
#include "ui/menu/screens/equip_slot_view.h"

class CEquipScreen final : public CMenuScreen {
public:
    static constexpr std::int32_t kId = 7;
    static constexpr std::int32_t kModeSlots = 0;
    static constexpr std::int32_t kModeChoice = 1;
    // Frames of the enter, leave and mode slides.
    static constexpr float kSlideFrames = 12.0f;

    CEquipScreen() : CMenuScreen(kId) {}
    ~CEquipScreen() override;

    // The windows are made when entering.
    std::int32_t Create() override { return 1; }
    void Destroy() override;
    // [0] the character's progress slot, [1] editable, [3] the player.
    void OnEnter(const std::int32_t* words) override;
    void OnLeave(const std::int32_t* back) override;
    void UpdateEnter(float step) override;
    void UpdateLeave(float step) override;
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;

    // Writes the working copy into the record; the linked character takes its equipment.
    void Commit();

    std::int32_t mode = kModeSlots;
    bool editable = false;
    float slideTime = kSlideFrames;
    float switchTime = kSlideFrames;
    std::int32_t slot = 0;
    std::int32_t player = 0;
    CCharacterProgress working = {};
    CCharacterProgress preview = {};
    CEntryDetailWindow detail;
    CEquipSlotView slots;
    CEntryChoiceView choice;
    bool windowsCreated = false;
    bool popupOpen = false;

private:
    void CreateWindows();
    void DestroyWindows();
    // The windows at the mode's places, shifted along x.
    void PlaceWindows(std::int32_t shift);
    void UpdateSlots(float step);
    void UpdateChoice(float step);
    void SetHelp() const;
};
