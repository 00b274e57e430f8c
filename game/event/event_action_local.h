// What the mission-event action files share: the tests of who is playing and how, frame counts in seconds,
// bounded text copies and the collection entry's seen mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/data/battle_progress.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/roster/battle_area.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/roster/squad.h"
#include "online/online_session.h"

namespace event_action {

inline constexpr float kFramesPerSecond = 60.0f;
// The progress record's mode byte under which some presentation stays silent.
inline constexpr std::uint8_t kQuietPlayMode = 1;
// The online flag of the machine that hosts the battle.
inline constexpr std::uint32_t kOnlineHostFlag = 0x100;
// A collection entry's flag byte: the notice has been seen; its unlock states.
inline constexpr std::uint8_t kEntrySeen = 0x20;
inline constexpr std::uint8_t kEntryOpened = 0x1;
inline constexpr std::uint8_t kEntryOwned = 0x2;
inline constexpr std::uint8_t kEntryNew = 0x4;
inline constexpr std::uint8_t kEntryOld = 0x8;

// A released area has left the fight: it counts as neutral whoever last held it.
inline bool IsAreaReleased(const CBattleArea& area) {
    return (area.flags & CBattleArea::kReleased) != 0;
}

// The events' team test of an area's owner: the owner is the team (equal 1) or is not.
inline bool OwnerPassesTeamTest(const CBattleArea& area, std::uint16_t team, std::uint16_t equal) {
    return equal == 1 ? area.owner == team : area.owner != team;
}

inline float Seconds(std::uint16_t frames) {
    return static_cast<float>(frames) / kFramesPerSecond;
}

// The progress record's presentation-off flag: battle-log windows, notices and effects stay away.
inline bool PresentationOff() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagLocked) != 0;
}

inline bool QuietPlayMode() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && record->battle.setup.playMode == kQuietPlayMode;
}

// Two players on one machine share the screen: the roster has two players outside mode 1.
inline bool SplitPlay() {
    const CBattleRoster* roster = GetBattleRoster();
    return roster != nullptr && roster->playerTable.count >= 2 && GetProgressRecord() != nullptr &&
           !QuietPlayMode();
}

inline bool TwoPlayerGame() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->battle.progressFlags & kProgressFlagSecondPlayer) != 0;
}

inline bool OnlineHost() {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && (record->OnlineFlags() & kOnlineHostFlag) != 0;
}

inline constexpr std::int32_t kNoFaction = -1;

// The faction value of a character: the first 16-bit field of its character row; kNoFaction without one.
inline std::int32_t FactionOf(std::int32_t character) {
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* row = database != nullptr ? database->GetCharacterRow(character) : nullptr;
    return row != nullptr ? static_cast<std::int32_t>(row[0] | row[1] << 8) : kNoFaction;
}

// The character player p (0 or 1) chose for the battle; -1 without a progress record.
inline std::int32_t PlayerCharacter(std::uint32_t p) {
    const CProgressRecord* record = GetProgressRecord();
    return record != nullptr && p < 2 ? static_cast<std::int32_t>(record->battle.setup.entryRows[p]) : -1;
}

// The controller of the officer's body: its own squad's leader slot.
inline CUnitController* BodyOf(const COfficer& officer) {
    return officer.ownSquad != nullptr ? officer.ownSquad->members[0] : nullptr;
}

// Copies at most bytes - 1 bytes of text (null: the empty text) and ends it.
inline void CopyText(char* destination, std::size_t bytes, const char* text) {
    if (text == nullptr) text = "";
    const std::size_t length = strnlen(text, bytes - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

// The entry's notice has been shown: seen, and opened (a fresh entry also turns from old to new).
inline void MarkEntrySeen(std::uint8_t& flags) {
    flags |= kEntrySeen;
    if ((flags & (kEntryOpened | kEntryOwned)) == 0)
        flags = static_cast<std::uint8_t>((flags & ~kEntryOld) | kEntryNew);
    flags |= kEntryOpened;
}

}  // namespace event_action
