// The battle log lines of the message generators: each builder chooses a log text of the battle message file
// for its situation, binds the officers and areas its tags name, writes the expanded text, marks the place on
// the battle map and answers the text's display seconds (0 when nothing was built).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/battle/battle_hud_service.h"

using SMessageSubjects = IBattleHudService::SMessageSubjects;
using ELogBuilder = IBattleHudService::ELogBuilder;

// The log line of a builder into out (size bytes, cut on a character boundary): its display seconds, 0 with
// out left as it was when a required subject or the text is missing.
float BuildBattleLog(ELogBuilder builder, const SMessageSubjects& subjects, char* out, std::size_t size);

// The text numbers the builders choose, for the situations that have a table of their own.
// A kill count: 0, 2 more at a multiple of 1000, 1 more for a team other than 0.
std::uint32_t KillCountLogNumber(std::uint32_t count, std::int32_t team);
// A defeat of an officer of team tv, by a killer of team tk (killerPresent 0: absent or not counted) of rank
// killerRank, flag f; *swapped is set when the killer takes the first slot.
std::uint32_t DefeatLogNumber(int killerPresent, std::int32_t killerRank, std::int32_t tk, std::int32_t tv, int f,
                              int* swapped);
// An area of team ta taken (captainPost: its flag 0x4, heldMark: bit 0x100 of its second word) by an officer
// (officerPresent 0: none) of rank and team to; *namesOfficer set when the officer takes slot 0, *markNeutral
// when the area is marked even if neutral. 0 for the cases no text covers.
std::uint32_t AreaCaptureLogNumber(int captainPost, int heldMark, std::int32_t ta, int officerPresent,
                                   std::int32_t rank, std::int32_t to, int* namesOfficer, int* markNeutral);
// A special state of an officer with the speaker rank and special-text number of its entry row; -1 when the
// number passes the last text.
std::int32_t SpecialStateLogNumber(std::int32_t speakerRank, std::int32_t specialText, std::int32_t stateType,
                                   std::int32_t team);
