/*
 * Supplies three stats for a player and for a character definition. The player functions go
 * through PlayerCharacter to the battle copy in the progress record and add a base value to the
 * computed stat. The definition functions hand one number each to ScaleStat, which applies the
 * percentage of the current level row and the rule for the hardest difficulty. Nothing is kept
 * between calls, so a result follows the record and the database as they stand.
 */
#include "game/roster/roster_stats.h"

#include <algorithm>
#include <limits>

#include "game/data/battle_progress.h"
#include "game/data/character_progress.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "online/online_session.h"

namespace {

constexpr std::uint32_t kPlayerCount = 2;
// At the hardest difficulty a level percentage below kHardFloorPercent scales by the floor instead.
constexpr std::uint8_t kHardestDifficulty = 3;
// 1,000 percent is the factor 10 that ScaleStat writes out as a literal, so the two must change
// together.
constexpr std::int64_t kHardFloorPercent = 1000;
constexpr std::int64_t kNeutralPercent = 100;

// The battle copy of the player's character; null for a player other than 0 and 1 or without a record.
const CCharacterProgress* PlayerCharacter(std::uint32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    if (record == nullptr || player >= kPlayerCount) return nullptr;
    return &record->battle.players[player].character;
}

// Offline or without a record nobody is remote, and the local computation is used.
bool IsRemotePlayer(std::uint32_t player) {
    const CProgressRecord* record = GetProgressRecord();
    return IsOnlinePlay() && record != nullptr && player != record->RunWord(kRunLocalPlayer);
}

std::int32_t ScaleStat(std::int32_t stat) {
    const CParamDatabase* database = GetParamDatabase();
    const CProgressRecord* record = GetProgressRecord();
    const BattleLevelRow* row = database != nullptr ? database->GetCurrentLevelRow() : nullptr;
    const std::int64_t percent = row != nullptr ? row->baseValue : kNeutralPercent;
    const bool hardest = record != nullptr && record->battle.difficulty == kHardestDifficulty;
    // The product is formed in 64 bits and clamped afterwards. A stat of 55 at 130 percent gives
    // 7,150 / 100 = 71, or 550 at the hardest difficulty; at 1,200 percent both give 660.
    const std::int64_t scaled =
        hardest && percent < kHardFloorPercent ? std::int64_t{stat} * 10 : percent * stat / kNeutralPercent;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        scaled, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t GetPlayerStat0(std::uint32_t player) {
    const CCharacterProgress* character = PlayerCharacter(player);
    if (character == nullptr) return 0;
    // Only this stat has a remote value; stats 1 and 2 are computed from the local copy for both
    // players.
    const std::int32_t stat = IsRemotePlayer(player) ? GetRemotePlayerStat0()
                                                     : static_cast<std::int32_t>(character->ComputeStat0());
    return stat + character->baseValues[0];
}

std::int32_t GetPlayerStat1(std::uint32_t player) {
    const CCharacterProgress* character = PlayerCharacter(player);
    return character != nullptr
               ? static_cast<std::int32_t>(character->ComputeStat1()) + character->baseValues[1]
               : 0;
}

std::int32_t GetPlayerStat2(std::uint32_t player) {
    const CCharacterProgress* character = PlayerCharacter(player);
    return character != nullptr
               ? static_cast<std::int32_t>(character->ComputeStat2()) + character->baseValues[2]
               : 0;
}

std::int32_t ScaleStatByLevel0(const SStatDefinition& def) {
    return ScaleStat(def.stat0);
}

std::int32_t ScaleStatByLevel1(const SStatDefinition& def) {
    return ScaleStat(def.stat1);
}

std::int32_t ScaleStatByLevel2(const SStatDefinition& def) {
    return ScaleStat(def.stat2);
}
