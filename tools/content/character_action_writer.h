// Character action files of a character kind (game/data/character_action_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/data/character_action_format.h"
#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"

namespace content {

std::vector<std::uint8_t> WriteLinkFile(const std::vector<std::uint16_t>& values);

// The six files of a kind, filled by field offset.
struct SCharacterActionContent {
    SCharacterActionContent(std::uint32_t actionCount, std::uint32_t hitCount, std::uint32_t timedCount,
                            std::uint32_t soundCount, std::uint32_t effectCount)
        : actions(actionCount, SActionRecordLayout::kBytes),
          hits(hitCount, SHitRecordLayout::kBytes),
          timed(timedCount, STimedRecordLayout::kBytes),
          sounds(soundCount, SSoundEntryLayout::kBytes),
          effects(effectCount, SEffectRecordLayout::kBytes),
          links(actionCount, 0) {}

    CDatabaseFileWriter actions;
    CDatabaseFileWriter hits;
    CDatabaseFileWriter timed;
    CDatabaseFileWriter sounds;
    CDatabaseFileWriter effects;
    std::vector<std::uint16_t> links;
};
// Kinds above 116 write their sound entries and links to the files they share with kind 0.
void AddCharacterActionFiles(ArchiveContent& archives, std::int32_t kind,
                             const SCharacterActionContent& content);

// Kind 116's files for the sample tree: the common actions 1000 to 1031, a hit attached to the first, a
// timed record and a sound event.
void AddSampleCharacterActions(ArchiveContent& archives);

}  // namespace content
