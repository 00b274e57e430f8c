// What the officer's part files share: the lookups into the parameter database and the battle tuning
// table, and the online role tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game/data/param_database.h"

class CProgressRecord;
class COfficer;
class CSquad;

namespace officer_detail {

// Entry rows keep their own bytes from byte 50 on; these are the places of the bytes read here.
inline constexpr std::uint32_t kEntryRouteFlag = 54 - 50;
inline constexpr std::uint32_t kEntrySpecialBytes = 58 - 50;
inline constexpr std::uint32_t kEntryMusicTrack = 63 - 50;

// The entry row, or null past the table or without a parameter database.
const EntryRow* EntryRowAt(std::uint32_t row);
// The 16-byte character row of a character id, or null past the table.
const SFile12850Row* CharacterRowAt(std::uint32_t character);
// The character's variant row: the entry row's slot when the character names one or the row lies past the
// per-stage table, else the per-stage table's column of the stage (22 for the later stages); null when none.
const VariantRow* CharacterVariant(const SFile12850Row& character, const EntryRow* entry);
// Word 2 of the character's row; 0 without one.
std::uint16_t CharacterWordOf(std::uint32_t character);
// Tuning value k of the battle tuning table; false without a loaded table or past its data.
bool TuningValue(std::int32_t k, float* value);
// Whether the battle tuning table is loaded.
bool HasTuningTable();
// Gauge threshold T(k) = trunc(value k x value 12), whole points; 0 without a table.
std::uint32_t GaugeThreshold(std::int32_t k);
// The battle is online and this machine is its host (online flag 0x100), or its guest.
bool IsOnlineBattleHost();
bool IsOnlineBattleGuest();
// Posts a battle message by the officers' rule (PostOfficerBattleMessage) with the values as 16-bit fields in
// order; 1 when queued.
int PostMessageValues(std::uint32_t kind, std::initializer_list<std::uint32_t> values);
// The officer table entry of an index; null past the table.
COfficer* OfficerAt(std::uint32_t index);

}  // namespace officer_detail
