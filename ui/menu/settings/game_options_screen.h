// The game options (40): the level, three switches, one more two-way choice and the character whose voice
// the player hears (previewed on confirm), kept in the progress record's options block. Variant 1 (the top
// menu's) offers the level alone. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu/settings/settings_screen.h"
#include "ui/scroll_arrows.h"

class CGameOptionsScreen final : public CSettingsScreen {
public:
    static constexpr std::int32_t kId = 40;
    static constexpr std::int32_t kOptionCount = 6;
    static constexpr std::int32_t kMainRows = 8;
    static constexpr std::int32_t kCharacterRow = 5;
    static constexpr std::int32_t kRestoreRow = 6;
    static constexpr std::int32_t kCommitRow = 7;
    // Character choice 37: any unlocked character.
    static constexpr std::int32_t kAnyCharacter = 37;
    static constexpr std::int32_t kCharacters = 37;

    explicit CGameOptionsScreen(std::int32_t variantIn = 0) : variant(variantIn) {}
    ~CGameOptionsScreen() override;

    std::int32_t GetId() const override { return kId; }
    std::int32_t Update(float step) override;
    void Draw(std::int32_t layer) override;
    // The arrows beside the character's name and the character list.
    std::int32_t Create() override;
    void Destroy() override;

    void OnEnterSetup(const std::int32_t* words) override;
    void ResetToDefaults() override;
    // The options' stored forms into the record (the character only while its row is offered), applied.
    void Commit() override;
    bool IsUnchanged() const override;
    void Revert() override;

    // The unlocks and the saved values from the record; current := saved.
    void Load();
    // 37, then every unlocked character in order.
    void BuildCharacterList();
    // Whether a main row is offered by this variant and these unlocks.
    bool IsRowShown(std::int32_t mainRow) const;
    std::int32_t ChoiceCount(std::int32_t option) const;
    // The panel's height for the rows shown.
    std::int32_t PanelHeight() const;
    // The main row under the cursor.
    std::int32_t MainRow() const { return row; }
    void StartPreview();
    void StepPreview();

    std::int32_t variant = 0;
    std::int32_t level4Available = 0;
    std::int32_t characterRowAvailable = 0;
    std::uint8_t defaults[kOptionCount] = {1, 0, 0, 0, 1, kAnyCharacter};
    std::uint8_t saved[kOptionCount] = {};
    std::uint8_t current[kOptionCount] = {};
    std::int32_t characterList[kCharacters + 1] = {};
    std::int32_t characterCount = 0;
    std::int32_t listPosition = 0;
    CScrollArrows arrows;
    std::int32_t previewStep = 0;
    std::int32_t previewCharacter = -1;
    std::int32_t lastPreviewed = -1;
    std::int32_t previewVoices[2] = {-1, -1};

private:
    std::int32_t PositionOf(std::int32_t choice) const;
    void MoveRow();

    bool created = false;
};
