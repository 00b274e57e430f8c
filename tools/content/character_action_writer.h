// Character action files of a character kind k, all game database style (a 32-bit record count in a
// 16-byte header, records from offset 16): actions (272-byte records, file 34 + k), hits (80 bytes, file
// 151 + k, kind 116: 268), timed records (48 bytes, file 273 + k), sound entries (16 bytes: key, cue,
// value, start frame, end frame; file 394 + k), the link file (one 16-bit value per action from offset
// 16, file 511 + k) and the effect file (112-byte records, the effect id at +4; file 628 + k). A linked
// kind a's hit file is 268 + a and its timed file 389 + a.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/archive_writer.h"
#include "tools/content/game_database_writer.h"

namespace content {

inline constexpr std::uint32_t kActionRecordBytes = 272;
inline constexpr std::uint32_t kHitRecordBytes = 80;
inline constexpr std::uint32_t kTimedRecordBytes = 48;
inline constexpr std::uint32_t kSoundEntryBytes = 16;
inline constexpr std::uint32_t kEffectRecordBytes = 112;

struct SCharacterActionFileIds {
    std::uint32_t action;
    std::uint32_t hit;
    std::uint32_t timed;
    std::uint32_t sound;
    std::uint32_t link;
    std::uint32_t effect;
};
SCharacterActionFileIds CharacterActionFileIds(std::uint32_t kind);
std::uint32_t LinkedHitFileId(std::uint32_t kind);
std::uint32_t LinkedTimedFileId(std::uint32_t kind);

std::vector<std::uint8_t> WriteLinkFile(const std::vector<std::uint16_t>& values);

// The six files of a kind, filled by field offset.
struct SCharacterActionContent {
    SCharacterActionContent(std::uint32_t actionCount, std::uint32_t hitCount, std::uint32_t timedCount,
                            std::uint32_t soundCount, std::uint32_t effectCount)
        : actions(actionCount, kActionRecordBytes),
          hits(hitCount, kHitRecordBytes),
          timed(timedCount, kTimedRecordBytes),
          sounds(soundCount, kSoundEntryBytes),
          effects(effectCount, kEffectRecordBytes),
          links(actionCount, 0) {}

    CDatabaseFileWriter actions;
    CDatabaseFileWriter hits;
    CDatabaseFileWriter timed;
    CDatabaseFileWriter sounds;
    CDatabaseFileWriter effects;
    std::vector<std::uint16_t> links;
};
void AddCharacterActionFiles(ArchiveContent& archives, std::uint32_t kind,
                             const SCharacterActionContent& content);

// Kind 116's files for the sample tree: two actions, a hit attached to the first, a timed record and a
// sound event.
void AddSampleCharacterActions(ArchiveContent& archives);

}  // namespace content
