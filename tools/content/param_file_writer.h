// The 22 parameter table files (game/data/param_file_format.h), written from their field tables: every row
// zero except the values chosen; the headers of files 12906 to 12911 are written as zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/data/param_file_format.h"
#include "tools/content/archive_writer.h"

namespace content {

// One chosen value: table (1-based, as in "file/number"), row, offset in the record and the value. width 0
// takes the width of the field starting at the offset; 1, 2 or 4 writes that many bytes anywhere inside
// the record, for tables the layout keeps as plain bytes.
struct SParamValue {
    std::uint32_t table;
    std::uint32_t row;
    std::uint32_t offset;
    std::uint32_t value;
    std::uint32_t width = 0;
};

// The file's full size; 0 for an id that is not a parameter file.
std::uint32_t GetParamFileSize(std::uint32_t fileId);
// Where a row of a table starts in the file; nothing for an unknown file, table or row.
std::optional<std::uint32_t> GetParamRowOffset(std::uint32_t fileId, std::uint32_t table, std::uint32_t row);

// The file image; empty for an unknown id or a value that names no row or field of the file.
std::vector<std::uint8_t> BuildParamFile(std::uint32_t fileId, const std::vector<SParamValue>& values);

// The scenarios of the sample's scenario table.
inline constexpr std::uint32_t kSampleScenarioCount = 2;
// The additional entries of the sample's game-mode-2 battles (each scenario takes up to all of them), and the
// first of the officer rows that name the sample characters 0 to 3, then the generic characters 74 and 94,
// for their placeholders.
inline constexpr std::uint32_t kSampleEntryCount = 2;
inline constexpr std::uint32_t kSampleOfficerRowFirst = 10;
// The entry row where both players stand after a new game; it names sample character 1.
inline constexpr std::uint32_t kSampleStartEntryRow = 37;
// The sample battle's stage class: its opening is one line of the players' team (line class 3), unanswered.
inline constexpr std::uint32_t kSampleStageClass = 11;
// The variant row the start entry row's first slot names: only its portrait (value 1, the pack's image 1)
// is set, so that a player's officer takes nothing else from it.
inline constexpr std::uint32_t kSamplePortraitVariantRow = 300;
inline constexpr std::uint32_t kSamplePortraitValue = 1;
// The entry row the sample officers' characters name and its one variant row, whose model is the sample unit
// type (SSampleUnit); neither is offered by the menus.
inline constexpr std::uint32_t kSampleUnitEntryRow = 5;
inline constexpr std::uint32_t kSampleUnitVariantRow = 5;
// The sample officers' characters (0 to 4): strength, attack and defence before the battle level scales them,
// at their offsets in the character row (12850/1).
inline constexpr std::uint32_t kSampleOfficerCharacters = 5;
inline constexpr std::uint32_t kSampleCharacterStrengthAt = 8;
inline constexpr std::uint32_t kSampleCharacterAttackAt = 10;
inline constexpr std::uint32_t kSampleCharacterDefenceAt = 12;
inline constexpr std::uint32_t kSampleCharacterStrength = 1000;
inline constexpr std::uint32_t kSampleCharacterAttack = 100;
inline constexpr std::uint32_t kSampleCharacterDefence = 100;
// The prop types the sample gives a model and a glow: one lying still and one homing in, the glow this
// far above the model.
inline constexpr std::uint32_t kSamplePropType = 0;
inline constexpr std::uint32_t kSampleHomingPropType = 10;
inline constexpr std::int16_t kSamplePropGlowHeight = 40;
// The top menu's stages: kSampleChapterStages stages in each of kSampleChapters chapters, from stage 0 on.
inline constexpr std::uint32_t kSampleChapterStages = 3;
inline constexpr std::uint32_t kSampleChapters = 2;

// Adds the sample tree's 22 parameter files: a few characters, entries and variants, the level table,
// items with no link, the rows a new game reads (available characters, growth keys, an open stage entry,
// enabled collection and unlock rows, the default character), two officer effect rows, kSampleScenarioCount
// scenarios and kSampleEntryCount entries for the battle set-up builder with officer rows for the sample
// characters, and "none" markers where a zero would name a real row.
void AddSampleParamFiles(ArchiveContent& archives);

}  // namespace content
