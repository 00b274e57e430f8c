// The battle message fields of the parameter database's rows (param_message_format.h places them).
#pragma once

#include <cstdint>

#include "game/data/param_database.h"
#include "game/data/param_message_format.h"

// Reads message fields from the rows' raw byte arrays. Each accessor subtracts the row offset
// where its array begins, so offset 51 is bytes50[1].
inline std::uint8_t EntrySpeakerRank(const EntryRow& row) {
    return row.bytes50[SEntryRowMessageLayout::kSpeakerRank - 50];
}

inline std::uint8_t EntrySpecialText(const EntryRow& row) {
    return row.bytes50[SEntryRowMessageLayout::kSpecialText - 50];
}

inline std::uint16_t EntryMessageBlock(const EntryRow& row) {
    constexpr std::uint32_t at = SEntryRowMessageLayout::kMessageBlock - 50;
    // Low byte first, from elements 6 and 7: 0x34 and 0x12 give 0x1234.
    return static_cast<std::uint16_t>(row.bytes50[at] | row.bytes50[at + 1] << 8);
}

inline std::int32_t BattleRowStageClass(const BattleRow& row) {
    return row.bytes22[kBattleRowStageClass - 22];
}
