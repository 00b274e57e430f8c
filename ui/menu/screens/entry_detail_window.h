// The detail panel of one entry: an equipment entry's icon, name with level marks and the description of its
// level, or the name and description of a catalogue entry. The screens that list entries own one each, place
// it and refill its fields when their cursor moves. Also the equipment entries as the equipment views read
// them. Main thread only.
#pragma once

#include <cstdint>

#include "ui/menu_window.h"

class CCharacterProgress;

// The 100 equipment entries: their database rows (a defined marker, the cost, the icon kind and the masks of
// the characters allowed to wear them) and their progress (obtained, level). Every query answers "none" for
// an entry outside them.
struct SEquipmentEntries {
    static constexpr std::int32_t kCount = 100;
    // An empty slot.
    static constexpr std::uint8_t kEmpty = 255;
    // The icon kind drawn as the linked character's icon.
    static constexpr std::int32_t kCharacterIconKind = 4;

    static bool IsDefined(std::int32_t entry);
    static std::int32_t Cost(std::int32_t entry);
    static std::int32_t IconKind(std::int32_t entry);
    static bool IsObtained(std::int32_t entry);
    // The mark count of its progress.
    static std::int32_t Level(std::int32_t entry);
    // The record's character may wear the entry: the bit of its character slot is set in the entry's masks.
    // The condition of the entry at a level (0..3): its type and 32-bit value; false for an entry or level
    // outside the rows.
    static bool LevelCondition(std::int32_t entry, std::int32_t level, std::uint32_t* type,
                               std::uint32_t* value);
    static bool AllowsCharacter(std::int32_t entry, const CCharacterProgress& character);
    // Obtained, placeable in the slot of the record and allowed for its character.
    static bool MayWear(std::int32_t entry, const CCharacterProgress& character, std::int32_t slot);
    // The 32 x 32 icon at (x, y).
    static void DrawIcon(std::int32_t entry, std::int32_t x, std::int32_t y, std::int32_t layer);
    // The cost in pips from the right edge leftwards, 22 px apart: used pips, then free ones.
    static void DrawPips(std::int32_t right, std::int32_t y, std::int32_t used, std::int32_t free,
                         std::int32_t layer);
};

class CEntryDetailWindow final : public CMenuWindow {
public:
    static constexpr std::int32_t kModeEquipment = 0;
    static constexpr std::int32_t kModeCatalogue1 = 1;
    static constexpr std::int32_t kModeCatalogue2 = 2;
    static constexpr std::int32_t kModeCatalogue3 = 3;
    static constexpr std::int32_t kNoEntry = 100;
    // The level recorded in the progress.
    static constexpr std::int32_t kRecordedLevel = -1;
    static constexpr std::int32_t kPlaceholderId = 255;
    static constexpr std::int32_t kWidth = 510;
    static constexpr std::int32_t kHeight = 166;

    // The fields back to their defaults.
    std::int32_t OnCreate() override;
    void OnDestroy() override {}
    std::int32_t OnUpdate(float /*step*/) override { return 0; }
    void OnDraw(std::int32_t layer) override;

    // The glyph width the description is drawn with: the first of 24, 24, 22, 20 and 18 at which the text
    // wrapped to the panel takes fewer than four lines, else 16.
    static std::int32_t FitDescriptionGlyphWidth(const char* text);
    // The title and description the fields select, with the player's names; the title empty and
    // showIcon false when none. out buffers hold kMessageLimit bytes.
    void ComposeTexts(char* title, char* description, bool* showIcon) const;

    std::int32_t entry = kNoEntry;
    std::int32_t level = kRecordedLevel;
    std::int32_t catalogue1Id = 0;
    std::int32_t catalogue2Id = 0;
    std::int32_t catalogue3Id = 0;
    bool showUnobtained = false;
    std::int32_t mode = kModeEquipment;
};
